// KeyFrame on an RGBA frame gives the bytes of the BGRA key of the same colours with red and blue
// exchanged: the key, the matte view and the smoothing passes, on random frames in every layout,
// for named settings and for random ones, with every kernel set this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "keying/engine.h"
#include "keying/kernel_set.h"
#include "tests/fast/equivalence.h"
#include "tests/support/frame.h"

namespace {

// The arguments after the key are positional and mostly of one type, so swapping two of them, such
// as threshold and cutoff, still compiles. The key's alpha is not used.
KeyParams Settings(Bgra key, std::int16_t similarity, std::int16_t blend, std::int16_t threshold,
                   std::int16_t cutoff, std::int32_t passes, bool maskOnly) {
    // Value-initialised, so a field that is not set below is zero rather than indeterminate.
    KeyParams p{};
    p.keyRed = key.r;
    p.keyGreen = key.g;
    p.keyBlue = key.b;
    p.similarity = similarity;
    p.blend = blend;
    p.threshold = threshold;
    p.cutoff = cutoff;
    p.smoothingPasses = passes;
    p.maskOnly = maskOnly;
    return p;
}

// BGRA pixels: inside a disc a subject of random colours, elsewhere the key colour with noise,
// and here and there a random colour; random alpha on a quarter of them.
void PaintScene(TestFrame& frame, Bgra key, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255), noise(-24, 24);
    // Clamped before the cast: a channel of 250 with noise 24 gives 274 and is held at 255, where
    // the bare cast would wrap it to 18.
    const auto near = [&](int v) {
        return static_cast<std::uint8_t>(std::clamp(v + noise(rng), 0, 255));
    };
    const auto any = [&] { return static_cast<std::uint8_t>(byte(rng)); };
    const double cx = frame.width() / 2.0, cy = frame.height() / 2.0;
    // A 101 x 51 frame gets a disc of radius 17 about (50.5, 25.5). At 1 x 1 the radius is a third
    // of a pixel and the only pixel lies outside it, so it is key noise or a stray random colour.
    const double r = std::min(frame.width(), frame.height()) / 3.0;
    for (std::int32_t y = 0; y < frame.height(); ++y)
        for (std::int32_t x = 0; x < frame.width(); ++x) {
            const bool subject = (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
            // Outside the disc, 24 of the 256 byte values, about 9 percent, choose a random
            // colour. Braces evaluate left to right, so the draws come in a fixed order: blue,
            // green, red. The alpha of 0 is replaced below.
            Bgra px = subject || byte(rng) < 24 ? Bgra{any(), any(), any(), 0}
                                                : Bgra{near(key.b), near(key.g), near(key.r), 0};
            px.a = byte(rng) < 192 ? 255 : any();
            frame.Set(x, y, px);
        }
}

// "" when the two frames hold the same pixels, otherwise the first that differs.
std::string FirstDifference(const TestFrame& in, const TestFrame& want, const TestFrame& got) {
    // Only the pixels inside the width are compared, row by row from y = 0. The input frame gives
    // the size and the source pixel for the message.
    for (std::int32_t y = 0; y < in.height(); ++y)
        for (std::int32_t x = 0; x < in.width(); ++x) {
            if (want.At(x, y) == got.At(x, y)) continue;
            std::ostringstream s;
            s << "pixel (" << x << ", " << y << "): BGRA input " << in.At(x, y)
              << ", its key with red and blue exchanged " << want.At(x, y) << ", the RGBA key "
              << got.At(x, y);
            return s.str();
        }
    return "";
}

// Keys a BGRA frame, and its RGBA twin in RGBA, into frames of the input's layout (or in place);
// "" when the RGBA key is the BGRA key with red and blue exchanged.
std::string CompareOrders(const TestFrame& bgra, const KeyParams& settings, bool inPlace) {
    ColorTables tables;
    BuildColorTables(&tables);
    // Copies keep the layout of the input, which is why the one row stride taken from it below
    // serves all four buffers.
    TestFrame rgba = bgra;
    rgba.ExchangeRedAndBlue();
    TestFrame bgraOut = bgra, rgbaOut = rgba;
    // The filler has equal red and blue, so the exchange leaves it as it is, and a pixel that only
    // one of the two keys writes stands out against 0xEE. The comma keeps both fills under the if.
    if (!inPlace) bgraOut.Fill({0xEE, 0xEE, 0xEE, 0xEE}), rgbaOut.Fill({0xEE, 0xEE, 0xEE, 0xEE});
    const std::int32_t w = bgra.width(), h = bgra.height(), rb = bgra.rowBytes();
    // The first call leaves the pixel order at its default. Both calls share the settings, whose
    // key colour is held by channel name and so needs no exchange.
    if (KeyFrame({bgra.data(), bgraOut.data(), rb, w, h}, settings, tables) != KeyStatus::kDone ||
        KeyFrame({rgba.data(), rgbaOut.data(), rb, w, h, PixelOrder::kRgba}, settings, tables) !=
            KeyStatus::kDone)
        return "a frame was not keyed";
    if (!rgbaOut.PaddingIntact()) return "the RGBA key wrote between rows";
    // Exchanged only now, after keying, so that both results are in RGBA order when compared.
    bgraOut.ExchangeRedAndBlue();
    return FirstDifference(bgra, bgraOut, rgbaOut);
}

// One generator runs through all the loops, so adding a case, size or layout changes every scene
// painted after it. EXPECT_EQ lets the remaining combinations run after a mismatch.
TEST(KeyFrameOrders, RgbaKeyIsTheBgraKeyExchangedForNamedSettings) {
    struct Case {
        const char* name;
        KeyParams settings;
        bool inPlace;
    };
    // Channels are in the order blue, green, red: orange is red 230, green 120, blue 20.
    const Bgra green = {90, 176, 68, 0}, orange = {20, 120, 230, 0}, blue = {220, 60, 20, 0};
    // The numbers are similarity, blend, threshold, cutoff and smoothing passes. Threshold appears
    // above, below and equal to cutoff.
    const Case kCases[] = {
        {"green, region and band", Settings(green, 22, 36, 0, 0, 0, false), false},
        {"green, rising luma ramp, Low", Settings(green, 30, 20, 140, 102, 1, false), false},
        {"green, falling luma ramp, High", Settings(green, 30, 20, 102, 140, 2, false), false},
        {"orange, red and blue far apart, High", Settings(orange, 25, 15, 60, 30, 2, false), true},
        {"blue screen, Low", Settings(blue, 20, 40, 0, 0, 1, false), false},
        {"the key's own chroma alone: similarity 0, no band",
         Settings(orange, 0, 0, 102, 25, 0, false), false},
        {"matte", Settings(green, 22, 36, 0, 0, 0, true), false},
        {"matte, orange, High, in place", Settings(orange, 25, 15, 0, 0, 2, true), true},
        {"no band, a hard edge, High", Settings(orange, 40, 0, 0, 0, 2, false), false},
        {"everything at the top of its range", Settings(blue, 100, 100, 255, 255, 2, false), false},
    };
    struct Size {
        std::int32_t width, height;
    };
    // The odd widths leave a remainder for any kernel that takes an even number of pixels at a
    // time: 67 is four groups of 16 and 3 over. A width of 3 is below even one group of four.
    const Size kSizes[] = {{101, 51}, {67, 9}, {1, 1}, {3, 40}};
    std::mt19937 rng(1);
    for (const KernelSet* set : AvailableKernelSets()) {
        SCOPED_TRACE(set->name);
        // Has to be a named object: a temporary would be destroyed at the end of this statement,
        // before any frame is keyed.
        ForcedKernels forced(set->name);
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            // The scene is painted round the same colour the settings key on, so its background
            // falls near the key.
            const Bgra key = {c.settings.keyBlue, c.settings.keyGreen, c.settings.keyRed, 0};
            for (const Layout& layout : kLayouts) {
                SCOPED_TRACE(layout.name);
                for (const Size& s : kSizes) {
                    SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
                    TestFrame bgra(s.width, s.height, layout.padding, layout.bottomUp);
                    PaintScene(bgra, key, rng);
                    EXPECT_EQ(CompareOrders(bgra, c.settings, c.inPlace), "");
                }
            }
        }
    }
}

