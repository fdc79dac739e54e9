// keyhost's own steps after the effect, on hand-worked pixels: the result over a background,
// despill, the screen's colour found in a frame, the background fitted to the frame, and the
// colours the command line takes.
#include <gtest/gtest.h>

#include "tools/keyhost/colour_names.h"
#include "tools/keyhost/composite.h"
#include "tools/keyhost/despill.h"
#include "tools/keyhost/screen_colour.h"
#include "tools/keyhost/values.h"

namespace keyhost {
namespace {

// Over takes and gives colours not multiplied by their alpha, in the order blue, green, red,
// alpha. The table holds single mixes worked by hand, and the loops after it compare a whole range
// with the formula for an opaque back.
TEST(Composite, OverWorkedByHand) {
    struct Case {
        const char* name;
        Bgra front, back, want;
    } const cases[] = {
        {"an opaque front hides the back", {0, 50, 100, 255}, {30, 20, 10, 255}, {0, 50, 100, 255}},
        {"a clear front shows the back, whatever its colour", {9, 9, 9, 0}, {30, 20, 10, 255},
         {30, 20, 10, 255}},
        // Red at 128 over blue: 255 * 128 / 255 = 128 of red; 255 * 127 / 255 = 127 of blue.
        {"half over an opaque back", {0, 0, 255, 128}, {255, 0, 0, 255}, {127, 0, 128, 255}},
        // 40 * 200 + 160 * (255 - 200) = 16800, / 255 = 65.88: 66.
        {"the plain mix over an opaque back", {40, 40, 40, 200}, {160, 160, 160, 255},
         {66, 66, 66, 255}},
        // Alpha 128 + 128 * 127 / 255 = 191.75: 192. Red 200 * 128 * 255 / (128 * 255 + 128 *
        // 127) = 6528000 / 48896 = 133.5: 134; blue 100 * 128 * 127 / 48896 = 33.2: 33.
        {"half over half", {0, 0, 200, 128}, {100, 0, 0, 128}, {33, 0, 134, 192}},
        {"over a clear back, the front as it is", {10, 20, 30, 77}, {200, 200, 200, 0},
         {10, 20, 30, 77}},
        {"both clear", {10, 20, 30, 0}, {40, 50, 60, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Over(c.front, c.back), c.want);
    }
    // Over an opaque back every alpha gives the plain mix, rounded half up, and is opaque.
    for (int a = 0; a <= 255; ++a)
        for (int f : {0, 1, 127, 128, 254, 255})
            for (int b : {0, 3, 128, 255}) {
                // Only blue varies, through 256 alphas, 6 fronts and 4 backs. The asserts end the
                // test at the first mismatch instead of printing thousands.
                const Bgra out = Over({std::uint8_t(f), 0, 0, std::uint8_t(a)},
                                      {std::uint8_t(b), 0, 0, 255});
                ASSERT_EQ(out.a, 255);
                // Adding 127 before dividing by 255 rounds to the nearest. For f = 255, a = 128, b
                // = 3 the sum is 33021, which is 129 * 255 + 126, so the result stays 129; a
                // remainder of 128 would go up.
                ASSERT_EQ(out.b, (f * a + b * (255 - a) + 127) / 255) << f << " " << b << " " << a;
            }
}

// The screen's channel is limited to the larger of the other two, and everything else, alpha
// included, is kept. With a green screen, {50, 200, 100} has its green cut to 100, while a green
// of 150 beside a red of 200 is already below the limit.
TEST(Composite, DespillTakesTheScreensChannelDown) {
    struct Case {
        const char* name;
        Bgra in;
        Screen screen;
        Bgra want;
    } const cases[] = {
        {"green above both: down to the larger", {50, 200, 100, 255}, Screen::kGreen, {50, 100, 100, 255}},
        {"green below red: kept", {50, 150, 200, 255}, Screen::kGreen, {50, 150, 200, 255}},
        {"a little spill on grey", {110, 120, 100, 255}, Screen::kGreen, {110, 110, 100, 255}},
        {"green equal to blue: kept", {120, 120, 100, 255}, Screen::kGreen, {120, 120, 100, 255}},
        {"blue above both", {200, 60, 50, 128}, Screen::kBlue, {60, 60, 50, 128}},
        {"blue screen leaves green", {10, 250, 10, 255}, Screen::kBlue, {10, 250, 10, 255}},
        {"alpha and clear pixels alike", {0, 255, 0, 0}, Screen::kGreen, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Despill(c.in, c.screen), c.want);
    }
    // A ParamColor is written alpha, red, green, blue, unlike Bgra. Green or blue must be strictly
    // the largest channel to name a screen; a tie, or red in front, gives nothing.
    EXPECT_EQ(ScreenOf({255, 0x44, 0xB0, 0x5A}), Screen::kGreen);
    EXPECT_EQ(ScreenOf({255, 0x20, 0x40, 0xE0}), Screen::kBlue);
    EXPECT_EQ(ScreenOf({255, 0xFF, 0xFF, 0xFF}), std::nullopt) << "white";
    EXPECT_EQ(ScreenOf({255, 0xE0, 0x10, 0x10}), std::nullopt) << "red";
    EXPECT_EQ(ScreenOf({255, 0x10, 0x80, 0x80}), std::nullopt) << "green equal to blue";
}

// A frame of counts of colours, filled in rows.
Image Frame(std::int32_t width, std::initializer_list<std::pair<int, Bgra>> runs) {
    int total = 0;
    for (const auto& run : runs) total += run.first;
    // The division drops any remainder, so the counts must add up to a multiple of the width, or
    // the last pixels would fall below the image. For example, 60 + 20 + 20 at width 10 makes 10
    // rows.
    Image image(width, total / width);
    // i runs on from one run of colour to the next: at width 10, a second run after 60 pixels
    // starts at column 0 of row 6.
    int i = 0;
    for (const auto& [count, colour] : runs)
        for (int k = 0; k < count; ++k, ++i) image.Set(i % width, i / width, colour);
    return image;
}

// Colours are counted in cells of 16 levels per channel. The result is the mean of the busiest
// cell and its direct neighbours, provided that it is clearly green or blue and covers enough of
// the frame. The 5 % cases bracket that limit in 400 pixels: 19 are too few, 20 are enough.
TEST(Composite, ScreenColourFoundInTheFrame) {
    struct Case {
        const char* name;
        Image frame;
        // Six hex digits in the order red, green, blue, so the Bgra {40, 200, 20} reads 14C828;
        // nullopt where no screen may be found.
        std::optional<std::string> want;
    } const cases[] = {
        // One cell (20 >> 4 = 1, 200 >> 4 = 12, 40 >> 4 = 2) holds both greens: red 21, green
        // 201, blue 41, the means of 60 and 20 pixels; the red subject is no screen.
        {"a green screen and a subject", Frame(10, {{60, {40, 200, 20, 255}}, {20, {44, 204, 24, 255}},
                                                    {20, {20, 20, 200, 255}}}),
         "15C929"},
        // 216 >> 4 = 13, beside 12: the neighbouring cell counts: (50 * 200 + 30 * 216) / 80 =
        // 206.
        {"the screen over two cells", Frame(10, {{50, {40, 200, 20, 255}}, {30, {40, 216, 20, 255}},
                                                 {20, {20, 20, 200, 255}}}),
         "14CE28"},
        // A cell two away (232 >> 4 = 14) is another colour: only the busiest cell's 60.
        {"a second green two cells away", Frame(10, {{60, {40, 200, 20, 255}}, {40, {40, 232, 20, 255}}}),
         "14C828"},
        {"a blue screen", Frame(4, {{12, {230, 60, 30, 255}}, {4, {128, 128, 128, 255}}}), "1E3CE6"},
        // (2 * 100 + 2 * 101) / 4 = 100.5 and (2 * 200 + 2 * 201) / 4 = 200.5: halves go up.
        {"the mean rounded", Frame(4, {{2, {100, 200, 10, 255}}, {2, {101, 201, 10, 255}}}), "0AC965"},
        {"green less than 32 above the rest is no screen", Frame(4, {{8, {100, 131, 100, 255}}}),
         std::nullopt},
        {"a screen of under 5 % of the frame", Frame(20, {{19, {0, 255, 0, 255}}, {381, {90, 90, 90, 255}}}),
         std::nullopt},
        {"a screen of 5 % of the frame", Frame(20, {{20, {0, 255, 0, 255}}, {380, {90, 90, 90, 255}}}),
         "00FF00"},
        {"clear pixels are no screen", Frame(4, {{8, {0, 255, 0, 100}}}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ParamColor> found = FindScreenColour(c.frame);
        if (!c.want) {
            // The message is evaluated only when the expectation fails, which is when found holds
            // a value, so an empty one is never dereferenced.
            EXPECT_FALSE(found) << FormatColor(*found);
            continue;
        }
        // Has to be an assert: the next line dereferences found.
        ASSERT_TRUE(found);
        EXPECT_EQ(FormatColor(*found), *c.want);
    }
}

TEST(Composite, BackgroundFittedToTheFrame) {
    // A 6x2 background: columns of their own grey, 10 * x.
    Image wide(6, 2);
    for (std::int32_t y = 0; y < 2; ++y)
        for (std::int32_t x = 0; x < 6; ++x) {
            // The columns get 0, 10, 20, 30, 40 and 50, so a grey in the result tells which
            // columns it came from.
            const auto v = std::uint8_t(10 * x);
            wide.Set(x, y, {v, v, v, 255});
        }
    EXPECT_EQ(FitBackground(wide, 6, 2).bgra, wide.bgra) << "the frame's size: as it is";
    // To 2x2: the middle 2x2 (columns 2 and 3) at full size.
    const Image square = FitBackground(wide, 2, 2);
    ASSERT_EQ(square.width, 2);
    // The height already matches, so nothing is scaled and two columns are cut from each side;
    // columns 2 and 3 remain, 20 and 30.
    EXPECT_EQ(square.At(0, 0).r, 20);
    EXPECT_EQ(square.At(1, 1).r, 30);
    // To 3x1: all of it, two columns to a pixel: (0 + 10) / 2 = 5, 25, 45.
    const Image half = FitBackground(wide, 3, 1);
    ASSERT_EQ(half.width, 3);
    EXPECT_EQ(half.At(0, 0).r, 5);
    // The last pixel covers columns 4 and 5: (40 + 50) / 2 = 45.
    EXPECT_EQ(half.At(2, 0).r, 45);
    // The background must reach the frame in both directions. Here 7x1 fails on width alone and
    // 2x3 on height alone, though the other side is large enough.
    EXPECT_TRUE(FitsUnder(wide, 6, 2));
    EXPECT_FALSE(FitsUnder(wide, 7, 1));
    EXPECT_FALSE(FitsUnder(wide, 2, 3));
    // The colour goes in as alpha, red, green, blue and comes out as blue, green, red, alpha.
    EXPECT_EQ(Flat(1, 1, {255, 1, 2, 3}).At(0, 0), (Bgra{3, 2, 1, 255}));
}

// Hex colours need exactly six digits, bare or after one prefix, "#" or "0x"; names match in any
// case but only as a whole. The refused texts each break one of these rules.
TEST(Composite, ColoursInFfmpegsForms) {
    struct Case {
        const char* text;
        std::optional<std::string> want;
    } const cases[] = {
        {"44B05A", "44B05A"},   {"#44b05a", "44B05A"},   {"0x44B05A", "44B05A"},
        {"0X44b05a", "44B05A"}, {"green", "008000"},     {"Lime", "00FF00"},
        {"BLUE", "0000FF"},     {"darkorange", "FF8C00"}, {"LightGrey", "D3D3D3"},
        {"0x44B05", std::nullopt},   {"0x44B05AFF", std::nullopt}, {"greenish", std::nullopt},
        {"0x", std::nullopt},        {"#0x44B05A", std::nullopt},  {"auto", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ParamColor> colour = ParseColor(c.text);
        // Once both are known to agree, a colour that was found also has a wanted text, so both
        // can be dereferenced below.
        ASSERT_EQ(colour.has_value(), c.want.has_value());
        if (colour) {
            EXPECT_EQ(FormatColor(*colour), *c.want);
        }
    }
    // Names are matched without spaces: "LightGrey" is accepted above, "Light Grey" is not.
    EXPECT_FALSE(ColourOfName("Light Grey"));
    // ParseHexColour refuses digits without a prefix, although ParseColor accepts the same text.
    EXPECT_FALSE(ParseHexColour("44B05A"));
}

}  // namespace
}  // namespace keyhost
