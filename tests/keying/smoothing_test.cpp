#include "keying/smoothing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

#include "keying/edge_mask.h"
#include "keying/matte.h"
#include "tests/support/frame.h"

namespace {

constexpr std::uint8_t M = kEdgeMarked;

// The worked example: grey 101 everywhere, alpha 0 in columns 0..2 and 255 in 3..5, marked pixels
// at rows 1 and 2, columns 2 and 3.
TEST(SmoothEdges, WorkedExampleOnePass) {
    for (const bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        TestFrame frame(6, 5, 8, bottomUp);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                frame.Set(x, y, {101, 101, 101, static_cast<std::uint8_t>(x < 3 ? 0 : 255)});
        std::vector<std::uint8_t> mask(30, 0);
        for (int y : {1, 2})
            for (int x : {2, 3})
                mask[y * 6 + x] = M;

        SmoothEdges(frame.data(), frame.rowBytes(), 6, 5, mask.data());

        const int wantGrey[5][6] = {{101, 101, 100, 100, 101, 101},
                                    {101, 100, 100, 100, 100, 101},
                                    {101, 100, 100, 100, 100, 101},
                                    {101, 101, 100, 100, 101, 101},
                                    {101, 101, 101, 101, 101, 101}};
        const int wantAlpha[5][6] = {{0, 0, 31, 222, 255, 255},
                                     {0, 0, 31, 222, 254, 255},
                                     {0, 0, 31, 222, 254, 255},
                                     {0, 0, 31, 222, 255, 255},
                                     {0, 0, 0, 255, 255, 255}};
        const std::vector<std::uint8_t> wantMask = {0, 0, M, M, 0, 0,  //
                                                    0, M, M, M, M, 0,  //
                                                    0, M, M, M, M, 0,  //
                                                    0, 0, M, M, 0, 0,  //
                                                    0, 0, 0, 0, 0, 0};
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const auto g = static_cast<std::uint8_t>(wantGrey[y][x]);
                const auto a = static_cast<std::uint8_t>(wantAlpha[y][x]);
                EXPECT_EQ(frame.At(x, y), (Bgra{g, g, g, a})) << "at " << x << "," << y;
            }
        EXPECT_EQ(mask, wantMask);
        EXPECT_TRUE(frame.PaddingIntact());
    }
}

TEST(SmoothEdges, LoneMarkedPixelInTheCorner) {
    TestFrame frame(3, 3);
    frame.Fill({100, 100, 100, 100});
    frame.Set(0, 0, {200, 200, 200, 200});
    std::vector<std::uint8_t> mask(9, 0);
    mask[0] = M;
    SmoothEdges(frame.data(), frame.rowBytes(), 3, 3, mask.data());
    // (0, 0): N = W = C = 200, S = E = 100: half(half(100 + 50) + half(100 + 50)) + 100.
    EXPECT_EQ(frame.At(0, 0), (Bgra{175, 175, 175, 175}));
    // (1, 0): N = S = E = C = 100, W = 200: half(half(50 + 50) + half(100 + 50)) + 50.
    EXPECT_EQ(frame.At(1, 0), (Bgra{112, 112, 112, 112}));
    EXPECT_EQ(frame.At(0, 1), (Bgra{112, 112, 112, 112}));
    EXPECT_EQ(frame.At(1, 1), (Bgra{100, 100, 100, 100}));
    EXPECT_EQ(mask, (std::vector<std::uint8_t>{M, M, 0, M, 0, 0, 0, 0, 0}));
}

TEST(SmoothEdges, UniformCrossLosesTheOddBit) {
    const struct {
        std::uint8_t v, want;
    } cases[] = {{100, 100}, {101, 100}, {255, 254}, {0, 0}, {1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.v));
        TestFrame frame(3, 1);
        frame.Fill({c.v, c.v, c.v, c.v});
        std::vector<std::uint8_t> mask = {0, M, 0};
        SmoothEdges(frame.data(), frame.rowBytes(), 3, 1, mask.data());
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(frame.At(x, 0), (Bgra{c.want, c.want, c.want, c.want}));
    }
}

