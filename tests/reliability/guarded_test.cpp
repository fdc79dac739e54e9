// Every pass of the engine on frames whose first and last bytes touch a PROT_NONE page: an access
// before the first row or after the last faults, a write into the row padding changes the canary,
// a write into the input faults (the input is read-only), and the smoothing scratch rows lie
// against guard pages too. The pixels must equal those of the same pass on a plain frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "keying/edge_mask.h"
#include "keying/kernel_set.h"
#include "keying/key_arguments.h"
#include "keying/matte.h"
#include "keying/smoothing.h"
#include "tests/support/engine.h"
#include "tests/support/frame.h"
#include "tests/support/guarded_frame.h"

namespace {

// Name, width, height, padding bytes after a row, and whether the rows run bottom-up. Widths 33
// and 67 leave tails of 1 and 3 pixels after blocks of 32 and 64, which is where a vector pass is
// most likely to reach too far. The last four shapes hold no pixels, so a pass must cope with zero
// and negative sizes without touching memory.
const FrameShape kShapes[] = {
    {"1 x 1", 1, 1, 0, false},
    {"1 x 1 bottom-up, padded", 1, 1, 8, true},
    {"1 wide, 17 high", 1, 17, 0, false},
    {"1 wide, 17 high, bottom-up, padded", 1, 17, 4, true},
    {"17 wide, 1 high", 17, 1, 0, false},
    {"17 wide, 1 high, bottom-up", 17, 1, 0, true},
    {"33 wide, 1 high (one vector of 32 edge-mask bytes and one more)", 33, 1, 0, false},
    {"64 x 2, bottom-up (one block of 64 edge-mask bytes)", 64, 2, 0, true},
    {"2 x 2", 2, 2, 0, false},
    {"odd width 33, padded", 33, 7, 12, false},
    {"odd width 67, bottom-up, padded", 67, 5, 4, true},
    {"odd width 31, bottom-up, no padding", 31, 6, 0, true},
    {"padding of 3 bytes: rows not word aligned", 13, 5, 3, false},
    {"padding of 1 byte, bottom-up", 29, 4, 1, true},
    {"wide 8189 (the widest row the old pass took)", 8189, 3, 0, false},
    {"wide 40000, bottom-up, padded", 40000, 3, 32, true},
    {"tall 3 x 3000", 3, 3000, 4, false},
    {"width 0", 0, 5, 0, false},
    {"height 0", 5, 0, 0, false},
    {"negative width", -3, 4, 0, false},
    {"negative height, bottom-up", 4, -2, 0, true},
};

// A frame of arbitrary size can be flush with a page boundary at one end but not at both, so a
// shape runs twice: kFront exposes accesses before the first byte, kBack accesses after the last.
constexpr GuardSide kSides[] = {GuardSide::kFront, GuardSide::kBack};

// The casts to int matter: a std::uint8_t sent to a stream prints as a character, not as a number.
std::string Describe(Bgra p) {
    std::ostringstream os;
    os << "(" << int(p.b) << ", " << int(p.g) << ", " << int(p.r) << ", " << int(p.a) << ")";
    return os.str();
}

// Buffers and plain frames are sized with this, while the passes under test still get the raw
// size. A negative height cast straight to std::size_t would ask for an enormous buffer.
std::int32_t Positive(std::int32_t v) {
    return v > 0 ? v : 0;
}

// Pixels from every zone of a green key: the key itself, near it (key region and soft band, with
// every luma), and anything at all.
TestFrame RandomFrame(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    TestFrame frame(Positive(width), Positive(height));
    // The fixed seed gives the same pixels on each run, so a failing position can be reproduced.
    std::mt19937 rng(seed);
    auto byte = [&] { return static_cast<std::uint8_t>(rng() & 0xFF); };
    for (std::int32_t y = 0; y < frame.height(); ++y)
        for (std::int32_t x = 0; x < frame.width(); ++x) {
            const std::uint32_t kind = rng() % 4;
            if (kind == 0) {
                // Elements of a braced list are evaluated left to right, so the draws land in b,
                // g, r, a in a fixed order, which function arguments would not guarantee.
                frame.Set(x, y, {byte(), byte(), byte(), byte()});
            } else {
                // Spreads a channel by up to 30 either way and clamps it: 250 + 30 becomes 255, 20
                // - 30 becomes 0. The remainder is cast to int before 30 is taken off, because an
                // unsigned difference would wrap instead of going negative.
                const auto near = [&](int centre) {
                    return static_cast<std::uint8_t>(
                        std::clamp(centre + int(rng() % 61) - 30, 0, 255));
                };
                // Kind 1 gives a bright green of 220 to 255, kinds 2 and 3 a darker one of 90 to
                // 150. Blue stays within 0 to 50 and red within 0 to 60, while alpha is left free.
                frame.Set(x, y, {near(20), near(kind == 1 ? 250 : 120), near(30), byte()});
            }
        }
    return frame;
}

// One byte per pixel with no row padding, about a third of them marked, so that marked and
// unmarked neighbours occur in many patterns.
std::vector<std::uint8_t> RandomEdgeMask(std::size_t count, std::uint32_t seed) {
    std::vector<std::uint8_t> edgeMask(count);
    std::mt19937 rng(seed);
    for (std::uint8_t& m : edgeMask)
        m = rng() % 3 == 0 ? kEdgeMarked : 0;
    return edgeMask;
}

// The first pixel where the guarded frame differs from the expected one, or "".
std::string FirstDifference(const TestFrame& input, const TestFrame& want,
                            const GuardedFrame& got) {
    // The bounds come from the expected frame, which is empty for sizes of zero or less, so such
    // shapes compare as equal. Padding is not looked at here; the callers check it with
    // OutsideIntact().
    for (std::int32_t y = 0; y < want.height(); ++y)
        for (std::int32_t x = 0; x < want.width(); ++x)
            if (!(want.At(x, y) == got.At(x, y)))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): input " +
                       Describe(input.At(x, y)) + ", want " + Describe(want.At(x, y)) + ", got " +
                       Describe(got.At(x, y));
    return "";
}

