/*
 * Smooths the border of the marked area in place, working down the frame row by row. Three-row
 * windows hold copies of the rows above, at and below the current one, so results written to the
 * frame and edge mask do not feed into later sums. Re-marking then prepares the mask for another
 * pass.
 */
#include "keying/smoothing.h"

#include <cstddef>
#include <cstring>

#include "keying/edge_mask.h"
#include "keying/smoothing_window.h"

void SmoothEdges(std::uint8_t* frame, std::int32_t rowBytes, std::int32_t width,
                 std::int32_t height, std::uint8_t* edgeMask, const ScratchAllocator& allocator) {
    if (width <= 0 || height <= 0) return;
    // Sizes and indices are counted in std::size_t and std::ptrdiff_t, so frames of any width
    // and height the host can describe fit their scratch rows.
    const auto w = static_cast<std::size_t>(width);
    const std::size_t pixelRowBytes = 4 * w;
    SmoothingWindows windows(allocator, frame, rowBytes, edgeMask, w, height, PixelRows::kCopies);
    if (!windows.ready()) return;
    RowWindow<std::uint8_t>& edgeMaskRows = windows.edgeMaskRows;
    RowWindow<std::uint32_t>& pixels = windows.pixels;

    auto frameRow = [&](std::int32_t y) { return frame + std::ptrdiff_t{y} * rowBytes; };
    auto edgeMaskRow = [&](std::int32_t y) { return edgeMask + static_cast<std::size_t>(y) * w; };

    for (std::int32_t y = 0; y < height; ++y) {
        edgeMaskRows.SetCentreBorders(w);
        pixels.SetCentreBorders(w);
        std::uint8_t* outPixels = frameRow(y);
        std::uint8_t* outEdgeMask = edgeMaskRow(y);
        for (std::ptrdiff_t x = 0; x < static_cast<std::ptrdiff_t>(w); ++x) {
            // This adds byte values, not a count of marks, so the limit of 128 below depends on
            // the size of a mark: four must stay under it and five must reach it.
            const std::uint32_t sum = edgeMaskRows.upper[x] + edgeMaskRows.lower[x] +
                                      edgeMaskRows.centre[x + 1] + edgeMaskRows.centre[x - 1] +
                                      edgeMaskRows.centre[x];
            // Most pixels lie away from the edges of the marked area.
            if (sum == 0 || sum >= 128) [[likely]]
                continue;
            outEdgeMask[x] = kEdgeMarked;
            // Halving rounds down at each step, so a cross of all 255 gives 254: 127 from the
            // neighbours plus 127 from the centre.
            const std::uint32_t average =
                AverageCross(pixels.upper[x], pixels.lower[x], pixels.centre[x - 1],
                             pixels.centre[x + 1], pixels.centre[x]);
            std::memcpy(outPixels + 4 * x, &average, 4);
        }
        // Row y + 1 is already in the window, so the row to fetch is y + 2, still unwritten. With
        // height 3, y = 0 loads row 2 and y = 1 loads nothing.
        const bool nextRowExists = y + 2 < height;
        std::uint8_t* freedEdgeMask = edgeMaskRows.Advance(nextRowExists);
        std::uint32_t* freedPixels = pixels.Advance(nextRowExists);
        if (nextRowExists) {
            std::memcpy(freedEdgeMask, edgeMaskRow(y + 2), w);
            std::memcpy(freedPixels, frameRow(y + 2), pixelRowBytes);
        }
    }
}

void RemarkEdgeMask(std::uint8_t* edgeMask, std::int32_t width, std::int32_t height,
                    std::uint8_t value) {
    if (width <= 0 || height <= 0) return;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < bytes; ++i)
        edgeMask[i] = edgeMask[i] == value ? kEdgeMarked : 0;
}
