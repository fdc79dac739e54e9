#include "tools/keyhost/pipeline.h"

#include <chrono>
#include <condition_variable>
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
#include "tools/keyhost/job_signals.h"
#include "tools/keyhost/video_signals.h"

namespace keyhost {
namespace {

// The frames between the reader, the keying threads and the writer.
struct Pipeline {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::pair<std::int64_t, Image>> waiting;  // read, not yet keyed
    std::map<std::int64_t, Image> keyed;                 // keyed, not yet written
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
// or the job failed. first is the input's number of the job's frame 0, for messages.
void KeyFrames(Pipeline* pipe, const std::function<Image(const Image&, std::int64_t)>& key,
               std::int64_t first) {
    for (;;) {
        std::pair<std::int64_t, Image> job;
        {
            std::unique_lock<std::mutex> guard(pipe->lock);
            pipe->changed.wait(guard, [&] {
                return pipe->error || !pipe->waiting.empty() || pipe->inputEnded;
            });
            if (pipe->error || pipe->waiting.empty()) return;
            job = std::move(pipe->waiting.front());
            pipe->waiting.pop_front();
        }
        try {
            Image result = key(job.second, job.first);
            std::lock_guard<std::mutex> guard(pipe->lock);
            pipe->keyed.emplace(job.first, std::move(result));
            pipe->changed.notify_all();
        } catch (const std::exception& e) {
            pipe->Fail("frame " + std::to_string(first + job.first) + ": " + ReasonOf(e));
            return;
        }
    }
}

// The writing thread: hands the keyed frames to the encoder in their order, until every frame
// read is written or the job failed.
void WriteFrames(Pipeline* pipe, ChildProcess* encoder, Progress* progress, const VideoJob& job) {
    for (;;) {
        Image frame;
        {
            std::unique_lock<std::mutex> guard(pipe->lock);
            pipe->changed.wait(guard, [&] {
                return pipe->error || pipe->keyed.count(pipe->written) != 0 ||
                       (pipe->inputEnded && pipe->written == pipe->read);
            });
            if (pipe->error || pipe->keyed.count(pipe->written) == 0) return;
            auto it = pipe->keyed.find(pipe->written);
            frame = std::move(it->second);
            pipe->keyed.erase(it);
        }
        if (!encoder->WriteAll(frame.bgra)) {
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
        std::lock_guard<std::mutex> guard(pipe->lock);
        ++pipe->written;
        progress->Update(pipe->written);
        pipe->changed.notify_all();
    }
}

// The keying threads and the writing thread, started with the job signals blocked, so that they
// go to the reading thread only. More threads than the process may have (their stacks, a thread
// limit) fail the job as any other failure does, and the threads that did start are returned.
void StartThreads(Pipeline* pipe, const VideoJob& job, const PipelineStages& stages,
                  std::int64_t first, Progress* progress, std::vector<std::thread>* workers,
                  std::thread* writer) {
    BlockSignalsInThisScope blocked;  // the threads started here inherit the mask
    try {
        for (std::int32_t t = 0; t < job.threads; ++t)
            workers->emplace_back(KeyFrames, pipe, std::cref(stages.key), first);
        *writer = std::thread(WriteFrames, pipe, stages.encoder, progress, std::cref(job));
    } catch (const std::system_error& e) {
        pipe->Fail("cannot start " + std::to_string(job.threads) + " keying threads (-j): " +
                   e.what());
    }
}

// Reads the decoder's frames for the keying threads until the input ends or the job fails.
void ReadFrames(Pipeline* pipe, ChildProcess* decoder, const VideoJob& job, const Probe& probe) {
    try {
        // Frames read but not yet written: a few per thread keep every thread busy, and a slow
        // encoder cannot make keyhost hold the whole video in memory.
        const std::int64_t inFlightLimit = 2 * std::int64_t(job.threads) + 2;
        for (;;) {
            {
                // Waiting for the encoder to take frames, a signal still stops the job.
                std::unique_lock<std::mutex> guard(pipe->lock);
                while (!pipe->error && pipe->read - pipe->written >= inFlightLimit &&
                       !Interrupted())
                    pipe->changed.wait_for(guard, std::chrono::milliseconds(50));
                if (pipe->error) break;
                if (Interrupted()) throw Failure(kInterruptedReason);
            }
            Image frame;
            if (!ReadFrame(decoder, job, probe, &frame)) break;
            std::lock_guard<std::mutex> guard(pipe->lock);
            pipe->waiting.emplace_back(pipe->read++, std::move(frame));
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

}  // namespace

bool ReadFrame(ChildProcess* decoder, const VideoJob& job, const Probe& probe, Image* frame) {
    const std::size_t frameBytes = 4 * std::size_t(probe.width) * std::size_t(probe.height);
    *frame = Image(probe.width, probe.height);
    const std::int64_t got = decoder->ReadFull(frame->bgra);
    if (Interrupted()) throw Failure(kInterruptedReason);
    if (got == std::int64_t(frameBytes)) return true;
    if (decoder->TimedOut())
        throw Failure(Stalled(TheDecoder(job), job, "decoding " + job.in));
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
    if (!why.empty())
        throw Failure(TheDecoder(job) + " found an error in " + job.in + ": " + why);
    return false;
}

PipelineEnd RunPipeline(const VideoJob& job, const Probe& probe, const PipelineStages& stages,
                        Image frame0, std::int64_t first, Progress* progress) {
    Pipeline pipe;
    pipe.waiting.emplace_back(0, std::move(frame0));
    pipe.read = 1;
    std::vector<std::thread> workers;
    std::thread writer;
    StartThreads(&pipe, job, stages, first, progress, &workers, &writer);
    ReadFrames(&pipe, stages.decoder, job, probe);
    AwaitLastFrames(&pipe);
    if (pipe.error) {
        // Stop the children first, so that no thread stays blocked on a pipe.
        stages.decoder->Kill();
        if (!pipe.encoderStopped) stages.encoder->Kill();
    }
    for (std::thread& w : workers) w.join();
    if (writer.joinable()) writer.join();
    // The progress line ends here, so that a failure from now on has a line of its own.
    progress->Update(pipe.written, true);
    return {pipe.written, std::move(pipe.error), pipe.encoderStopped};
}

}  // namespace keyhost
