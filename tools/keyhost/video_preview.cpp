/*
 * Chooses a few frames spread across the job, keeps a finished row for each as frames are offered,
 * and stacks the rows into one image. Offer may run on several threads at once; Sheet is meant for
 * the end, since it shows only the rows kept so far.
 */
#include "tools/keyhost/video_preview.h"

#include <algorithm>

#include "tools/keyhost/preview.h"

namespace keyhost {
namespace {

constexpr std::int32_t kRowGap = 4;
constexpr std::uint8_t kGapGrey = 32;

}  // namespace

std::vector<std::int64_t> PreviewFrames(std::optional<std::int64_t> total) {
    if (!total || *total <= 1) return {0};
    const std::int64_t rows = std::min(*total, kPreviewRows);
    std::vector<std::int64_t> frames;
    // Both ends are included: a total of 10 gives 0, 3, 6, 9. The early return for a total of 1 or
    // less keeps the divisor above zero.
    for (std::int64_t i = 0; i < rows; ++i) frames.push_back(i * (*total - 1) / (rows - 1));
    return frames;
}

VideoPreview::VideoPreview(std::optional<std::int64_t> total, std::int32_t width)
    : frames_(PreviewFrames(total)), width_(width) {}

void VideoPreview::Offer(std::int64_t n, const Image& input, const Image& result,
                         const Image* background) {
    if (std::find(frames_.begin(), frames_.end(), n) == frames_.end()) return;
    Image row = PreviewSheet(input, result, width_, background);
    // The row is made before locking, so threads wait only for the insertion; the map puts late
    // rows in frame order.
    std::lock_guard<std::mutex> guard(lock_);
    rows_.emplace(n, std::move(row));
}

Image VideoPreview::Sheet() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (rows_.empty()) return Image();
    const std::int32_t rowWidth = rows_.begin()->second.width;
    const std::int32_t rowHeight = rows_.begin()->second.height;
    const auto count = static_cast<std::int32_t>(rows_.size());
    // Three rows 100 high give 308, with tops at 0, 104 and 208.
    Image sheet(rowWidth, count * rowHeight + (count - 1) * kRowGap);
    for (std::size_t i = 0; i < sheet.PixelCount(); ++i) {
        std::uint8_t* p = sheet.bgra.data() + 4 * i;
        p[0] = p[1] = p[2] = kGapGrey;
        p[3] = 255;
    }
    std::int32_t top = 0;
    for (const auto& [n, row] : rows_) {
        for (std::int32_t y = 0; y < row.height; ++y)
            for (std::int32_t x = 0; x < row.width; ++x) sheet.Set(x, top + y, row.At(x, y));
        top += rowHeight + kRowGap;
    }
    return sheet;
}

}  // namespace keyhost
