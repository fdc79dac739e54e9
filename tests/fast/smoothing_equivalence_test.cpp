// Each fast smoothing pass and matte conversion against the reference, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "keying/edge_mask.h"
#include "keying/kernel_set.h"
#include "keying/smoothing.h"
#include "tests/fast/equivalence.h"
#include "tests/support/frame.h"

namespace {

// How the bytes of a random edge mask are drawn.
enum class EdgeMaskBytes { kSparse, kDense, kAnyByte };

struct EdgeMaskCase {
    const char* name;
    EdgeMaskBytes bytes;
};
const EdgeMaskCase kEdgeMaskCases[] = {
    {"a few marked pixels among zeros", EdgeMaskBytes::kSparse},
    {"mostly marked", EdgeMaskBytes::kDense},
    {"any byte value", EdgeMaskBytes::kAnyByte},
};

std::vector<std::uint8_t> RandomEdgeMask(std::size_t size, EdgeMaskBytes bytes, std::mt19937& rng) {
    std::vector<std::uint8_t> mask(size);
    std::uniform_int_distribution<int> byte(0, 255), percent(0, 99);
    for (std::uint8_t& m : mask) {
        switch (bytes) {
            case EdgeMaskBytes::kSparse:
                m = percent(rng) < 15 ? kEdgeMarked : 0;
                break;
            case EdgeMaskBytes::kDense:
                m = percent(rng) < 80 ? kEdgeMarked : 0;
                break;
            case EdgeMaskBytes::kAnyByte: {
                // Half zeros, a quarter small values (sums near the limit of 128), a quarter
                // anything (sums that saturate).
                const int p = percent(rng);
                m = static_cast<std::uint8_t>(p < 50 ? 0 : p < 75 ? byte(rng) % 64 : byte(rng));
                break;
            }
        }
    }
    return mask;
}

void FillRandom(TestFrame& frame, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::int32_t y = 0; y < frame.height(); ++y)
        for (std::int32_t x = 0; x < frame.width(); ++x)
            frame.Set(x, y,
                      {static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng)),
                       static_cast<std::uint8_t>(byte(rng)), static_cast<std::uint8_t>(byte(rng))});
}

// One or two passes (with the re-marking between them that Smoothing "High" does) by the
// reference and by every fast set, from the same frame and mask.
void ExpectSameAsReference(const TestFrame& original, const std::vector<std::uint8_t>& mask,
                           int passes) {
    const std::int32_t width = original.width(), height = original.height();
    auto run = [&](const KernelSet& set, TestFrame& frame, std::vector<std::uint8_t>& m) {
        for (int pass = 0; pass < passes; ++pass) {
            if (pass > 0) set.remarkEdgeMask(m.data(), width, height, kEdgeMarked);
            set.smoothEdges(frame.data(), frame.rowBytes(), width, height, m.data(),
                            kHeapAllocator);
        }
    };
    TestFrame want = original;
    std::vector<std::uint8_t> wantMask = mask;
    run(kScalarKernels, want, wantMask);
    for (const KernelSet* set : FastKernelSets()) {
        SCOPED_TRACE(set->name);
        TestFrame got = original;
        std::vector<std::uint8_t> gotMask = mask;
        run(*set, got, gotMask);
        ASSERT_EQ(FirstPixelDifference(original.data(), want.data(), got.data(), got.rowBytes(),
                                       width, height, set->name),
                  "");
        ASSERT_TRUE(got.PaddingIntact());
        ASSERT_EQ(FirstEdgeMaskDifference(wantMask, gotMask, width, set->name), "");
    }
}

// The same on a random frame and mask.
void ExpectSameAsReference(const Layout& layout, EdgeMaskBytes bytes, std::int32_t width,
                           std::int32_t height, int passes, std::mt19937& rng) {
    TestFrame original(width, height, layout.padding, layout.bottomUp);
    FillRandom(original, rng);
    const std::vector<std::uint8_t> mask =
        RandomEdgeMask(std::size_t(width) * std::size_t(height), bytes, rng);
    ExpectSameAsReference(original, mask, passes);
}

