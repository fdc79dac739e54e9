// The smoothing pass on vectors, and the re-marking of the edge mask between two passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <xmmintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

#include "keying/edge_mask.h"
#include "keying/scratch.h"
#include "keying/smoothing.h"
#include "keying/smoothing_window.h"
#include "keying/vector_policy.h"
#include "keying/vector_support.h"

namespace {  // NOLINT: internal linkage per instruction set, see vector_policy.h

// The index of the lowest set bit of a word that is not 0.
std::size_t LowestSetBit(std::uint64_t bits) {
#if defined(_MSC_VER)
    unsigned long index;
    _BitScanForward64(&index, bits);
    return index;
#else
    return static_cast<std::size_t>(__builtin_ctzll(bits));
#endif
}

void Prefetch(const std::uint8_t* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
}

// Calls visit(g, groupBits) for each group of kLanes pixels of a run that holds a set bit, lowest
// first: g is the group's first pixel from the run's start, groupBits the group's kLanes bits.
template <std::size_t kLanes, class Visit>
CHROMAKEY_VECTOR_STEP void ForEachGroup(std::uint64_t bits, Visit visit) {
    constexpr std::uint64_t kGroupBits = (std::uint64_t{1} << kLanes) - 1;
    while (bits != 0) {
        const std::size_t g = LowestSetBit(bits) & ~(kLanes - 1);
        visit(g, static_cast<std::uint32_t>((bits >> g) & kGroupBits));
        bits &= ~(kGroupBits << g);
    }
}

template <class P>
typename P::V Half(typename P::V v, typename P::V lowSevenBits) {
    return P::And(P::template ShiftRight32<1>(v), lowSevenBits);
}

// Where a row's pixels are to be smoothed: each run names up to 64 pixels from x on, one bit
// each, set where a pixel is selected.
struct SelectedRuns {
    struct Run {
        std::uint32_t x;
        std::uint64_t bits;
    };
    Run* runs;
    std::size_t count;
};

// The edge mask is tested in blocks of 64 bytes: one bit each in a 64-bit word.
constexpr std::size_t kEdgeMaskBlock = 64;

// A row's runs: one per block, one per vector after the blocks, and the last vector.
constexpr std::size_t MaxRuns(std::size_t width, std::size_t edgeMaskBytes) {
    return width / kEdgeMaskBlock + kEdgeMaskBlock / edgeMaskBytes;
}

// A row and its neighbours, of the frame or of the edge mask: row 0 is its own upper neighbour,
// the last row its own lower one.
struct RowsAround {
    const std::uint8_t* upper;
    const std::uint8_t* centre;
    const std::uint8_t* lower;
};

// Writes a row's results into the frame row; the groups of kLanes pixels around the smoothed ones
// are written whole, the others with the values they had.
template <class P>
CHROMAKEY_VECTOR_STEP void WriteBack(const SelectedRuns& row, const std::uint32_t* results,
                                     std::uint8_t* out) {
    for (std::size_t r = 0; r < row.count; ++r) {
        const std::size_t x = row.runs[r].x;
        ForEachGroup<P::kLanes>(row.runs[r].bits, [&](std::size_t g, std::uint32_t) {
            P::Store(out + 4 * (x + g), P::Load(results + x + g));
        });
    }
}

// The average of the crosses of a group of kLanes pixels from i on, in the centre row of frame (w
// pixels wide).
template <class P>
CHROMAKEY_VECTOR_STEP typename P::V AverageGroup(const RowsAround& frame, std::size_t i,
                                                 std::size_t w) {
    using V = typename P::V;
    constexpr std::size_t kLanes = P::kLanes;
    const V lowSevenBits = Set32<P>(0x7F7F7F7Fu);
    V west, east;
    if (i > 0 && i + kLanes < w) {
        west = P::Load(frame.centre + 4 * (i - 1));
        east = P::Load(frame.centre + 4 * (i + 1));
    } else {
        // A group at an end of the row: its outer neighbour is the end pixel itself.
        alignas(64) std::uint32_t around[kLanes + 2];
        for (std::size_t j = 0; j < kLanes + 2; ++j) {
            const std::size_t at = i + j == 0 ? 0 : i + j > w ? w - 1 : i + j - 1;
            std::memcpy(&around[j], frame.centre + 4 * at, 4);
        }
        west = P::Load(around);
        east = P::Load(around + 2);
    }
    const V north = Half<P>(P::Load(frame.upper + 4 * i), lowSevenBits);
    const V south = Half<P>(P::Load(frame.lower + 4 * i), lowSevenBits);
    const V northSouth = Half<P>(P::Add32(north, south), lowSevenBits);
    const V westEast =
        Half<P>(P::Add32(Half<P>(west, lowSevenBits), Half<P>(east, lowSevenBits)), lowSevenBits);
    const V self = P::Load(frame.centre + 4 * i);
    return P::Add32(Half<P>(P::Add32(northSouth, westEast), lowSevenBits),
                    Half<P>(self, lowSevenBits));
}

// Averages the groups of kLanes pixels of a row that hold a selected one into its result row.
// The frame rows it reads, the row and its neighbours, are still the frame's own.
template <class P>
CHROMAKEY_VECTOR_STEP void AverageRow(const RowsAround& frame, const SelectedRuns& row,
                                      std::size_t w, std::uint32_t* results) {
    using V = typename P::V;
    // Lane n holds bit n: a group's bits, in every lane and masked with it, pick the lanes.
    alignas(32) constexpr std::uint32_t kLaneBit[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    const V laneBits = P::Load(kLaneBit);
    for (std::size_t r = 0; r < row.count; ++r) {
        const SelectedRuns::Run& run = row.runs[r];
        ForEachGroup<P::kLanes>(run.bits, [&](std::size_t g, std::uint32_t groupBits) {
            const V pick = P::CmpEq32(P::And(Set32<P>(groupBits), laneBits), laneBits);
            const std::size_t i = run.x + g;
            P::Store(results + i,
                     P::Select(pick, AverageGroup<P>(frame, i, w), P::Load(frame.centre + 4 * i)));
        });
    }
}

// The pixels of one vector of the edge mask from x on whose cross sums to 1..127. A saturating
// byte sum is below 128 exactly when the true sum is, and 0 exactly when all five bytes are; read
// as a signed byte, 1..127 are the only values above 0.
template <class P>
CHROMAKEY_VECTOR_STEP typename P::V Selection(const RowsAround& edgeMask, std::size_t x) {
    using V = typename P::V;
    V sum = P::AddSaturateU8(P::Load(edgeMask.upper + x), P::Load(edgeMask.lower + x));
    sum = P::AddSaturateU8(sum, P::Load(edgeMask.centre + x - 1));
    sum = P::AddSaturateU8(sum, P::Load(edgeMask.centre + x + 1));
    sum = P::AddSaturateU8(sum, P::Load(edgeMask.centre + x));
    return P::CmpGt8(sum, P::Zero());
}

// Whether a block of the edge mask from x on lies away from the edges of the marked area, so that
// none of its pixels is selected: every byte of its three rows, and of its neighbours in the
// centre row, is 0, or every one is kHighByte or more (five bytes of kHighByte make at least 130).
template <class P>
CHROMAKEY_VECTOR_STEP bool BlockPassedOver(const RowsAround& edgeMask, std::size_t x) {
    using V = typename P::V;
    constexpr std::size_t kVectors = kEdgeMaskBlock / P::kEdgeMaskBytes;
    constexpr std::uint8_t kHighByte = 26;
    constexpr auto kAllByteBits =
        static_cast<std::uint32_t>((std::uint64_t{1} << P::kEdgeMaskBytes) - 1);
    // Added with saturation to lowSevenBits, a byte of 1 or more reaches 128; added to highBytes,
    // a byte of kHighByte or more does.
    const V lowSevenBits = Set32<P>(0x7F7F7F7Fu);
    const V highBytes = Set32<P>(0x01010101u * (128 - kHighByte));
    const V before = P::Load(edgeMask.centre + x - 1);
    const V after = P::Load(edgeMask.centre + x + kEdgeMaskBlock + 1 - P::kEdgeMaskBytes);
    // Most blocks that are passed over hold only zeros: that test comes first, alone.
    V most = P::Or(before, after);
    for (std::size_t j = 0; j < kVectors; ++j) {
        const std::size_t at = x + j * P::kEdgeMaskBytes;
        most = P::Or(most, P::Or(P::Or(P::Load(edgeMask.upper + at), P::Load(edgeMask.lower + at)),
                                 P::Load(edgeMask.centre + at)));
    }
    if (P::ByteBits(P::AddSaturateU8(most, lowSevenBits)) == 0) return true;
    V least = P::MinU8(before, after);
    for (std::size_t j = 0; j < kVectors; ++j) {
        const std::size_t at = x + j * P::kEdgeMaskBytes;
        least = P::MinU8(
            least, P::MinU8(P::MinU8(P::Load(edgeMask.upper + at), P::Load(edgeMask.lower + at)),
                            P::Load(edgeMask.centre + at)));
    }
    return P::ByteBits(P::AddSaturateU8(least, highBytes)) == kAllByteBits;
}

// Writes kEdgeMarked for the selected pixels of count vectors of the edge mask from x on and
// notes them as a run; bits holds one bit per pixel, set where it is selected. The bytes of the
// others are written back with the values the window holds, which are the row's own, unchanged
// so far in this pass. The frame's lines around the selected pixels are asked for now, to be
// averaged once the next row has been selected: they are few and scattered, and each would
// otherwise keep the pass waiting.
template <class P>
CHROMAKEY_VECTOR_STEP void WriteSelection(const RowsAround& edgeMask, const RowsAround& frame,
                                          std::size_t x, const typename P::V* selected,
                                          std::size_t count, std::uint64_t bits,
                                          std::uint8_t* outEdgeMask, SelectedRuns* runs) {
    const typename P::V markedBytes = Set32<P>(0x01010101u * kEdgeMarked);
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t at = x + j * P::kEdgeMaskBytes;
        P::Store(outEdgeMask + at,
                 P::Select(selected[j], markedBytes, P::Load(edgeMask.centre + at)));
    }
    runs->runs[runs->count++] = {static_cast<std::uint32_t>(x), bits};
    ForEachGroup<P::kLanes>(bits, [&](std::size_t g, std::uint32_t) {
        const std::size_t at = 4 * (x + g);
        Prefetch(frame.upper + at);
        Prefetch(frame.centre + at);
        Prefetch(frame.lower + at);
    });
}

// Selects the pixels of a row (w wide) to smooth: writes kEdgeMarked into the edge mask for them
// and notes them as runs.
template <class P>
CHROMAKEY_VECTOR_STEP void SelectRow(const RowsAround& edgeMask, const RowsAround& frame,
                                     std::size_t w, std::uint8_t* outEdgeMask, SelectedRuns* runs) {
    using V = typename P::V;
    constexpr std::size_t kBytes = P::kEdgeMaskBytes;
    constexpr std::size_t kVectors = kEdgeMaskBlock / kBytes;
    runs->count = 0;
    std::size_t x = 0;
    // One test per block: most of a frame has nothing to smooth.
    for (; x + kEdgeMaskBlock <= w; x += kEdgeMaskBlock) {
        if (BlockPassedOver<P>(edgeMask, x)) continue;
        V selected[kVectors];
        V any = P::Zero();
        for (std::size_t j = 0; j < kVectors; ++j) {
            selected[j] = Selection<P>(edgeMask, x + j * kBytes);
            any = P::Or(any, selected[j]);
        }
        if (P::ByteBits(any) == 0) continue;
        std::uint64_t bits = 0;
        for (std::size_t j = 0; j < kVectors; ++j)
            bits |= std::uint64_t{P::ByteBits(selected[j])} << (j * kBytes);
        WriteSelection<P>(edgeMask, frame, x, selected, kVectors, bits, outEdgeMask, runs);
    }
    auto selectVector = [&](std::size_t at) {
        const V selected = Selection<P>(edgeMask, at);
        const std::uint64_t bits = P::ByteBits(selected);
        if (bits != 0)
            WriteSelection<P>(edgeMask, frame, at, &selected, 1, bits, outEdgeMask, runs);
    };
    for (; x + kBytes <= w; x += kBytes)
        selectVector(x);
    // The last vector may overlap the one before it: both read only what the pass began with, and
    // so compute the same edge mask and pixels where they meet.
    if (x < w) selectVector(w - kBytes);
}

template <class P>
void VectorSmoothEdges(std::uint8_t* frame, std::int32_t rowBytes, std::int32_t width,
                       std::int32_t height, std::uint8_t* edgeMask,
                       const ScratchAllocator& allocator) {
    constexpr std::size_t kBytes = P::kEdgeMaskBytes;
    if (width <= 0 || height <= 0) return;
    if (!SmoothingVectorsApply(rowBytes, width, height, std::int32_t{kBytes})) {
        SmoothEdges(frame, rowBytes, width, height, edgeMask, allocator);
        return;
    }
    const auto w = static_cast<std::size_t>(width);
    // The edge mask is copied into its window as the reference copies it. The frame's rows are
    // not: a row's smoothed pixels wait in a result row until the next row has been smoothed, and
    // are written back then, so every pixel read is still the frame's own. Most rows of a frame
    // have few pixels to smooth, and the pass moves 1 byte per pixel instead of 5.
    // A row is selected first, and its selected pixels are averaged once the next row has been
    // selected: their lines, asked for as the row is selected, have had a whole row's selection
    // to arrive. So three rows are under way at a time: one selected, one averaged and one
    // waiting to be written back. Two result rows take turns in the upper and centre copies of
    // the pixel window, and three rows' runs take its lower copy: 3 × MaxRuns × 16 bytes, which
    // fits the copy's 4 × Spacing(width) bytes at every width of at least one vector of the edge
    // mask (at 16 and kEdgeMaskBytes 16 exactly: 3 × 4 runs in 192 bytes).
    SmoothingWindows windows(allocator, frame, rowBytes, edgeMask, w, height, PixelRows::kResults);
    if (!windows.ready()) return;
    RowWindow<std::uint8_t>& edgeMaskRows = windows.edgeMaskRows;
    auto* runs = reinterpret_cast<SelectedRuns::Run*>(windows.pixels.lower);
    const std::size_t maxRuns = MaxRuns(w, kBytes);
    SelectedRuns selectedRuns[3] = {{runs, 0}, {runs + maxRuns, 0}, {runs + 2 * maxRuns, 0}};
    std::uint32_t* const resultRows[2] = {windows.pixels.upper, windows.pixels.centre};
    auto runsOf = [&](std::int32_t y) -> SelectedRuns& { return selectedRuns[y % 3]; };
    auto resultRow = [&](std::int32_t y) { return resultRows[y % 2]; };
    auto frameRow = [&](std::int32_t y) { return frame + std::ptrdiff_t{y} * rowBytes; };
    auto rowsAround = [&](std::int32_t y) {
        return RowsAround{frameRow(y > 0 ? y - 1 : 0), frameRow(y),
                          frameRow(y + 1 < height ? y + 1 : y)};
    };
    auto edgeMaskRow = [&](std::int32_t y) { return edgeMask + static_cast<std::size_t>(y) * w; };

    for (std::int32_t y = 0; y < height; ++y) {
        edgeMaskRows.SetCentreBorders(w);
        const RowsAround edgeMaskAround{edgeMaskRows.upper, edgeMaskRows.centre,
                                        edgeMaskRows.lower};
        SelectRow<P>(edgeMaskAround, rowsAround(y), w, edgeMaskRow(y), &runsOf(y));
        // Then the pixels of the row before, whose lines have had this row's selection to
        // arrive; the row before that has then been read for the last time.
        if (y > 0) AverageRow<P>(rowsAround(y - 1), runsOf(y - 1), w, resultRow(y - 1));
        if (y > 1) WriteBack<P>(runsOf(y - 2), resultRow(y - 2), frameRow(y - 2));
        const bool nextRowExists = y + 2 < height;
        std::uint8_t* freed = edgeMaskRows.Advance(nextRowExists);
        if (nextRowExists) std::memcpy(freed, edgeMaskRow(y + 2), w);
    }
    AverageRow<P>(rowsAround(height - 1), runsOf(height - 1), w, resultRow(height - 1));
    if (height > 1) WriteBack<P>(runsOf(height - 2), resultRow(height - 2), frameRow(height - 2));
    WriteBack<P>(runsOf(height - 1), resultRow(height - 1), frameRow(height - 1));
}

// Between two passes: the bytes of the edge mask equal to value become kEdgeMarked, all others 0.
template <class P>
void VectorRemarkEdgeMask(std::uint8_t* edgeMask, std::int32_t width, std::int32_t height,
                          std::uint8_t value) {
    using V = typename P::V;
    if (width <= 0 || height <= 0) return;
    const auto w = static_cast<std::size_t>(width);
    const V wanted = Set32<P>(0x01010101u * value);
    const V markedBytes = Set32<P>(0x01010101u * kEdgeMarked);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = edgeMask + static_cast<std::size_t>(y) * w;
        std::size_t x = 0;
        for (; x + P::kEdgeMaskBytes <= w; x += P::kEdgeMaskBytes)
            P::Store(row + x, P::And(P::CmpEq8(P::Load(row + x), wanted), markedBytes));
        for (; x < w; ++x)
            row[x] = row[x] == value ? kEdgeMarked : 0;
    }
}

}  // namespace
