// keyhost video: ffmpeg decodes into a pipe of raw BGRA frames, the frames are keyed on N
// threads through the one loaded module, and a second ffmpeg encodes them, in their order, from
// a pipe into a temporary file (a temporary directory for a PNG sequence) that is put in place
// when everything succeeded.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>

#include "tools/keyhost/child_process.h"
#include "tools/keyhost/commands.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/job_signals.h"
#include "tools/keyhost/output_file.h"
#include "tools/keyhost/png_io.h"

namespace keyhost {
namespace fs = std::filesystem;

namespace {

enum class VideoFormat { kProRes, kVp9, kPngSequence };

struct OutputPlan {
    VideoFormat format;
    fs::path target;  // the file, or for a sequence its directory
    std::string pattern;  // a sequence's file name pattern
};

bool IsSequencePattern(const std::string& name) {
    // One printf integer conversion such as %d or %05d, and no other '%' but "%%".
    int conversions = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') continue;
        if (i + 1 < name.size() && name[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) ++j;
        if (j >= name.size() || name[j] != 'd') return false;
        ++conversions;
        i = j;
    }
    return conversions == 1;
}

OutputPlan PlanOutput(const std::string& out) {
    const fs::path path(out);
    const std::string name = path.filename().string();
    // A '%' makes a pattern of a sequence's name only: ffmpeg writes a video to the file named.
    if (HasExtension(path, ".mov")) return {VideoFormat::kProRes, path, {}};
    if (HasExtension(path, ".webm")) return {VideoFormat::kVp9, path, {}};
    if (out.find('%') != std::string::npos) {
        if (path.parent_path().string().find('%') != std::string::npos || !IsSequencePattern(name))
            throw UsageError("OUT " + out +
                             ": a sequence is named by one pattern such as frames/%05d.png");
        if (!HasExtension(path, ".png"))
            throw UsageError("OUT " + out + ": an image sequence with alpha must be .png");
        fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
        RequireDirectory(dir, "OUT " + out);
        return {VideoFormat::kPngSequence, dir, name};
    }
    for (const char* ext : {".mp4", ".m4v", ".avi", ".mpg", ".mpeg", ".ts", ".flv", ".wmv", ".3gp"})
        if (HasExtension(path, ext))
            throw UsageError("OUT " + out + ": " + ext +
                             " cannot carry the alpha channel; use .mov (ProRes 4444), .webm "
                             "(VP9) or a PNG sequence such as frames/%05d.png");
    throw UsageError("OUT " + out +
                     ": unknown output format; use .mov (ProRes 4444), .webm (VP9) or a PNG "
                     "sequence such as frames/%05d.png");
}

struct Rational {
    std::int64_t num = 0, den = 0;
    bool Valid() const { return num > 0 && den > 0; }
    std::string Text() const { return std::to_string(num) + "/" + std::to_string(den); }
    double Value() const { return double(num) / double(den); }
};

// "num/den", or with separator ':' as ffprobe writes an aspect ratio; invalid otherwise.
Rational ParseRational(const std::string& text, char separator = '/') {
    Rational r;
    const std::string format = std::string("%ld") + separator + "%ld";
    if (std::sscanf(text.c_str(), format.c_str(), &r.num, &r.den) != 2) return {};
    return r;
}

// The time the video's packets cover, in seconds: from the earliest start to the latest end (a
// packet's time plus its duration). Packets without durations are taken to last the mean gap
// between their times. 0 when the packets carry no times.
class PacketSpan {
  public:
    void Add(const std::string& key, const std::string& value) {
        if (key == "pts_time") {
            hasPts_ = value != "N/A";
            if (!hasPts_) return;
            pts_ = std::atof(value.c_str());
            first_ = count_ == 0 ? pts_ : std::min(first_, pts_);
            last_ = count_ == 0 ? pts_ : std::max(last_, pts_);
            end_ = count_ == 0 ? pts_ : std::max(end_, pts_);
            ++count_;
        } else if (hasPts_ && value != "N/A" && std::atof(value.c_str()) > 0) {
            end_ = std::max(end_, pts_ + std::atof(value.c_str()));
            timed_ = true;
        }
    }
    double Seconds() const {
        if (timed_ || count_ < 2) return end_ - first_;
        return (last_ - first_) * double(count_) / double(count_ - 1);
    }