TEST(FastSmoothing, RandomEdgeMasksAndPixelsAtEveryWidth) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    std::mt19937 rng(42);
    for (const EdgeMaskCase& mc : kEdgeMaskCases) {
        SCOPED_TRACE(mc.name);
        for (const Layout& layout : kLayouts) {
            SCOPED_TRACE(layout.name);
            for (std::int32_t width = 1; width <= 67; ++width) {
                for (const std::int32_t height : {1, 2, 5}) {
                    SCOPED_TRACE(testing::Message() << width << " x " << height);
                    ExpectSameAsReference(layout, mc.bytes, width, height, 1, rng);
                }
            }
        }
    }
}

TEST(FastSmoothing, TwoPassesOnWiderFrames) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    std::mt19937 rng(43);
    for (const EdgeMaskCase& mc : kEdgeMaskCases) {
        SCOPED_TRACE(mc.name);
        for (const std::int32_t width : {97, 128, 259, 1000}) {
            SCOPED_TRACE(testing::Message() << "width " << width);
            ExpectSameAsReference(kLayouts[1], mc.bytes, width, 9, 2, rng);
        }
    }
}

// Marked areas whose edges fall on the blocks of 64 edge-mask bytes that the fast passes pass over
// whole when no byte of the block's three rows (and of its neighbours left and right) can make a
// sum of 1 to 127. Uniform bytes at the limit: five bytes of 25 sum to 125 and every pixel is
// smoothed, five of 26 to 130 and none is. Stripes of 64 columns and bands of two rows: a block of
// zeros, or of high bytes, has selected pixels only along its edge, where the byte beside it in
// its own row, or the row above or below it, differs.
TEST(FastSmoothing, MarkedAreasWithEdgesOnTheBlocks) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    struct Case {
        const char* name;
        std::uint8_t (*edgeMaskByte)(std::int32_t x, std::int32_t y);
    };
    const Case cases[] = {
        {"25 everywhere", [](std::int32_t, std::int32_t) -> std::uint8_t { return 25; }},
        {"26 everywhere", [](std::int32_t, std::int32_t) -> std::uint8_t { return 26; }},
        {"stripes of 64 columns, marked and 0",
         [](std::int32_t x, std::int32_t) -> std::uint8_t { return x / 64 % 2 ? 0 : kEdgeMarked; }},
        {"stripes of 64 columns, 0 and 26",
         [](std::int32_t x, std::int32_t) -> std::uint8_t { return x / 64 % 2 ? 26 : 0; }},
        {"bands of two rows, marked and 0",
         [](std::int32_t, std::int32_t y) -> std::uint8_t { return y / 2 % 2 ? 0 : kEdgeMarked; }},
        {"blocks of 64 x 2, marked and 0 in turn",
         [](std::int32_t x, std::int32_t y) -> std::uint8_t {
             return (x / 64 + y / 2) % 2 ? 0 : kEdgeMarked;
         }},
    };
    std::mt19937 rng(47);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::int32_t width : {63, 64, 65, 127, 128, 129, 191, 193, 257}) {
            for (const std::int32_t height : {1, 2, 3, 6}) {
                std::vector<std::uint8_t> mask;
                for (std::int32_t y = 0; y < height; ++y)
                    for (std::int32_t x = 0; x < width; ++x)
                        mask.push_back(c.edgeMaskByte(x, y));
                for (const Layout& layout : {kLayouts[1], kLayouts[3]}) {
                    for (const int passes : {1, 2}) {
                        SCOPED_TRACE(testing::Message()
                                     << width << " x " << height << ", " << layout.name << ", "
                                     << passes << " passes");
                        TestFrame original(width, height, layout.padding, layout.bottomUp);
                        FillRandom(original, rng);
                        ExpectSameAsReference(original, mask, passes);
                    }
                }
            }
        }
    }
}

