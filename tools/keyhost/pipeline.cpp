#include "tools/keyhost/pipeline.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tools/keyhost/errors.h"
#include "tools/keyhost/ffmpeg_args.h"
#include "tools/keyhost/ffmpeg_runs.h"
#include "tools/keyhost/frame_pool.h"
#include "tools/keyhost/job_signals.h"
#include "tools/keyhost/video_signals.h"

namespace keyhost {
namespace {

std::size_t FrameBytesOf(const Probe& probe) {
    return 4 * std::size_t(probe.width) * std::size_t(probe.height);
}

// A frame read from the decoder, with its number in the job.
struct ReadFrameSlot {
    std::int64_t number;
    Image frame;
};

// The frames between the reader, the keying threads and the writer.
struct Pipeline {
    Pipeline(std::int32_t width, std::int32_t height)
        : inputs(width, height), outputs(width, height) {}

    std::mutex lock;
    std::condition_variable changed;
    FramePool inputs, outputs;
    std::deque<ReadFrameSlot> waiting;    // read, not yet keyed
    std::map<std::int64_t, Image> keyed;  // keyed, not yet written
    // Keyed frames not yet handed back by the writer: those in keyed and the one it writes.
    std::int64_t keyedAhead = 0;
    std::int64_t read = 0, written = 0;
    bool inputEnded = false;
    std::optional<std::string> error;
    // The error is that the encoder took no more frames. Why is known once it is reaped, which
    // the main thread does when the other threads have ended: it may be killing the encoder
    // meanwhile.
    bool encoderStopped = false;

