// The frei0r plug-in and the module give the same bytes for every frame and setting, channel
// order aside: the plug-in's values 0..1 against the slider, popup and checkbox values a host of
// the module hands over for the same settings, on random frames of odd sizes, through both
// built files. The BGRA variant gives the module's bytes as they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frei0r/params.h"
#include "host/host.h"
#include "tests/frei0r/frames.h"
#include "tests/frei0r/plugin_loader.h"
#include "tests/support/params.h"

namespace {

// Each case pairs the values a frei0r host sets with the slider, popup and checkbox values that
// ask the module for the same key. For every case and frame size, a random BGRA scene is painted
// around the case's key colour and keyed through the module, which gives the expected bytes. The
// same scene then goes through both plug-in builds, with red and blue swapped before and after the
// RGBA one, so that every comparison is made in BGRA. A host needs GlobalSetup and then
// ParamsSetup to succeed before its definitions are read or a frame is rendered.
struct Case {
    const char* name;
    frei0r::ParamValues plugin;
    EffectValues module;
};

// The sliders run 0..100 where frei0r has 0..1, and the popup counts from 1: smoothing 0, 0.5 and
// 1 in the plug-in stand beside popup 1, 2 and 3 here.
EffectValues Module(ParamColor color, double similarity, double blend, double threshold,
                    double cutoff, std::int32_t popup, std::int32_t checkbox) {
    return EffectValues()
        .Set(kParamColor, host::ColorValue(color))
        .Similarity(similarity)
        .Blend(blend)
        .Threshold(threshold)
        .Cutoff(cutoff)
        .Smoothing(popup)
        .MaskOnly(checkbox);
}

constexpr f0r_param_color_t kDemoGreen = {68.0F / 255, 176.0F / 255, 90.0F / 255};
// Alpha comes first in this type, so the three numbers after 255 are the red, green and blue of
// the float colour above and must be changed together with it.
constexpr ParamColor kDemoGreenArgb = {255, 68, 176, 90};
constexpr f0r_param_color_t kOrange = {230.0F / 255, 120.0F / 255, 20.0F / 255};
constexpr ParamColor kOrangeArgb = {255, 230, 120, 20};

// Both halves of a row have to describe the same setting after clamping and rounding. In the last
// row similarity 1.7 and 170 both end at 100, blend -0.5 and -50 at 0, smoothing 4 and popup 9 at
// High, and 0.7 counts as a ticked box.
const Case kCases[] = {
    {"the defaults", frei0r::kDefaultValues, Module({255, 255, 255, 255}, 0, 0, 0, 0, 1, 0)},
    {"the demo's key, Low", {kDemoGreen, 0.22, 0.36, 0, 0, 0.5, 0},
     Module(kDemoGreenArgb, 22, 36, 0, 0, 2, 0)},
    {"0.29 and 0.57 key as the sliders' 29 and 57, High", {kDemoGreen, 0.29, 0.57, 0, 0, 1, 0},
     Module(kDemoGreenArgb, 29, 57, 0, 0, 3, 0)},
    {"0.295 keys as a slider at 29.5", {kDemoGreen, 0.295, 0.105, 0, 0, 0, 0},
     Module(kDemoGreenArgb, 29.5, 10.5, 0, 0, 1, 0)},
    {"a rising luma ramp, High", {kDemoGreen, 0.4, 0.2, 0.55, 0.4, 1, 0},
     Module(kDemoGreenArgb, 40, 20, 55, 40, 3, 0)},
    {"a falling luma ramp, orange, Low", {kOrange, 0.3, 0.15, 0.4, 0.55, 0.5, 0},
     Module(kOrangeArgb, 30, 15, 40, 55, 2, 0)},
    {"the matte", {kDemoGreen, 0.22, 0.36, 0, 0, 0, 1}, Module(kDemoGreenArgb, 22, 36, 0, 0, 1, 1)},
    {"the matte, orange, High", {kOrange, 0.25, 0.3, 0, 0, 1, 1},
     Module(kOrangeArgb, 25, 30, 0, 0, 3, 1)},
    {"out of range, clamped as the module clamps", {kOrange, 1.7, -0.5, 3, -2, 4, 0.7},
     Module(kOrangeArgb, 170, -50, 300, -200, 9, 1)},
};

// The plug-in's values set one by one, as a host sets them.
void SetValues(const Frei0rInstance& instance, const frei0r::ParamValues& v) {
    instance.SetColor(v.color.r, v.color.g, v.color.b);
    // The order is that of the parameter indices: the colour is 0, so similarity is 1 and maskOnly
    // is 6. A value moved in this list would be set on another parameter.
    const double numbers[] = {v.similarity, v.blend, v.threshold, v.cutoff, v.smoothing,
                              v.maskOnly};
    for (int i = 0; i < 6; ++i)
        instance.Set(1 + i, numbers[i]);
}

Pixels KeyThroughPlugin(const Frei0rPlugin& plugin, const Pixels& in, std::int32_t width,
                        std::int32_t height, const frei0r::ParamValues& values) {
    // A new instance for each frame, so no value set for one case can reach the next.
    const Frei0rInstance instance(plugin, unsigned(width), unsigned(height));
    EXPECT_NE(instance.get(), nullptr);
    SetValues(instance, values);
    // The filler makes a byte that is never written show up as a difference, where a zero might
    // pass for a transparent black pixel.
    Pixels out(in.size(), 0xEE);
    plugin.update(instance.get(), 0.0, reinterpret_cast<const std::uint32_t*>(in.data()),
                  reinterpret_cast<std::uint32_t*>(out.data()));
    return out;
}

// The frame is taken by value: the module gets a writable copy, and the caller's scene stays as
// painted for the plug-in runs that follow.
Pixels KeyThroughModule(host::Host& h, Pixels in, std::int32_t width, std::int32_t height,
                        const host::ParamValues& params) {
    Pixels out(in.size(), 0xEE);
    // Rows are packed, as in frei0r, so a row of 101 pixels is 404 bytes with no padding.
    const PixelWorld input = {in.data(), 4 * width, width, height};
    const PixelWorld output = {out.data(), 4 * width, width, height};
    EXPECT_EQ(h.Render(input, output, params).code, 0);
    return out;
}

TEST(Frei0rModuleEquivalence, SameParametersAsTheModule) {
    host::Host h(host::LoadModule(CHROMAKEY_MODULE_PATH));
    ASSERT_EQ(h.GlobalSetup(), 0);
    ASSERT_EQ(h.ParamsSetup(), 0);
    const std::vector<host::ParamDefinition> definitions = h.Definitions();
    // This has to stop the test on a mismatch, because the loop below indexes the definitions up
    // to kParamCount.
    ASSERT_EQ(definitions.size(), std::size_t{frei0r::kParamCount});
    for (int i = 0; i < frei0r::kParamCount; ++i)
        EXPECT_EQ(definitions[std::size_t(i)].name, frei0r::kParams[i].name);
}

TEST(Frei0rModuleEquivalence, SameBytesAsTheModule) {
    host::Host h(host::LoadModule(CHROMAKEY_MODULE_PATH));
    ASSERT_EQ(h.GlobalSetup(), 0);
    ASSERT_EQ(h.ParamsSetup(), 0);
    const Frei0rPlugin rgbaPlugin(CHROMAKEY_FREI0R_PLUGIN_PATH);
    const Frei0rPlugin bgraPlugin(CHROMAKEY_FREI0R_BGRA_PLUGIN_PATH);
    struct Size {
        std::int32_t width, height;
    };
    const Size kSizes[] = {{101, 51}, {640, 8}, {1, 1}, {7, 33}};
    // The seed goes up by one a frame, so the 36 pairs of case and size get seeds 100 to 135 and a
    // scene of their own.
    std::uint32_t seed = 100;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (const Size& s : kSizes) {
            SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
            // Painting the screen in the case's own key colour puts the noise around the key. With
            // the default white key the noise is cut at 255, so those screen pixels lie in
            // 231..255.
            const ParamColor key = c.module.values()[kParamColor].color;
            const Colour screen = {key.red, key.green, key.blue};
            const Pixels bgra = PaintScene(s.width, s.height, screen, seed++);
            const Pixels want = KeyThroughModule(h, bgra, s.width, s.height, c.module);
            const Pixels rgba = SwapRedAndBlue(bgra);
            const Pixels got = KeyThroughPlugin(rgbaPlugin, rgba, s.width, s.height, c.plugin);
            EXPECT_EQ(FirstDifference(bgra, want, SwapRedAndBlue(got), s.width), "") << "RGBA";
            const Pixels gotBgra = KeyThroughPlugin(bgraPlugin, bgra, s.width, s.height, c.plugin);
            EXPECT_EQ(FirstDifference(bgra, want, gotBgra, s.width), "") << "BGRA";
        }
    }
    // Asked once after the loops, outside the traces, so a failure here does not name a case or
    // size.
    EXPECT_TRUE(h.Problems().empty());
}

}  // namespace
