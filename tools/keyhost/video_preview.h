// keyhost video --preview: a sheet of a few frames across the job, one row each: input | matte |
// result (over the background, when there is one), made while the frames go by.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "tools/keyhost/image.h"

namespace keyhost {

inline constexpr std::int64_t kPreviewRows = 4;

// The job's frames the sheet shows: the first, the last and those evenly between, kPreviewRows
// in all (fewer for a shorter job); the first alone when the count is not known.
std::vector<std::int64_t> PreviewFrames(std::optional<std::int64_t> total);

class VideoPreview {
  public:
    // width > 0: each row is scaled down to that width as it is kept, and so the sheet.
    VideoPreview(std::optional<std::int64_t> total, std::int32_t width);

    // Keeps the frame's row when it is one of PreviewFrames; from any thread.
    void Offer(std::int64_t n, const Image& input, const Image& result, const Image* background);

    // The rows, in order, one under the other with a gap between.
    Image Sheet() const;

  private:
    std::vector<std::int64_t> frames_;
    std::int32_t width_;
    mutable std::mutex lock_;
    std::map<std::int64_t, Image> rows_;
};

}  // namespace keyhost
