// The built plug-in, loaded as a frei0r host loads it: what it tells a host about itself and
// its parameters, its defaults, the values it keeps, the frame sizes it takes, and that it keys
// a frame as the engine does, in place and through f0r_update2 too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "frei0r/api.h"
#include "keying/engine.h"
#include "tests/frei0r/frames.h"
#include "tests/frei0r/plugin_loader.h"

namespace {

// The static is constructed on the first call and kept until the program ends, so the tests share
// one loaded plug-in. What differs between tests therefore has to live in an instance, not in the
// plug-in.
const Frei0rPlugin& Plugin() {
    static const Frei0rPlugin plugin(CHROMAKEY_FREI0R_PLUGIN_PATH);
    return plugin;
}

const Frei0rPlugin& BgraPlugin() {
    static const Frei0rPlugin plugin(CHROMAKEY_FREI0R_BGRA_PLUGIN_PATH);
    return plugin;
}

TEST(Frei0rPlugin, DescribesAFilterOnRgbaFrames) {
    EXPECT_EQ(Plugin().init(), 1);
    f0r_plugin_info_t info{};
    Plugin().getPluginInfo(&info);
    EXPECT_STREQ(info.name, "Chroma Key");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.num_params, 7);
    // ASSERT leaves the test here on a null text; building a std::string from a null pointer below
    // would be undefined.
    ASSERT_NE(info.author, nullptr);
    ASSERT_NE(info.explanation, nullptr);
    EXPECT_GT(std::string(info.explanation).size(), 0U);

    // The second build is asked only for its colour model, the one field expected to differ from
    // the RGBA build.
    f0r_plugin_info_t bgra{};
    BgraPlugin().getPluginInfo(&bgra);
    EXPECT_EQ(bgra.color_model, F0R_COLOR_MODEL_BGRA8888);
}

TEST(Frei0rPlugin, ParametersAreTheModulesSeven) {
    struct Row {
        const char* name;
        int type;
    };
    // The order is part of the contract: a host addresses a parameter by its index, and the tests
    // below do too, with 1 for Similarity, 5 for Smoothing and 6 for Mask Only.
    const Row kWant[] = {
        {"Color", F0R_PARAM_COLOR},      {"Similarity", F0R_PARAM_DOUBLE},
        {"Blend", F0R_PARAM_DOUBLE},     {"Threshold", F0R_PARAM_DOUBLE},
        {"Cutoff", F0R_PARAM_DOUBLE},    {"Smoothing", F0R_PARAM_DOUBLE},
        {"Mask Only", F0R_PARAM_BOOL},
    };
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(kWant[i].name);
        f0r_param_info_t info{};
        Plugin().getParamInfo(&info, i);
        EXPECT_STREQ(info.name, kWant[i].name);
        EXPECT_EQ(info.type, kWant[i].type);
        ASSERT_NE(info.explanation, nullptr);
        EXPECT_GT(std::string(info.explanation).size(), 20U);
    }
    // An index beyond the list leaves the record as it was.
    f0r_param_info_t beyond = {"unchanged", 99, nullptr};
    // 7 is the first index past the list and -1 the first before it, so both ends of the range
    // check are tried.
    Plugin().getParamInfo(&beyond, 7);
    Plugin().getParamInfo(&beyond, -1);
    EXPECT_STREQ(beyond.name, "unchanged");
}

TEST(Frei0rPlugin, StartsFromTheModulesDefaults) {
    const Frei0rInstance instance(Plugin(), 64, 8);
    ASSERT_NE(instance.get(), nullptr);
    // Index 0 is a colour and needs its own accessor; indices 1 to 6 are read as doubles, the
    // boolean included.
    const f0r_param_color_t color = instance.GetColor();
    EXPECT_EQ(color.r, 1.0F);
    EXPECT_EQ(color.g, 1.0F);
    EXPECT_EQ(color.b, 1.0F);
    for (int i = 1; i < 7; ++i)
        EXPECT_EQ(instance.Get(i), 0.0) << i;
}

TEST(Frei0rPlugin, KeepsValuesWithinZeroAndOne) {
    struct Case {
        const char* name;
        int index;
        double set;
        double want;
    };
    // Every ordered comparison with NaN is false, so a clamp made only of "less than" and "greater
    // than" tests would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case kCases[] = {
        {"a value within the range is kept as it is", 1, 0.29, 0.29},
        {"above 1 is 1", 2, 1.5, 1.0},
        {"below 0 is 0", 3, -1.0, 0.0},
        {"not a number is 0", 4, nan, 0.0},
        {"Smoothing is kept as set, between its choices", 5, 0.3, 0.3},
        {"a boolean is kept as set", 6, 1.0, 1.0},
    };
    // One instance serves all the cases, so what a case sets stays for the checks after the loop.
    const Frei0rInstance instance(Plugin(), 64, 8);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        instance.Set(c.index, c.set);
        // The comparison is exact, so a value must come back unrounded: 0.29 * 100 is slightly
        // below 29 in a double, and a plug-in that kept truncated percentages would return 0.28.
        EXPECT_EQ(instance.Get(c.index), c.want);
    }
    instance.SetColor(2.0F, -1.0F, 0.25F);
    const f0r_param_color_t color = instance.GetColor();
    EXPECT_EQ(color.r, 1.0F);
    EXPECT_EQ(color.g, 0.0F);
    EXPECT_EQ(color.b, 0.25F);
    // An index beyond the list changes nothing and reads nothing.
    instance.Set(7, 0.5);
    instance.Set(-1, 0.5);
    // -1.0 lies outside the range the plug-in keeps, so it cannot be mistaken for a stored value.
    // Index 2 still holds the 1.0 its case left, so neither stray write landed there.
    EXPECT_EQ(instance.Get(7), -1.0);
    EXPECT_EQ(instance.Get(2), 1.0);
}