// The edge mask's test on its own, with bytes other than 0 and kEdgeMarked: the middle pixel of a
// frame of one row sums its left and right edge-mask bytes and its own three times (itself, and
// itself again as its upper and lower neighbour), bytes taken as unsigned. It is smoothed only for
// a sum of 1 to 127.
TEST(SmoothEdges, EdgeMaskSumSelectsOneTo127) {
    const struct {
        const char* name;
        std::uint8_t left, centre, right;
        bool smoothed;
    } cases[] = {
        {"sum 0", 0, 0, 0, false},
        {"sum 1", 0, 0, 1, true},
        {"sum 127 from the neighbours", 64, 0, 63, true},
        {"sum 128 from the neighbours", 64, 0, 64, false},
        {"sum 126 from its own byte", 0, 42, 0, true},
        {"sum 129 from its own byte", 0, 43, 0, false},
        {"sum 300: bytes are unsigned", 200, 0, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame frame(3, 1);
        frame.Set(0, 0, {0, 0, 0, 0});
        frame.Set(1, 0, {40, 40, 40, 40});
        frame.Set(2, 0, {100, 100, 100, 100});
        std::vector<std::uint8_t> mask = {c.left, c.centre, c.right};
        SmoothEdges(frame.data(), frame.rowBytes(), 3, 1, mask.data());
        // N = S = C = 40, W = 0, E = 100: half(half(20 + 20) + half(0 + 50)) + 20 = 42.
        const std::uint8_t grey = c.smoothed ? 42 : 40;
        EXPECT_EQ(frame.At(1, 0), (Bgra{grey, grey, grey, grey}));
        EXPECT_EQ(mask[1], c.smoothed ? M : c.centre);
    }
}

TEST(SmoothEdges, UniformMasksChangeNothing) {
    for (const std::uint8_t fill : {std::uint8_t{0}, M}) {
        TestFrame frame(5, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                frame.Set(
                    x, y,
                    {static_cast<std::uint8_t>(x * 50), 3, 7, static_cast<std::uint8_t>(y * 60)});
        const TestFrame before = frame;
        std::vector<std::uint8_t> mask(20, fill);
        SmoothEdges(frame.data(), frame.rowBytes(), 5, 4, mask.data());
        EXPECT_EQ(mask, std::vector<std::uint8_t>(20, fill));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(frame.At(x, y), before.At(x, y));
    }
}

// The reference of what one pass computes, written directly from the rule: every read comes from
// a copy of the frame and mask taken before the pass.
void NaiveSmooth(TestFrame& frame, std::vector<std::uint8_t>& mask) {
    const int w = frame.width(), h = frame.height();
    const TestFrame before = frame;
    const std::vector<std::uint8_t> edgeMask = mask;
    auto at = [&](int x, int y) {
        return std::pair{std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)};
    };
    auto edgeMaskByte = [&](int x, int y) {
        auto [cx, cy] = at(x, y);
        return int(edgeMask[cy * w + cx]);
    };
    auto byte = [&](int x, int y, int c) {
        auto [cx, cy] = at(x, y);
        const Bgra p = before.At(cx, cy);
        const std::uint8_t bytes[4] = {p.b, p.g, p.r, p.a};
        return bytes[c] >> 1;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sum = edgeMaskByte(x, y - 1) + edgeMaskByte(x, y + 1) +
                            edgeMaskByte(x - 1, y) + edgeMaskByte(x + 1, y) + edgeMaskByte(x, y);
            if (sum == 0 || sum >= 128) continue;
            mask[y * w + x] = M;
            std::uint8_t out[4];
            for (int c = 0; c < 4; ++c)
                out[c] =
                    static_cast<std::uint8_t>(((((byte(x, y - 1, c) + byte(x, y + 1, c)) >> 1) +
                                                ((byte(x - 1, y, c) + byte(x + 1, y, c)) >> 1)) >>
                                               1) +
                                              byte(x, y, c));
            frame.Set(x, y, {out[0], out[1], out[2], out[3]});
        }
}

TEST(SmoothEdges, MatchesTheRuleOnRandomFrames) {
    std::mt19937 rng(1234);
    struct Geometry {
        int width, height, padding;
        bool bottomUp;
    };
    const Geometry geometries[] = {{1, 1, 0, false}, {1, 7, 4, false},  {7, 1, 0, true},
                                   {2, 2, 0, false}, {17, 9, 12, true}, {31, 4, 1, false}};
    for (const Geometry& g : geometries) {
        SCOPED_TRACE(testing::Message() << g.width << "x" << g.height << " pad " << g.padding
                                        << (g.bottomUp ? " bottom-up" : ""));
        TestFrame frame(g.width, g.height, g.padding, g.bottomUp);
        std::vector<std::uint8_t> mask(std::size_t(g.width) * g.height);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                const std::uint32_t r = rng();
                frame.Set(x, y,
                          {std::uint8_t(r), std::uint8_t(r >> 8), std::uint8_t(r >> 16),
                           std::uint8_t(r >> 24)});
                mask[std::size_t(y) * g.width + x] = (rng() % 3 == 0) ? M : 0;
            }
        TestFrame want = frame;
        std::vector<std::uint8_t> wantMask = mask;
        NaiveSmooth(want, wantMask);
        SmoothEdges(frame.data(), frame.rowBytes(), g.width, g.height, mask.data());
        EXPECT_EQ(mask, wantMask);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                ASSERT_EQ(frame.At(x, y), want.At(x, y)) << x << "," << y;
        EXPECT_TRUE(frame.PaddingIntact());
    }
}