// The body is a lambda, so a failing ASSERT inside it returns from that one call and the remaining
// shapes and sides still run. The trace lives for one turn of the inner loop and names the shape
// and side in a failure.
template <typename Body>
void ForEveryShapeAndSide(Body body) {
    for (const FrameShape& shape : kShapes)
        for (const GuardSide side : kSides) {
            SCOPED_TRACE(std::string(shape.name) + ", " + GuardSideName(side));
            body(shape, side);
        }
}

// The first entry takes the defaults that KeySettings declares. In the others the first three
// numbers are the key colour, followed by similarity and blend.
const KeySettings kSettings[] = {
    KeySettings{},                  // green, similarity 20, blend 10
    {0, 255, 0, 40, 25, 102, 25},   // partial luma factors inside the key
    {0, 255, 0, 30, 0, 0, 0},       // blend 0: no soft band
    {0, 255, 0, 100, 100, 255, 0},  // everything near green is keyed
};

// The expected pixels and edge mask come from engine.Run on plain frames. Each available kernel
// set then repeats the same kernel on guarded memory and must agree with them.
TEST(Guarded, KernelsReadAndWriteOnlyTheRows) {
    ForEveryShapeAndSide([&](const FrameShape& shape, GuardSide side) {
        const TestFrame input = RandomFrame(shape.width, shape.height, 7);
        GuardedFrame in(shape, side);
        in.CopyFrom(input);
        // This has to follow CopyFrom, which writes the pixels. One input frame then serves all
        // settings, kernels and sets, because none of them can change it.
        in.MakeReadOnly();
        const std::size_t pixels =
            static_cast<std::size_t>(Positive(shape.width)) * std::size_t(Positive(shape.height));
        for (const KeySettings& settings : kSettings) {
            const Engine engine(settings);
            for (const KeyKernel kernel : kKeyKernels) {
                SCOPED_TRACE(KeyKernelName(kernel));
                TestFrame plainIn = input;
                TestFrame want(input.width(), input.height());
                const std::vector<std::uint8_t> wantMask = engine.Run(kernel, plainIn, want);
                // Every kernel set this processor runs, the reference and the vector ones.
                for (const KernelSet* set : AvailableKernelSets()) {
                    SCOPED_TRACE(set->name);
                    // Output and mask are made anew for each set, so that correct bytes left by
                    // one set cannot hide a pixel the next one forgot.
                    GuardedFrame out(shape, side);
                    // With 0xEE as the starting value, a byte that should have become 0 but was
                    // not written shows up in the comparison.
                    GuardedBytes mask(pixels, side, 0xEE);
                    // Width and height go in unclamped, so the kernel itself meets 0 and negative
                    // sizes.
                    RunKernel(*set, kernel,
                              engine.Arguments(in.data(), out.data(), in.rowBytes(), shape.width,
                                               shape.height, mask.data()));
                    ASSERT_EQ(FirstDifference(input, want, out), "");
                    EXPECT_TRUE(out.OutsideIntact());
                    EXPECT_TRUE(in.OutsideIntact());
                    // The mask contents are compared for this kernel alone; for the others just
                    // the bytes around the mask are checked.
                    if (kernel == KeyKernel::kKeyWithEdgeMask) {
                        EXPECT_EQ(mask.Copy(), wantMask);
                    }
                    EXPECT_TRUE(mask.OutsideIntact());
                }
            }
        }
    });
}