    void Fail(std::string why, bool byEncoder = false) {
        std::lock_guard<std::mutex> guard(lock);
        if (!error) {
            error = std::move(why);
            encoderStopped = byEncoder;
        }
        changed.notify_all();
    }
};

// A keying thread: keys the frames that were read and hands them on, until the input has ended
// or the job failed. It starts a frame only while the encoder is not kFramesKeyedAhead frames
// behind: the frame the writer waits for is never among those left waiting then, since the
// frames are taken in their order. first is the input's number of the job's frame 0.
void KeyFrames(Pipeline* pipe, const PipelineStages& stages, std::int64_t first) {
    for (;;) {
        ReadFrameSlot job;
        {
            std::unique_lock<std::mutex> guard(pipe->lock);
            pipe->changed.wait(guard, [&] {
                return pipe->error ||
                       (!pipe->waiting.empty() && pipe->keyedAhead < kFramesKeyedAhead) ||
                       (pipe->waiting.empty() && pipe->inputEnded);
            });
            if (pipe->error || pipe->waiting.empty()) return;
            job = std::move(pipe->waiting.front());
            pipe->waiting.pop_front();
            pipe->changed.notify_all();  // room for the reader
        }
        Image out;
        try {
            out = pipe->outputs.Take();
            stages.key(job.frame, &out, job.number);
        } catch (const std::exception& e) {
            pipe->Fail("frame " + std::to_string(first + job.number) + ": " + ReasonOf(e));
            return;
        }
        pipe->inputs.Give(std::move(job.frame));
        std::lock_guard<std::mutex> guard(pipe->lock);
        pipe->keyed.emplace(job.number, std::move(out));
        ++pipe->keyedAhead;
        pipe->changed.notify_all();
    }
}

// The writing thread: hands the keyed frames to the encoder in their order, until every frame
// read is written or the job failed. A frame at least as large as the pipe goes as its own pages
// (ChildProcess::SpliceAll), not copied: once the next one is in the pipe in full, nothing of it
// is left there and its buffer goes back to the pool; the last one's once the encoder has read
// everything. Until then it counts among the frames keyed ahead.
void WriteFrames(Pipeline* pipe, ChildProcess* encoder, Progress* progress, const VideoJob& job,
                 std::size_t frameBytes) {
    const bool splice = encoder->PipeBytes() > 0 && frameBytes >= encoder->PipeBytes();
    Image inPipe;  // the frame the encoder may still be reading
    bool failed = false;
    const auto handBack = [&](Image frame) {
        pipe->outputs.Give(std::move(frame));
        std::lock_guard<std::mutex> guard(pipe->lock);
        --pipe->keyedAhead;
        pipe->changed.notify_all();
    };
    for (;;) {
        Image frame;
        {
            std::unique_lock<std::mutex> guard(pipe->lock);
            pipe->changed.wait(guard, [&] {
                return pipe->error || pipe->keyed.count(pipe->written) != 0 ||
                       (pipe->inputEnded && pipe->written == pipe->read);
            });
            failed = pipe->error.has_value();
            if (failed || pipe->keyed.count(pipe->written) == 0) break;
            auto it = pipe->keyed.find(pipe->written);
            frame = std::move(it->second);
            pipe->keyed.erase(it);
        }
        if (!(splice ? encoder->SpliceAll(frame.bgra) : encoder->WriteAll(frame.bgra))) {
            if (Interrupted()) {
                pipe->Fail(kInterruptedReason);
                return;
            }
            if (encoder->TimedOut()) {
                pipe->Fail(Stalled(TheEncoder(job), job, "taking frames"));
                return;
            }
            pipe->Fail(TheEncoder(job) + " stopped", true);
            return;
        }
        {
            std::lock_guard<std::mutex> guard(pipe->lock);
            ++pipe->written;
            progress->Update(pipe->written);
            pipe->changed.notify_all();
        }
        if (!inPipe.bgra.empty()) handBack(std::move(inPipe));
        if (splice)
            inPipe = std::move(frame);
        else
            handBack(std::move(frame));
    }
    // After a failure no one reads on. An encoder that stops or stalls before it has read the
    // last frame fails the job as it ends, which says why.
    if (!inPipe.bgra.empty() && !failed && encoder->AwaitDrained()) handBack(std::move(inPipe));
}

// The keying threads and the writing thread, started with the job signals blocked, so that they
// go to the reading thread only. More threads than the process may have (their stacks, a thread
// limit) fail the job as any other failure does, and the threads that did start are returned.
void StartThreads(Pipeline* pipe, const VideoJob& job, const Probe& probe,
                  const PipelineStages& stages, std::int64_t first, Progress* progress,
                  std::vector<std::thread>* workers, std::thread* writer) {
    BlockSignalsInThisScope blocked;  // the threads started here inherit the mask
    try {
        for (std::int32_t t = 0; t < job.threads; ++t)
            workers->emplace_back(KeyFrames, pipe, std::cref(stages), first);
        *writer = std::thread(WriteFrames, pipe, stages.encoder, progress, std::cref(job),
                              FrameBytesOf(probe));
    } catch (const std::system_error& e) {
        pipe->Fail("cannot start " + std::to_string(job.threads) +
                   " keying threads (-j): " + e.what());
    }
}

// Reads the decoder's frames for the keying threads until the input ends or the job fails, at
// most kFramesReadAhead of them waiting (the one being read among them).
void ReadFrames(Pipeline* pipe, ChildProcess* decoder, const VideoJob& job, const Probe& probe) {
    try {
        for (;;) {
            {
                // Waiting for the keying threads to take frames, a signal still stops the job.
                std::unique_lock<std::mutex> guard(pipe->lock);
                while (!pipe->error && std::int64_t(pipe->waiting.size()) >= kFramesReadAhead &&
                       !Interrupted())
                    pipe->changed.wait_for(guard, std::chrono::milliseconds(50));
                if (pipe->error) break;
                if (Interrupted()) throw Failure(kInterruptedReason);
            }
            Image frame = pipe->inputs.Take();
            if (!ReadFrame(decoder, job, probe, &frame)) {
                pipe->inputs.Give(std::move(frame));
                break;
            }
            std::lock_guard<std::mutex> guard(pipe->lock);
            pipe->waiting.push_back({pipe->read++, std::move(frame)});
            pipe->changed.notify_all();
        }
    } catch (const std::exception& e) {
        pipe->Fail(ReasonOf(e));
    }
}

// Marks the input's end and waits for the last frames to go to the encoder; a signal
// meanwhile still stops the job.
void AwaitLastFrames(Pipeline* pipe) {
    std::unique_lock<std::mutex> guard(pipe->lock);
    pipe->inputEnded = true;
    pipe->changed.notify_all();
    while (!pipe->error && pipe->written < pipe->read) {
        pipe->changed.wait_for(guard, std::chrono::milliseconds(50));
        if (Interrupted() && !pipe->error) {
            pipe->error = kInterruptedReason;
            pipe->changed.notify_all();
        }
    }
}

// Bytes in words: "2.2 GB", "350 MB".
std::string BytesInWords(std::int64_t bytes) {
    char text[32];
    if (bytes >= 1000000000)
        std::snprintf(text, sizeof text, "%.1f GB", double(bytes) / 1e9);
    else
        std::snprintf(text, sizeof text, "%lld MB",
                      static_cast<long long>((bytes + 999999) / 1000000));
    return text;
}

}  // namespace

std::int64_t PipelineBuffers(std::int32_t threads) {
    const std::int64_t inputs = kFramesReadAhead + threads;
    const std::int64_t outputs = kFramesKeyedAhead - 1 + threads;
    return inputs + outputs;
}

void RequirePipelineMemory(const VideoJob& job, const Probe& probe) {
    const std::int64_t buffers = PipelineBuffers(job.threads);
    const std::int64_t bytes = buffers * std::int64_t(FrameBytesOf(probe));
    if (bytes <= job.maxMemoryBytes) return;
    throw UsageError("-j " + std::to_string(job.threads) + ": up to " + std::to_string(buffers) +
                     " frames of " + std::to_string(probe.width) + "x" +
                     std::to_string(probe.height) + " in flight take " + BytesInWords(bytes) +
                     ", more than --max-memory " + std::to_string(job.maxMemoryBytes >> 20) +
                     " (MiB); use fewer threads or "
                     "a higher --max-memory");
}

bool ReadFrame(ChildProcess* decoder, const VideoJob& job, const Probe& probe, Image* frame) {
    if (frame->width != probe.width || frame->height != probe.height)
        *frame = Image::Uncleared(probe.width, probe.height);  // read in full, or not used
    const std::int64_t got = decoder->ReadFull(frame->bgra);
    if (Interrupted()) throw Failure(kInterruptedReason);
    if (got == std::int64_t(frame->bgra.size())) return true;
    if (decoder->TimedOut()) throw Failure(Stalled(TheDecoder(job), job, "decoding " + job.in));
    if (got < 0) throw Failure("cannot read from the decoder");
    const int status = decoder->Wait();
    if (Interrupted()) throw Failure(kInterruptedReason);
    if (decoder->TimedOut()) throw Failure(Stalled(TheDecoder(job), job, "ending"));
    if (status != 0) {
        if (decoder->ErrorOutput().find(kFrameSizeCheck) != std::string::npos)
            throw Failure(job.in + " holds frames of another size than the " +
                          std::to_string(probe.width) + "x" + std::to_string(probe.height) +
                          " ffprobe found; keyhost keys frames of one size");
        const std::string why = WhyFailed(*decoder, {InputName(job)});
        throw Failure(TheDecoder(job) + " failed on " + job.in + (why.empty() ? "" : ": " + why));
    }
    if (got != 0) throw Failure("the decoder ended in the middle of a frame of " + job.in);
    // It runs with "-v error": anything it says is a damaged or truncated input, and a
    // shorter or damaged output must not pass for the whole video.
    const std::string why = WhyFailed(*decoder, {InputName(job)});
    if (!why.empty()) throw Failure(TheDecoder(job) + " found an error in " + job.in + ": " + why);
    return false;
}

PipelineEnd RunPipeline(const VideoJob& job, const Probe& probe, const PipelineStages& stages,
                        Image frame0, std::int64_t first, Progress* progress) {
    Pipeline pipe(probe.width, probe.height);
    pipe.waiting.push_back({0, std::move(frame0)});  // the first of the inputs' frames
    pipe.read = 1;
    std::vector<std::thread> workers;
    std::thread writer;
    StartThreads(&pipe, job, probe, stages, first, progress, &workers, &writer);
    ReadFrames(&pipe, stages.decoder, job, probe);
    AwaitLastFrames(&pipe);
    if (pipe.error) {
        // Stop the children first, so that no thread stays blocked on a pipe.
        stages.decoder->Kill();
        if (!pipe.encoderStopped) stages.encoder->Kill();
    }
    for (std::thread& w : workers)
        w.join();
    if (writer.joinable()) writer.join();
    // The progress line ends here, so that a failure from now on has a line of its own.
    progress->Update(pipe.written, true);
    // Frame 0 came made: it is among the inputs' frames.
    return {pipe.written, std::move(pipe.error), pipe.encoderStopped,
            pipe.inputs.made() + 1 + pipe.outputs.made()};
}

}  // namespace keyhost
