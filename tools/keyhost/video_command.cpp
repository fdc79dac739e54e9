// keyhost video: ffmpeg decodes into a pipe of raw BGRA frames, the frames are keyed on N
// threads through the one loaded module, and a second ffmpeg encodes them, in their order, from
// a pipe into a temporary file (a temporary directory for a PNG sequence) that is put in place
// when everything succeeded.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "tools/keyhost/background.h"
#include "tools/keyhost/child_process.h"
#include "tools/keyhost/commands.h"
#include "tools/keyhost/composite.h"
#include "tools/keyhost/despill.h"
#include "tools/keyhost/encoder_settings.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/ffmpeg_args.h"
#include "tools/keyhost/ffmpeg_runs.h"
#include "tools/keyhost/input_files.h"
#include "tools/keyhost/job_signals.h"
#include "tools/keyhost/log.h"
#include "tools/keyhost/output_file.h"
#include "tools/keyhost/output_plan.h"
#include "tools/keyhost/pipeline.h"
#include "tools/keyhost/progress.h"
#include "tools/keyhost/screen_colour.h"
#include "tools/keyhost/sequence_pattern.h"
#include "tools/keyhost/still_io.h"
#include "tools/keyhost/time_range.h"
#include "tools/keyhost/video_background.h"
#include "tools/keyhost/video_preview.h"
#include "tools/keyhost/video_signals.h"

namespace keyhost {
namespace fs = std::filesystem;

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

// An argument vector as a shell would take it, for -v: each argument quoted where it needs it.
std::string CommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) {
        const bool plain = !arg.empty() && arg.find_first_not_of(
                                               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                               "0123456789-_.,:/=+%@") == std::string::npos;
        std::string quoted = "'";
        for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += (line.empty() ? "" : " ") + (plain ? arg : quoted + "'");
    }
    return line;
}

// A child that sends or takes the frames through pipes that hold a whole one.
ChildSetup ChildOfTheJob(bool takesFrames, const Probe& probe) {
    return {.pipeStdin = takesFrames,
            .pipeStdout = !takesFrames,
            .captureStderr = true,
            .interrupted = InterruptedFlag(),
            .pipeBytes = 4 * std::size_t(probe.width) * std::size_t(probe.height)};
}

}  // namespace

namespace {

// The files of a sequence that the range writes: the pattern's names of their numbers.
std::vector<std::pair<std::string, std::string>> SequenceFiles(const VideoJob& job,
                                                               const OutputPlan& plan,
                                                               const FrameRange& range) {
    std::vector<std::pair<std::string, std::string>> files;
    const std::optional<SequencePattern> pattern = ParseSequencePattern(plan.pattern);
    if (!range.end || !pattern) return files;
    for (std::int64_t n = range.first; n < *range.end; ++n)
        files.emplace_back("OUT", (plan.target / NameOf(*pattern, job.startNumber + n)).string());
    return files;
}

// The plan for OUT: with a background the result needs no alpha channel, so that .mp4 and
// .mkv may take it; without one they are refused, with the hint.
OutputPlan PlanFor(const VideoOptions& options) {
    const std::string& out = options.job.out;
    if (!options.key.background.empty()) return PlanOpaqueOutput(out);
    if (NamesAFormatWithoutAlpha(out))
        throw UsageError("OUT " + out + ": " + fs::path(out).extension().string() +
                         " cannot carry the alpha channel; give --background COLOR|IMAGE|VIDEO "
                         "for a result anyone can view, or write .mov, .webm or a PNG sequence");
    return PlanOutput(out);
}

}  // namespace