// One edge-mask byte that differs from all around it, at every place of three rows two blocks and
// a rest wide: a block is passed over only when no byte of its three rows, or beside it in its own
// row, can make a sum of 1 to 127, and the lone byte selects the pixels of its cross wherever it
// lies. A lone marked pixel among zeros; a lone zero among marked pixels; and a lone zero among
// marked pixels with a byte of 255 (too high to be selected beside) 32 columns on, in the same
// byte of a vector of the edge mask in every set: the test for high bytes compares unsigned bytes.
TEST(FastSmoothing, ALoneEdgeMaskByteAtEveryPlace) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    struct Case {
        const char* name;
        std::uint8_t field, lone;
        bool highByteOn;
    };
    const Case cases[] = {
        {"a marked pixel among zeros", 0, kEdgeMarked, false},
        {"a zero among marked pixels", kEdgeMarked, 0, false},
        {"a zero among marked pixels, 255 32 columns on", kEdgeMarked, 0, true},
    };
    constexpr std::int32_t kWidth = 131, kHeight = 3;
    std::mt19937 rng(48);
    TestFrame original(kWidth, kHeight, 4);
    FillRandom(original, rng);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::int32_t y = 0; y < kHeight; ++y)
            for (std::int32_t x = 0; x < kWidth; ++x) {
                SCOPED_TRACE(testing::Message() << "at (" << x << ", " << y << ")");
                std::vector<std::uint8_t> mask(std::size_t{kWidth} * kHeight, c.field);
                const std::size_t at = std::size_t(y) * kWidth + std::size_t(x);
                mask[at] = c.lone;
                if (c.highByteOn && x + 32 < kWidth) mask[at + 32] = 255;
                ExpectSameAsReference(original, mask, 1);
            }
    }
}

// Rows closer together than their width share bytes, so that smoothing one row changes pixels of
// the next ones; no host lays a frame out so, but the bytes must still be the reference's, from
// two rows on. The whole buffer is compared, the bytes around the rows included.
TEST(FastSmoothing, RowsThatOverlap) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    constexpr std::int32_t kWidth = 131;  // a block of 64 edge-mask bytes, vectors and a rest
    constexpr std::int32_t kRowSize = 4 * kWidth;
    std::mt19937 rng(46);
    std::uniform_int_distribution<int> byte(0, 255);
    for (const std::int32_t height : {6, 2})
        for (const std::int32_t rowBytes : {0, 4, -4, 6, kRowSize / 2, -kRowSize / 2, kRowSize - 4,
                                            -(kRowSize - 4), kRowSize - 1, -(kRowSize - 1)}) {
            SCOPED_TRACE(testing::Message() << height << " rows " << rowBytes << " bytes apart");
            const std::size_t stride = std::size_t(rowBytes < 0 ? -rowBytes : rowBytes);
            constexpr std::size_t kMargin = 64;
            std::vector<std::uint8_t> original(2 * kMargin + stride * (height - 1) + kRowSize);
            for (std::uint8_t& b : original)
                b = static_cast<std::uint8_t>(byte(rng));
            const std::size_t firstRow = kMargin + (rowBytes < 0 ? stride * (height - 1) : 0);
            const std::vector<std::uint8_t> mask =
                RandomEdgeMask(std::size_t{kWidth} * height, EdgeMaskBytes::kSparse, rng);
            std::vector<std::uint8_t> want = original, wantMask = mask;
            kScalarKernels.smoothEdges(want.data() + firstRow, rowBytes, kWidth, height,
                                       wantMask.data(), kHeapAllocator);
            ASSERT_NE(want, original);
            for (const KernelSet* set : FastKernelSets()) {
                SCOPED_TRACE(set->name);
                std::vector<std::uint8_t> got = original, gotMask = mask;
                set->smoothEdges(got.data() + firstRow, rowBytes, kWidth, height, gotMask.data(),
                                 kHeapAllocator);
                const auto differs = std::mismatch(want.begin(), want.end(), got.begin());
                ASSERT_TRUE(differs.first == want.end())
                    << "byte " << differs.first - want.begin() - std::ptrdiff_t(firstRow)
                    << " from the first row's start: scalar " << int(*differs.first) << ", "
                    << set->name << " " << int(*differs.second);
                ASSERT_EQ(FirstEdgeMaskDifference(wantMask, gotMask, kWidth, set->name), "");
            }
        }
}

