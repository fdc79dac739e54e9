// The frames of a video job on their way: the decoder's raw BGRA frames are read on the calling
// thread, keyed on job.threads threads at once, and handed to the encoder in their order by a
// writing thread, with the progress shown. The frames are made once and handed round
// (frame_pool.h), and how many are in flight is bounded: a few read ahead of the keying threads,
// a few keyed ahead of the encoder, and one frame (its input and its keyed output) in the hands
// of each keying thread. A slow encoder therefore cannot make keyhost hold the video in memory,
// and more threads than the work needs cost nothing while they wait. A job signal stops it at
// every stage.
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

// Frames read and waiting for a keying thread, at most.
inline constexpr std::int64_t kFramesReadAhead = 2;
// Keyed frames waiting for the encoder (the one being written among them), beyond which no
// thread starts keying another.
inline constexpr std::int64_t kFramesKeyedAhead = 3;

// The most frame buffers a job on this many threads can hold at once: those read ahead and being
// read, those keyed ahead, and an input and an output for each thread. One keying thread can
// finish a frame after the others saw room for it, so all of them can add one keyed frame each.
std::int64_t PipelineBuffers(std::int32_t threads);

// UsageError, in one line naming -j and the limit, when that many buffers of the probe's frames
// would take more than job.maxMemoryBytes; checked before any frame is read.
void RequirePipelineMemory(const VideoJob& job, const Probe& probe);

// The next frame from the decoder into frame, which is made anew only when it is not of the
// probe's size: true with the frame, false at the input's clean end. Failure for a stalled,
// failed or interrupted decoder, a frame cut short or of another size than the probe's, or an
// input the decoder found damaged.
bool ReadFrame(ChildProcess* decoder, const VideoJob& job, const Probe& probe, Image* frame);

// What the pipeline joins: the decoder it reads, the key, and the encoder it writes.
struct PipelineStages {
    ChildProcess* decoder;
    // Keys one frame, the job's frame n (0: the first keyed), into keyed, a frame of the same
    // size whose every byte it writes; called from many threads at once.
    std::function<void(const Image& frame, Image* keyed, std::int64_t n)> key;
    ChildProcess* encoder;
};

// How the pipeline ended: with every frame read written, or with the job's first failure.
struct PipelineEnd {
    std::int64_t written = 0;
    std::optional<std::string> error;
    // The error is that the encoder took no more frames: why is for its reaper to tell.
    bool encoderStopped = false;
    // The frames it made (frame 0 among them), inputs and outputs: at most
    // PipelineBuffers(job.threads).
    std::int64_t buffers = 0;
};

// Keys frame 0 of the job (read already, for the key colour), then every frame the decoder
// gives; first is the input's number of frame 0, for messages. On a failure the children are
// stopped, but an encoder that stopped by itself, which is left to end with its reason said.
// The progress line is ended before it returns.
PipelineEnd RunPipeline(const VideoJob& job, const Probe& probe, const PipelineStages& stages,
                        Image frame0, std::int64_t first, Progress* progress);

}  // namespace keyhost