// The pass works in place, so the guarded frame stays writable and starts as a copy of the input.
// Both frames pass their own row bytes: padding and row order may differ as long as the pixels
// agree.
TEST(Guarded, AlphaToGrayWritesOnlyTheRows) {
    ForEveryShapeAndSide([&](const FrameShape& shape, GuardSide side) {
        const TestFrame input = RandomFrame(shape.width, shape.height, 11);
        TestFrame want = input;
        AlphaToGray(want.data(), want.width(), want.height(), want.rowBytes());
        for (const KernelSet* set : AvailableKernelSets()) {
            SCOPED_TRACE(set->name);
            GuardedFrame frame(shape, side);
            frame.CopyFrom(input);
            set->alphaToGray(frame.data(), shape.width, shape.height, frame.rowBytes());
            ASSERT_EQ(FirstDifference(input, want, frame), "");
            EXPECT_TRUE(frame.OutsideIntact());
        }
    });
}

// The pass gets the frame and the mask as writable buffers, so both are compared with the result
// of SmoothEdges on plain copies.
TEST(Guarded, SmoothEdgesStaysInsideTheRowsTheMaskAndItsScratch) {
    ForEveryShapeAndSide([&](const FrameShape& shape, GuardSide side) {
        const TestFrame input = RandomFrame(shape.width, shape.height, 13);
        const std::size_t pixels =
            static_cast<std::size_t>(Positive(shape.width)) * std::size_t(Positive(shape.height));
        const std::vector<std::uint8_t> edgeMask = RandomEdgeMask(pixels, 17);

        TestFrame want = input;
        std::vector<std::uint8_t> wantMask = edgeMask;
        SmoothEdges(want.data(), want.rowBytes(), want.width(), want.height(), wantMask.data());

        for (const KernelSet* set : AvailableKernelSets()) {
            SCOPED_TRACE(set->name);
            GuardedFrame frame(shape, side);
            frame.CopyFrom(input);
            GuardedBytes mask(pixels, side, 0);
            std::copy(edgeMask.begin(), edgeMask.end(), mask.data());
            // A new scratch per set starts the block counts from zero, so a leak is pinned on the
            // set that caused it.
            GuardedScratch scratch(side);
            set->smoothEdges(frame.data(), frame.rowBytes(), shape.width, shape.height, mask.data(),
                             scratch.Allocator());

            ASSERT_EQ(FirstDifference(input, want, frame), "");
            EXPECT_EQ(mask.Copy(), wantMask);
            EXPECT_TRUE(frame.OutsideIntact());
            EXPECT_TRUE(mask.OutsideIntact());
            EXPECT_EQ(scratch.Live(), 0) << "scratch blocks not given back";
            EXPECT_TRUE(scratch.Intact()) << "a scratch block was overrun";
            // With no pixels to smooth, the pass must return before it asks for any scratch
            // memory.
            if (pixels == 0) {
                EXPECT_EQ(scratch.Allocated(), 0);
            }
        }
    });
}

