// --background for keyhost video: what each keyed frame is put over. A colour, or a still image
// (told by its first bytes, read and fitted as render fits it), is one frame for the whole job;
// any other file is a video, decoded by a third ffmpeg into raw BGRA frames of the output's
// size: scaled to cover the frame and cut at its centre, at the input's frame rate, from the
// time of the first frame keyed, and looped when it is shorter than the job.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/keyhost/background.h"
#include "tools/keyhost/child_process.h"
#include "tools/keyhost/ffmpeg_args.h"
#include "tools/keyhost/image.h"
#include "tools/keyhost/probe.h"
#include "tools/keyhost/video_job.h"

namespace keyhost {

// The background video's decoder: its frames at the input's rate and size, from the time of
// the range's first frame on.
std::vector<std::string> BackgroundDecoderArgs(const VideoJob& job, const Probe& probe,
                                               const FrameRange& range, const std::string& file);

class VideoBackground {
  public:
    // UsageError for a still image smaller than the frame; Failure for a file that is not there
    // or that ffmpeg cannot start on.
    VideoBackground(const Background& background, const VideoJob& job, const Probe& probe,
                    const FrameRange& range, std::int64_t maxPixels);
    // Stops the decoder, which loops for ever.
    ~VideoBackground();
    VideoBackground(const VideoBackground&) = delete;
    VideoBackground& operator=(const VideoBackground&) = delete;

    // The background of the job's frame n (0: the first keyed). Each n is asked for once, from
    // any thread, within a few frames of the others in flight; Failure when the decoder fails
    // or stalls.
    std::shared_ptr<const Image> Frame(std::int64_t n);

  private:
    const VideoJob& job_;
    std::string file_;
    std::int32_t width_, height_;
    std::shared_ptr<const Image> still_;  // a colour or a still image
    std::unique_ptr<ChildProcess> decoder_;
    std::mutex lock_;
    std::map<std::int64_t, std::shared_ptr<const Image>> ahead_;  // read, not yet asked for
    std::int64_t read_ = 0;
};

}  // namespace keyhost
