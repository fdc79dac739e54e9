// The frames of a video job on their way: the decoder's raw BGRA frames are read on the calling
// thread, keyed on job.threads threads at once, and handed to the encoder in their order by a
// writing thread, with the progress shown. A few frames per keying thread are in flight at a
// time, so that every thread is busy and a slow encoder cannot make keyhost hold the whole video
// in memory. A job signal stops it at every stage.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tools/keyhost/child_process.h"
#include "tools/keyhost/image.h"
#include "tools/keyhost/probe.h"
#include "tools/keyhost/progress.h"
#include "tools/keyhost/video_job.h"

namespace keyhost {

// The next frame from the decoder: true with the frame, false at the input's clean end.
// Failure for a stalled, failed or interrupted decoder, a frame cut short, or an input the
// decoder found damaged.
bool ReadFrame(ChildProcess* decoder, const VideoJob& job, const Probe& probe, Image* frame);

// What the pipeline joins: the decoder it reads, the key, and the encoder it writes.
struct PipelineStages {
    ChildProcess* decoder;
    // Keys one frame, the job's frame n (0: the first keyed); called from many threads at once.
    std::function<Image(const Image& frame, std::int64_t n)> key;
    ChildProcess* encoder;
};

// How the pipeline ended: with every frame read written, or with the job's first failure.
struct PipelineEnd {
    std::int64_t written = 0;
    std::optional<std::string> error;
    // The error is that the encoder took no more frames: why is for its reaper to tell.
    bool encoderStopped = false;
};

// Keys frame 0 of the job (read already, for the key colour), then every frame the decoder
// gives; first is the input's number of frame 0, for messages. On a failure the children are
// stopped, but an encoder that stopped by itself, which is left to end with its reason said.
// The progress line is ended before it returns.
PipelineEnd RunPipeline(const VideoJob& job, const Probe& probe, const PipelineStages& stages,
                        Image frame0, std::int64_t first, Progress* progress);

}  // namespace keyhost
