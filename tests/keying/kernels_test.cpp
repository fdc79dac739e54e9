/*
 * Runs the keying kernels on single pixels and on whole frames and compares the results with
 * values worked out by hand. The chroma distance from the key puts a pixel in the key region, in
 * the soft band or beyond it; luma then sets the alpha inside the key region, and the blend ramp
 * sets it in the band. The single-pixel tests fix these rules through KeyOne, which the layout
 * test then takes as its reference for frames of several shapes. The matte shows the chroma result
 * as grey and leaves luma out.
 */
#include "keying/kernels.h"

#include <gtest/gtest.h>

#include <ostream>

#include "keying/edge_mask.h"
#include "tests/support/engine.h"

namespace {

// The worked example: green key, similarity 20, blend 10, every luma entry removes.
TEST(Kernels, WorkedExample) {
    // The braces matter: with KeySettings() this line would declare a function instead of an
    // object.
    const Engine engine(KeySettings{});
    EXPECT_EQ(engine.params.keyU, -73);
    EXPECT_EQ(engine.params.keyV, -131);
    struct Case {
        const char* name;
        Bgra in;
        Bgra plain;
        std::uint8_t edgeMaskByte;
        Bgra matte;
    };
    // A band level is k * 255 / blend, truncated: k = 6 gives 153, and k = 9 gives 229 from 229.5.
    // The plain kernel scales alpha by that level and leaves the colour as it is, while the matte
    // repeats the level in its three colour channels.
    const Case cases[] = {
        {"the key colour", {0, 255, 0, 255}, {0, 255, 0, 0}, 0, {0, 0, 0, 0}},
        {"just outside the radius: band k = 0",
         {20, 240, 20, 200},
         {20, 240, 20, 0},
         kEdgeMarked,
         {0, 0, 0, 0}},
        {"soft band k = 6",
         {25, 235, 25, 255},
         {25, 235, 25, 153},
         kEdgeMarked,
         {153, 153, 153, 153}},
        {"soft band k = 9",
         {30, 235, 30, 255},
         {30, 235, 30, 229},
         kEdgeMarked,
         {229, 229, 229, 229}},
        {"beyond the band",
         {40, 220, 40, 255},
         {40, 220, 40, 255},
         kEdgeMarked,
         {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value other than 0, so the 0 expected for the key colour must have been
        // written by the kernel.
        std::uint8_t edgeMaskByte = 0xEE;
        EXPECT_EQ(engine.KeyOne(KeyKernel::kKeyPlain, c.in), c.plain);
        EXPECT_EQ(engine.KeyOne(KeyKernel::kKeyWithEdgeMask, c.in, &edgeMaskByte), c.plain);
        EXPECT_EQ(edgeMaskByte, c.edgeMaskByte);
        EXPECT_EQ(engine.KeyOne(KeyKernel::kKeyMaskOnly, c.in), c.matte);
    }
}

// Y = 58 gives the ramp level 58 * 255 / 102 = 145, which leaves f = 255 - 145 = 110 as the alpha
// factor. A partial factor blackens the colour, while a pixel wholly removed or wholly kept
// retains it in the plain output. The partial pixel is also marked as edge, although it lies in
// the key region.
TEST(Kernels, PartialLumaFactorTurnsThePixelBlack) {
    KeySettings s;
    s.similarity = 100;
    s.threshold = 102;  // Threshold 40, Cutoff 0
    const Engine engine(s);
    std::uint8_t edgeMaskByte = 0;
    EXPECT_EQ(engine.KeyOne(KeyKernel::kKeyWithEdgeMask, {0, 100, 0, 255}, &edgeMaskByte),
              (Bgra{0, 0, 0, 110}));
    EXPECT_EQ(edgeMaskByte, kEdgeMarked);
    // The factor 110 applies to the input alpha: 128 * 110 / 255 = 55.2, cut to 55.
    EXPECT_EQ(engine.KeyOne(KeyKernel::kKeyPlain, {0, 100, 0, 128}), (Bgra{0, 0, 0, 55}));
    // The matte ignores luma: every key-region pixel is clear.
    EXPECT_EQ(engine.KeyOne(KeyKernel::kKeyMaskOnly, {0, 100, 0, 255}), (Bgra{0, 0, 0, 0}));
    // Luma takes each channel through its own table: (B 10, G 100, R 0) has Y = 0 + 58 + 1 = 59,
    // level 147, f = 108 (its blue through the red table would give Y 60 and f 105).
    EXPECT_EQ(engine.KeyOne(KeyKernel::kKeyPlain, {10, 100, 0, 255}), (Bgra{0, 0, 0, 108}));
}

// Every partial alpha is the input alpha times a factor, divided by 255 and truncated; alpha 0
// stays 0 in every zone (in the band: see ZoneBoundaries). Green key, blend 10.
TEST(Kernels, PartialAlphaScalesTheInputAlphaTruncating) {
    struct Case {
        const char* name;
        std::int16_t similarity, threshold;
        Bgra in;
        Bgra plain;
        Bgra matte;
    };
    // In the matte only alpha depends on the input alpha. The grey is the bare level, so a pixel
    // beyond the band with alpha 0 still shows 255 in its colour channels.
    const Case cases[] = {
        // k = 9, level 229: 229 * 200 / 255 = 179.6.
        {"soft band", 20, 0, {30, 235, 30, 200}, {30, 235, 30, 179}, {229, 229, 229, 179}},
        // Y = 58, f = 110: 180 * 110 / 255 = 77.6.
        {"key region, partial luma", 100, 102, {0, 100, 0, 180}, {0, 0, 0, 77}, {0, 0, 0, 0}},
        {"alpha 0, beyond the band", 20, 0, {40, 220, 40, 0}, {40, 220, 40, 0}, {255, 255, 255, 0}},
        {"alpha 0, key region, partial luma", 100, 102, {0, 100, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"alpha 0, key region, cleared", 20, 0, {0, 255, 0, 0}, {0, 255, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeySettings s;
        s.similarity = c.similarity;
        s.threshold = c.threshold;
        const Engine engine(s);
        EXPECT_EQ(engine.KeyOne(KeyKernel::kKeyPlain, c.in), c.plain);
        EXPECT_EQ(engine.KeyOne(KeyKernel::kKeyWithEdgeMask, c.in), c.plain);
        EXPECT_EQ(engine.KeyOne(KeyKernel::kKeyMaskOnly, c.in), c.matte);
    }
}

// A pixel is inside when its squared distance is at most the similarity squared. Comparing roots
// would go wrong, since the root of 17 truncates to 4 and would put that pixel inside radius 4.
// Outside, k is the truncated root minus the similarity: with similarity 0 the same pixel has k =
// 4, and blend 8 gives it level 4 * 255 / 8 = 127.
TEST(Kernels, ZoneBoundaries) {
    // (0, 255, 0) has U, V = -73, -131; (0, 255, 10) = (B 10) adds uFromBlue[10] = 4 and
    // vFromBlue[10] = -1, a distance^2 of 17. (R 5) adds uFromRed[5] = 0 and vFromRed[5] = 3, a
    // distance^2 of 9.
    const Bgra near{10, 255, 0, 255};
    const Bgra onRadius3{0, 255, 5, 200};
    // The mask byte is 0 for a key-region pixel that is wholly removed or wholly kept, and
    // kEdgeMarked in the band and beyond it.
    struct Case {
        const char* name;
        std::int16_t similarity, blend, threshold, cutoff;
        Bgra in;
        Bgra plain;
        std::uint8_t edgeMaskByte;
        Bgra matte;
    };
    // Threshold and cutoff both at 255 give every luma below 255 the level 0, so the alpha factor
    // is 255 and the key region is kept. Both at 0 give level 255 at every luma, which removes it.
    const Case cases[] = {
        {"similarity 0 keys only the exact chroma",
         0,
         0,
         0,
         0,
         {0, 255, 0, 90},
         {0, 255, 0, 0},
         0,
         {0, 0, 0, 0}},
        {"similarity 0, blend 0, any other chroma is kept",
         0,
         0,
         0,
         0,
         near,
         near,
         kEdgeMarked,
         {255, 255, 255, 255}},
        {"d2 = 17 on radius 4 (16) lies outside: band k = 0",
         4,
         3,
         0,
         0,
         near,
         {10, 255, 0, 0},
         kEdgeMarked,
         {0, 0, 0, 0}},
        {"d2 = 17 within radius 5", 5, 3, 0, 0, near, {10, 255, 0, 0}, 0, {0, 0, 0, 0}},
        // Kept whole by the luma ramp inside the key region; as k = 0 of the band it would be
        // cleared and marked.
        {"d2 = 9 on radius 3 (9) lies inside",
         3,
         3,
         255,
         255,
         onRadius3,
         onRadius3,
         0,
         {0, 0, 0, 0}},
        // Blend 0 has no band at all, not even its entry k = 0 next to the key region.
        {"blend 0, just beyond the radius: kept",
         4,
         0,
         0,
         0,
         near,
         near,
         kEdgeMarked,
         {255, 255, 255, 255}},
        {"blend 1 has a band: k = 0 is cleared",
         4,
         1,
         0,
         0,
         near,
         {10, 255, 0, 0},
         kEdgeMarked,
         {0, 0, 0, 0}},
        {"k = blend gives the input alpha",
         0,
         4,
         0,
         0,
         {10, 255, 0, 77},
         {10, 255, 0, 77},
         kEdgeMarked,
         {255, 255, 255, 77}},
        {"alpha 0 stays 0 in the band",
         0,
         8,
         0,
         0,
         {10, 255, 0, 0},
         {10, 255, 0, 0},
         kEdgeMarked,
         {127, 127, 127, 0}},
        {"kept by the luma ramp",
         20,
         0,
         255,
         255,
         {0, 255, 0, 200},
         {0, 255, 0, 200},
         0,
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeySettings s;
        s.similarity = c.similarity;
        s.blend = c.blend;
        s.threshold = c.threshold;
        s.cutoff = c.cutoff;
        const Engine engine(s);
        std::uint8_t edgeMaskByte = 0xEE;
        EXPECT_EQ(engine.KeyOne(KeyKernel::kKeyPlain, c.in), c.plain);
        EXPECT_EQ(engine.KeyOne(KeyKernel::kKeyWithEdgeMask, c.in, &edgeMaskByte), c.plain);
        EXPECT_EQ(edgeMaskByte, c.edgeMaskByte);
        EXPECT_EQ(engine.KeyOne(KeyKernel::kKeyMaskOnly, c.in), c.matte);
    }
}

// A small frame of pixels from every zone, keyed in each layout, must give the same pixels, with
// the row padding left alone.
Bgra Pattern(std::int32_t x, std::int32_t y) {
    // The casts wrap modulo 256, which spreads blue, red and alpha widely, while green stays
    // within 200 to 255. The result depends on x and y alone, so the comparison can work out the
    // input pixel again.
    return {static_cast<std::uint8_t>(x * 37 + y * 11),
            static_cast<std::uint8_t>(200 + (x + y) % 56),
            static_cast<std::uint8_t>(y * 29 + x * 3), static_cast<std::uint8_t>(x * 53 + y)};
}

TEST(Kernels, EveryLayoutGivesTheSamePixels) {
    KeySettings s;
    s.similarity = 30;
    s.blend = 15;
    // A threshold above the cutoff makes a rising ramp, with partial factors for the lumas between
    // 25 and 102.
    s.threshold = 102;
    s.cutoff = 25;
    const Engine engine(s);
    struct Geometry {
        const char* name;
        std::int32_t width, height, padding;
        bool bottomUp;
    };
    const Geometry geometries[] = {
        {"1 x 1", 1, 1, 0, false},     {"1 x 9", 1, 9, 0, false},
        {"9 x 1", 9, 1, 0, false},     {"odd width, padded", 13, 7, 12, false},
        {"bottom-up", 13, 7, 0, true}, {"bottom-up and padded", 13, 7, 3, true},
    };
    for (const KeyKernel kernel : kKeyKernels) {
        for (const Geometry& g : geometries) {
            SCOPED_TRACE(testing::Message() << g.name << ", " << KeyKernelName(kernel));
            // Both frames get the same geometry because a kernel takes one row step for input and
            // output.
            TestFrame in(g.width, g.height, g.padding, g.bottomUp);
            TestFrame out(g.width, g.height, g.padding, g.bottomUp);
            for (std::int32_t y = 0; y < g.height; ++y)
                for (std::int32_t x = 0; x < g.width; ++x)
                    in.Set(x, y, Pattern(x, y));
            const std::vector<std::uint8_t> edgeMask = engine.Run(kernel, in, out);
            EXPECT_TRUE(out.PaddingIntact());
            EXPECT_TRUE(in.PaddingIntact());
            for (std::int32_t y = 0; y < g.height; ++y) {
                for (std::int32_t x = 0; x < g.width; ++x) {
                    std::uint8_t edgeMaskByte = 0xEE;
                    // The same pixel keyed alone is the reference, so a mismatch points to the
                    // walk over rows and columns rather than to the colour arithmetic.
                    ASSERT_EQ(out.At(x, y), engine.KeyOne(kernel, Pattern(x, y), &edgeMaskByte))
                        << "at " << x << "," << y;
                    if (!edgeMask.empty()) {
                        // The mask has no row padding and keeps its rows in order of y, even for a
                        // bottom-up frame: with width 13, pixel (2, 3) is at 3 * 13 + 2 = 41.
                        ASSERT_EQ(edgeMask[std::size_t(y) * g.width + x], edgeMaskByte);
                    }
                }
            }
        }
    }
}

TEST(Kernels, EmptyFramesTouchNothing) {
    const Engine engine(KeySettings{});
    for (const auto& [w, h] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-1, 3}}) {
        // The buffers have room for three rows of 16 bytes, so a stray write within them shows up
        // as a changed 7 or 9.
        std::vector<std::uint8_t> in(64, 1), out(64, 7), edgeMask(16, 9);
        for (const KeyKernel kernel : kKeyKernels)
            RunKernel(kScalarKernels, kernel,
                      engine.Arguments(in.data(), out.data(), 16, w, h, edgeMask.data()));
        EXPECT_EQ(out, std::vector<std::uint8_t>(64, 7));
        EXPECT_EQ(edgeMask, std::vector<std::uint8_t>(16, 9));
    }
}

// Wider than a signed 16-bit counter can count.
TEST(Kernels, RowWiderThan32767Pixels) {
    const Engine engine(KeySettings{});
    // Converted to a signed 16-bit integer, 40000 becomes -25536, and a loop counting with it
    // would not cover the row.
    const std::int32_t width = 40000;
    TestFrame in(width, 2, 4), out(width, 2, 4);
    in.Fill({40, 220, 40, 255});
    // The only key-coloured pixel is the last of the last row, so finding it cleared shows that
    // the row was walked to its end. Its left neighbour must stay opaque and marked.
    in.Set(width - 1, 1, {0, 255, 0, 255});
    const std::vector<std::uint8_t> edgeMask = engine.Run(KeyKernel::kKeyWithEdgeMask, in, out);
    EXPECT_EQ(out.At(0, 0), (Bgra{40, 220, 40, 255}));
    EXPECT_EQ(out.At(width - 2, 1), (Bgra{40, 220, 40, 255}));
    EXPECT_EQ(out.At(width - 1, 1), (Bgra{0, 255, 0, 0}));
    EXPECT_EQ(edgeMask.back(), 0);
    EXPECT_EQ(edgeMask[edgeMask.size() - 2], kEdgeMarked);
    EXPECT_TRUE(out.PaddingIntact());
}

}  // namespace