TEST(SmoothEdges, RowWiderThan32767Pixels) {
    const int width = 40000;
    TestFrame frame(width, 1, 4);
    frame.Fill({200, 200, 200, 200});
    std::vector<std::uint8_t> mask(width, 0);
    mask[width - 1] = M;
    SmoothEdges(frame.data(), frame.rowBytes(), width, 1, mask.data());
    EXPECT_EQ(frame.At(width - 3, 0), (Bgra{200, 200, 200, 200}));
    EXPECT_EQ(frame.At(width - 2, 0), (Bgra{200, 200, 200, 200}));  // smoothed, all equal
    EXPECT_EQ(mask[width - 2], M);
    EXPECT_EQ(mask[width - 3], 0);
    EXPECT_TRUE(frame.PaddingIntact());
}

struct FailingAllocator {
    int allowed;  // allocations that succeed before the rest fail
    int live = 0;
    int requests = 0;
    static void* Allocate(void* self, std::size_t size) {
        auto* a = static_cast<FailingAllocator*>(self);
        ++a->requests;
        if (a->allowed-- <= 0) return nullptr;
        ++a->live;
        return ::operator new(size);
    }
    static void Release(void* self, void* block) {
        if (block == nullptr) return;
        --static_cast<FailingAllocator*>(self)->live;
        ::operator delete(block);
    }
};

TEST(SmoothEdges, FailedScratchAllocationLeavesEverythingAsItWas) {
    for (const int allowed : {0, 1}) {
        SCOPED_TRACE(allowed);
        FailingAllocator failing{allowed};
        const ScratchAllocator allocator{FailingAllocator::Allocate, FailingAllocator::Release,
                                         &failing};
        TestFrame frame(3, 3);
        frame.Fill({9, 9, 9, 9});
        std::vector<std::uint8_t> mask(9, 0);
        mask[4] = M;
        SmoothEdges(frame.data(), frame.rowBytes(), 3, 3, mask.data(), allocator);
        EXPECT_EQ(failing.live, 0);
        EXPECT_EQ(failing.requests, allowed + 1) << "a request after the failed one";
        EXPECT_EQ(frame.At(1, 0), (Bgra{9, 9, 9, 9}));
        EXPECT_EQ(mask, (std::vector<std::uint8_t>{0, 0, 0, 0, M, 0, 0, 0, 0}));
    }
}

TEST(SmoothEdges, EmptyFramesTouchNothingAndAllocateNothing) {
    FailingAllocator counting{100};
    const ScratchAllocator allocator{FailingAllocator::Allocate, FailingAllocator::Release,
                                     &counting};
    std::uint8_t frame[16] = {};
    std::uint8_t mask[4] = {M, 0, M, 0};
    SmoothEdges(frame, 16, 0, 4, mask, allocator);
    SmoothEdges(frame, 16, 4, 0, mask, allocator);
    EXPECT_EQ(counting.allowed, 100);
    EXPECT_EQ(mask[1], 0);
}

TEST(AlphaToGray, CopiesAlphaIntoColourWithinRowsOnly) {
    for (const bool bottomUp : {false, true}) {
        TestFrame frame(3, 2, 5, bottomUp);
        frame.Fill({10, 20, 30, 40});
        frame.Set(2, 1, {1, 2, 3, 250});
        AlphaToGray(frame.data(), 3, 2, frame.rowBytes());
        EXPECT_EQ(frame.At(0, 0), (Bgra{40, 40, 40, 40}));
        EXPECT_EQ(frame.At(2, 1), (Bgra{250, 250, 250, 250}));
        EXPECT_TRUE(frame.PaddingIntact());
    }
    std::uint8_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    AlphaToGray(untouched, 0, 2, 4);
    AlphaToGray(untouched, 2, 0, 8);
    EXPECT_EQ(untouched[0], 1);
}

// Every byte equal to the value becomes kEdgeMarked and every other 0, in every row, with nothing
// written past the last row: widths around and between the vector sizes of the fast sets.
TEST(RemarkEdgeMask, BytesEqualToTheValueBecomeMarkedTheOthersZero) {
    for (const int width : {1, 15, 16, 17, 31, 32, 33, 64, 67}) {
        for (const std::uint8_t value : {std::uint8_t{0}, M, std::uint8_t{255}}) {
            SCOPED_TRACE(testing::Message() << "width " << width << " value " << int(value));
            const int height = 3;
            std::vector<std::uint8_t> mask(std::size_t(width) * height);
            for (std::size_t i = 0; i < mask.size(); ++i)
                mask[i] = (i * 7 % 5 < 2) ? M : 0;
            std::vector<std::uint8_t> want = mask;
            for (std::uint8_t& b : want)
                b = b == value ? M : 0;
            std::vector<std::uint8_t> guarded = mask;
            guarded.push_back(0x5A);
            RemarkEdgeMask(guarded.data(), width, height, value);
            EXPECT_EQ(guarded.back(), 0x5A);
            guarded.pop_back();
            EXPECT_EQ(guarded, want);
        }
    }
}

TEST(RemarkEdgeMask, EmptyFramesTouchNothing) {
    for (const auto& [w, h] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-1, 3}}) {
        std::vector<std::uint8_t> mask(16, 9);
        RemarkEdgeMask(mask.data(), w, h, 9);
        EXPECT_EQ(mask, std::vector<std::uint8_t>(16, 9));
    }
}

}  // namespace
