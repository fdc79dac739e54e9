// The pieces the smoothing pass is built from, shared by the reference pass (smoothing.cpp) and
// the vector passes (vector_smoothing.h). Everything here has internal linkage on purpose: the
// header is compiled into files built with different instruction-set flags, and no copy built for
// one set may stand in for another's at link time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "keying/scratch.h"

namespace {  // NOLINT: internal linkage per instruction set, see above

// Halves each byte of a pixel word: the mask clears the bit shifted in from the next byte.
constexpr std::uint32_t Half(std::uint32_t v) {
    return (v >> 1) & 0x7F7F7F7Fu;
}

// Per byte: half(half(half(N) + half(S)) + half(half(W) + half(E))) + half(C). No intermediate
// byte exceeds 254, so the additions never carry into the next byte.
constexpr std::uint32_t AverageCross(std::uint32_t n, std::uint32_t s, std::uint32_t w,
                                     std::uint32_t e, std::uint32_t c) {
    return Half(Half(Half(n) + Half(s)) + Half(Half(w) + Half(e))) + Half(c);
}

// Three copies of consecutive rows with one border entry on each side of every copy. The copies
// keep their storage and trade roles as the pass moves down the frame, so every row is copied
// exactly once, before the pass writes to it. Each copy starts on a 64-byte boundary, so that the
// copying and the vectors that read a copy do not split cache lines.
template <typename Entry>
struct RowWindow {
    static constexpr std::size_t kLine = 64 / sizeof(Entry);  // entries per cache line

    Entry* upper;
    Entry* centre;
    Entry* lower;

    // Entries from the start of one copy to the start of the next: the copy and its right border
    // entry rounded up to whole lines, and a line whose last entry is the next copy's left border.
    static std::size_t Spacing(std::size_t width) {
        return (width + 1 + kLine - 1) / kLine * kLine + kLine;
    }

    // Sizes in entries: the three copies, the line before the first, and room to move the first
    // line to a boundary.
    static std::size_t Size(std::size_t width) { return 3 * Spacing(width) + 2 * kLine - 1; }

    // A block of Size(width) entries, or none: then the window has no copies.
    RowWindow(Entry* block, std::size_t width) {
        if (block == nullptr) {
            upper = centre = lower = nullptr;
            return;
        }
        const auto address = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t aligned = (address + 63) & ~std::uintptr_t{63};
        upper = block + (aligned - address) / sizeof(Entry) + kLine;
        centre = upper + Spacing(width);
        lower = centre + Spacing(width);
    }

    // The border entries repeat the edge entries, so the inner loop needs no edge tests.
    void SetCentreBorders(std::size_t width) {
        centre[-1] = centre[0];
        centre[width] = centre[width - 1];
    }

    // Moves down one row. The old upper copy receives the row after the new centre, if there is
    // one (filled by the caller); otherwise the last row is its own lower neighbour.
    Entry* Advance(bool nextRowExists) {
        Entry* freed = upper;
        upper = centre;
        centre = lower;
        lower = nextRowExists ? freed : centre;
        return freed;
    }
};

// A block from the pass's allocator, given back when the pass ends; none when not wanted.
struct ScratchBlock {
    const ScratchAllocator& allocator;
    void* block;

    ScratchBlock(const ScratchAllocator& a, std::size_t size, bool wanted)
        : allocator(a), block(wanted ? a.allocate(a.context, size) : nullptr) {}
    ~ScratchBlock() { allocator.release(allocator.context, block); }
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;
};

// What a pass keeps in its pixel window: copies of the frame's rows (the reference pass), or
// the smoothed pixels of rows it has not yet written back (the vector passes).
enum class PixelRows { kCopies, kResults };

// The two scratch blocks of a pass and the windows in them, of the same sizes for every kernel
// set, so that an allocator sees the same requests whichever set runs. When both blocks could be
// had, the windows are filled for row 0: their upper and centre copies from row 0 (row 0 is its
// own upper neighbour), their lower copies from row 1, or from row 0 again in a frame of one row;
// the pixel window only if it holds copies. Otherwise ready() is false and nothing has been read;
// the second block is not asked for once the first could not be had.
struct SmoothingWindows {
    ScratchBlock edgeMaskBlock;
    ScratchBlock pixelBlock;
    RowWindow<std::uint8_t> edgeMaskRows;
    RowWindow<std::uint32_t> pixels;

    SmoothingWindows(const ScratchAllocator& allocator, const std::uint8_t* frame,
                     std::int32_t rowBytes, const std::uint8_t* edgeMask, std::size_t width,
                     std::int32_t height, PixelRows pixelRows)
        : edgeMaskBlock(allocator, RowWindow<std::uint8_t>::Size(width), true),
          pixelBlock(allocator, RowWindow<std::uint32_t>::Size(width) * sizeof(std::uint32_t),
                     edgeMaskBlock.block != nullptr),
          edgeMaskRows(ready() ? static_cast<std::uint8_t*>(edgeMaskBlock.block) : nullptr, width),
          pixels(ready() ? static_cast<std::uint32_t*>(pixelBlock.block) : nullptr, width) {
        if (!ready()) return;
        const std::uint8_t* secondFrameRow = height > 1 ? frame + rowBytes : frame;
        const std::uint8_t* secondMaskRow = height > 1 ? edgeMask + width : edgeMask;
        std::memcpy(edgeMaskRows.upper, edgeMask, width);
        std::memcpy(edgeMaskRows.centre, edgeMask, width);
        std::memcpy(edgeMaskRows.lower, secondMaskRow, width);
        if (pixelRows == PixelRows::kResults) return;
        std::memcpy(pixels.upper, frame, 4 * width);
        std::memcpy(pixels.centre, frame, 4 * width);
        std::memcpy(pixels.lower, secondFrameRow, 4 * width);
    }

    bool ready() const { return edgeMaskBlock.block != nullptr && pixelBlock.block != nullptr; }
};

}  // namespace
