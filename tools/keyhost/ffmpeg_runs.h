// A video job's runs of ffmpeg and ffprobe as its messages tell of them: the names of the two
// ffmpegs, a child stopped for stalling, and a child's reason with the files named as the user
// named them; and ffprobe run on the input (the probe) and on the finished output (the frames
// it holds). A stalled or interrupted ffprobe is a Failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/keyhost/child_process.h"
#include "tools/keyhost/output_plan.h"
#include "tools/keyhost/probe.h"
#include "tools/keyhost/video_job.h"

namespace keyhost {

// A file as ffmpeg or ffprobe is given it (without the file: prefix), and as messages name it:
// the output's temporary file, or a sequence's temporary directory, under the name of the output
// or its directory, since it is gone once the job has failed.
struct FileName {
    std::string given, shown;
};

FileName InputName(const VideoJob& job);

// "the decoder (ffmpeg)", "the encoder (ffmpeg)".
std::string TheDecoder(const VideoJob& job);
std::string TheEncoder(const VideoJob& job);

// The message for a child program (who) that was stopped after the timeout while doing.
std::string Stalled(const std::string& who, const VideoJob& job, const std::string& doing);

// Why a child failed, in its words, but with the files named as the user named them, not as
// they were named to it, with the file: prefix (FileForFfmpeg) or without it. A name given is
// replaced where it begins a longer one too: a frame's file in a sequence's directory.
std::string WhyFailed(const ChildProcess& child, const std::vector<FileName>& files);

// The input's probe (ReadProbe), with ffprobe's answers; Failure when the input is a plain path
// that does not exist or ffprobe cannot read it. Notes go to stderr.
Probe ProbeInput(const VideoJob& job, std::int64_t maxPixels);

// How many frames the encoder put into the finished output (written: the file, or the directory
// of a sequence): the files of a sequence, or the count ffprobe gives (FrameCountArgs). None,
// with ffprobe's reason in *why if it gave one, when the file holds no video it can read.
std::optional<std::int64_t> FramesWritten(const VideoJob& job, VideoFormat format,
                                          const FileName& written, std::string* why);

// Prints a note on stderr: "keyhost: note: " and the sentence.
void PrintNote(const std::string& sentence);

}  // namespace keyhost
