// --ss and --to: a range of a video in seconds, as ffmpeg's -ss and -to give it, turned into the
// frames keyhost keys. Frames are counted at the video's average rate from its first frame:
// frame i is shown at i / rate seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/keyhost/probe.h"
#include "tools/keyhost/video_job.h"

namespace keyhost {

// A time in microseconds from "S", "S.fff", "M:SS.fff" or "H:MM:SS.fff" (any number of
// fraction digits, of which six count); nothing for anything else or a negative time.
std::optional<std::int64_t> ParseTime(const std::string& text);

// The first frame shown at or after the time.
std::int64_t FrameAtOrAfter(std::int64_t micros, const Rational& rate);

// The times --ss and --to gave (in microseconds) as the job's first and end frame; the job as it
// was when neither is given.
VideoJob WithTimes(VideoJob job, std::optional<std::int64_t> start, std::optional<std::int64_t> end,
                   const Rational& rate);

// The note for a range that runs past the video's end (probe.frames), which keyhost keys to the
// end; nothing for one within it.
std::optional<std::string> RangePastTheEnd(const VideoJob& job, const Probe& probe);

}  // namespace keyhost