TEST(FastMatte, AlphaToGrayAtEveryWidth) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    std::mt19937 rng(45);
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        for (const std::int32_t width : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 67, 1000}) {
            SCOPED_TRACE(testing::Message() << "width " << width);
            TestFrame original(width, 3, layout.padding, layout.bottomUp);
            FillRandom(original, rng);
            TestFrame want = original;
            kScalarKernels.alphaToGray(want.data(), width, 3, want.rowBytes());
            for (const KernelSet* set : FastKernelSets()) {
                SCOPED_TRACE(set->name);
                TestFrame got = original;
                set->alphaToGray(got.data(), width, 3, got.rowBytes());
                ASSERT_EQ(FirstPixelDifference(original.data(), want.data(), got.data(),
                                               got.rowBytes(), width, 3, set->name),
                          "");
                ASSERT_TRUE(got.PaddingIntact());
            }
        }
    }
}

// The passes after the key need no byte order: on every set (the reference too), exchanging red
// and blue before a pass gives the frame that the pass gives with red and blue exchanged after it,
// and the same edge mask.
TEST(FastSmoothing, PassesTreatRedAndBlueAlike) {
    struct Case {
        const char* name;
        void (*run)(const KernelSet& set, TestFrame& frame, std::vector<std::uint8_t>& edgeMask);
    };
    const Case kCases[] = {
        {"one smoothing pass",
         [](const KernelSet& set, TestFrame& f, std::vector<std::uint8_t>& m) {
             set.smoothEdges(f.data(), f.rowBytes(), f.width(), f.height(), m.data(),
                             kHeapAllocator);
         }},
        {"two passes, re-marked between them",
         [](const KernelSet& set, TestFrame& f, std::vector<std::uint8_t>& m) {
             set.smoothEdges(f.data(), f.rowBytes(), f.width(), f.height(), m.data(),
                             kHeapAllocator);
             set.remarkEdgeMask(m.data(), f.width(), f.height(), kEdgeMarked);
             set.smoothEdges(f.data(), f.rowBytes(), f.width(), f.height(), m.data(),
                             kHeapAllocator);
         }},
        {"the matte made visible",
         [](const KernelSet& set, TestFrame& f, std::vector<std::uint8_t>&) {
             set.alphaToGray(f.data(), f.width(), f.height(), f.rowBytes());
         }},
    };
    std::mt19937 rng(51);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (const KernelSet* set : AvailableKernelSets()) {
            SCOPED_TRACE(set->name);
            for (const Layout& layout : kLayouts) {
                SCOPED_TRACE(layout.name);
                for (const std::int32_t width : {1, 7, 67, 259}) {
                    SCOPED_TRACE(testing::Message() << "width " << width);
                    TestFrame original(width, 5, layout.padding, layout.bottomUp);
                    FillRandom(original, rng);
                    const std::vector<std::uint8_t> mask =
                        RandomEdgeMask(std::size_t(width) * 5, EdgeMaskBytes::kSparse, rng);
                    TestFrame want = original;
                    std::vector<std::uint8_t> wantMask = mask;
                    c.run(*set, want, wantMask);
                    want.ExchangeRedAndBlue();
                    TestFrame got = original;
                    got.ExchangeRedAndBlue();
                    std::vector<std::uint8_t> gotMask = mask;
                    c.run(*set, got, gotMask);
                    ASSERT_EQ(FirstPixelDifference(original.data(), want.data(), got.data(),
                                                   got.rowBytes(), width, 5, set->name),
                              "");
                    ASSERT_EQ(FirstEdgeMaskDifference(wantMask, gotMask, width, set->name), "");
                }
            }
        }
    }
}

