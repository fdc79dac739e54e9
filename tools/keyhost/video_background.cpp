/*
 * Supplies the picture that goes behind each frame of a video. A colour or a still image is made
 * once at the video's size and shared by all calls; any other file is decoded by an ffmpeg child
 * that writes raw frames to a pipe. The pipe gives frames in order only, so Frame reads on to the
 * one asked for and parks the earlier ones in ahead_ until their own calls come. Each decoded
 * frame is handed out once.
 */
#include "tools/keyhost/video_background.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tools/keyhost/composite.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/ffmpeg_runs.h"
#include "tools/keyhost/still_io.h"
#include "tools/keyhost/video_signals.h"

namespace keyhost {
namespace {

// Whether the file's first bytes are those of a still image keyhost reads.
bool IsStillImage(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::uint8_t head[16] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // Passes just the bytes that were read, so the zeros filling head are not taken for part of a
    // shorter file.
    return FormatOfBytes(std::span<const std::uint8_t>(head, std::size_t(in.gcount()))).has_value();
}

}  // namespace

std::vector<std::string> BackgroundDecoderArgs(const VideoJob& job, const Probe& probe,
                                               const FrameRange& range, const std::string& file) {
    const std::string size = std::to_string(probe.width) + ":" + std::to_string(probe.height);
    // fps comes before trim so that start_frame counts frames at the keyed video's rate, not at
    // the background's own.
    std::string filter = "fps=" + probe.rate.Text();
    if (range.first > 0) filter += ",trim=start_frame=" + std::to_string(range.first);
    // Scales until the frame is covered, then crops the excess evenly: a 1000x1000 background for
    // 1920x1080 becomes 1920x1920 and loses 420 rows at the top and at the bottom.
    filter += ",scale=" + size +
              ":force_original_aspect_ratio=increase:flags=accurate_rnd+full_chroma_int,crop=" +
              size + ",setsar=1,format=bgra";
    // -stream_loop applies to the input after it, so it must stand before -i; it repeats a
    // background shorter than the video.
    return {job.ffmpeg,  "-v",       "error", "-nostdin", "-stream_loop", "-1",
            "-i",        FileForFfmpeg(file), "-map", "0:v:0", "-an",     "-sn",
            "-dn",       "-vf",      filter,  "-f",       "rawvideo",     "-pix_fmt",
            "bgra",      "pipe:1"};
}

VideoBackground::VideoBackground(const Background& background, const VideoJob& job,
                                 const Probe& probe, const FrameRange& range,
                                 std::int64_t maxPixels)
    : job_(job), file_(background.file), width_(probe.width), height_(probe.height) {
    // A colour wins over a file when both are set.
    if (background.colour) {
        still_ = std::make_shared<const Image>(Flat(width_, height_, *background.colour));
        return;
    }
    std::error_code error;
    if (!std::filesystem::exists(file_, error))
        throw Failure("cannot open " + file_ + ": No such file or directory");
    if (IsStillImage(file_)) {
        still_ = std::make_shared<const Image>(StillBackground(background, width_, height_, maxPixels));
        return;
    }
    decoder_ = std::make_unique<ChildProcess>(
        BackgroundDecoderArgs(job, probe, range, file_),
        ChildSetup{.pipeStdin = false,
                   .pipeStdout = true,
                   .captureStderr = true,
                   .interrupted = InterruptedFlag()});
    decoder_->SetTimeout(std::chrono::seconds(job.timeoutSeconds));
}

VideoBackground::~VideoBackground() {
    if (!decoder_) return;
    // The decoder loops its input without end, so waiting for it without killing it first might
    // never return.
    decoder_->Kill();
    decoder_->Wait();
}

std::shared_ptr<const Image> VideoBackground::Frame(std::int64_t n) {
    // No lock is needed for a still, which does not change after construction; past this line
    // decoder_ is set.
    if (still_) return still_;
    std::lock_guard<std::mutex> guard(lock_);
    // If read_ is 3 and n is 5, this reads 3, 4 and 5 and leaves 3 and 4 in ahead_. Frames asked
    // for far out of order therefore hold that much more memory.
    while (read_ <= n) {
        auto frame = std::make_shared<Image>(width_, height_);
        const std::int64_t got = decoder_->ReadFull(frame->bgra);
        // The size must match the filter's output exactly, or each later frame would start at the
        // wrong byte.
        if (got != std::int64_t(frame->bgra.size())) {
            // The order picks the reason reported: an interruption first, then a stall, and only
            // then what the decoder itself said.
            if (Interrupted()) throw Failure(kInterruptedReason);
            if (decoder_->TimedOut())
                throw Failure(Stalled("the background's decoder (" + job_.ffmpeg + ")", job_,
                                      "decoding " + file_));
            decoder_->Wait();
            const std::string why = WhyFailed(*decoder_, {{file_, file_}});
            throw Failure("the background's decoder (" + job_.ffmpeg + ") failed on " + file_ +
                          (why.empty() ? ": it gave no frame" : ": " + why));
        }
        ahead_.emplace(read_++, std::move(frame));
    }
    const auto it = ahead_.find(n);
    // Frame n has been read by now, so its absence means that an earlier call took it.
    if (it == ahead_.end())
        throw Failure("the background of frame " + std::to_string(n) + " was asked for twice");
    std::shared_ptr<const Image> frame = std::move(it->second);
    // Dropping the entry leaves the caller as the image's owner, so its memory goes when the
    // caller is done.
    ahead_.erase(it);
    return frame;
}

}  // namespace keyhost
