// When the vector sets take a frame and when they hand it to the reference, and when they stream
// its output.
#include "keying/vector_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "keying/fixed_point.h"
#include "setup/color_tables.h"

namespace {

// The fast sets key every frame a render can ask for; only settings beyond the sliders, keys far
// from every colour's chroma and other tables go to the reference. A frame handed to the
// reference gives the same bytes, so only this shows it.
TEST(KernelSet, VectorsTakeEverySettingARenderPasses) {
    ColorTables tables{};
    BuildColorTables(&tables);
    const auto chroma = [&](int r, int g, int b) {
        return std::pair{static_cast<std::int16_t>(tables.uFromRed[r] + tables.uFromGreen[g] +
                                                   tables.uFromBlue[b]),
                         static_cast<std::int16_t>(tables.vFromRed[r] + tables.vFromGreen[g] +
                                                   tables.vFromBlue[b])};
    };
    for (std::int32_t c = 0; c < 1 << 24; ++c) {
        const auto [u, v] = chroma(c >> 16, (c >> 8) & 0xFF, c & 0xFF);
        if (!KeyWithinVectorLimit(u, v)) FAIL() << "key colour " << c;
    }
    // Every slider value, with the keys of the cube's corners.
    for (int corner = 0; corner < 8; ++corner) {
        const auto [u, v] =
            chroma(corner & 1 ? 255 : 0, corner & 2 ? 255 : 0, corner & 4 ? 255 : 0);
        for (std::int16_t similarity = 0; similarity <= 100; ++similarity)
            for (std::int16_t blend = 0; blend <= 100; ++blend)
                ASSERT_TRUE(VectorsApply(tables, u, v, blend, similarity))
                    << "key " << u << ", " << v << ", similarity " << similarity << ", blend "
                    << blend;
    }
    struct Case {
        const char* name;
        std::int16_t keyU, keyV, blend, similarity;
        bool vectors;
    };
    const Case cases[] = {
        {"blend 255, the ramp's last entry", 0, 0, 255, 0, true},
        {"blend 256, beyond the ramp", 0, 0, 256, 0, false},
        {"negative blend", 0, 0, -1, 30, false},
        {"negative similarity", 0, 0, 10, -1, false},
        {"similarity 32767", 0, 0, 0, 32767, true},
        {"a key far beyond every colour's chroma", 5000, 0, 10, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VectorsApply(tables, c.keyU, c.keyV, c.blend, c.similarity), c.vectors);
    }
    tables.vFromBlue[200] += 1;
    EXPECT_FALSE(VectorsApply(tables, 0, 0, 10, 30));
}

// Likewise for the smoothing passes: every frame a host lays out, packed, padded or bottom-up, is
// smoothed by the vectors if it is at least one vector of the edge mask wide.
TEST(KernelSet, SmoothingVectorsTakeEveryFrameAHostLaysOut) {
    struct Case {
        const char* name;
        std::int32_t rowBytes, width, height;
        bool vectors;
    };
    for (const std::int32_t edgeMaskBytes : {16, 32}) {
        SCOPED_TRACE(edgeMaskBytes);
        const std::int32_t w = edgeMaskBytes;
        const Case cases[] = {
            {"1080p, packed rows", 4 * 1920, 1920, 1080, true},
            {"1080p, bottom-up", -4 * 1920, 1920, 1080, true},
            {"padded rows", 4 * w + 12, w, 3, true},
            {"padded rows, bottom-up", -(4 * w + 12), w, 3, true},
            {"one vector of the edge mask wide", 4 * w, w, 2, true},
            {"one pixel less", 4 * (w - 1), w - 1, 2, false},
            {"rows overlapping by a pixel", 4 * w - 4, w, 2, false},
            {"rows overlapping by a pixel, bottom-up", -(4 * w - 4), w, 2, false},
            {"one row, which nothing overlaps", 4, w, 1, true},
            {"rows as far apart as a stride can be", INT32_MIN, 4 * w, 2, true},
            {"the widest rows", 4 * 32767, 32767, 2, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(SmoothingVectorsApply(c.rowBytes, c.width, c.height, edgeMaskBytes),
                      c.vectors);
        }
    }
}

// Streaming stores write 4K frames and larger, whose rows start on the stores' vector boundaries,
// and nothing else: a frame below the size, or one whose rows the stores could not write, is
// written by ordinary stores.
TEST(KernelSet, StreamingTakesLargeFramesWithAlignedRows) {
    struct Case {
        const char* name;
        std::ptrdiff_t offset;
        std::int32_t rowBytes, width, height;
        bool streams;
    };
    alignas(64) static const std::uint8_t block[128] = {};
    for (const std::int32_t vectorBytes : {16, 32, 64}) {
        SCOPED_TRACE(vectorBytes);
        const Case cases[] = {
            {"4K", 0, 4 * 3840, 3840, 2160, true},
            {"4K, bottom-up", 0, -4 * 3840, 3840, 2160, true},
            {"1080p", 0, 4 * 1920, 1920, 1080, false},
            {"exactly the size", 0, 4 * 1024, 1024, 4096, true},
            {"a row less", 0, 4 * 1024, 1024, 4095, false},
            {"rows a pixel longer", 0, 4 * 1025, 1025, 4096, false},
            {"rows padded to a vector", 0, 4 * 1025 + vectorBytes - 4, 1025, 4096, true},
            {"frame a pixel off the vector", 4, 4 * 3840, 3840, 2160, false},
            {"the widest and highest frame", 0, 4 * 32768, 32767, 32767, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(StreamsOutput(block + c.offset, c.rowBytes, c.width, c.height, vectorBytes),
                      c.streams);
        }
    }
}

}  // namespace