// No reference pass is used here; the rule is spelled out in the test. Bytes equal to the value
// become kEdgeMarked and the rest 0, so value 0 swaps marked and unmarked, and value kEdgeMarked
// leaves this mask as it was.
TEST(Guarded, RemarkEdgeMaskStaysInsideTheMask) {
    ForEveryShapeAndSide([&](const FrameShape& shape, GuardSide side) {
        const std::size_t pixels =
            static_cast<std::size_t>(Positive(shape.width)) * std::size_t(Positive(shape.height));
        const std::vector<std::uint8_t> edgeMask = RandomEdgeMask(pixels, 19);
        for (const KernelSet* set : AvailableKernelSets()) {
            SCOPED_TRACE(set->name);
            for (const std::uint8_t value : {std::uint8_t{0}, kEdgeMarked, std::uint8_t{255}}) {
                // The pass rewrites the mask in place, so each value needs a fresh copy of the
                // random one.
                GuardedBytes mask(pixels, side, 0);
                std::copy(edgeMask.begin(), edgeMask.end(), mask.data());
                set->remarkEdgeMask(mask.data(), shape.width, shape.height, value);
                std::vector<std::uint8_t> want = edgeMask;
                for (std::uint8_t& m : want)
                    m = m == value ? kEdgeMarked : 0;
                EXPECT_EQ(mask.Copy(), want) << "value " << int(value);
                EXPECT_TRUE(mask.OutsideIntact());
            }
        }
    });
}

// The guards themselves: a read just outside a guarded frame must fault, or the tests above
// prove nothing.
TEST(GuardedDeathTest, AReadJustOutsideTheFrameFaults) {
#if defined(CHROMAKEY_USER_MODE_EMULATOR)
    // The emulator cannot start the test program again for the child (the exec fails, and the
    // child's abort would pass for the expected death), so the child is a plain fork there.
    GTEST_FLAG_SET(death_test_style, "fast");
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
    // A row takes 3 * 4 + 4 = 16 bytes, and the rows run top-down, so data() is the lowest address
    // of the frame.
    const FrameShape shape{"3 x 2", 3, 2, 4, false};
    // The frame is built inside the statement and so belongs to the child process. The volatile
    // pointer keeps the compiler from dropping a read whose value is not used.
    EXPECT_DEATH(
        {
            GuardedFrame frame(shape, GuardSide::kFront);
            volatile const std::uint8_t* p = frame.data() - 1;
            (void)*p;
        },
        "");
    // Pixel(3, 1) is one past the last pixel of the last row, where that row's padding would
    // begin. A fault there shows that the guard starts right after the pixels, not after the
    // padding.
    EXPECT_DEATH(
        {
            GuardedFrame frame(shape, GuardSide::kBack);
            volatile const std::uint8_t* p = frame.Pixel(3, 1);
            (void)*p;
        },
        "");
    // The first byte of the frame is mapped and readable, so here the fault can come just from the
    // write protection.
    EXPECT_DEATH(
        {
            GuardedFrame frame(shape, GuardSide::kBack);
            frame.MakeReadOnly();
            *frame.data() = 1;
        },
        "");
}

}  // namespace
