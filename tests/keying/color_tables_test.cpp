/*
 * Checks the nine lookup tables that turn 8-bit red, green and blue into integer luma and chroma.
 * Built makes a fresh set for each test, and Convert adds the three entries that belong to a
 * pixel, one per channel. Hand-picked entries and pixels pin the weights, one sweep checks every
 * entry against weight times index, and another finds the reach of the sums over all colours. Each
 * entry is truncated before the addition, so a sum can be off by more than one truncation.
 */
#include "setup/color_tables.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

ColorTables Built() {
    ColorTables t{};
    BuildColorTables(&t);
    return t;
}

struct Yuv {
    int y, u, v;
    friend bool operator==(const Yuv&, const Yuv&) = default;
};

// Uses r, g and b directly as indices, so each must lie in 0 to 255.
Yuv Convert(const ColorTables& t, int r, int g, int b) {
    return {t.yFromRed[r] + t.yFromGreen[g] + t.yFromBlue[b],
            t.uFromRed[r] + t.uFromGreen[g] + t.uFromBlue[b],
            t.vFromRed[r] + t.vFromGreen[g] + t.vFromBlue[b]};
}

// Neighbouring entries tell truncation from rounding down: red's weight in U is negative, so
// rounding down would already give -1 at index 6, where truncation still gives 0.
TEST(ColorTables, EntriesTruncateTowardZero) {
    const ColorTables t = Built();
    struct Case {
        const char* name;
        int entry;
        int want;
    };
    const Case cases[] = {
        {"uFromRed[0]", t.uFromRed[0], 0},           {"uFromRed[6]", t.uFromRed[6], 0},
        {"uFromRed[7]", t.uFromRed[7], -1},          {"uFromRed[255]", t.uFromRed[255], -37},
        {"uFromGreen[255]", t.uFromGreen[255], -73}, {"uFromBlue[255]", t.uFromBlue[255], 111},
        {"vFromRed[255]", t.vFromRed[255], 156},     {"vFromGreen[255]", t.vFromGreen[255], -131},
        {"vFromBlue[9]", t.vFromBlue[9], 0},         {"vFromBlue[10]", t.vFromBlue[10], -1},
        {"vFromBlue[255]", t.vFromBlue[255], -25},   {"yFromRed[3]", t.yFromRed[3], 0},
        {"yFromRed[4]", t.yFromRed[4], 1},           {"yFromRed[255]", t.yFromRed[255], 76},
        {"yFromGreen[1]", t.yFromGreen[1], 0},       {"yFromGreen[2]", t.yFromGreen[2], 1},
        {"yFromGreen[255]", t.yFromGreen[255], 149}, {"yFromBlue[255]", t.yFromBlue[255], 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.entry, c.want);
    }
}

// Every entry of every table against its channel's weight; the cases above and below pin the
// weights themselves.
TEST(ColorTables, EveryEntryIsTheTruncatedProduct) {
    const ColorTables t = Built();
    struct Table {
        const char* name;
        std::int32_t weight;
        int (*entry)(const ColorTables&, int);
    };
    // The unary plus promotes a narrower entry to int, so each lambda returns int and converts to
    // the function pointer in Table.
    const Table tables[] = {
        {"uFromRed", kUWeights.red, [](const ColorTables& c, int i) { return +c.uFromRed[i]; }},
        {"uFromGreen", kUWeights.green,
         [](const ColorTables& c, int i) { return +c.uFromGreen[i]; }},
        {"uFromBlue", kUWeights.blue, [](const ColorTables& c, int i) { return +c.uFromBlue[i]; }},
        {"vFromRed", kVWeights.red, [](const ColorTables& c, int i) { return +c.vFromRed[i]; }},
        {"vFromGreen", kVWeights.green,
         [](const ColorTables& c, int i) { return +c.vFromGreen[i]; }},
        {"vFromBlue", kVWeights.blue, [](const ColorTables& c, int i) { return +c.vFromBlue[i]; }},
        {"yFromRed", kYWeights.red, [](const ColorTables& c, int i) { return +c.yFromRed[i]; }},
        {"yFromGreen", kYWeights.green,
         [](const ColorTables& c, int i) { return +c.yFromGreen[i]; }},
        {"yFromBlue", kYWeights.blue, [](const ColorTables& c, int i) { return +c.yFromBlue[i]; }},
    };
    for (const Table& table : tables) {
        SCOPED_TRACE(table.name);
        // C++ integer division drops the fraction toward zero, so the expected value follows the
        // same rule for negative weights.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(table.entry(t, i), table.weight * i / kWeightDenominator) << "entry " << i;
    }
}

TEST(ColorTables, PixelConversions) {
    const ColorTables t = Built();
    struct Case {
        int r, g, b;
        Yuv want;
    };
    // The wants are sums of entries pinned above: white has Y = 76 + 149 + 29 = 254, yellow has U
    // = -37 - 73 = -110.
    const Case cases[] = {
        {0, 0, 0, {0, 0, 0}},           {255, 255, 255, {254, 1, 0}},
        {128, 128, 128, {127, 1, 1}},   {255, 0, 0, {76, -37, 156}},
        {0, 255, 0, {149, -73, -131}},  {0, 0, 255, {29, 111, -25}},
        {255, 255, 0, {225, -110, 25}}, {0, 255, 255, {178, 38, -156}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
        EXPECT_EQ(Convert(t, c.r, c.g, c.b), c.want);
    }
}

TEST(ColorTables, RangesOverEveryColour) {
    const ColorTables t = Built();
    // U and V can start at 0 because black converts to 0, 0, 0; Y starts inverted, so the first
    // pixel sets both ends.
    int minY = 255, maxY = 0, minU = 0, maxU = 0, minV = 0, maxV = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const Yuv c = Convert(t, r, g, b);
                minY = std::min(minY, c.y), maxY = std::max(maxY, c.y);
                minU = std::min(minU, c.u), maxU = std::max(maxU, c.u);
                minV = std::min(minV, c.v), maxV = std::max(maxV, c.v);
            }
    EXPECT_EQ(minY, 0);
    EXPECT_EQ(maxY, 254);  // no pixel reaches 255
    // The lowest U needs full red and green without blue; the lowest V needs full green and blue
    // without red, -131 - 25.
    EXPECT_EQ(minU, -110);
    EXPECT_EQ(maxU, 111);
    EXPECT_EQ(minV, -156);
    EXPECT_EQ(maxV, 156);
}

}  // namespace
