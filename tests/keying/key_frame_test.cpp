// KeyFrame, the engine's whole-frame entry, against the reference render worked out from the
// scalar kernels alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>

#include "keying/decode_params.h"
#include "keying/engine.h"
#include "tests/support/frame.h"
#include "tests/support/params.h"
#include "tests/support/reference_render.h"

namespace {

// Pixels near the key colour, in the band and far from it, at every luma and alpha, so that
// every zone occurs.
void FillAroundGreen(TestFrame& frame, std::uint32_t seed) {
    // The standard fixes the sequence of mt19937 but not that of the distribution, so the pixels
    // can differ between standard libraries. The test stays valid because its reference is
    // rendered from the same frame.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    // Shifts the centre by -32 to 31, so 200 becomes 168 to 231; the clamp matters for random
    // centres near 0 or 255.
    const auto around = [&](int centre) {
        return static_cast<std::uint8_t>(std::clamp(centre + byte(random) / 4 - 32, 0, 255));
    };
    for (std::int32_t y = 0; y < frame.height(); ++y) {
        for (std::int32_t x = 0; x < frame.width(); ++x) {
            const auto alpha = static_cast<std::uint8_t>(byte(random));
            // About one pixel in four gets random centres, and the others gather around green.
            if (byte(random) < 64)
                frame.Set(
                    x, y,
                    {around(byte(random)), around(byte(random)), around(byte(random)), alpha});
            else
                frame.Set(x, y, {around(40), around(200), around(40), alpha});
        }
    }
}

struct Case {
    const char* name;
    std::int32_t smoothing;  // popup value
    std::int32_t maskOnly;
    std::int32_t padding;
    bool bottomUp;
    bool inPlace;
};

const Case kCases[] = {
    {"keyed frame", 1, 0, 0, false, false},
    {"keyed frame with low smoothing, padded rows", 2, 0, 12, false, false},
    {"keyed frame with high smoothing, bottom-up rows", 3, 0, 4, true, false},
    {"matte", 1, 1, 0, false, false},
    {"matte with high smoothing, in place", 3, 1, 8, false, true},
    {"keyed frame with low smoothing, in place, bottom-up", 2, 0, 0, true, true},
};

TEST(KeyFrame, EqualsTheReferenceRender) {
    // Built once, before the loop, and used for all the cases.
    ColorTables tables;
    BuildColorTables(&tables);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TestParams params(EffectValues()
                              .Color(30, 210, 50)
                              .Similarity(24)
                              .Blend(18)
                              .Threshold(45)
                              .Cutoff(15)
                              .Smoothing(c.smoothing)
                              .MaskOnly(c.maskOnly));

        TestFrame in(37, 23, c.padding, c.bottomUp);
        FillAroundGreen(in, 7);
        TestFrame out(37, 23, c.padding, c.bottomUp);
        // Gives the output known contents, so a pixel that KeyFrame fails to write keeps 1, 2, 3,
        // 4 and differs from the reference.
        out.Fill({1, 2, 3, 4});
        // Must come before KeyFrame, which overwrites its own input when the case runs in place.
        const TestFrame want = ReferenceRender(in, c.inPlace ? in : out, params.data());

        TestFrame& target = c.inPlace ? in : out;
        // One row step serves both images, which is why in and out are made with the same padding
        // and direction.
        const FramePair frame = {in.data(), target.data(), in.rowBytes(), in.width(), in.height()};
        ASSERT_EQ(KeyFrame(frame, DecodeKeyParams(params.data()), tables), KeyStatus::kDone);
        for (std::int32_t y = 0; y < in.height(); ++y)
            for (std::int32_t x = 0; x < in.width(); ++x)
                ASSERT_EQ(target.At(x, y), want.At(x, y)) << "at (" << x << ", " << y << ")";
        EXPECT_TRUE(target.PaddingIntact());
    }
}

TEST(KeyFrame, LeavesAFrameWithoutPixelsAlone) {
    ColorTables tables;
    BuildColorTables(&tables);
    // Matte output and two smoothing passes are switched on, so those steps must also cope with a
    // frame that has no pixels.
    KeyParams settings{};
    settings.maskOnly = true;
    settings.smoothingPasses = 2;
    // The pair -1, -1 has the positive product 1, so a test of width * height alone would take it
    // for a frame with a pixel.
    for (const auto& [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-1, -1}}) {
        // No pixels, so no address is formed from the null data.
        EXPECT_EQ(KeyFrame({nullptr, nullptr, -4, width, height}, settings, tables),
                  KeyStatus::kDone);
    }
}

}  // namespace