// The generator is not seeded again for each kernel set, so each set meets different settings and
// scenes. ASSERT_EQ ends the test at the first mismatch, and the traces name the set and the
// round.
TEST(KeyFrameOrders, RgbaKeyIsTheBgraKeyExchangedForRandomSettings) {
    std::mt19937 rng(2718);
    std::uniform_int_distribution<int> byte(0, 255), step(0, 100), passes(0, 2), coin(0, 1);
    const auto anyByte = [&] { return static_cast<std::uint8_t>(byte(rng)); };
    for (const KernelSet* set : AvailableKernelSets()) {
        SCOPED_TRACE(set->name);
        ForcedKernels forced(set->name);
        for (int i = 0; i < 150; ++i) {
            const Bgra key = {anyByte(), anyByte(), anyByte(), 0};
            // Maps a step of 0 to 100 onto 0 to 255, rounding down: 50 gives 127 and 100 gives
            // 255. The product is computed as int, so it does not overflow before the cast.
            const auto luma = [&] { return static_cast<std::int16_t>(step(rng) * 255 / 100); };
            const auto similarity = static_cast<std::int16_t>(step(rng));
            const auto blend = static_cast<std::int16_t>(step(rng));
            const std::int16_t threshold = luma(), cutoff = luma();
            const KeyParams settings =
                Settings(key, similarity, blend, threshold, cutoff, passes(rng), coin(rng) == 1);
            SCOPED_TRACE(testing::Message() << "random settings " << i);
            // Takes the layouts in turn, so the 150 rounds spread evenly over them, to within one
            // round.
            const Layout& layout = kLayouts[std::size_t(i) % std::size(kLayouts)];
            TestFrame bgra(37, 13, layout.padding, layout.bottomUp);
            PaintScene(bgra, key, rng);
            ASSERT_EQ(CompareOrders(bgra, settings, coin(rng) == 1), "");
        }
    }
}

}  // namespace