  private:
    double pts_ = 0, first_ = 0, last_ = 0, end_ = 0;
    std::int64_t count_ = 0;
    bool hasPts_ = false, timed_ = false;
};

// The rate at which frames stored over seconds play: the probed average, unless frames over
// seconds is lower by more than 1 %. Matroska, WebM and MPEG-TS files report the rate of their
// first frames as the average, which with a variable frame rate (frames dropped or left out
// later) can be far too high, and the output would then run short of the input and cut its
// sound. A higher measured rate is not trusted: the count is of packets, and some streams
// store one frame in more than one (the two fields of an interlaced frame).
Rational AverageRate(const Rational& probed, std::int64_t frames, double seconds) {
    if (frames <= 0 || seconds <= 0) return probed;
    const double measured = double(frames) / seconds;
    if (probed.Valid() && measured >= 0.99 * probed.Value()) return probed;
    // The time to the millisecond, as a fraction ffmpeg takes for -framerate.
    const std::int64_t ms = std::max<std::int64_t>(1, std::llround(seconds * 1000));
    const std::int64_t num = frames * 1000, div = std::gcd(num, ms);
    return {num / div, ms / div};
}

struct Probe {
    std::int32_t width = 0, height = 0;
    std::string codec;
    std::string pixelFormat;  // as ffprobe names it ("yuv420p")
    // The decoder of VP9 or VP8 with an alpha channel, which only libvpx decodes; empty for
    // every other video.
    std::string alphaDecoder;
    Rational rate;
    std::optional<std::int64_t> frames;
    std::vector<std::string> audioCodecs;
    // How long the file plays before its video starts, in seconds: sound of that time has no
    // picture, and is left out so that the rest stays with the pictures it goes with.
    double soundLead = 0;
    std::string matrix, primaries, transfer;  // ffprobe's names, "unknown" when not tagged
    Rational pixelAspect;                     // width over height of a pixel, where tagged
    std::string fieldOrder;  // of interlaced video, as ffprobe names it ("tt", "bb", "tb", "bt")
    // The quarter turn, counterclockwise in degrees (0, 90, 180 or 270), that shows the stored
    // frames as a player shows them. width, height and pixelAspect are the upright frame's.
    std::int32_t turn = 0;
};

// The quarter turn a display matrix asks for (ffmpeg's layout: a b u / c d v / x y w, where the
// picture's x and y go to a x + c y and b x + d y), counterclockwise in degrees; 0 with a note
// for a matrix that turns the picture by some other angle, mirrors it, or skews or squashes it,
// which is left as stored. An entry counts as 0 when it is at most 1/64 of the largest: a turn
// within a degree of one.
std::int32_t QuarterTurnOf(const std::array<std::int64_t, 4>& m, const std::string& in) {
    const std::int64_t a = m[0], b = m[1], c = m[2], d = m[3];
    const std::int64_t largest =
        std::max({std::abs(a), std::abs(b), std::abs(c), std::abs(d)});
    if (largest == 0) return 0;  // no picture at all: ffmpeg ignores the matrix as well
    auto zero = [&](std::int64_t v) { return std::abs(v) * 64 <= largest; };
    if (a * d - b * c >= 0) {
        if (zero(b) && zero(c) && a > 0 && d > 0) return 0;
        if (zero(b) && zero(c) && a < 0 && d < 0) return 180;
        if (zero(a) && zero(d) && b < 0 && c > 0) return 90;
        if (zero(a) && zero(d) && b > 0 && c < 0) return 270;
        const double degrees = -std::atan2(double(b), double(a)) * 180 / 3.14159265358979323846;
        const long shown = std::lround(degrees < 0 ? degrees + 360 : degrees) % 360;
        if (shown % 90 == 0)
            std::fprintf(stderr, "keyhost: note: %s is shown skewed or squashed; its frames are "
                         "keyed and written as they are stored\n", in.c_str());
        else
            std::fprintf(stderr, "keyhost: note: %s is shown turned %ld degrees counterclockwise, "
                         "not a quarter turn; its frames are keyed and written as they are "
                         "stored\n", in.c_str(), shown);
    } else {
        std::fprintf(stderr, "keyhost: note: %s is shown mirrored; its frames are keyed and "
                     "written as they are stored\n", in.c_str());
    }
    return 0;
}

// The job signals end the job cleanly: the flag is seen, the children are stopped and the
// temporary output removed.
std::atomic<bool> gInterrupted{false};
extern "C" void OnInterrupt(int) { gInterrupted = true; }
constexpr const char* kInterrupted = kInterruptedReason;

class InterruptGuard {
  public:
    InterruptGuard() {
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a blocked read returns with EINTR
        for (std::size_t i = 0; i < std::size(kJobSignals); ++i) {
            sigaction(kJobSignals[i], nullptr, &old_[i]);
            if (!StaysIgnored(kJobSignals[i], old_[i])) sigaction(kJobSignals[i], &action, nullptr);
        }
    }
    ~InterruptGuard() {
        for (std::size_t i = 0; i < std::size(kJobSignals); ++i)
            sigaction(kJobSignals[i], &old_[i], nullptr);
    }

