// The whole render through the module with each kernel set forced by CHROMAKEY_KERNELS: every
// set gives the frame the reference functions give, for every smoothing mode and the matte
// view, on frames tall enough that the matte's edge mask is made in several bands of rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "keying/kernel_set.h"
#include "tests/fast/equivalence.h"
#include "tests/module/module_host.h"
#include "tests/support/frame.h"
#include "tests/support/params.h"
#include "tests/support/reference_render.h"

namespace {

struct Mode {
    const char* name;
    std::int32_t smoothing;  // popup value
    bool maskOnly;
};
const Mode kModes[] = {
    {"None", 1, false},     {"Low", 2, false},           {"High", 3, false},
    {"Mask Only", 1, true}, {"Mask Only, Low", 2, true}, {"Mask Only, High", 3, true},
};

// Green screen with noise around a disc of random colours.
void PaintScene(TestFrame& frame, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255), noise(-12, 12);
    const double cx = frame.width() / 2.0, cy = frame.height() / 2.0;
    const double r = frame.height() / 3.0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const bool subject = (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
            auto near = [&](int v) {
                return static_cast<std::uint8_t>(std::clamp(v + noise(rng), 0, 255));
            };
            const Bgra px =
                subject ? Bgra{static_cast<std::uint8_t>(byte(rng)),
                               static_cast<std::uint8_t>(byte(rng)),
                               static_cast<std::uint8_t>(byte(rng)), 255}
                        : Bgra{near(60), near(190), near(50), static_cast<std::uint8_t>(byte(rng))};
            frame.Set(x, y, px);
        }
}

TEST(FastRender, EverySetRendersTheReferenceFrame) {
    auto h = LoadChromaKey();
    ASSERT_EQ(h->GlobalSetup(), 0);
    ASSERT_EQ(h->ParamsSetup(), 0);
    EffectValues p =
        EffectValues().Color(50, 190, 60).Similarity(30).Blend(10).Threshold(40).Cutoff(10);

    struct Layout {
        const char* name;
        int width, height, padding;
        bool bottomUp;
    };
    // 3001 pixels a row: the matte's edge mask is made a few dozen rows at a time.
    const Layout layouts[] = {
        {"3001 x 61 padded", 3001, 61, 36, false},
        {"3001 x 61 bottom-up padded", 3001, 61, 20, true},
        {"67 x 9 packed", 67, 9, 0, false},
    };
    std::mt19937 rng(2026);
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        TestFrame input(l.width, l.height, l.padding, l.bottomUp);
        PaintScene(input, rng);
        for (const Mode& m : kModes) {
            SCOPED_TRACE(m.name);
            p.Smoothing(m.smoothing).MaskOnly(m.maskOnly ? 1 : 0);
            const TestFrame want =
                ReferenceRender(input, TestFrame(l.width, l.height, l.padding, l.bottomUp),
                                h->MakeParamList(WorldOf(input), p)->list.data());
            for (const KernelSet* set : AvailableKernelSets()) {
                SCOPED_TRACE(set->name);
                ForcedKernels forced(set->name);
                TestFrame got(l.width, l.height, l.padding, l.bottomUp);
                ASSERT_EQ(h->Render(WorldOf(input), WorldOf(got), p).code, 0);
                ASSERT_EQ(FirstPixelDifference(input.data(), want.data(), got.data(),
                                               got.rowBytes(), l.width, l.height, set->name),
                          "");
                ASSERT_TRUE(got.PaddingIntact());
            }
        }
    }
    EXPECT_TRUE(h->Problems().empty());
}

}  // namespace
