// The smoothing pass on vectors.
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

// Calls visit(g, groupBits) for each group of kLanes marks of a run that holds a set bit, lowest
// first: g is the group's first mark from the run's start, groupBits the group's kLanes bits.
template <std::size_t kLanes, class Visit>
void ForEachGroup(std::uint64_t bits, Visit visit) {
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

// A row's runs: one per block of 64 marks, one per vector after the blocks, and the last vector.
constexpr std::size_t MaxRuns(std::size_t width, std::size_t markBytes) {
    return width / 64 + 64 / markBytes;
}

template <class P>
void VectorSmoothEdges(std::uint8_t* frame, std::int32_t rowBytes, std::int32_t width,
                       std::int32_t height, std::uint8_t* edgeMask,
                       const ScratchAllocator& allocator) {
    using V = typename P::V;
    constexpr std::size_t kMarkBytes = P::kMarkBytes;
    constexpr std::size_t kLanes = P::kLanes;
    if (width <= 0 || height <= 0) return;
    if (!SmoothingVectorsApply(rowBytes, width, height, std::int32_t{kMarkBytes})) {
        SmoothEdges(frame, rowBytes, width, height, edgeMask, allocator);
        return;
    }
    const auto w = static_cast<std::size_t>(width);
    // The marks are copied into their window as the reference copies them. The frame's rows are
    // not: a row's smoothed pixels wait in a result row until the next row has been smoothed,
    // and are written back then, so every pixel read is still the frame's own. Most rows of a
    // frame have few pixels to smooth, and the pass moves 1 byte per pixel instead of 5.
    // A row is marked first, and its selected pixels are averaged once the next row has been
    // marked: their lines, asked for as the row is marked, have had a whole row's marking to
    // arrive. So three rows are under way at a time: one marked, one averaged and one waiting
    // to be written back. Two result rows take turns in the upper and centre copies of the pixel
    // window, and three rows' runs take its lower copy: 3 × MaxRuns × 16 bytes, which fits the
    // copy's 4 × Spacing(width) bytes at every width of at least one vector of marks (at 16 and
    // kMarkBytes 16 exactly: 3 × 4 runs in 192 bytes).
    SmoothingWindows windows(allocator, frame, rowBytes, edgeMask, w, height, PixelRows::kResults);
    if (!windows.ready()) return;
    RowWindow<std::uint8_t>& marks = windows.marks;
    auto* runs = reinterpret_cast<SelectedRuns::Run*>(windows.pixels.lower);
    const std::size_t maxRuns = MaxRuns(w, kMarkBytes);
    SelectedRuns selectedRuns[3] = {{runs, 0}, {runs + maxRuns, 0}, {runs + 2 * maxRuns, 0}};
    std::uint32_t* const resultRows[2] = {windows.pixels.upper, windows.pixels.centre};
    auto runsOf = [&](std::int32_t y) -> SelectedRuns& { return selectedRuns[y % 3]; };
    auto resultRow = [&](std::int32_t y) { return resultRows[y % 2]; };

    auto frameRow = [&](std::int32_t y) { return frame + std::ptrdiff_t{y} * rowBytes; };
    // A frame row and its neighbours: row 0 is its own upper neighbour, the last row its own
    // lower one.
    struct RowsAround {
        const std::uint8_t* upper;
        const std::uint8_t* centre;
        const std::uint8_t* lower;
    };
    auto rowsAround = [&](std::int32_t y) {
        return RowsAround{frameRow(y > 0 ? y - 1 : 0), frameRow(y),
                          frameRow(y + 1 < height ? y + 1 : y)};
    };
    auto maskRow = [&](std::int32_t y) { return edgeMask + static_cast<std::size_t>(y) * w; };

    const V zero = P::Zero();
    const V markedBytes = Set32<P>(0x01010101u * kEdgeMarked);
    const V lowSevenBits = Set32<P>(0x7F7F7F7Fu);
    // Blocks of 64 marks: one bit each in a 64-bit word.
    constexpr std::size_t kBlock = 64;
    constexpr std::size_t kBlockVectors = kBlock / kMarkBytes;
    // Lane n holds bit n: a group's bits, in every lane and masked with it, pick the lanes.
    alignas(32) constexpr std::uint32_t kLaneBit[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    const V laneBits = P::Load(kLaneBit);
    // Added with saturation to lowSevenBits, a byte of 1 or more reaches 128; added to highMarks,
    // a byte of kHighMark or more does. Five marks of kHighMark make at least 130.
    constexpr std::uint8_t kHighMark = 26;
    const V highMarks = Set32<P>(0x01010101u * (128 - kHighMark));
    constexpr auto kAllMarkBits = static_cast<std::uint32_t>((std::uint64_t{1} << kMarkBytes) - 1);

    // Writes a row's results into the frame row; the groups of kLanes pixels around the
    // smoothed ones are written whole, the others with the values they had.
    auto writeBack = [&](std::int32_t y) {
        const SelectedRuns& row = runsOf(y);
        const std::uint32_t* pixels = resultRow(y);
        std::uint8_t* out = frameRow(y);
        for (std::size_t r = 0; r < row.count; ++r) {
            const std::size_t x = row.runs[r].x;
            ForEachGroup<kLanes>(row.runs[r].bits, [&](std::size_t g, std::uint32_t) {
                P::Store(out + 4 * (x + g), P::Load(pixels + x + g));
            });
        }
    };

    // Averages the groups of kLanes pixels of a row that hold a selected one into its result
    // row. The frame rows it reads, the row and its neighbours, are still the frame's own.
    auto averageRow = [&](std::int32_t y) {
        const RowsAround rows = rowsAround(y);
        std::uint32_t* pixels = resultRow(y);
        const SelectedRuns& row = runsOf(y);
        for (std::size_t r = 0; r < row.count; ++r) {
            const SelectedRuns::Run& run = row.runs[r];
            ForEachGroup<kLanes>(run.bits, [&](std::size_t g, std::uint32_t groupBits) {
                const V pick = P::CmpEq32(P::And(Set32<P>(groupBits), laneBits), laneBits);
                const std::size_t i = run.x + g;
                V west, east;
                if (i > 0 && i + kLanes < w) {
                    west = P::Load(rows.centre + 4 * (i - 1));
                    east = P::Load(rows.centre + 4 * (i + 1));
                } else {
                    // A group at an end of the row: its outer neighbour is the end pixel itself.
                    alignas(64) std::uint32_t around[kLanes + 2];
                    for (std::size_t j = 0; j < kLanes + 2; ++j) {
                        const std::size_t at = i + j == 0 ? 0 : i + j > w ? w - 1 : i + j - 1;
                        std::memcpy(&around[j], rows.centre + 4 * at, 4);
                    }
                    west = P::Load(around);
                    east = P::Load(around + 2);
                }
                const V north = Half<P>(P::Load(rows.upper + 4 * i), lowSevenBits);
                const V south = Half<P>(P::Load(rows.lower + 4 * i), lowSevenBits);
                const V self = P::Load(rows.centre + 4 * i);
                const V average =
                    P::Add32(Half<P>(P::Add32(Half<P>(P::Add32(north, south), lowSevenBits),
                                              Half<P>(P::Add32(Half<P>(west, lowSevenBits),
                                                               Half<P>(east, lowSevenBits)),
                                                      lowSevenBits)),
                                     lowSevenBits),
                             Half<P>(self, lowSevenBits));
                P::Store(pixels + i, P::Select(pick, average, self));
            });
        }
    };

    for (std::int32_t y = 0; y < height; ++y) {
        marks.SetCentreBorders(w);
        std::uint8_t* outMarks = maskRow(y);
        const std::uint8_t* mu = marks.upper;
        const std::uint8_t* ml = marks.lower;
        const std::uint8_t* mc = marks.centre;
        const RowsAround rows = rowsAround(y);
        SelectedRuns& result = runsOf(y);
        result.count = 0;
        // A saturating byte sum is below 128 exactly when the true sum is, and 0 exactly when
        // all five marks are; read as a signed byte, 1..127 are the only values above 0.
        auto selection = [&](std::size_t x) {
            V sum = P::AddSaturateU8(P::Load(mu + x), P::Load(ml + x));
            sum = P::AddSaturateU8(sum, P::Load(mc + x - 1));
            sum = P::AddSaturateU8(sum, P::Load(mc + x + 1));
            sum = P::AddSaturateU8(sum, P::Load(mc + x));
            return P::CmpGt8(sum, zero);
        };
        // Marks the selected pixels of count vectors of marks from x on and notes them as a run;
        // bits holds one bit per mark, set where the mark's pixel is selected. Unselected marks
        // are written back with the values the window holds, which are the row's own, unchanged
        // so far in this pass. The frame's lines around the selected pixels are asked for now,
        // to be averaged once the next row has been marked: they are few and scattered, and
        // each would otherwise keep the pass waiting.
        auto mark = [&](std::size_t x, const V* selected, std::size_t count, std::uint64_t bits) {
            for (std::size_t j = 0; j < count; ++j) {
                const std::size_t at = x + j * kMarkBytes;
                P::Store(outMarks + at, P::Select(selected[j], markedBytes, P::Load(mc + at)));
            }
            result.runs[result.count++] = {static_cast<std::uint32_t>(x), bits};
            ForEachGroup<kLanes>(bits, [&](std::size_t g, std::uint32_t) {
                const std::size_t at = 4 * (x + g);
                Prefetch(rows.upper + at);
                Prefetch(rows.centre + at);
                Prefetch(rows.lower + at);
            });
        };
        std::size_t x = 0;
        // One test per block of marks: most of a frame has nothing to smooth. Blocks away from
        // the edges of the marked area are passed over before any sum: those where every mark
        // of the block's three rows, and of its neighbours in the centre row, is 0, or where
        // every one is kHighMark or more.
        for (; x + kBlock <= w; x += kBlock) {
            const V before = P::Load(mc + x - 1), after = P::Load(mc + x + kBlock + 1 - kMarkBytes);
            // Most blocks that are passed over hold no mark at all: that test comes first, alone.
            V most = P::Or(before, after);
            for (std::size_t j = 0; j < kBlockVectors; ++j) {
                const std::size_t at = x + j * kMarkBytes;
                most =
                    P::Or(most, P::Or(P::Or(P::Load(mu + at), P::Load(ml + at)), P::Load(mc + at)));
            }
            if (P::ByteBits(P::AddSaturateU8(most, lowSevenBits)) == 0) continue;
            V least = P::MinU8(before, after);
            for (std::size_t j = 0; j < kBlockVectors; ++j) {
                const std::size_t at = x + j * kMarkBytes;
                least = P::MinU8(least, P::MinU8(P::MinU8(P::Load(mu + at), P::Load(ml + at)),
                                                 P::Load(mc + at)));
            }
            if (P::ByteBits(P::AddSaturateU8(least, highMarks)) == kAllMarkBits) continue;
            V selected[kBlockVectors];
            V any = P::Zero();
            for (std::size_t j = 0; j < kBlockVectors; ++j) {
                selected[j] = selection(x + j * kMarkBytes);
                any = P::Or(any, selected[j]);
            }
            if (P::ByteBits(any) != 0) {
                std::uint64_t bits = 0;
                for (std::size_t j = 0; j < kBlockVectors; ++j)
                    bits |= std::uint64_t{P::ByteBits(selected[j])} << (j * kMarkBytes);
                mark(x, selected, kBlockVectors, bits);
            }
        }
        auto markVector = [&](std::size_t at) {
            const V selected = selection(at);
            const std::uint64_t bits = P::ByteBits(selected);
            if (bits != 0) mark(at, &selected, 1, bits);
        };
        for (; x + kMarkBytes <= w; x += kMarkBytes)
            markVector(x);
        // The last vector may overlap the one before it: both read only what the pass began
        // with, and so compute the same marks and pixels where they meet.
        if (x < w) markVector(w - kMarkBytes);
        // Then the pixels of the row before, whose lines have had this row's marking to arrive;
        // the row before that has then been read for the last time.
        if (y > 0) averageRow(y - 1);
        if (y > 1) writeBack(y - 2);
        const bool nextRowExists = y + 2 < height;
        std::uint8_t* freedMarks = marks.Advance(nextRowExists);
        if (nextRowExists) std::memcpy(freedMarks, maskRow(y + 2), w);
    }
    averageRow(height - 1);
    if (height > 1) writeBack(height - 2);
    writeBack(height - 1);
}

}  // namespace