int RunVideo(const VideoOptions& options) {
    const OutputPlan plan = PlanFor(options);
    const Background background = ParseBackground(options.key.background);
    // --ss and --to become frames once the rate is known; --frames as given.
    const VideoJob& given = options.job;
    ChooseEncoder(plan.format, given.codec, given.quality);  // a codec or quality refused at once
    if (plan.format == VideoFormat::kPngSequence) RequireDirectory(plan.target, "OUT " + given.out);
    // Put in place, the output would replace the video (or the frames) it is made from.
    RequireOutputSparesInput(given, plan);
    if (given.in.find("://") == std::string::npos)
        RequireDistinctOutputs({{"OUT", given.out},
                                {"--preview", options.preview},
                                {"--progress", options.progress == "-" ? "" : options.progress}},
                               {{"IN", given.in}, {"--background", background.file}});
    if (!options.preview.empty() && !FormatOfName(options.preview))
        throw UsageError("--preview " + options.preview +
                         ": unknown format; use .png, .jpg, .tif, .webp or .bmp");
    const std::uint32_t hostId = HostIdOf(options.key.hostId);
    if (plan.format != VideoFormat::kPngSequence)
        RequireReplaceable({{"OUT", given.out}}, options.overwrite, TerminalPerson());
    RequireReplaceable({{"--preview", options.preview}}, options.overwrite, TerminalPerson());
    SetUpChildSignals();
    // From here on a signal is seen, the children are stopped and any output removed.
    InterruptGuard interruptGuard;

    // The output first: a directory that cannot take it shows at once, not after ffprobe has
    // read through a long input.
    VideoOutput output(plan, given.out);
    const Probe probe = ProbeInput(given, options.key.maxPixels);
    const VideoJob job = WithTimes(given, options.start, options.end, probe.rate);
    if ((plan.format == VideoFormat::kH264 || plan.format == VideoFormat::kH264Matroska) &&
        (probe.width % 2 != 0 || probe.height % 2 != 0))
        throw UsageError("OUT " + job.out + ": H.264 in 4:2:0 needs an even width and height; " +
                         job.in + " is " + std::to_string(probe.width) + "x" +
                         std::to_string(probe.height));
    if (const std::optional<std::string> past = RangePastTheEnd(job, probe)) Note(*past);
    const FrameRange range = RangeToKey(job, probe, plan.format);
    RequirePipelineMemory(job, probe);
    if (plan.format == VideoFormat::kPngSequence)
        RequireReplaceable(SequenceFiles(job, plan, range), options.overwrite, TerminalPerson());
    Effect effect(ModulePathOf(options.key.module), hostId);
    std::optional<VideoBackground> under;
    if (background.Given()) under.emplace(background, job, probe, range, options.key.maxPixels);

    const std::vector<std::string> decoderArgs = DecoderArgs(job, probe, range);
    const std::vector<std::string> encoderArgs =
        EncoderArgs(job, probe, range, plan.format, output.destination(), PrintNote);
    Tell("decoder: " + CommandLine(decoderArgs));
    Tell("encoder: " + CommandLine(encoderArgs));
    ChildProcess decoder(decoderArgs, ChildOfTheJob(false, probe));
    ChildProcess encoder(encoderArgs, ChildOfTheJob(true, probe));
    decoder.SetTimeout(std::chrono::seconds(job.timeoutSeconds));
    encoder.SetTimeout(std::chrono::seconds(job.timeoutSeconds));

    Image frame0;
    if (!ReadFrame(&decoder, job, probe, &frame0))
        throw Failure(job.in + " holds no frame" +
                      (range.first > 0 ? " in the range asked for" : ""));
    const KeyValues values = GivenValues(options.key, frame0, "the first frame");
    const host::ParamValues params = effect.Resolve(values);
    const std::optional<Screen> despill = DespillScreen(options.key, params);

    std::optional<VideoPreview> preview;
    if (!options.preview.empty()) preview.emplace(range.total, options.previewWidth);
    // Frames keyed with nothing keyed: how many, and the first of them.
    std::atomic<std::int64_t> unkeyed{0}, firstUnkeyed{INT64_MAX};
    // Each frame is keyed into a frame of the pipeline's, and put over the background there.
    auto key = [&](const Image& frame, Image* result, std::int64_t n) {
        effect.KeyInto(frame.bgra, result->bgra, frame.width, frame.height, params);
        if (KeyedNothing(frame, *result)) {
            ++unkeyed;
            for (std::int64_t seen = firstUnkeyed; n < seen;)
                if (firstUnkeyed.compare_exchange_weak(seen, n)) break;
        }
        if (despill) Despill(result, *despill);
        if (!under) {
            if (preview) preview->Offer(n, frame, *result, nullptr);
            return;
        }
        const std::shared_ptr<const Image> back = under->Frame(n);
        if (preview) preview->Offer(n, frame, *result, back.get());
        for (std::int32_t y = 0; y < result->height; ++y)
            for (std::int32_t x = 0; x < result->width; ++x)
                result->Set(x, y, Over(result->At(x, y), back->At(x, y)));
    };

    Progress progress(range.total, job.progress && isatty(STDERR_FILENO) &&
                                       CurrentVerbosity() != Verbosity::kQuiet);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> report(nullptr, std::fclose);
    if (!options.progress.empty()) {
        if (options.progress != "-") {
            report.reset(std::fopen(options.progress.c_str(), "w"));
            if (!report)
                throw Failure("cannot write the progress to " + options.progress + ": " +
                              std::strerror(errno));
        }
        progress.ReportTo(report ? report.get() : stdout, probe.rate.Value());
    }
    const PipelineStages stages = {&decoder, key, &encoder};
    PipelineEnd end = RunPipeline(job, probe, stages, std::move(frame0), range.first, &progress);
    if (end.error) ThrowPipelineFailure(job, std::move(end), &encoder, output.name());
    FinishChildren(job, &decoder, &encoder, output.name());
    RequireEveryFrame(job, plan.format, end.written, encoder, output.name());
    std::optional<OutputFile> sheet;
    if (preview) {
        sheet.emplace(options.preview);
        sheet->Write(EncodeStill(preview->Sheet(), *FormatOfName(options.preview), StillLayout::kRgb));
        sheet->Sync();
    }
    // A signal from here on is held, and looked at before each file is synced and each is put
    // in place: a long sequence takes an fsync and a rename a frame. One that came is taken as
    // render takes it, one pending since keyhost started too.
    HeldSignals held;
    const StopCheck stopped = [&] { return Interrupted() || held.Came(); };
    output.Commit(stopped);
    if (sheet) sheet->Commit(stopped);
    // Said once the job succeeded: one that fails ends in its one line.
    if (options.key.colorAuto) NoteFoundColour(values, "the first frame");
    if (!ColourGiven(options.key)) NoteDefaultColour(params);
    if (unkeyed > 0)
        Warn("nothing was keyed in " +
             (unkeyed == end.written ? std::string("any frame") :
              std::to_string(unkeyed.load()) + " of the " + std::to_string(end.written) +
                  " frames (the first: frame " + std::to_string(range.first + firstUnkeyed) + ")") +
             ": no pixel is near the key colour " +
             FormatColor(params[static_cast<std::size_t>(kParamColor)].color) +
             " (try --color auto, or a larger --similarity)");
    return 0;
}

}  // namespace keyhost
