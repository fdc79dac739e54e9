// The whole render through EffectMain, loaded by the stand-in host, on guarded frames: the input
// read-only against a PROT_NONE page, the output against one too, canaries in the row padding,
// for every geometry that matters, every view (plain, Low, High, Mask Only with and without
// smoothing) and every kernel set this processor runs. The pixels must be the scalar
// reference's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "host/host.h"
#include "keying/kernel_set.h"
#include "plugin/host_interface.h"
#include "tests/support/guarded_frame.h"
#include "tests/support/params.h"
#include "tests/support/reference_render.h"

namespace {

// Odd widths leave a remainder for loops that take several pixels a step: 37 is 2 * 16 + 5. Three
// bytes of padding make rows of 13 * 4 + 3 = 55 bytes, so row starts lose their 4-byte alignment.
// A width of 33000 exceeds 32767, the largest signed 16-bit number. The empty and negative widths
// must still render with kErrNone and write nothing.
const FrameShape kShapes[] = {
    {"1 x 1", 1, 1, 0, false},
    {"1 wide, 19 high, bottom-up, padded", 1, 19, 4, true},
    {"19 wide, 1 high", 19, 1, 0, false},
    {"odd width 37, padded", 37, 9, 12, false},
    {"odd width 67, bottom-up", 67, 6, 0, true},
    {"rows not word aligned", 13, 5, 3, false},
    {"wide 33000, bottom-up, padded", 33000, 2, 8, true},
    {"width 0", 0, 4, 0, false},
    {"width 0, padded: the padding check must not read rows that are not there", 0, 4, 8, true},
    {"negative width, padded", -2, 3, 8, false},
};

struct View {
    const char* name;
    std::int32_t smoothing;
    std::int32_t maskOnly;
};
// Smoothing runs from 1 for none to 3 for High, so "plain" passes 1 and not 0.
constexpr View kViews[] = {
    {"plain", 1, 0},     {"Smoothing Low", 2, 0},   {"Smoothing High", 3, 0},
    {"Mask Only", 1, 1}, {"Mask Only, High", 3, 1},
};

// The same seed and size give the same pixels, so a failure can be repeated. With a width of 0 or
// below the inner loop does not run and nothing is written.
void Paint(GuardedFrame& frame, std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (std::int32_t y = 0; y < frame.height(); ++y)
        for (std::int32_t x = 0; x < frame.width(); ++x) {
            const auto b = [&] { return static_cast<std::uint8_t>(rng()); };
            // Near-key pixels have blue and red from 0 to 49 and green from 190 to 190 + 65 = 255,
            // so the sum fits a byte. Braced lists evaluate from left to right, which fixes the
            // order of the draws; plain call arguments would not.
            frame.Set(x, y,
                      rng() % 2 ? Bgra{static_cast<std::uint8_t>(b() % 50),
                                       static_cast<std::uint8_t>(190 + b() % 66),
                                       static_cast<std::uint8_t>(b() % 50), b()}
                                : Bgra{b(), b(), b(), b()});
        }
}

TEST(GuardedRender, EveryShapeViewAndKernelSetThroughEffectMain) {
    host::HostOptions options;
    // The loops below make 10 shapes * 2 sides * 5 views = 100 renders for each kernel set, all
    // through this one host.
    options.logCalls = false;
    host::Host h(host::LoadModule(CHROMAKEY_MODULE_PATH), options);
    ASSERT_EQ(h.GlobalSetup(), kErrNone);
    ASSERT_EQ(h.ParamsSetup(), kErrNone);
    for (const KernelSet* set : AvailableKernelSets()) {
        // The module asks for the set at every render.
        setenv(kKernelsEnvironmentVariable, set->name, 1);
        for (const FrameShape& shape : kShapes)
            for (const GuardSide side : {GuardSide::kFront, GuardSide::kBack})
                for (const View& view : kViews) {
                    SCOPED_TRACE(std::string(set->name) + ", " + shape.name + ", " +
                                 GuardSideName(side) + ", " + view.name);
                    // New frames for each combination, since the input ends up read-only and the
                    // output written. Both share shape and side, and so the same row layout.
                    GuardedFrame in(shape, side), out(shape, side);
                    // Different seeds keep the old output unlike the input, so a pixel copied from
                    // the wrong frame does not pass unnoticed.
                    Paint(in, 1);
                    Paint(out, 2);
                    // Must follow Paint, which writes. From here on a write to the input by the
                    // module faults instead of passing silently; the copy below only reads.
                    in.MakeReadOnly();
                    const ReferenceFrame input =
                        CompactCopy(in.data(), in.rowBytes(), in.width(), in.height());
                    // Taken before the render, which overwrites these pixels; the reference needs
                    // the old output to compute its result.
                    const ReferenceFrame given =
                        CompactCopy(out.data(), out.rowBytes(), out.width(), out.height());
                    const EffectValues p = EffectValues()
                                               .Color(0, 255, 0)
                                               .Similarity(25)
                                               .Blend(15)
                                               .Threshold(30)
                                               .Cutoff(10)
                                               .Smoothing(view.smoothing)
                                               .MaskOnly(view.maskOnly);
                    const PixelWorld inWorld{in.data(), in.rowBytes(), in.width(), in.height()};
                    const PixelWorld outWorld{out.data(), out.rowBytes(), out.width(),
                                              out.height()};
                    // Fatal, unlike the pixel checks below: the first render that returns an error
                    // ends the whole test.
                    ASSERT_EQ(h.Render(inWorld, outWorld, p).code, kErrNone);

                    // Held in a local so that the pointer from list.data() stays valid while the
                    // reference reads the parameters.
                    const auto list = h.MakeParamList(inWorld, p);
                    const ReferenceFrame want =
                        ReferenceRender(input, given, list->list.data(), true);
                    const ReferenceFrame got =
                        CompactCopy(out.data(), out.rowBytes(), out.width(), out.height());
                    EXPECT_TRUE(got.pixels == want.pixels) << "not the reference's pixels";
                    // Complements the pixel comparison, which sees only the compact copy and would
                    // miss a stray write next to the rows.
                    EXPECT_TRUE(out.OutsideIntact()) << "a byte outside the rows changed";
                }
    }
    // Later tests in this process would otherwise still run with the last set's name.
    unsetenv(kKernelsEnvironmentVariable);
    EXPECT_EQ(h.GlobalSetdown(), kErrNone);
    // Asked after teardown, when the global block and tables should be gone. One setup served all
    // the renders, so a handle left by any one of them would show here.
    EXPECT_TRUE(h.Leaks().empty());
    EXPECT_TRUE(h.Problems().empty());
}

}  // namespace