TEST(Frei0rPlugin, TakesAnyFrameSizeTheEngineCan) {
    struct Case {
        const char* name;
        unsigned width, height;
        bool made;
    };
    // The limits follow from signed 32-bit sizes at 4 bytes a pixel: 2^29 - 1 columns make a row
    // of 2^31 - 4 bytes, which fits, while 2^29 columns make 2^31, which does not.
    const Case kCases[] = {
        {"101 x 51, as ffmpeg passed it, not a multiple of 8", 101, 51, true},
        {"1 x 1", 1, 1, true},
        {"a strip of one row", 1920, 1, true},
        {"no columns", 0, 8, false},
        {"no rows", 8, 0, false},
        {"the widest row of 2^31 - 1 bytes or fewer", (1U << 29) - 1, 1, true},
        {"a row of 2^31 bytes", 1U << 29, 1, false},
        {"more rows than the engine counts", 8, 1U << 31, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Frei0rInstance instance(Plugin(), c.width, c.height);
        EXPECT_EQ(instance.get() != nullptr, c.made);
    }
}

// The engine's key of the BGRA twin of an RGBA frame, in RGBA.
Pixels EngineKey(const Pixels& rgba, std::int32_t width, std::int32_t height, KeyParams settings) {
    ColorTables tables;
    BuildColorTables(&tables);
    // The engine is given BGRA, so the frame is swapped on the way in and again on the way out;
    // swapping twice restores the channel order.
    const Pixels bgra = SwapRedAndBlue(rgba);
    Pixels out(bgra.size());
    EXPECT_EQ(KeyFrame({bgra.data(), out.data(), 4 * width, width, height}, settings, tables),
              KeyStatus::kDone);
    return SwapRedAndBlue(out);
}

TEST(Frei0rPlugin, KeysAsTheEngineDoesInPlaceAndThroughUpdate2) {
    constexpr std::int32_t kWidth = 101, kHeight = 51;
    const Frei0rInstance instance(Plugin(), kWidth, kHeight);
    // The plug-in takes fractions where the engine takes whole numbers: 68 / 255 must come back as
    // 68, 0.22 as 22 percent, and Smoothing at 1.0 as two passes.
    instance.SetColor(68.0F / 255, 176.0F / 255, 90.0F / 255);
    instance.Set(1, 0.22);
    instance.Set(2, 0.36);
    instance.Set(5, 1.0);
    KeyParams settings{};
    settings.keyRed = 68, settings.keyGreen = 176, settings.keyBlue = 90;
    settings.similarity = 22, settings.blend = 36, settings.smoothingPasses = 2;

    const Pixels in = SwapRedAndBlue(PaintScene(kWidth, kHeight, {68, 176, 90}, 11));
    const Pixels want = EngineKey(in, kWidth, kHeight, settings);

    // The filler makes a pixel the plug-in never wrote stand out from the expected frame.
    Pixels out(in.size(), 0xEE);
    Plugin().update(instance.get(), 0.0, reinterpret_cast<const std::uint32_t*>(in.data()),
                    reinterpret_cast<std::uint32_t*>(out.data()));
    EXPECT_EQ(FirstDifference(in, want, out, kWidth), "");

    Pixels inPlace = in;
    auto* frame = reinterpret_cast<std::uint32_t*>(inPlace.data());
    // Input and output are the same buffer here. The expected frame came from the untouched copy,
    // so reading a neighbour after it was overwritten would show as a difference.
    Plugin().update(instance.get(), 0.04, frame, frame);
    EXPECT_EQ(FirstDifference(in, want, inPlace, kWidth), "") << "in place";

    Pixels second(in.size(), 0xEE);
    // A filter has one input, so the other two frames are null. The time differs in each of the
    // three calls, yet the result must not.
    Plugin().update2(instance.get(), 0.08, reinterpret_cast<const std::uint32_t*>(in.data()),
                     nullptr, nullptr, reinterpret_cast<std::uint32_t*>(second.data()));
    EXPECT_EQ(FirstDifference(in, want, second, kWidth), "") << "f0r_update2";
}

}  // namespace