  private:
    struct sigaction old_[std::size(kJobSignals)] {};
};

// How messages name the two runs of ffmpeg.
std::string TheDecoder(const VideoOptions& options) {
    return "the decoder (" + options.ffmpeg + ")";
}
std::string TheEncoder(const VideoOptions& options) {
    return "the encoder (" + options.ffmpeg + ")";
}

// The message for a child program that was stopped after the timeout.
std::string Stalled(const std::string& who, const VideoOptions& options, const std::string& doing) {
    return who + " did nothing for " + std::to_string(options.timeoutSeconds) + " seconds while " +
           doing + "; stopped it (--timeout)";
}

// A pattern (frames/%05d.png) or a URL, which ffmpeg opens itself; otherwise a path.
bool IsPlainPath(const std::string& in) {
    return in.find('%') == std::string::npos && in.find("://") == std::string::npos;
}

// A file as ffmpeg and ffprobe are to open it: with ffmpeg's "file:" prefix, so that it is that
// file whatever its name, which they would otherwise take for an option ("-report") or, when it
// is relative, for a protocol ("pipe:1/out.mov", "concat:a.ts|b.ts").
std::string FileForFfmpeg(const std::string& path) { return "file:" + path; }

// The input as ffmpeg and ffprobe are to open it; ProbeInput has found a plain path to exist.
std::string InputForFfmpeg(const VideoOptions& options) {
    return IsPlainPath(options.in) ? FileForFfmpeg(options.in) : options.in;
}

// A file as ffmpeg or ffprobe is given it (without the file: prefix), and as messages name it:
// the output's temporary file, or a sequence's temporary directory, under the name of the output
// or its directory, since it is gone once the job has failed.
struct FileName {
    std::string given, shown;
};

FileName InputName(const VideoOptions& options) {
    return {options.in, options.in};
}

// Why a child failed, in its words, but with the files named as the user named them, not as
// they were named to it, with the file: prefix (FileForFfmpeg) or without it. A name given is
// replaced where it begins a longer one too: a frame's file in a sequence's directory.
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

// What ffprobe said of a file, with args before it.
struct ProbeRun {
    int status = 0;
    std::string out;  // its standard output
    std::string why;  // why it failed, in its words
};

// ffprobe with args on file, as it is to open it (InputForFfmpeg, FileForFfmpeg); messages name
// it as name says. Failure when ffprobe stalls or the job is interrupted.
ProbeRun RunProbeOn(const VideoOptions& options, std::vector<std::string> args,
                    const std::string& file, const FileName& name) {
    args.insert(args.begin(), {options.ffprobe, "-v", "error"});
    // After -i, a pattern that begins with '-' is not taken for an option either.
    args.insert(args.end(), {"-i", file});
    ChildProcess probe(args, {.pipeStdin = false,
                              .pipeStdout = true,
                              .captureStderr = true,
                              .interrupted = &gInterrupted});
    probe.SetTimeout(std::chrono::seconds(options.timeoutSeconds));
    std::string out;
    std::uint8_t chunk[4096];
    for (;;) {
        const std::int64_t n = probe.ReadFull(chunk);
        if (n < 0 && gInterrupted) throw Failure(kInterrupted);
        if (n <= 0) break;  // the end, a timeout or a read error, which Wait tells apart
        out.append(reinterpret_cast<const char*>(chunk), std::size_t(n));
        if (std::size_t(n) < sizeof chunk) break;
    }
    const int status = probe.Wait();
    if (gInterrupted) throw Failure(kInterrupted);
    if (probe.TimedOut()) throw Failure(Stalled(options.ffprobe, options, "reading " + name.shown));
    return {status, std::move(out), status != 0 ? WhyFailed(probe, {name}) : ""};
}

// What ffprobe says of the input with args; Failure when it cannot read it.
std::string RunProbe(const VideoOptions& options, std::vector<std::string> args) {
    ProbeRun run =
        RunProbeOn(options, std::move(args), InputForFfmpeg(options), InputName(options));
    if (run.status != 0)
        throw Failure("cannot read " + options.in + (run.why.empty() ? "" : ": " + run.why));
    return std::move(run.out);
}

Probe ProbeInput(const VideoOptions& options) {
    std::error_code error;
    // A pattern (frames/%05d.png) or a URL is for ffmpeg to open; a plain path is checked here
    // for the clearer message.
    if (IsPlainPath(options.in) && !fs::exists(options.in, error))
        throw Failure("cannot open " + options.in + ": No such file or directory");
    Probe probe;
    std::istringstream video(RunProbe(
        options,
        {"-select_streams", "v:0", "-count_packets", "-show_entries",
         "packet=pts_time,duration_time:"
         "stream=codec_name,pix_fmt,width,height,avg_frame_rate,r_frame_rate,nb_read_packets,"
         "start_time,"
         "color_space,color_primaries,color_transfer,sample_aspect_ratio,field_order:"
         "stream_side_data=displaymatrix",
         "-of", "default=noprint_wrappers=1"}));
    Rational average, real;
    std::optional<double> videoStart;
    PacketSpan span;
    std::string line;
    bool any = false;
    // The display matrix: "displaymatrix=", then its three rows as "00000000: a b u", each entry
    // a 32-bit integer.
    std::array<std::int64_t, 9> matrix{};
    std::optional<std::size_t> matrixRow;
    while (std::getline(video, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            long x = 0, y = 0, z = 0;
            auto fits = [](long v) { return v >= INT32_MIN && v <= INT32_MAX; };
            if (matrixRow && *matrixRow < 3 &&
                std::sscanf(line.c_str(), "%*x: %ld %ld %ld", &x, &y, &z) == 3 && fits(x) &&
                fits(y) && fits(z)) {
                matrix[3 * *matrixRow] = x;
                matrix[3 * *matrixRow + 1] = y;
                matrix[3 * *matrixRow + 2] = z;
                ++*matrixRow;
            }
            continue;
        }
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "pts_time" || key == "duration_time") {
            span.Add(key, value);
            continue;
        }
        any = true;
        if (key == "codec_name") probe.codec = value;
        if (key == "pix_fmt") probe.pixelFormat = value;
        if (key == "width") probe.width = std::atoi(value.c_str());
        if (key == "height") probe.height = std::atoi(value.c_str());
        if (key == "avg_frame_rate") average = ParseRational(value);
        if (key == "r_frame_rate") real = ParseRational(value);
        if (key == "nb_read_packets" && value != "N/A") probe.frames = std::atoll(value.c_str());
        if (key == "start_time" && value != "N/A") videoStart = std::atof(value.c_str());
        if (key == "color_space") probe.matrix = value;
        if (key == "sample_aspect_ratio") probe.pixelAspect = ParseRational(value, ':');
        if (key == "color_primaries") probe.primaries = value;
        if (key == "color_transfer") probe.transfer = value;
        if (key == "displaymatrix") matrixRow = 0;
        if (key == "field_order" &&
            (value == "tt" || value == "bb" || value == "tb" || value == "bt"))
            probe.fieldOrder = value;
    }
    if (!any || probe.width <= 0 || probe.height <= 0)
        throw Failure(options.in + " holds no video stream");
    // VP9 or VP8 carries an alpha channel where its alpha tag says so: "alpha_mode" as the
    // muxer writes it, "ALPHA_MODE" once ffmpeg has copied it. (The tag also goes along when
    // ffmpeg re-encodes the video into another codec, which then carries its alpha by itself,
    // if at all.) Tags are asked for on a run of their own: they are the file maker's text, and
    // their lines could otherwise pass for the fields above.
    if (probe.codec == "vp9" || probe.codec == "vp8") {
        std::istringstream tags(RunProbe(options, {"-select_streams", "v:0", "-show_entries",
                                                   "stream_tags=alpha_mode", "-of",
                                                   "default=noprint_wrappers=1"}));
        bool alphaTagged = false;
        while (std::getline(tags, line))
            alphaTagged = alphaTagged || line == "TAG:alpha_mode=1" || line == "TAG:ALPHA_MODE=1";
        if (alphaTagged) probe.alphaDecoder = probe.codec == "vp9" ? "libvpx-vp9" : "libvpx";
    }
    if (matrixRow == 3)
        probe.turn = QuarterTurnOf({matrix[0], matrix[1], matrix[3], matrix[4]}, options.in);
    if (probe.turn == 180 && !probe.fieldOrder.empty() && probe.height % 2 == 0) {
        // Turned upside down, the rows of the top field become the bottom field's.
        for (char& field : probe.fieldOrder) field = field == 't' ? 'b' : 't';
    }
    if ((probe.turn == 90 || probe.turn == 270) && !probe.fieldOrder.empty())
        throw Failure(options.in + ": interlaced video shown turned by " +
                      std::to_string(probe.turn) +
                      " degrees cannot be keyed upright; deinterlace it first (ffmpeg's yadif)");
    if (probe.turn == 90 || probe.turn == 270) {
        // The frames are keyed and written upright.
        std::swap(probe.width, probe.height);
        std::swap(probe.pixelAspect.num, probe.pixelAspect.den);
    }
    if (probe.width > kMaxFrameSide || probe.height > kMaxFrameSide)
        throw Failure(options.in + ": frames larger than " + std::to_string(kMaxFrameSide) +
                      " pixels on a side cannot be keyed");
    if (std::int64_t{probe.width} * probe.height > options.key.maxPixels)
        throw Failure(options.in + ": frames of " + std::to_string(probe.width) + "x" +
                      std::to_string(probe.height) + " pixels, more than the limit of " +
                      std::to_string(options.key.maxPixels) + " (--max-pixels)");
    probe.rate = average.Valid() ? average : real.Valid() ? real : Rational{25, 1};
    if (probe.frames) probe.rate = AverageRate(probe.rate, *probe.frames, span.Seconds());

