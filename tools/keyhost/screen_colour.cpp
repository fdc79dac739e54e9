/*
 * Finds a screen's colour in two passes over the frame: the first counts screen-like pixels in a
 * coarse colour histogram, the second averages those in and around its fullest cell. A separate
 * check compares alpha before and after keying to tell whether the key took anything away.
 */
#include "tools/keyhost/screen_colour.h"

#include <algorithm>
#include <array>
#include <vector>

namespace keyhost {
namespace {

constexpr int kCellBits = 4;  // 16 cells a channel
constexpr int kCells = 1 << kCellBits;

bool OnAScreen(const Bgra& p) {
    const int r = p.r, g = p.g, b = p.b;
    return p.a >= 128 && (g - std::max(r, b) >= kScreenMargin || b - std::max(r, g) >= kScreenMargin);
}

int CellOf(const Bgra& p) {
    // Red is the high digit of a base-16 number, then green, then blue: (40, 200, 60) gives levels
    // 2, 12, 3 and cell 707, which FindScreenColour splits again.
    const int shift = 8 - kCellBits;
    return ((p.r >> shift) * kCells + (p.g >> shift)) * kCells + (p.b >> shift);
}

}  // namespace

std::optional<ParamColor> FindScreenColour(const Image& frame) {
    std::vector<std::uint32_t> counts(std::size_t{kCells} * kCells * kCells, 0);
    for (std::int32_t y = 0; y < frame.height; ++y)
        for (std::int32_t x = 0; x < frame.width; ++x)
            if (const Bgra p = frame.At(x, y); OnAScreen(p)) ++counts[std::size_t(CellOf(p))];
    const auto busiest = std::max_element(counts.begin(), counts.end());  // the first of a tie
    if (*busiest == 0) return std::nullopt;
    const int cell = int(busiest - counts.begin());
    const int cr = cell / (kCells * kCells), cg = cell / kCells % kCells, cb = cell % kCells;
    // Neighbouring cells count too, since an even shade can straddle a border: green 191 is level
    // 11 and 192 is level 12.
    auto near = [&](const Bgra& p) {
        const int shift = 8 - kCellBits;
        return std::abs((p.r >> shift) - cr) <= 1 && std::abs((p.g >> shift) - cg) <= 1 &&
               std::abs((p.b >> shift) - cb) <= 1;
    };
    std::array<std::uint64_t, 3> sum{};
    std::uint64_t n = 0;
    for (std::int32_t y = 0; y < frame.height; ++y)
        for (std::int32_t x = 0; x < frame.width; ++x)
            if (const Bgra p = frame.At(x, y); OnAScreen(p) && near(p)) {
                sum[0] += p.r;
                sum[1] += p.g;
                sum[2] += p.b;
                ++n;
            }
    // n is at least 1 here, as the busiest cell's own pixels are near it, so mean never divides by
    // zero.
    if (n * 100 < std::uint64_t(kMinScreenPercent) * frame.PixelCount()) return std::nullopt;
    auto mean = [&](std::uint64_t s) { return std::uint8_t((s + n / 2) / n); };
    return ParamColor{255, mean(sum[0]), mean(sum[1]), mean(sum[2])};
}

bool KeyedNothing(const Image& input, const Image& keyed) {
    bool visible = false;
    for (std::size_t i = 0; i < input.PixelCount(); ++i) {
        // One pixel that lost alpha settles it. keyed must hold at least as many pixels as input.
        if (keyed.bgra[4 * i + 3] < input.bgra[4 * i + 3]) return false;
        visible = visible || input.bgra[4 * i + 3] > 0;
    }
    return visible;
}

}  // namespace keyhost
