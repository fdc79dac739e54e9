/*
 * Checks the way from host parameter values to the numbers the kernels use. DecodeKeyParams turns
 * a parameter array into clamped integer settings, from which BuildLumaRamp and BuildBlendRamp
 * fill their level tables and ComputeKeyChroma, run after decoding, derives the key's U and V.
 * Some tests compare fixed values, while others walk kParamTable, so that a new row is covered
 * without a new case. IntSqrt is checked over a range that holds every squared chroma distance.
 */
#include "keying/key_params.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "keying/decode_params.h"
#include "keying/int_sqrt.h"
#include "tests/support/params.h"

namespace {

TEST(DecodeKeyParams, ReadsEveryParameter) {
    TestParams p(EffectValues()
                     .Color(10, 20, 30, 77)
                     .Similarity(37.9)
                     .Blend(2.5)
                     .Threshold(40)
                     .Cutoff(25)
                     .Smoothing(3)
                     .MaskOnly(5));
    // Threshold 40 becomes 40 * 255 / 100 = 102, and cutoff 25 gives 63.75, cut to 63. Popup
    // choice 3 means two passes, and a nonzero checkbox value counts as on.
    const KeyParams k = DecodeKeyParams(p.data());
    EXPECT_TRUE(k.maskOnly);
    EXPECT_EQ(k.smoothingPasses, 2);
    EXPECT_EQ(k.keyRed, 10);
    EXPECT_EQ(k.keyGreen, 20);
    EXPECT_EQ(k.keyBlue, 30);
    EXPECT_EQ(k.similarity, 37);  // fractions are dropped
    EXPECT_EQ(k.blend, 2);
    EXPECT_EQ(k.threshold, 102);
    EXPECT_EQ(k.cutoff, 63);
}

TEST(DecodeKeyParams, ScalesLumaSlidersTruncating) {
    const struct {
        double slider;
        int want;
    } cases[] = {{0, 0},    {1, 2},    {25, 63},     {40, 102},
                 {50, 127}, {99, 252}, {99.99, 252}, {100, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.slider);
        TestParams p(EffectValues().Threshold(c.slider).Cutoff(c.slider));
        const KeyParams k = DecodeKeyParams(p.data());
        EXPECT_EQ(k.threshold, c.want);
        EXPECT_EQ(k.cutoff, c.want);
    }
}

TEST(DecodeKeyParams, SmoothingPopupAndCheckbox) {
    const struct {
        std::int32_t popup;
        // Passes are the popup choice minus 1, held to 0 to 2. INT_MIN needs the limit applied
        // before the subtraction, which would otherwise overflow.
        std::int32_t passes;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {0, 0}, {INT_MIN, 0}, {4, 2}, {INT_MAX, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.popup);
        TestParams p(EffectValues().Smoothing(c.popup));
        EXPECT_EQ(DecodeKeyParams(p.data()).smoothingPasses, c.passes);
    }
    TestParams off;
    EXPECT_FALSE(DecodeKeyParams(off.data()).maskOnly);
    TestParams on(EffectValues().MaskOnly(-1));
    EXPECT_TRUE(DecodeKeyParams(on.data()).maskOnly);
}

// Values a host never sends but a damaged project might: they stay within the sliders' range,
// so no ramp is ever indexed past its 256 entries.
TEST(DecodeKeyParams, ClampsSlidersOutsideTheirRange) {
    const struct {
        Fixed16 raw;
        int integer;
        int luma;
    } cases[] = {{-65536, 0, 0}, {INT_MIN, 0, 0}, {101 << 16, 100, 255}, {INT_MAX, 100, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        TestParams p;
        // Writes the raw value straight into the slider definitions, past EffectValues, whose
        // setters take plain slider numbers.
        for (const ParamRow& row : kParamTable)
            if (row.type == kParamTypeSlider) p.defs[row.paramId].slider.sliderValue = c.raw;
        const KeyParams k = DecodeKeyParams(p.data());
        EXPECT_EQ(k.similarity, c.integer);
        EXPECT_EQ(k.blend, c.integer);
        EXPECT_EQ(k.threshold, c.luma);
        EXPECT_EQ(k.cutoff, c.luma);
    }
}

// A new field of KeyParams must be added here too; otherwise the table test sees no change when
// its row is altered, and fails.
bool SameSettings(const KeyParams& a, const KeyParams& b) {
    return a.maskOnly == b.maskOnly && a.smoothingPasses == b.smoothingPasses &&
           a.keyRed == b.keyRed && a.keyGreen == b.keyGreen && a.keyBlue == b.keyBlue &&
           a.threshold == b.threshold && a.cutoff == b.cutoff && a.similarity == b.similarity &&
           a.blend == b.blend && a.keyU == b.keyU && a.keyV == b.keyV;
}

KeyParams Decode(const host::ParamValues& values) {
    TestParams p(values);
    return DecodeKeyParams(p.data());
}

// Every row of the parameter table is read, at its own index: a value other than the row's
// default changes the settings.
TEST(DecodeKeyParams, ReadsEveryRowOfTheTable) {
    const KeyParams defaults = Decode(EffectValues());
    for (const ParamRow& row : kParamTable) {
        SCOPED_TRACE(row.label.text);
        host::ParamValue changed;
        switch (row.type) {
            case kParamTypeColor:
                // The complement differs from the default red in every bit, and the cast drops the
                // high bits that promotion to int adds: 0 becomes 255. Red is changed rather than
                // alpha because alpha is not among the compared settings.
                changed =
                    host::ColorValue({row.color.alpha, static_cast<std::uint8_t>(~row.color.red),
                                      row.color.green, row.color.blue});
                break;
            case kParamTypeSlider:
                // Uses the top of the range, or the bottom when the default is already the top, so
                // the value really changes.
                changed = host::SliderValue(row.slider.defaultValue == row.slider.validMax
                                                ? row.slider.validMin
                                                : row.slider.validMax);
                break;
            case kParamTypePopup:
                changed = host::PopupValue(
                    row.popup.defaultChoice == 1 ? ChoiceCount(row.popup.choices.text) : 1);
                break;
            default:
                changed = host::CheckboxValue(row.checkbox.defaultValue != 0 ? 0 : 1);
                break;
        }
        // Starts again from the defaults for each row, so a difference can come only from the row
        // just changed.
        EXPECT_FALSE(SameSettings(Decode(EffectValues().Set(row.paramId, changed)), defaults));
    }
}

// Each slider is held to its row's valid range and each popup to its row's choices: a value
// beyond either end decodes as that end, and the two ends differ.
TEST(DecodeKeyParams, HoldsEachRowToItsRange) {
    for (const ParamRow& row : kParamTable) {
        SCOPED_TRACE(row.label.text);
        auto at = [&row](host::ParamValue v) { return Decode(EffectValues().Set(row.paramId, v)); };
        if (row.type == kParamTypeSlider) {
            const Fixed16 low = row.slider.validMin, high = row.slider.validMax;
            // Goes a whole unit beyond the end, because decoding drops fractions: a smaller step
            // past 100 would decode as 100 even without a clamp.
            EXPECT_TRUE(
                SameSettings(at(host::SliderValue(high + kFixedOne)), at(host::SliderValue(high))));
            EXPECT_TRUE(
                SameSettings(at(host::SliderValue(low - kFixedOne)), at(host::SliderValue(low))));
            // Without this check a row that is never read would pass the two comparisons above.
            EXPECT_FALSE(SameSettings(at(host::SliderValue(low)), at(host::SliderValue(high))));
        } else if (row.type == kParamTypePopup) {
            const std::int32_t last = ChoiceCount(row.popup.choices.text);
            // Choices count from 1, so the first value past the end is last + 1 and the one before
            // the start is 0.
            EXPECT_TRUE(SameSettings(at(host::PopupValue(last + 1)), at(host::PopupValue(last))));
            EXPECT_TRUE(SameSettings(at(host::PopupValue(0)), at(host::PopupValue(1))));
            EXPECT_FALSE(SameSettings(at(host::PopupValue(1)), at(host::PopupValue(last))));
        }
    }
}

// The levels of a ramp built over two different earlier contents: every entry must be written,
// whatever the ramp held before, so both builds give the same entries.
std::vector<int> Levels(int threshold, int cutoff) {
    std::vector<int> levels;
    for (const std::uint8_t before : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        LumaRamp ramp;
        for (RampEntry& e : ramp.entries)
            e = {before, before};
        BuildLumaRamp(static_cast<std::int16_t>(threshold), static_cast<std::int16_t>(cutoff),
                      &ramp);
        std::vector<int> built;
        for (const RampEntry& e : ramp.entries) {
            // This also exposes a skipped entry, since neither 0 and 0 nor 255 and 255 add up to
            // 255.
            EXPECT_EQ(e.inverse, 255 - e.level);
            built.push_back(e.level);
        }
        // The first build becomes the reference, so the comparison below has its effect on the
        // second build.
        if (levels.empty()) levels = built;
        EXPECT_EQ(built, levels) << "an entry is left as it was";
    }
    return levels;
}

TEST(BuildLumaRamp, Cases) {
    struct Entries {
        int first, last;  // indices, inclusive
        int level;
    };
    struct Case {
        const char* name;
        int t, c;
        std::vector<Entries> want;
    };
    // Rising levels are i * 255 / 102, truncated: index 51 gives 127. Falling levels subtract that
    // quotient from 255, so index 51 gives 128 and index 1 gives 253, where the rising ramp read
    // backwards would have 252. Equal settings make a step, with 0 below the threshold and 255
    // from it on.
    const Case cases[] = {
        {"defaults: every entry removes", 0, 0, {{0, 255, 255}}},
        {"rising 40/0",
         102,
         0,
         {{0, 0, 0}, {1, 1, 2}, {2, 2, 5}, {51, 51, 127}, {101, 101, 252}, {102, 255, 255}}},
        {"falling 0/40, not the mirror image",
         0,
         102,
         {{0, 0, 255}, {1, 1, 253}, {2, 2, 250}, {51, 51, 128}, {101, 101, 3}, {102, 255, 0}}},
        {"equal 50/50", 127, 127, {{0, 126, 0}, {127, 255, 255}}},
        {"one entry between, rising", 2, 0, {{0, 0, 0}, {1, 1, 127}, {2, 255, 255}}},
        {"one entry between, falling", 0, 2, {{0, 0, 255}, {1, 1, 128}, {2, 255, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> levels = Levels(c.t, c.c);
        for (const Entries& e : c.want)
            for (int i = e.first; i <= e.last; ++i)
                EXPECT_EQ(levels[i], e.level) << "index " << i;
    }
}

// With a span of 255 the division is exact, so no level is lost to truncation: index 37 gives 37
// rising and 218 falling.
TEST(BuildLumaRamp, FullRanges) {
    const std::vector<int> rising = Levels(255, 0);
    const std::vector<int> falling = Levels(0, 255);
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rising[i], i);
        EXPECT_EQ(falling[i], i == 0 ? 255 : i == 255 ? 0 : 255 - i);
    }
}

TEST(BuildBlendRamp, WritesEntriesUpToBlendOnly) {
    BlendRamp ramp;
    for (RampEntry& e : ramp.entries)
        e = {99, 99};
    BuildBlendRamp(7, &ramp);
    // Each level is i * 255 / 7, truncated: i = 2 gives 72 from 72.86. Entry 8 lies past the blend
    // and keeps its 99.
    const int levels[] = {0, 36, 72, 109, 145, 182, 218, 255};
    for (int i = 0; i <= 7; ++i) {
        EXPECT_EQ(ramp.entries[i].level, levels[i]);
        EXPECT_EQ(ramp.entries[i].inverse, 255 - levels[i]);
    }
    EXPECT_EQ(ramp.entries[8].level, 99);

    BuildBlendRamp(1, &ramp);
    EXPECT_EQ(ramp.entries[0].level, 0);
    EXPECT_EQ(ramp.entries[1].level, 255);

    BlendRamp untouched;
    for (RampEntry& e : untouched.entries)
        e = {99, 99};
    // Blend 0 has no band and would make the level formula divide by zero, so the ramp must stay
    // as it was.
    BuildBlendRamp(0, &untouched);
    for (const RampEntry& e : untouched.entries)
        EXPECT_EQ(e.level, 99);
}

TEST(ComputeKeyChroma, UsesTheTableSumsAndIgnoresAlpha) {
    ColorTables tables;
    BuildColorTables(&tables);
    const struct {
        std::uint8_t r, g, b, a;
        int u, v;
    } cases[] = {{0, 0, 0, 255, 0, 0},
                 {0, 255, 0, 255, -73, -131},
                 {0, 255, 0, 0, -73, -131},
                 {255, 0, 0, 255, -37, 156}};
    for (const auto& c : cases) {
        TestParams p(EffectValues().Color(c.r, c.g, c.b, c.a));
        KeyParams k = DecodeKeyParams(p.data());
        // Needs the decoded key colour, so it runs after DecodeKeyParams and fills keyU and keyV
        // in the same object.
        ComputeKeyChroma(tables, &k);
        EXPECT_EQ(k.keyU, c.u);
        EXPECT_EQ(k.keyV, c.v);
    }
}

TEST(IntSqrt, IsTheFloorOfTheRootOverTheKernelsDomain) {
    // U spans -110 to 111 and V -156 to 156, so a squared distance is at most 221 * 221 + 312 *
    // 312 = 146185, inside this limit.
    for (std::int32_t n = 0; n <= 160000; ++n) {
        // r is the floor when r * r <= n < (r + 1) * (r + 1); 64 bits keep both squares from
        // overflowing even if the root is far off.
        const std::int64_t r = IntSqrt(n);
        ASSERT_LE(r * r, n) << n;
        ASSERT_GT((r + 1) * (r + 1), n) << n;
    }
}

}  // namespace
