#include "keying/smoothing.h"

#include <cstddef>
#include <cstring>

#include "keying/edge_mask.h"
#include "keying/smoothing_window.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void SmoothEdges(std::uint8_t* frame, std::int32_t rowBytes, std::int32_t width,
                 std::int32_t height, std::uint8_t* edgeMask, const ScratchAllocator& allocator) {
    if (width <= 0 || height <= 0) return;
    // Sizes and indices are counted in std::size_t and std::ptrdiff_t, so frames of any width
    // and height the host can describe fit their scratch rows.
    const auto w = static_cast<std::size_t>(width);
    const std::size_t pixelRowBytes = 4 * w;
    SmoothingWindows windows(allocator, frame, rowBytes, edgeMask, w, height, PixelRows::kCopies);
    if (!windows.ready()) return;
    RowWindow<std::uint8_t>& marks = windows.marks;
    RowWindow<std::uint32_t>& pixels = windows.pixels;

    auto frameRow = [&](std::int32_t y) { return frame + std::ptrdiff_t{y} * rowBytes; };
    auto maskRow = [&](std::int32_t y) { return edgeMask + static_cast<std::size_t>(y) * w; };

    for (std::int32_t y = 0; y < height; ++y) {
        marks.SetCentreBorders(w);
        pixels.SetCentreBorders(w);
        std::uint8_t* outPixels = frameRow(y);
        std::uint8_t* outMarks = maskRow(y);
        for (std::ptrdiff_t x = 0; x < static_cast<std::ptrdiff_t>(w); ++x) {
            const std::uint32_t sum = marks.upper[x] + marks.lower[x] + marks.centre[x + 1] +
                                      marks.centre[x - 1] + marks.centre[x];
            // Most pixels lie away from the edges of the marked area.
            if (sum == 0 || sum >= 128) [[likely]] continue;
            outMarks[x] = kEdgeMarked;
            const std::uint32_t average =
                AverageCross(pixels.upper[x], pixels.lower[x], pixels.centre[x - 1],
                             pixels.centre[x + 1], pixels.centre[x]);
            std::memcpy(outPixels + 4 * x, &average, 4);
        }
        const bool nextRowExists = y + 2 < height;
        std::uint8_t* freedMarks = marks.Advance(nextRowExists);
        std::uint32_t* freedPixels = pixels.Advance(nextRowExists);
        if (nextRowExists) {
            std::memcpy(freedMarks, maskRow(y + 2), w);
            std::memcpy(freedPixels, frameRow(y + 2), pixelRowBytes);
        }
    }
}

void RemarkEdgeMask(std::uint8_t* edgeMask, std::int32_t width, std::int32_t height,
                    std::uint8_t value) {
    if (width <= 0 || height <= 0) return;
    const auto w = static_cast<std::size_t>(width);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = edgeMask + static_cast<std::size_t>(y) * w;
        std::size_t x = 0;
#if defined(__SSE2__)
        const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
        const __m128i marked = _mm_set1_epi8(static_cast<char>(kEdgeMarked));
        for (; x + 32 <= w; x += 32) {
            auto* lo = reinterpret_cast<__m128i*>(row + x);
            auto* hi = reinterpret_cast<__m128i*>(row + x + 16);
            const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(lo), wanted);
            const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(hi), wanted);
            _mm_storeu_si128(lo, _mm_and_si128(a, marked));
            _mm_storeu_si128(hi, _mm_and_si128(b, marked));
        }
#endif
        for (; x < w; ++x)
            row[x] = row[x] == value ? kEdgeMarked : 0;
    }
}