// Every set's re-marking between two passes against the reference's, at every width up to 67 (the
// vectors' steps and the bytes after them) on random bytes: values absent from the edge mask,
// kEdgeMarked, and values that occur among others. Nothing past the last row is written.
TEST(FastSmoothing, RemarkEdgeMaskAtEveryWidth) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    std::mt19937 rng(49);
    for (const EdgeMaskCase& mc : kEdgeMaskCases) {
        SCOPED_TRACE(mc.name);
        for (std::int32_t width = 1; width <= 67; ++width) {
            for (const std::int32_t height : {1, 3}) {
                const std::vector<std::uint8_t> mask =
                    RandomEdgeMask(std::size_t(width) * std::size_t(height), mc.bytes, rng);
                for (const std::uint8_t value :
                     {std::uint8_t{0}, kEdgeMarked, std::uint8_t{255}, mask[mask.size() / 2]}) {
                    SCOPED_TRACE(testing::Message()
                                 << width << " x " << height << ", value " << int(value));
                    std::vector<std::uint8_t> want = mask;
                    want.push_back(0x5A);
                    kScalarKernels.remarkEdgeMask(want.data(), width, height, value);
                    for (const KernelSet* set : FastKernelSets()) {
                        SCOPED_TRACE(set->name);
                        std::vector<std::uint8_t> got = mask;
                        got.push_back(0x5A);
                        set->remarkEdgeMask(got.data(), width, height, value);
                        ASSERT_EQ(FirstEdgeMaskDifference(want, got, width, set->name), "");
                    }
                }
            }
        }
    }
}

// An allocator that records the sizes asked for and can refuse the n-th request.
struct RecordingAllocator {
    std::vector<std::size_t> sizes;
    int refuse = -1;

    static void* Allocate(void* context, std::size_t size) {
        auto* self = static_cast<RecordingAllocator*>(context);
        self->sizes.push_back(size);
        if (int(self->sizes.size()) - 1 == self->refuse) return nullptr;
        return kHeapAllocator.allocate(nullptr, size);
    }
    static void Release(void*, void* block) { kHeapAllocator.release(nullptr, block); }
    ScratchAllocator Hook() { return {Allocate, Release, this}; }
};

TEST(FastSmoothing, SameScratchRequestsAndNothingChangedWithoutThem) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    std::mt19937 rng(44);
    TestFrame original(40, 6, 8);
    FillRandom(original, rng);
    const std::vector<std::uint8_t> mask = RandomEdgeMask(40 * 6, EdgeMaskBytes::kSparse, rng);
    RecordingAllocator reference;
    {
        TestFrame frame = original;
        std::vector<std::uint8_t> m = mask;
        kScalarKernels.smoothEdges(frame.data(), frame.rowBytes(), 40, 6, m.data(),
                                   reference.Hook());
    }
    for (const KernelSet* set : FastKernelSets()) {
        SCOPED_TRACE(set->name);
        RecordingAllocator fast;
        TestFrame frame = original;
        std::vector<std::uint8_t> m = mask;
        set->smoothEdges(frame.data(), frame.rowBytes(), 40, 6, m.data(), fast.Hook());
        EXPECT_EQ(fast.sizes, reference.sizes);
        for (const int refuse : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "request " << refuse << " refused");
            RecordingAllocator failing;
            failing.refuse = refuse;
            TestFrame untouched = original;
            std::vector<std::uint8_t> unchangedMask = mask;
            set->smoothEdges(untouched.data(), untouched.rowBytes(), 40, 6, unchangedMask.data(),
                             failing.Hook());
            EXPECT_EQ(FirstPixelDifference(original.data(), original.data(), untouched.data(),
                                           untouched.rowBytes(), 40, 6, set->name),
                      "");
            EXPECT_EQ(unchangedMask, mask);
        }
    }
}

}  // namespace