    // Each stream's index=, then its codec_name=. A container with programs (MPEG-TS) lists its
    // streams again inside each program, in the program's order; -map takes them in the order
    // of their indices. (CSV would add a field for some codecs' side data, as "ac3,".) Then the
    // file's start_time=, the earliest of its streams', from which ffmpeg counts times.
    std::istringstream audio(RunProbe(options, {"-select_streams", "a", "-show_entries",
                                                "stream=index,codec_name:format=start_time",
                                                "-of", "default=noprint_wrappers=1"}));
    std::map<int, std::string> codecByIndex;
    int index = -1;
    while (std::getline(audio, line)) {
        if (line.starts_with("index=")) index = std::atoi(line.c_str() + 6);
        if (line.starts_with("codec_name=")) codecByIndex.emplace(index, line.substr(11));
        if (line.starts_with("start_time=") && line != "start_time=N/A" && videoStart)
            probe.soundLead = std::max(0.0, *videoStart - std::atof(line.c_str() + 11));
    }
    for (const auto& [stream, codec] : codecByIndex) probe.audioCodecs.push_back(codec);
    return probe;
}

// Whether a QuickTime file takes audio of this codec unchanged. Of PCM not the planar kinds, nor
// Blu-ray's or DVD's, which it refuses or (Blu-ray's) stores unreadable.
bool MovTakes(std::string_view codec) {
    static constexpr std::string_view kCodecs[] = {
        "aac",       "mp3",       "alac",      "ac3",       "pcm_s16le", "pcm_s16be",
        "pcm_s24le", "pcm_s24be", "pcm_s32le", "pcm_s32be", "pcm_f32le", "pcm_f32be",
        "pcm_f64le", "pcm_f64be", "pcm_s8",    "pcm_u8",    "pcm_alaw",  "pcm_mulaw"};
    return std::find(std::begin(kCodecs), std::end(kCodecs), codec) != std::end(kCodecs);
}

// What to do with each of the input's audio streams in the chosen container: copy it, or (where
// the container does not take its codec) encode it with the container's usual codec.
std::vector<std::string> AudioArgs(const Probe& probe, VideoFormat format) {
    if (probe.audioCodecs.empty() || format == VideoFormat::kPngSequence) return {};
    const bool webm = format == VideoFormat::kVp9;
    const char* encoder = webm ? "libopus" : "aac";
    std::vector<std::string> args = {"-map", "1:a"};
    for (std::size_t i = 0; i < probe.audioCodecs.size(); ++i) {
        const std::string& codec = probe.audioCodecs[i];
        const bool copy = webm ? codec == "opus" || codec == "vorbis" : MovTakes(codec);
        if (!copy)
            std::fprintf(stderr, "keyhost: note: %s audio cannot go into this container "
                         "unchanged; encoding it as %s\n", codec.c_str(), webm ? "Opus" : "AAC");
        args.insert(args.end(), {"-c:a:" + std::to_string(i), copy ? "copy" : encoder});
    }
    return args;
}

// The frames of the input that are keyed: first to end - 1, total of them; no end: to the last.
struct FrameRange {
    std::int64_t first = 0;
    std::optional<std::int64_t> end, total;
};

// The range --frames asks for, within the frames the probe counted; Failure when it counted
// none, UsageError when the range starts past the end.
FrameRange RangeToKey(const VideoOptions& options, const Probe& probe) {
    FrameRange range;
    range.first = options.firstFrame.value_or(0);
    range.end = options.endFrame;
    if (probe.frames) {
        if (*probe.frames == 0) throw Failure(options.in + " holds no frame");
        if (range.first >= *probe.frames)
            throw UsageError("--frames: the video has " + std::to_string(*probe.frames) +
                             " frames (0 to " + std::to_string(*probe.frames - 1) +
                             "), so none from " + std::to_string(range.first));
        range.end = std::min(range.end.value_or(*probe.frames), *probe.frames);
    }
    if (range.end) range.total = *range.end - range.first;
    return range;
}

// The decoder: raw BGRA frames of the first video stream, exactly the stored frames, turned
// upright as a player shows them. The turn is ours, from the probe: ffmpeg's own would also
// follow a matrix that only the frames carry, and give frames of a size the probe did not see.
std::vector<std::string> DecoderArgs(const VideoOptions& options, const Probe& probe,
                                     const FrameRange& range) {
    std::vector<std::string> args = {options.ffmpeg, "-v", "error", "-nostdin", "-noautorotate"};
    if (!probe.alphaDecoder.empty()) args.insert(args.end(), {"-c:v", probe.alphaDecoder});
    args.insert(args.end(), {"-i", InputForFfmpeg(options), "-map", "0:v:0", "-an", "-sn", "-dn",
                             "-fps_mode", "passthrough"});
    std::string filter;
    if (range.first > 0 || range.end) {
        filter = "trim=start_frame=" + std::to_string(range.first);
        if (range.end) filter += ":end_frame=" + std::to_string(*range.end);
        filter += ",";
    }
    // To RGB with exact rounding and the chroma interpolated: ffmpeg's default conversion is
    // off by up to 2 levels, which the pixels the key leaves alone would carry into the output,
    // and repeats each chroma sample of 4:2:0 video over its 2x2 pixels. Each field of
    // interlaced 4:2:0 video has chroma rows of its own, interpolated within the field: across
    // the fields they would give each field the other's colours. (Only there: ffmpeg's field by
    // field conversion of RGB corrupts its memory.)
    const std::string& in = probe.pixelFormat;
    const bool chromaByField =
        !probe.fieldOrder.empty() &&
        (in.find("420") != std::string::npos || in == "nv12" || in == "nv21" ||
         in.rfind("p010", 0) == 0 || in.rfind("p016", 0) == 0);
    filter += std::string("scale=flags=accurate_rnd+full_chroma_int") +
              (chromaByField ? ":interl=1" : "") + ",format=bgra";
    if (probe.turn == 90) filter += ",transpose=cclock";
    if (probe.turn == 180) filter += ",hflip,vflip";
    if (probe.turn == 270) filter += ",transpose=clock";
    args.insert(args.end(), {"-vf", filter, "-f", "rawvideo", "-pix_fmt", "bgra", "pipe:1"});
    return args;
}

// The conversion of the keyed frames to the output's YUV, and the tags that say how it was made.
// The matrix is the input's where ffmpeg converts with it, so that the pixels the key leaves
// alone keep their values, and otherwise BT.601, which the decoder took for an input without a
// tag. The output names its matrix: without a tag a player guesses, and most take BT.709 for
// high-definition video. Primaries and transfer pass through, where the input names them.
std::string ColourFilter(const Probe& probe, const char* pixelFormat) {
    struct Matrix {
        const char* tag;    // ffprobe's and setparams' name
        const char* scale;  // the scale filter's name
    };
    static constexpr Matrix kMatrices[] = {{"bt709", "bt709"},         {"smpte170m", "smpte170m"},
                                           {"bt470bg", "bt470"},       {"smpte240m", "smpte240m"},
                                           {"fcc", "fcc"},             {"bt2020nc", "bt2020"}};
    static constexpr const char* kPrimaries[] = {"bt709",     "bt470m", "bt470bg", "smpte170m",
                                                 "smpte240m", "film",   "bt2020"};
    static constexpr const char* kTransfers[] = {
        "bt709",  "gamma22",      "gamma28",   "smpte170m", "smpte240m",   "linear",
        "iec61966-2-1", "bt2020-10", "bt2020-12", "smpte2084", "arib-std-b67"};
    Matrix matrix{"smpte170m", "bt601"};
    for (const Matrix& m : kMatrices)
        if (probe.matrix == m.tag) matrix = m;
    std::string filter = std::string("scale=out_color_matrix=") + matrix.scale +
                         ":out_range=tv,format=" + pixelFormat + ",setparams=colorspace=" +
                         matrix.tag + ":range=tv";
    for (const char* p : kPrimaries)
        if (probe.primaries == p) filter += std::string(":color_primaries=") + p;
    for (const char* t : kTransfers)
        if (probe.transfer == t) filter += std::string(":color_trc=") + t;
    return filter;
}

// The encoder: the keyed frames from its standard input at the input's frame rate, the audio
// from the input, into destination.
std::vector<std::string> EncoderArgs(const VideoOptions& options, const Probe& probe,
                                     const FrameRange& range, VideoFormat format,
                                     const std::string& destination) {
    std::vector<std::string> args = {
        options.ffmpeg, "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
        std::to_string(probe.width) + "x" + std::to_string(probe.height), "-framerate",
        probe.rate.Text(), "-i", "pipe:0"};
    const std::vector<std::string> audio = AudioArgs(probe, format);
    if (!audio.empty()) {
        // The audio of the frames being keyed, so that chunks line up when joined, from the
        // time of the first of them: the video's start and the frames before it.
        const double start = probe.soundLead + double(range.first) / probe.rate.Value();
        if (start > 0) args.insert(args.end(), {"-ss", std::to_string(start)});
        if (range.total)
            args.insert(args.end(),
                        {"-t", std::to_string(double(*range.total) / probe.rate.Value())});
        args.insert(args.end(), {"-i", InputForFfmpeg(options), "-map", "0:v"});
        args.insert(args.end(), audio.begin(), audio.end());
    }
    // Pixels that are not square stay so: the picture keeps its shape.
    const std::string aspect =
        probe.pixelAspect.Valid() ? ",setsar=" + probe.pixelAspect.Text() : "";
    // Interlaced video stays so, its fields in their order: ProRes codes the two fields of a
    // frame apart and QuickTime names their order; WebM only says that the video is interlaced.
    // A PNG holds a frame, its two fields woven as they were.
    const std::string& fields = probe.fieldOrder;
    const std::string firstField =  // the field coded first, for the ProRes encoder
        fields.empty()     ? ""
        : fields[0] == 't' ? "setfield=tff,"
                           : "setfield=bff,";
    switch (format) {
        case VideoFormat::kProRes:
            args.insert(args.end(),
                        {"-vf", firstField + ColourFilter(probe, "yuva444p10le") + aspect, "-c:v",
                         "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"});
            if (!fields.empty())
                args.insert(args.end(), {"-flags", "+ildct", "-field_order", fields});
            args.insert(args.end(), {"-f", "mov"});
            break;
        case VideoFormat::kVp9:
            args.insert(args.end(), {"-vf", ColourFilter(probe, "yuva420p") + aspect, "-c:v",
                                     "libvpx-vp9", "-pix_fmt", "yuva420p", "-b:v", "0", "-crf",
                                     "24", "-row-mt", "1", "-auto-alt-ref", "0"});
            if (!fields.empty()) args.insert(args.end(), {"-field_order", fields});
            args.insert(args.end(), {"-f", "webm"});
            break;
        case VideoFormat::kPngSequence:
            if (!aspect.empty()) args.insert(args.end(), {"-vf", aspect.substr(1)});
            args.insert(args.end(), {"-c:v", "png", "-pix_fmt", "rgba", "-start_number",
                                     std::to_string(range.first), "-f", "image2"});
            break;
    }
    args.insert(args.end(), {"-y", FileForFfmpeg(destination)});
    return args;
}

// Signals go to the reading thread only, so that its blocking read is the one interrupted.
class BlockSignalsInThisScope {
  public:
    BlockSignalsInThisScope() {
        const sigset_t set = JobSignalSet();
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~BlockSignalsInThisScope() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

  private:
    sigset_t old_;
};

class Progress {
  public:
    Progress(std::optional<std::int64_t> total, bool enabled)
        : total_(total), enabled_(enabled), start_(Clock::now()), last_(start_) {}
    void Update(std::int64_t done, bool final = false) {
        if (!enabled_) return;
        const auto now = Clock::now();
        if (!final && now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double fps = seconds > 0 ? double(done) / seconds : 0;
        // In ffmpeg's manner: "frame=  120/300 fps= 48.2 left=0:03", rewritten in place.
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "frame=%5lld", static_cast<long long>(done));
        std::string line = buffer;
        if (total_) {
            line += '/';
            line += std::to_string(*total_);
        }
        std::snprintf(buffer, sizeof buffer, " fps=%5.1f", fps);
        line += buffer;
        if (total_ && fps > 0 && !final) {
            const double left = double(std::max<std::int64_t>(0, *total_ - done)) / fps;
            std::snprintf(buffer, sizeof buffer, " left=%d:%02d", int(left) / 60, int(left) % 60);
            line += buffer;
        }
        std::fprintf(stderr, "\r%-60s%s", line.c_str(), final ? "\n" : "");
        std::fflush(stderr);
    }

