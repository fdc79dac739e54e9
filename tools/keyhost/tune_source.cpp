/*
 * Hands out the frames of one input by number. The constructor chooses by extension: a still is
 * read whole at once, while any other file is probed and its frames decoded when Frame asks for
 * them. Images are shared and const, so one dropped from the kept list lives on for a caller that
 * still holds it. After construction only kept_ changes, and lock_ guards it.
 */
#include "tools/keyhost/tune_source.h"

#include "tools/keyhost/child_process.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/ffmpeg_args.h"
#include "tools/keyhost/ffmpeg_runs.h"
#include "tools/keyhost/pipeline.h"
#include "tools/keyhost/png_io.h"

namespace keyhost {
namespace {

// Frames of a video kept decoded: enough to step back and forth around a frame.
constexpr std::size_t kKeptFrames = 8;

}  // namespace

TuneSource::TuneSource(const std::string& path, const std::optional<Size>& size,
                       std::int64_t maxPixels, std::int32_t timeoutSeconds) {
    const bool raw = HasExtension(path, ".bgra");
    // Both size checks come before any reading, and size is dereferenced below only for a raw
    // file, where this one has made sure of it.
    if (raw && !size) throw UsageError("INPUT " + path + ": a raw .bgra frame needs --size WxH");
    if (!raw && size)
        throw UsageError("--size is only for raw .bgra input; other files carry their own size");
    if (raw || HasExtension(path, ".png")) {
        still_ = std::make_shared<const Image>(
            raw ? ReadRawBgra(path, size->width, size->height, maxPixels)
                : ReadPng(path, nullptr, maxPixels));
        width_ = still_->width;
        height_ = still_->height;
        return;
    }
    video_ = true;
    job_.in = path;
    job_.timeoutSeconds = timeoutSeconds;
    // The probe works from job_, so the path and the timeout must be set before it.
    probe_ = ProbeInput(job_, maxPixels);
    width_ = probe_.width;
    height_ = probe_.height;
    if (!probe_.frames || *probe_.frames <= 0) throw Failure(path + " holds no frame");
    frames_ = *probe_.frames;
}

std::shared_ptr<const Image> TuneSource::Frame(std::int64_t n) {
    // A still ignores n and needs no lock, since still_ is not changed after construction.
    if (!video_) return still_;
    // Held through the decoding too: a second request for the same frame waits, then finds it kept
    // instead of starting another decoder.
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->first != n) continue;
        // Moves the entry to the front without copying it, which leaves the least recently used
        // one at the back for pop_back.
        kept_.splice(kept_.begin(), kept_, it);
        return kept_.front().second;
    }
    FrameRange range;
    range.first = n;
    // The end is exclusive: frame 5 is the range 5 to 6.
    range.end = n + 1;
    range.total = 1;
    ChildProcess decoder(DecoderArgs(job_, probe_, range),
                         {.pipeStdin = false, .pipeStdout = true, .captureStderr = true});
    decoder.SetTimeout(std::chrono::seconds(job_.timeoutSeconds));
    Image frame;
    // Throws before kept_ is touched, so a frame that failed is tried afresh next time.
    if (!ReadFrame(&decoder, job_, probe_, &frame))
        throw Failure(job_.in + " holds no frame " + std::to_string(n));
    kept_.emplace_front(n, std::make_shared<const Image>(std::move(frame)));
    if (kept_.size() > kKeptFrames) kept_.pop_back();
    return kept_.front().second;
}

}  // namespace keyhost
