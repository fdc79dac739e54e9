// keyhost video: ffmpeg decodes into a pipe of raw BGRA frames, the frames are keyed on N
// threads through the one loaded module, and a second ffmpeg encodes them, in their order, from
// a pipe into a temporary file (a temporary directory for a PNG sequence) that is put in place
// when everything succeeded.
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "tools/keyhost/child_process.h"
#include "tools/keyhost/commands.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/ffmpeg_args.h"
#include "tools/keyhost/ffmpeg_runs.h"
#include "tools/keyhost/input_files.h"
#include "tools/keyhost/job_signals.h"
#include "tools/keyhost/output_file.h"
#include "tools/keyhost/output_plan.h"
#include "tools/keyhost/pipeline.h"
#include "tools/keyhost/progress.h"
#include "tools/keyhost/video_signals.h"

namespace keyhost {

namespace {

// The output while it is made: a temporary file beside the target, or for a sequence a
// temporary directory in the target directory, put in place by Commit.
class VideoOutput {
  public:
    VideoOutput(const OutputPlan& plan, const std::string& out) {
        if (plan.format == VideoFormat::kPngSequence) {
            directory_.emplace(plan.target);
            destination_ = (directory_->temporary() / plan.pattern).string();
            name_ = {directory_->temporary().string(), plan.target.string()};
        } else {
            file_.emplace(plan.target);
            file_->Close();
            destination_ = file_->temporary().string();
            name_ = {destination_, out};
        }
    }

    // Where the encoder writes: the file, or a sequence's pattern in the directory.
    const std::string& destination() const { return destination_; }
    // The temporary file or directory, and the output's name or directory.
    const FileName& name() const { return name_; }

    void Commit(const StopCheck& stopped) {
        if (file_) file_->Commit(stopped);
        if (directory_) directory_->Commit(stopped);
    }

  private:
    std::optional<OutputFile> file_;
    std::optional<OutputDirectory> directory_;
    std::string destination_;
    FileName name_;
};

// Failure for a pipeline that failed, with the encoder's reason when it stopped by itself.
[[noreturn]] void ThrowPipelineFailure(const VideoJob& job, PipelineEnd end,
                                       ChildProcess* encoder, const FileName& output) {
    // Ctrl-C reaches the children too: an encoder that ends of it may be seen to stop before
    // the signal is, and the interrupt is still what stopped the job.
    if (Interrupted()) throw Failure(kInterruptedReason);
    if (end.encoderStopped) {
        encoder->Wait();
        const std::string why = WhyFailed(*encoder, {InputName(job), output});
        if (!why.empty()) *end.error += ": " + why;
    }
    throw Failure(*end.error);
}

// Waits for the children to end once every frame is written; Failure unless the encoder ended
// with success.
void FinishChildren(const VideoJob& job, ChildProcess* decoder, ChildProcess* encoder,
                    const FileName& output) {
    decoder->Wait();
    encoder->CloseStdin();
    const int encoded = encoder->Wait();
    if (Interrupted()) throw Failure(kInterruptedReason);
    if (encoder->TimedOut())
        throw Failure(Stalled(TheEncoder(job), job, "finishing " + job.out));
    if (encoded != 0) {
        const std::string why = WhyFailed(*encoder, {InputName(job), output});
        throw Failure(TheEncoder(job) + " failed" + (why.empty() ? "" : ": " + why));
    }
}

// The output holds every frame keyed, or it is not put in place: ffmpeg ends with success when
// it could not finish the file (a full disk or a file-size limit as it writes the index at the
// end), and a program given as --ffmpeg may not have written every frame.
void RequireEveryFrame(const VideoJob& job, VideoFormat format, std::int64_t keyed,
                       const ChildProcess& encoder, const FileName& output) {
    std::string probeWhy;
    const std::optional<std::int64_t> frames = FramesWritten(job, format, output, &probeWhy);
    if (frames == keyed) return;
    std::string why = WhyFailed(encoder, {InputName(job), output});
    if (why.empty()) why = probeWhy;
    throw Failure(TheEncoder(job) + " ended, but " + job.out + " holds " +
                  (frames ? std::to_string(*frames) + " frames, not the " +
                                std::to_string(keyed) + " keyed"
                          : std::string("no video that ffprobe can read")) +
                  (why.empty() ? "" : ": " + why));
}

ChildSetup ChildOfTheJob(bool takesFrames) {
    return {.pipeStdin = takesFrames,
            .pipeStdout = !takesFrames,
            .captureStderr = true,
            .interrupted = InterruptedFlag()};
}

}  // namespace

int RunVideo(const VideoOptions& options) {
    const VideoJob& job = options.job;
    const OutputPlan plan = PlanOutput(job.out);
    if (plan.format == VideoFormat::kPngSequence) RequireDirectory(plan.target, "OUT " + job.out);
    // Put in place, the output would replace the video (or the frames) it is made from.
    RequireOutputSparesInput(job, plan);
    const std::uint32_t hostId = HostIdOf(options.key.hostId);
    SetUpChildSignals();
    // From here on a signal is seen, the children are stopped and any output removed.
    InterruptGuard interruptGuard;

    // The output first: a directory that cannot take it shows at once, not after ffprobe has
    // read through a long input.
    VideoOutput output(plan, job.out);
    const Probe probe = ProbeInput(job, options.key.maxPixels);
    const FrameRange range = RangeToKey(job, probe, plan.format);
    Effect effect(ModulePathOf(options.key.module), hostId);

    ChildProcess decoder(DecoderArgs(job, probe, range), ChildOfTheJob(false));
    ChildProcess encoder(
        EncoderArgs(job, probe, range, plan.format, output.destination(), PrintNote),
        ChildOfTheJob(true));
    decoder.SetTimeout(std::chrono::seconds(job.timeoutSeconds));
    encoder.SetTimeout(std::chrono::seconds(job.timeoutSeconds));

    Image frame0;
    if (!ReadFrame(&decoder, job, probe, &frame0))
        throw Failure(job.in + " holds no frame" +
                      (range.first > 0 ? " in the range asked for" : ""));
    const host::ParamValues params =
        effect.Resolve(GivenValues(options.key, frame0, "the first frame"));

    Progress progress(range.total, job.progress && isatty(STDERR_FILENO));
    const PipelineStages stages = {
        &decoder, [&](const Image& frame) { return effect.Key(frame, params); }, &encoder};
    PipelineEnd end = RunPipeline(job, probe, stages, std::move(frame0), range.first, &progress);
    if (end.error) ThrowPipelineFailure(job, std::move(end), &encoder, output.name());
    FinishChildren(job, &decoder, &encoder, output.name());
    RequireEveryFrame(job, plan.format, end.written, encoder, output.name());
    // A signal from here on is held, and looked at before each file is synced and each is put
    // in place: a long sequence takes an fsync and a rename a frame. One that came is taken as
    // render takes it, one pending since keyhost started too.
    HeldSignals held;
    output.Commit([&] { return Interrupted() || held.Came(); });
    return 0;
}

}  // namespace keyhost
