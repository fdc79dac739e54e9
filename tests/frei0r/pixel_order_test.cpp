// RGBA frames keyed through the engine with exchanged colour tables and key colour give the
// bytes of the BGRA key with red and blue swapped: on random frames, for named settings and for
// random ones, with every kernel set this processor runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frei0r/pixel_order.h"
#include "keying/engine.h"
#include "keying/kernel_set.h"
#include "tests/frei0r/frames.h"
#include "tests/support/environment.h"

namespace {

KeyParams Settings(Colour key, std::int16_t similarity, std::int16_t blend,
                   std::int16_t threshold, std::int16_t cutoff, std::int32_t passes,
                   bool maskOnly) {
    KeyParams p{};
    p.keyRed = key.red;
    p.keyGreen = key.green;
    p.keyBlue = key.blue;
    p.similarity = similarity;
    p.blend = blend;
    p.threshold = threshold;
    p.cutoff = cutoff;
    p.smoothingPasses = passes;
    p.maskOnly = maskOnly;
    return p;
}

// Keys a BGRA frame and its RGBA twin; "" when the RGBA result is the BGRA one swapped.
std::string CompareOrders(const Pixels& bgra, std::int32_t width, std::int32_t height,
                          const KeyParams& settings) {
    const ColorTables bgraTables = frei0r::TablesForPixelOrder(frei0r::PixelOrder::kBgra);
    const ColorTables rgbaTables = frei0r::TablesForPixelOrder(frei0r::PixelOrder::kRgba);
    const Pixels rgba = SwapRedAndBlue(bgra);
    Pixels bgraOut(bgra.size(), 0xEE), rgbaOut(rgba.size(), 0xEE);
    const std::int32_t rowBytes = 4 * width;
    if (KeyFrame({bgra.data(), bgraOut.data(), rowBytes, width, height}, settings, bgraTables) !=
            KeyStatus::kDone ||
        KeyFrame({rgba.data(), rgbaOut.data(), rowBytes, width, height},
                 frei0r::SettingsForPixelOrder(settings, frei0r::PixelOrder::kRgba),
                 rgbaTables) != KeyStatus::kDone)
        return "a frame was not keyed";
    return FirstDifference(bgra, bgraOut, SwapRedAndBlue(rgbaOut), width);
}

// Sets CHROMAKEY_KERNELS for the life of the object, then removes it.
class ForcedKernelSet {
  public:
    explicit ForcedKernelSet(const char* name) {
        SetEnvironment(kKernelsEnvironmentVariable, name);
    }
    ~ForcedKernelSet() { SetEnvironment(kKernelsEnvironmentVariable, nullptr); }
    ForcedKernelSet(const ForcedKernelSet&) = delete;
    ForcedKernelSet& operator=(const ForcedKernelSet&) = delete;
};

TEST(Frei0rPixelOrder, TablesAreTheEnginesWithRedAndBlueExchanged) {
    ColorTables bgra;
    BuildColorTables(&bgra);
    const ColorTables rgba = frei0r::TablesForPixelOrder(frei0r::PixelOrder::kRgba);
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rgba.uFromRed[i], bgra.uFromBlue[i]);
        EXPECT_EQ(rgba.uFromBlue[i], bgra.uFromRed[i]);
        EXPECT_EQ(rgba.vFromRed[i], bgra.vFromBlue[i]);
        EXPECT_EQ(rgba.vFromBlue[i], bgra.vFromRed[i]);
        EXPECT_EQ(rgba.yFromRed[i], bgra.yFromBlue[i]);
        EXPECT_EQ(rgba.yFromBlue[i], bgra.yFromRed[i]);
        EXPECT_EQ(rgba.uFromGreen[i], bgra.uFromGreen[i]);
        EXPECT_EQ(rgba.vFromGreen[i], bgra.vFromGreen[i]);
        EXPECT_EQ(rgba.yFromGreen[i], bgra.yFromGreen[i]);
    }
    const KeyParams key = Settings({200, 60, 30}, 10, 0, 0, 0, 0, false);
    const KeyParams swapped = frei0r::SettingsForPixelOrder(key, frei0r::PixelOrder::kRgba);
    EXPECT_EQ(swapped.keyRed, 30);
    EXPECT_EQ(swapped.keyGreen, 60);
    EXPECT_EQ(swapped.keyBlue, 200);
    EXPECT_EQ(frei0r::SettingsForPixelOrder(key, frei0r::PixelOrder::kBgra).keyRed, 200);
}

TEST(Frei0rPixelOrder, RgbaKeyIsTheBgraKeySwappedForNamedSettings) {
    struct Case {
        const char* name;
        KeyParams settings;
    };
    const Colour green = {68, 176, 90}, orange = {230, 120, 20}, blue = {20, 60, 220};
    const Case kCases[] = {
        {"green, region and band", Settings(green, 22, 36, 0, 0, 0, false)},
        {"green, rising luma ramp, Low", Settings(green, 30, 20, 140, 102, 1, false)},
        {"green, falling luma ramp, High", Settings(green, 30, 20, 102, 140, 2, false)},
        {"orange, red and blue far apart, High", Settings(orange, 25, 15, 60, 30, 2, false)},
        {"blue screen, Low", Settings(blue, 20, 40, 0, 0, 1, false)},
        {"matte", Settings(green, 22, 36, 0, 0, 0, true)},
        {"matte, orange, High", Settings(orange, 25, 15, 0, 0, 2, true)},
        {"no band, a hard edge, High", Settings(orange, 40, 0, 0, 0, 2, false)},
        {"everything at the top of its range", Settings(blue, 100, 100, 255, 255, 2, false)},
    };
    struct Size {
        std::int32_t width, height;
    };
    const Size kSizes[] = {{101, 51}, {67, 9}, {1, 1}, {3, 40}};
    std::uint32_t seed = 1;
    for (const KernelSet* set : AvailableKernelSets()) {
        SCOPED_TRACE(set->name);
        ForcedKernelSet forced(set->name);
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            for (const Size& s : kSizes) {
                SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
                const Colour screen = {c.settings.keyRed, c.settings.keyGreen, c.settings.keyBlue};
                const Pixels bgra = PaintScene(s.width, s.height, screen, seed++);
                EXPECT_EQ(CompareOrders(bgra, s.width, s.height, c.settings), "");
            }
        }
    }
}

TEST(Frei0rPixelOrder, RgbaKeyIsTheBgraKeySwappedForRandomSettings) {
    std::mt19937 rng(2718);
    std::uniform_int_distribution<int> byte(0, 255), step(0, 100), passes(0, 2), coin(0, 1);
    for (const KernelSet* set : AvailableKernelSets()) {
        SCOPED_TRACE(set->name);
        ForcedKernelSet forced(set->name);
        for (int i = 0; i < 150; ++i) {
            const Colour key = {static_cast<std::uint8_t>(byte(rng)),
                                static_cast<std::uint8_t>(byte(rng)),
                                static_cast<std::uint8_t>(byte(rng))};
            const auto luma = [&] { return static_cast<std::int16_t>(step(rng) * 255 / 100); };
            const KeyParams settings =
                Settings(key, static_cast<std::int16_t>(step(rng)),
                         static_cast<std::int16_t>(step(rng)), luma(), luma(), passes(rng),
                         coin(rng) == 1);
            SCOPED_TRACE("random settings " + std::to_string(i));
            const Pixels bgra = PaintScene(37, 13, key, rng());
            ASSERT_EQ(CompareOrders(bgra, 37, 13, settings), "");
        }
    }
}

}  // namespace
