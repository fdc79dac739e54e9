#include "tools/keyhost/ffmpeg_runs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <system_error>

#include "tools/keyhost/errors.h"
#include "tools/keyhost/ffmpeg_args.h"
#include "tools/keyhost/log.h"
#include "tools/keyhost/video_signals.h"

namespace keyhost {
namespace fs = std::filesystem;

namespace {

// What ffprobe said of a file.
struct ProbeRun {
    int status = 0;
    std::string out;  // its standard output
    std::string why;  // why it failed, in its words
};

// ffprobe with args (ProbeArgs, FrameCountArgs); messages name its file as name says. Failure
// when ffprobe stalls or the job is interrupted.
ProbeRun RunProbe(const VideoJob& job, const std::vector<std::string>& args,
                  const FileName& name) {
    ChildProcess probe(args, {.pipeStdin = false,
                              .pipeStdout = true,
                              .captureStderr = true,
                              .interrupted = InterruptedFlag()});
    probe.SetTimeout(std::chrono::seconds(job.timeoutSeconds));
    std::string out;
    std::uint8_t chunk[4096];
    for (;;) {
        const std::int64_t n = probe.ReadFull(chunk);
        if (n < 0 && Interrupted()) throw Failure(kInterruptedReason);
        if (n <= 0) break;  // the end, a timeout or a read error, which Wait tells apart
        out.append(reinterpret_cast<const char*>(chunk), std::size_t(n));
        if (std::size_t(n) < sizeof chunk) break;
    }
    const int status = probe.Wait();
    if (Interrupted()) throw Failure(kInterruptedReason);
    if (probe.TimedOut()) throw Failure(Stalled(job.ffprobe, job, "reading " + name.shown));
    return {status, std::move(out), status != 0 ? WhyFailed(probe, {name}) : ""};
}

// What ffprobe answers to the question about the input; Failure when it cannot read it.
std::string AskAboutInput(const VideoJob& job, ProbeQuestion question) {
    ProbeRun run = RunProbe(job, ProbeArgs(job, question, InputForFfmpeg(job)), InputName(job));
    if (run.status != 0)
        throw Failure("cannot read " + job.in + (run.why.empty() ? "" : ": " + run.why));
    return std::move(run.out);
}

}  // namespace

FileName InputName(const VideoJob& job) { return {job.in, job.in}; }

std::string TheDecoder(const VideoJob& job) { return "the decoder (" + job.ffmpeg + ")"; }

std::string TheEncoder(const VideoJob& job) { return "the encoder (" + job.ffmpeg + ")"; }

std::string Stalled(const std::string& who, const VideoJob& job, const std::string& doing) {
    return who + " did nothing for " + std::to_string(job.timeoutSeconds) + " seconds while " +
           doing + "; stopped it (--timeout)";
}

std::string WhyFailed(const ChildProcess& child, const std::vector<FileName>& files) {
    std::string why = child.ErrorReason();
    for (const auto& [given, shown] : files) {
        for (const std::string& named : {FileForFfmpeg(given), given}) {
            if (named == shown) continue;
            for (std::size_t at = why.find(named); at != std::string::npos;
                 at = why.find(named, at + shown.size()))
                why.replace(at, named.size(), shown);
        }
    }
    return why;
}

Probe ProbeInput(const VideoJob& job, std::int64_t maxPixels) {
    std::error_code error;
    // A pattern (frames/%05d.png) or a URL is for ffmpeg to open; a plain path is checked here
    // for the clearer message.
    if (IsPlainPath(job.in) && !fs::exists(job.in, error))
        throw Failure("cannot open " + job.in + ": No such file or directory");
    // The streams are asked about beside the video stream, by a second ffprobe: each takes
    // longer to start than to answer (about 70 ms here), and the job waits for both. A failure
    // of the first is the one reported, as when they were asked one after the other.
    std::future<std::string> streams = std::async(std::launch::async, [&job] {
        return AskAboutInput(job, ProbeQuestion::kStreams);
    });
    return ReadProbe(
        [&](ProbeQuestion question) {
            return question == ProbeQuestion::kStreams ? streams.get()
                                                       : AskAboutInput(job, question);
        },
        PrintNote, job.in, maxPixels);
}

std::optional<std::int64_t> FramesWritten(const VideoJob& job, VideoFormat format,
                                          const FileName& written, std::string* why) {
    if (format == VideoFormat::kPngSequence) {
        std::int64_t files = 0;
        std::error_code error;
        for (fs::directory_iterator it(written.given, error), end; !error && it != end;
             it.increment(error))
            if (it->is_regular_file(error) && it->file_size(error) > 0 && !error) ++files;
        if (error) throw Failure("cannot read " + written.shown + ": " + error.message());
        return files;
    }
    const ProbeRun run =
        RunProbe(job, FrameCountArgs(job, format, FileForFfmpeg(written.given)), written);
    *why = run.why;
    if (run.status != 0) return std::nullopt;
    // The count on a line of its own; "N/A" where the file has no index of its frames.
    const std::size_t end = run.out.find_first_of("\r\n");
    const std::string count = run.out.substr(0, end);
    if (count.empty() || count.size() > 18 ||
        !std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(count);
}

void PrintNote(const std::string& sentence) { Note(sentence); }

}  // namespace keyhost