  private:
    using Clock = std::chrono::steady_clock;
    std::optional<std::int64_t> total_;
    bool enabled_;
    Clock::time_point start_, last_;
};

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

// The next frame from the decoder: true with the frame, false at the input's clean end.
// Failure for a stalled, failed or interrupted decoder, a frame cut short, or an input the
// decoder found damaged.
bool ReadFrame(ChildProcess* decoder, const VideoOptions& options, const Probe& probe,
               Image* frame) {
    const std::size_t frameBytes = 4 * std::size_t(probe.width) * std::size_t(probe.height);
    *frame = Image(probe.width, probe.height);
    const std::int64_t got = decoder->ReadFull(frame->bgra);
    if (gInterrupted) throw Failure(kInterrupted);
    if (got == std::int64_t(frameBytes)) return true;
    if (decoder->TimedOut())
        throw Failure(Stalled(TheDecoder(options), options, "decoding " + options.in));
    if (got < 0) throw Failure("cannot read from the decoder");
    const int status = decoder->Wait();
    if (gInterrupted) throw Failure(kInterrupted);
    if (decoder->TimedOut()) throw Failure(Stalled(TheDecoder(options), options, "ending"));
    if (status != 0) {
        const std::string why = WhyFailed(*decoder, {InputName(options)});
        throw Failure(TheDecoder(options) + " failed on " + options.in +
                      (why.empty() ? "" : ": " + why));
    }
    if (got != 0) throw Failure("the decoder ended in the middle of a frame of " + options.in);
    // It runs with "-v error": anything it says is a damaged or truncated input, and a
    // shorter or damaged output must not pass for the whole video.
    const std::string why = WhyFailed(*decoder, {InputName(options)});
    if (!why.empty())
        throw Failure(TheDecoder(options) + " found an error in " + options.in + ": " + why);
    return false;
}

// A keying thread: keys the frames that were read and hands them on, until the input has ended
// or the job failed. first is the input's number of the job's frame 0, for messages.
void KeyFrames(Pipeline* pipe, const Effect& effect, const host::RenderParams& params,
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
            Image result = effect.Key(job.second, params);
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
void WriteFrames(Pipeline* pipe, ChildProcess* encoder, Progress* progress,
                 const VideoOptions& options) {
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
            if (gInterrupted) {
                pipe->Fail(kInterrupted);
                return;
            }
            if (encoder->TimedOut()) {
                pipe->Fail(Stalled(TheEncoder(options), options, "taking frames"));
                return;
            }
            pipe->Fail(TheEncoder(options) + " stopped", true);
            return;
        }
        std::lock_guard<std::mutex> guard(pipe->lock);
        ++pipe->written;
        progress->Update(pipe->written);
        pipe->changed.notify_all();
    }
}

// How many frames the encoder put into the finished output (written: the file, or the directory
// of a sequence, as given to the encoder and as messages name it): the files of a sequence, the
// frames a QuickTime file's index lists, the packets of a WebM file's video (one a frame, as
// -auto-alt-ref 0 holds none back unseen). None, with ffprobe's reason in *why if it gave one, when
// the file holds no video it can read.
std::optional<std::int64_t> FramesWritten(const VideoOptions& options, VideoFormat format,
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
    const bool webm = format == VideoFormat::kVp9;
    std::vector<std::string> args = {"-select_streams", "v:0"};
    if (webm) args.push_back("-count_packets");
    args.insert(args.end(), {"-show_entries", webm ? "stream=nb_read_packets" : "stream=nb_frames",
                             "-of", "default=noprint_wrappers=1:nokey=1"});
    const ProbeRun run = RunProbeOn(options, args, FileForFfmpeg(written.given), written);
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

}  // namespace

int RunVideo(const VideoOptions& options) {
    const OutputPlan plan = PlanOutput(options.out);
    // Put in place, the output would replace the video (or the frames) it is made from.
    if (options.in.find("://") == std::string::npos)
        RequireDistinctOutputs({{"OUT", options.out}}, {{"IN", options.in}});
    const std::uint32_t hostId = HostIdOf(options.key.hostId);
    // A dead encoder shows as a failed write, not as a signal that ends keyhost.
    signal(SIGPIPE, SIG_IGN);
    // The children's ends are keyhost's to learn. SIGCHLD ignored, as a parent may pass it on,
    // would have the system reap them, and every wait for one fail.
    signal(SIGCHLD, SIG_DFL);
    // From here on a signal is seen, the children are stopped and any output removed. The flag
    // is cleared first, so that a signal the moment the handler is in place is not forgotten.
    gInterrupted = false;
    InterruptGuard interruptGuard;

    // The output first: a directory that cannot take it shows at once, not after ffprobe has
    // read through a long input.
    std::optional<OutputFile> outFile;
    std::optional<OutputDirectory> outDir;
    std::string destination;
    FileName output;  // the temporary file or directory, and the output's name or directory
    if (plan.format == VideoFormat::kPngSequence) {
        outDir.emplace(plan.target);
        destination = (outDir->temporary() / plan.pattern).string();
        output = {outDir->temporary().string(), plan.target.string()};
    } else {
        outFile.emplace(plan.target);
        outFile->Close();
        destination = outFile->temporary().string();
        output = {destination, options.out};
    }

    const Probe probe = ProbeInput(options);
    const FrameRange range = RangeToKey(options, probe);
    const std::int64_t first = range.first;

    Effect effect(ModulePathOf(options.key.module), hostId);

    ChildProcess decoder(DecoderArgs(options, probe, range), {.pipeStdin = false,
                                                              .pipeStdout = true,
                                                              .captureStderr = true,
                                                              .interrupted = &gInterrupted});
    ChildProcess encoder(EncoderArgs(options, probe, range, plan.format, destination),
                         {.pipeStdin = true,
                          .pipeStdout = false,
                          .captureStderr = true,
                          .interrupted = &gInterrupted});
    decoder.SetTimeout(std::chrono::seconds(options.timeoutSeconds));
    encoder.SetTimeout(std::chrono::seconds(options.timeoutSeconds));

    Image firstImage;
    if (!ReadFrame(&decoder, options, probe, &firstImage))
        throw Failure(options.in + " holds no frame" +
                      (first > 0 ? " in the range asked for" : ""));
    KeyValues values = options.key.values;
    if (options.key.colorAt)
        values.color = ColorAt(firstImage, *options.key.colorAt, "the first frame");
    const host::RenderParams params = effect.Resolve(values);

    Pipeline pipe;
    pipe.waiting.emplace_back(0, std::move(firstImage));
    pipe.read = 1;
    Progress progress(range.total, options.progress && isatty(STDERR_FILENO));

    std::vector<std::thread> workers;
    std::thread writer;
    {
        BlockSignalsInThisScope blocked;  // the threads started here inherit the mask
        try {
            for (std::int32_t t = 0; t < options.threads; ++t)
                workers.emplace_back(KeyFrames, &pipe, std::cref(effect), std::cref(params), first);
            writer = std::thread(WriteFrames, &pipe, &encoder, &progress, std::cref(options));
        } catch (const std::system_error& e) {
            // More threads than the process may have (their stacks, a thread limit): the job
            // stops as on any other failure, and the threads that did start are joined below.
            pipe.Fail("cannot start " + std::to_string(options.threads) +
                      " keying threads (-j): " + e.what());
        }
    }

    try {
        // Frames read but not yet written: a few per thread keep every thread busy, and a slow
        // encoder cannot make keyhost hold the whole video in memory.
        const std::int64_t inFlightLimit = 2 * std::int64_t(options.threads) + 2;
        for (;;) {
            {
                // Waiting for the encoder to take frames, a signal still stops the job.
                std::unique_lock<std::mutex> guard(pipe.lock);
                while (!pipe.error && pipe.read - pipe.written >= inFlightLimit && !gInterrupted)
                    pipe.changed.wait_for(guard, std::chrono::milliseconds(50));
                if (pipe.error) break;
                if (gInterrupted) throw Failure(kInterrupted);
            }
            Image frame;
            if (!ReadFrame(&decoder, options, probe, &frame)) break;
            std::lock_guard<std::mutex> guard(pipe.lock);
            pipe.waiting.emplace_back(pipe.read++, std::move(frame));
            pipe.changed.notify_all();
        }
    } catch (const std::exception& e) {
        pipe.Fail(ReasonOf(e));
    }
    {
        std::unique_lock<std::mutex> guard(pipe.lock);
        pipe.inputEnded = true;
        pipe.changed.notify_all();
        // The last frames go to the encoder; a signal meanwhile still stops the job.
        while (!pipe.error && pipe.written < pipe.read) {
            pipe.changed.wait_for(guard, std::chrono::milliseconds(50));
            if (gInterrupted && !pipe.error) {
                pipe.error = kInterrupted;
                pipe.changed.notify_all();
            }
        }
    }
    if (pipe.error) {
        // Stop the children first, so that no thread stays blocked on a pipe; an encoder that
        // stopped by itself is left to end with its reason said.
        decoder.Kill();
        if (!pipe.encoderStopped) encoder.Kill();
    }
    for (std::thread& w : workers) w.join();
    if (writer.joinable()) writer.join();
    // The progress line ends here, so that a failure from now on has a line of its own.
    progress.Update(pipe.written, true);
    if (pipe.error) {
        // Ctrl-C reaches the children too: an encoder that ends of it may be seen to stop
        // before the signal is, and the interrupt is still what stopped the job.
        if (gInterrupted) throw Failure(kInterrupted);
        if (pipe.encoderStopped) {
            encoder.Wait();
            const std::string why = WhyFailed(encoder, {InputName(options), output});
            if (!why.empty()) *pipe.error += ": " + why;
        }
        throw Failure(*pipe.error);
    }

    decoder.Wait();
    encoder.CloseStdin();
    const int encoded = encoder.Wait();
    if (gInterrupted) throw Failure(kInterrupted);
    if (encoder.TimedOut())
        throw Failure(Stalled(TheEncoder(options), options, "finishing " + options.out));
    if (encoded != 0) {
        const std::string why = WhyFailed(encoder, {InputName(options), output});
        throw Failure(TheEncoder(options) + " failed" + (why.empty() ? "" : ": " + why));
    }
    // The output holds every frame keyed, or it is not put in place: ffmpeg ends with success
    // when it could not finish the file (a full disk or a file-size limit as it writes the
    // index at the end), and a program given as --ffmpeg may not have written every frame.
    std::string probeWhy;
    const std::optional<std::int64_t> frames =
        FramesWritten(options, plan.format, output, &probeWhy);
    if (frames != pipe.written) {
        std::string why = WhyFailed(encoder, {InputName(options), output});
        if (why.empty()) why = probeWhy;
        throw Failure(TheEncoder(options) + " ended, but " + options.out + " holds " +
                      (frames ? std::to_string(*frames) + " frames, not the " +
                                    std::to_string(pipe.written) + " keyed"
                              : std::string("no video that ffprobe can read")) +
                      (why.empty() ? "" : ": " + why));
    }
    if (outFile) outFile->Commit();
    if (outDir) outDir->Commit();
    return 0;
}

}  // namespace keyhost
