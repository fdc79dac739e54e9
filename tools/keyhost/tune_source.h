// The frames keyhost tune shows: a still (.png, or raw .bgra with its size) read once as render
// reads it, or a video's frames, each decoded on demand by ffmpeg as keyhost video decodes it
// (the same decoder arguments, so that the frame is the one video keys), a few kept for scrubbing
// back and forth.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "tools/keyhost/image.h"
#include "tools/keyhost/probe.h"
#include "tools/keyhost/values.h"
#include "tools/keyhost/video_job.h"

namespace keyhost {

class TuneSource {
  public:
    // A frame from a file: .png or raw .bgra (size given); anything else is a video that ffmpeg
    // reads. Failure when it cannot be read, UsageError for a raw file without a size.
    TuneSource(const std::string& path, const std::optional<Size>& size, std::int64_t maxPixels,
               std::int32_t timeoutSeconds);

    bool video() const { return video_; }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    // How many frames there are: 1 for a still; the count ffprobe found for a video.
    std::int64_t frames() const { return frames_; }

    // Frame n (0 for a still); Failure when it cannot be decoded. Safe from several threads.
    std::shared_ptr<const Image> Frame(std::int64_t n);

  private:
    bool video_ = false;
    std::int32_t width_ = 0, height_ = 0;
    std::int64_t frames_ = 1;
    std::shared_ptr<const Image> still_;
    VideoJob job_;
    Probe probe_;
    std::mutex lock_;  // one decoder at a time, and the kept frames
    std::list<std::pair<std::int64_t, std::shared_ptr<const Image>>> kept_;  // the most recently used first
};

}  // namespace keyhost
