// The argument vectors of a video job's runs of ffmpeg and ffprobe, built from the job, the
// probe of its input and the output's plan alone: the decoder that turns the input into raw
// BGRA frames on a pipe, the encoder that makes the output of the keyed frames and the input's
// sound, and ffprobe's questions about the input and the finished output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/keyhost/output_plan.h"
#include "tools/keyhost/probe.h"
#include "tools/keyhost/video_job.h"

namespace keyhost {

// The frames of the input that are keyed: the stored frames first to end - 1, total of them;
// no end: to the last.
struct FrameRange {
    std::int64_t first = 0;
    std::optional<std::int64_t> end, total;
    // Of frames at a variable rate, into an output that keeps time (.mov, .webm): the range is
    // keyed at the probe's constant rate, its frames repeated and left out as ffmpeg's fps
    // filter does so that each is shown at its time; total counts the frames keyed, and start
    // is the first one's time, in seconds from the video's first frame.
    bool retimed = false;
    double start = 0;
    friend bool operator==(const FrameRange&, const FrameRange&) = default;
};

// The range --frames asks for, within the frames the probe counted, in an output of format;
// Failure when it counted none, UsageError when the range starts past the end.
FrameRange RangeToKey(const VideoJob& job, const Probe& probe, VideoFormat format);

// The name of the decoder's check that every frame it gives has the probe's size, as ffmpeg's
// messages name it when one has not.
inline constexpr const char* kFrameSizeCheck = "crop@frame_size";

// A pattern (frames/%05d.png) or a URL, which ffmpeg opens itself; otherwise a path.
bool IsPlainPath(const std::string& in);

// A file as ffmpeg and ffprobe are to open it: with ffmpeg's "file:" prefix, so that it is that
// file whatever its name, which they would otherwise take for an option ("-report") or, when it
// is relative, for a protocol ("pipe:1/out.mov", "concat:a.ts|b.ts").
std::string FileForFfmpeg(const std::string& path);

// The input as ffmpeg and ffprobe are to open it: a plain path as a file, anything else as given.
std::string InputForFfmpeg(const VideoJob& job);

// ffprobe asking question of file, as it is to open it (InputForFfmpeg, FileForFfmpeg).
std::vector<std::string> ProbeArgs(const VideoJob& job, ProbeQuestion question,
                                   const std::string& file);

// ffprobe asking how many frames the encoder put into a finished .mov or .webm (written, as it
// is to open it): the frames a QuickTime file's index lists, the packets of a WebM file's video
// (one a frame, as -auto-alt-ref 0 holds none back unseen). It answers with the count on a line
// of its own, or "N/A".
std::vector<std::string> FrameCountArgs(const VideoJob& job, VideoFormat format,
                                        const std::string& written);

// The decoder: raw BGRA frames of the first video stream on its standard output, exactly the
// stored frames of the range (retimed where the range says so), turned upright as a player
// shows them; it fails (kFrameSizeCheck) at a frame of another size than the probe's.
std::vector<std::string> DecoderArgs(const VideoJob& job, const Probe& probe,
                                     const FrameRange& range);

// The encoder: the keyed frames from its standard input at the input's frame rate, and the
// input's sound of the range, into destination in the plan's format. An audio stream that the
// format cannot take as it is, is encoded, with a note; so are said the streams that are left
// out, and how frames at a variable rate are keyed.
std::vector<std::string> EncoderArgs(const VideoJob& job, const Probe& probe,
                                     const FrameRange& range, VideoFormat format,
                                     const std::string& destination, const SayNote& note);

}  // namespace keyhost
