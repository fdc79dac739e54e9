#include "keying/fixed_point.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "keying/vector_support.h"
#include "setup/color_tables.h"

namespace {

// Every entry of the nine tables as built at load time, against its multiplier.
TEST(FixedPoint, MultipliersGiveEveryTableEntry) {
    ColorTables tables{};
    BuildColorTables(&tables);
    struct Table {
        const char* name;
        std::uint16_t multiplier;
        std::int32_t weight;  // for its sign
        std::int32_t (*entry)(const ColorTables&, int);
    };
    const Table cases[] = {
        {"uFromRed", kUMultipliers.red, kUWeights.red,
         [](const ColorTables& t, int c) { return +t.uFromRed[c]; }},
        {"uFromGreen", kUMultipliers.green, kUWeights.green,
         [](const ColorTables& t, int c) { return +t.uFromGreen[c]; }},
        {"uFromBlue", kUMultipliers.blue, kUWeights.blue,
         [](const ColorTables& t, int c) { return +t.uFromBlue[c]; }},
        {"vFromRed", kVMultipliers.red, kVWeights.red,
         [](const ColorTables& t, int c) { return +t.vFromRed[c]; }},
        {"vFromGreen", kVMultipliers.green, kVWeights.green,
         [](const ColorTables& t, int c) { return +t.vFromGreen[c]; }},
        {"vFromBlue", kVMultipliers.blue, kVWeights.blue,
         [](const ColorTables& t, int c) { return +t.vFromBlue[c]; }},
        {"yFromRed", kYMultipliers.red, kYWeights.red,
         [](const ColorTables& t, int c) { return +t.yFromRed[c]; }},
        {"yFromGreen", kYMultipliers.green, kYWeights.green,
         [](const ColorTables& t, int c) { return +t.yFromGreen[c]; }},
        {"yFromBlue", kYMultipliers.blue, kYWeights.blue,
         [](const ColorTables& t, int c) { return +t.yFromBlue[c]; }},
    };
    for (const Table& table : cases) {
        SCOPED_TRACE(table.name);
        const std::int32_t sign = table.weight < 0 ? -1 : 1;
        for (int c = 0; c < 256; ++c) {
            const std::int32_t fromMultiplier =
                sign * static_cast<std::int32_t>((std::uint32_t(c) * table.multiplier) >> 16);
            ASSERT_EQ(fromMultiplier, table.entry(tables, c)) << "channel " << c;
        }
    }
    EXPECT_TRUE(TablesMatchMultipliers(tables));
    tables.vFromBlue[200] += 1;
    EXPECT_FALSE(TablesMatchMultipliers(tables));
}

// The estimates' error ranges, over every colour, against the tables as built at load time: scale
// times the exact U, V or Y less the estimate lies within the range, and reaches both of its ends
// (so the range is as narrow as it can be for those weights).
TEST(FixedPoint, EstimatesStayWithinTheirErrorRangesForEveryColour) {
    ColorTables t{};
    BuildColorTables(&t);
    struct Quantity {
        const char* name;
        ChannelWeights weights;
        std::int32_t scale;
        EstimateError range;
        std::int32_t (*exact)(const ColorTables&, int r, int g, int b);
        EstimateError seen;
    };
    Quantity quantities[] = {
        {"U",
         kUEstimateWeights,
         kChromaEstimateScale,
         kUEstimateError,
         [](const ColorTables& c, int r, int g, int b) {
             return c.uFromRed[r] + c.uFromGreen[g] + c.uFromBlue[b] + 0;
         },
         {0, 0}},
        {"V",
         kVEstimateWeights,
         kChromaEstimateScale,
         kVEstimateError,
         [](const ColorTables& c, int r, int g, int b) {
             return c.vFromRed[r] + c.vFromGreen[g] + c.vFromBlue[b] + 0;
         },
         {0, 0}},
        {"Y",
         kYEstimateWeights,
         kLumaEstimateScale,
         kYEstimateError,
         [](const ColorTables& c, int r, int g, int b) {
             return c.yFromRed[r] + c.yFromGreen[g] + c.yFromBlue[b] + 0;
         },
         {0, 0}},
        {"Y, RGBA's estimate",
         kRgbaYEstimateWeights,
         kRgbaLumaEstimateScale,
         kRgbaYEstimateError,
         [](const ColorTables& c, int r, int g, int b) {
             return c.yFromRed[r] + c.yFromGreen[g] + c.yFromBlue[b] + 0;
         },
         {0, 0}},
    };
    for (Quantity& q : quantities) {
        SCOPED_TRACE(q.name);
        for (int r = 0; r < 256; ++r)
            for (int g = 0; g < 256; ++g)
                for (int b = 0; b < 256; ++b) {
                    const std::int32_t estimate =
                        q.weights.blue * b + q.weights.green * g + q.weights.red * r;
                    const std::int32_t error = q.scale * q.exact(t, r, g, b) - estimate;
                    if (error < q.range.low || error > q.range.high)
                        FAIL() << "colour " << r << ", " << g << ", " << b << ": error " << error;
                    q.seen.low = error < q.seen.low ? error : q.seen.low;
                    q.seen.high = error > q.seen.high ? error : q.seen.high;
                }
        EXPECT_EQ(q.seen.low, q.range.low);
        EXPECT_EQ(q.seen.high, q.range.high);
    }
    // The reach covers both chroma errors at once, measured from the centres.
    const std::int64_t u =
        std::max(kUEstimateError.high - kUEstimateCentre, kUEstimateCentre - kUEstimateError.low);
    const std::int64_t v =
        std::max(kVEstimateError.high - kVEstimateCentre, kVEstimateCentre - kVEstimateError.low);
    EXPECT_GE(std::int64_t{kChromaEstimateReach} * kChromaEstimateReach, u * u + v * v);
}

// Every colour's B - G and R - G lie in the ranges its own chroma allows; and the ranges are
// narrow enough to be worth testing: at most 9 and 7 values, where the least that hold every colour
// of some chroma are 9 and 6.
TEST(FixedPoint, EveryColourHasTheDifferencesItsChromaAllows) {
    ColorTables t{};
    BuildColorTables(&t);
    std::int32_t widest[2] = {0, 0};
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const std::int32_t u = t.uFromRed[r] + t.uFromGreen[g] + t.uFromBlue[b];
                const std::int32_t v = t.vFromRed[r] + t.vFromGreen[g] + t.vFromBlue[b];
                const ChromaDifferences d = DifferencesOfChroma(u, v);
                if (b - g < d.blue.low || b - g > d.blue.high || r - g < d.red.low ||
                    r - g > d.red.high)
                    FAIL() << "colour " << r << ", " << g << ", " << b << " (chroma " << u << ", "
                           << v << "): B - G in " << d.blue.low << ".." << d.blue.high
                           << ", R - G in " << d.red.low << ".." << d.red.high;
                widest[0] = std::max(widest[0], d.blue.high - d.blue.low + 1);
                widest[1] = std::max(widest[1], d.red.high - d.red.low + 1);
            }
    EXPECT_LE(widest[0], 9);
    EXPECT_LE(widest[1], 7);
    // Chromas far beyond every colour's get ranges no wider than the vectors' bytes allow.
    for (std::int32_t u = -400; u <= 400; ++u)
        for (std::int32_t v = -400; v <= 400; ++v) {
            const ChromaDifferences d = DifferencesOfChroma(u, v);
            ASSERT_TRUE(d.blue.low <= d.blue.high &&
                        d.blue.high - d.blue.low <= kBlueDifferenceWidth &&
                        d.red.low <= d.red.high && d.red.high - d.red.low <= kRedDifferenceWidth)
                << "chroma " << u << ", " << v;
        }
}

TEST(FixedPoint, Divide255ForEveryProductOfTwoBytes) {
    for (std::uint32_t a = 0; a < 256; ++a)
        for (std::uint32_t b = 0; b < 256; ++b) {
            const std::uint32_t x = a * b;
            ASSERT_EQ(((x * kDivide255Multiplier) >> 16) >> kDivide255Shift, x / 255)
                << a << " * " << b;
        }
}

}  // namespace
