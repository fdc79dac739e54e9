// frei0r's values 0..1 into the engine's settings: as the module's host hands its sliders over
// (rounded to 1/65536 of a step, then whole steps), clamped as the module clamps them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "frei0r/params.h"

namespace {

// Tables of host values, with the setting each must give, are run through the conversions: first
// the slider, colour and smoothing functions one at a time, then DecodeValues on a whole set of
// parameters. Values beyond either end must land on the nearest bound, and not a number must land
// on the lower one. Two loops also take every slider step and every colour byte there and back, to
// catch rounding that a few chosen values would miss.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The colour's components are floats, so the out-of-range row of DecodeValues takes its NaN in
// that type.
constexpr float kNaNFloat = std::numeric_limits<float>::quiet_NaN();

TEST(Frei0rParams, SliderSteps) {
    struct Case {
        const char* name;
        double value;
        std::int16_t want;
    };
    // The two rows around 0.3 pin down the rounding. 0.3 - 1e-8 is 29.999999 steps, about
    // 1966079.93 in units of 1/65536, which rounds to 1966080, exactly 30 steps. 0.3 - 1e-6 is
    // 29.9999 steps, about 1966073.4 units, which rounds to 1966073 and so stays under 30 and is
    // cut to 29.
    const Case kCases[] = {
        {"0 is 0", 0.0, 0},
        {"0.29 is 29, though 0.29 * 100 is 28.999999999999996", 0.29, 29},
        {"0.57 is 57, though 0.57 * 100 is 56.99999999999999", 0.57, 57},
        {"0.295 is 29: the effect takes whole steps", 0.295, 29},
        {"just under a step, within 1/65536 of it, is that step", 0.3 - 1e-8, 30},
        {"further under a step is the step below", 0.3 - 1e-6, 29},
        {"0.999 is 99", 0.999, 99},
        {"1 is 100", 1.0, 100},
        {"above 1 is 100", 1.5, 100},
        {"infinity is 100", kInfinity, 100},
        {"below 0 is 0", -0.2, 0},
        {"not a number is 0", kNaN, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frei0r::SliderSteps(c.value), c.want);
    }
    // Every step a host can set as k / 100 keys as k.
    for (int k = 0; k <= 100; ++k)
        EXPECT_EQ(frei0r::SliderSteps(k / 100.0), k) << k;
}

TEST(Frei0rParams, ColorBytes) {
    struct Case {
        const char* name;
        double component;
        std::uint8_t want;
    };
    // Colours go to the nearest byte, where sliders are cut to whole steps: 0.5 * 255 is 127.5 and
    // gives 128, and 0.2667 * 255 is about 68.01 and gives 68.
    const Case kCases[] = {
        {"0 is 0", 0.0, 0},
        {"1 is 255", 1.0, 255},
        {"68/255 as MLT hands it over, in a float, is 68", double(68.0F / 255.0F), 68},
        {"0.2667 typed by hand is 68", 0.2667, 68},
        {"halfway is rounded up", 0.5, 128},
        {"above 1 is 255", 2.0, 255},
        {"below 0 is 0", -1.0, 0},
        {"not a number is 0", kNaN, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frei0r::ColorByte(c.component), c.want);
    }
    // A host that divides a byte by 255 in float must get the same byte back, for all 256 of them,
    // even where the quotient falls slightly below the exact value.
    for (int b = 0; b <= 255; ++b)
        EXPECT_EQ(frei0r::ColorByte(float(b) / 255.0F), b) << b;
}

TEST(Frei0rParams, SmoothingPasses) {
    struct Case {
        const char* name;
        double value;
        // The number of passes, 0 to 2, which is one less than the module's popup value for the
        // same choice.
        std::int32_t want;
    };
    // The range is split at 0.25 and 0.75, halfway between the choices at 0, 0.5 and 1, and a
    // value on a boundary goes to the higher choice.
    const Case kCases[] = {
        {"0 is None", 0.0, 0},          {"0.24 is None", 0.24, 0}, {"0.25 is Low", 0.25, 1},
        {"0.5 is Low", 0.5, 1},         {"0.74 is Low", 0.74, 1},  {"0.75 is High", 0.75, 2},
        {"1 is High", 1.0, 2},          {"above 1 is High", 3.0, 2},
        {"below 0 is None", -1.0, 0},   {"not a number is None", kNaN, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frei0r::SmoothingPasses(c.value), c.want);
    }
}

TEST(Frei0rParams, DecodeValues) {
    struct Case {
        const char* name;
        frei0r::ParamValues values;
        KeyParams want;  // keyU and keyV 0
    };
    // KeyParams: maskOnly, passes, red, green, blue, threshold, cutoff, similarity, blend.
    const Case kCases[] = {
        {"the defaults: white, everything else 0", frei0r::kDefaultValues,
         {false, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0}},
        {"the demo's key",
         {{68.0F / 255, 176.0F / 255, 90.0F / 255}, 0.22, 0.36, 0, 0, 0.5, 0},
         {false, 1, 68, 176, 90, 0, 0, 22, 36, 0, 0}},
        {"threshold and cutoff on the luma scale, truncated: 55 is 140, 40 is 102",
         {{0, 1, 0}, 0.4, 0.2, 0.55, 0.4, 0, 0},
         {false, 0, 0, 255, 0, 140, 102, 40, 20, 0, 0}},
        {"everything at 1: the sliders 100, luma 255, High, the matte",
         {{1, 1, 1}, 1, 1, 1, 1, 1, 1},
         {true, 2, 255, 255, 255, 255, 255, 100, 100, 0, 0}},
        {"a boolean is true from 0.5", {{0, 0, 0}, 0, 0, 0, 0, 0, 0.5},
         {true, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"and false below it", {{0, 0, 0}, 0, 0, 0, 0, 0, 0.49},
         {false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"out of range, clamped",
         {{-1, 2, kNaNFloat}, 7, -3, kInfinity, kNaN, 9, -1},
         {false, 2, 0, 255, 0, 255, 0, 100, 0, 0, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const KeyParams got = frei0r::DecodeValues(c.values);
        // Compared field by field, so that a failure names the setting that went wrong.
        EXPECT_EQ(got.maskOnly, c.want.maskOnly);
        EXPECT_EQ(got.smoothingPasses, c.want.smoothingPasses);
        EXPECT_EQ(got.keyRed, c.want.keyRed);
        EXPECT_EQ(got.keyGreen, c.want.keyGreen);
        EXPECT_EQ(got.keyBlue, c.want.keyBlue);
        EXPECT_EQ(got.threshold, c.want.threshold);
        EXPECT_EQ(got.cutoff, c.want.cutoff);
        EXPECT_EQ(got.similarity, c.want.similarity);
        EXPECT_EQ(got.blend, c.want.blend);
    }
}

}  // namespace
