#include "tools/keyhost/probe.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>

#include "tools/keyhost/errors.h"
#include "tools/keyhost/image.h"

namespace keyhost {
namespace {

// "num/den", or with separator ':' as ffprobe writes an aspect ratio; invalid otherwise.
Rational ParseRational(const std::string& text, char separator = '/') {
    Rational r;
    const std::string format = std::string("%ld") + separator + "%ld";
    if (std::sscanf(text.c_str(), format.c_str(), &r.num, &r.den) != 2) return {};
    return r;
}

// A packet's time and duration in seconds; a duration of 0 is one not stored.
struct PacketTime {
    double pts = 0, duration = 0;
};

// The time the video's packets cover, in seconds: from the earliest start to the latest end (a
// packet's time plus its duration). Packets without durations are taken to last the mean gap
// between their times. 0 when the packets carry no times. The packets' times are kept.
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
            packets_.push_back({pts_, 0});
        } else if (hasPts_ && value != "N/A" && std::atof(value.c_str()) > 0) {
            end_ = std::max(end_, pts_ + std::atof(value.c_str()));
            packets_.back().duration = std::atof(value.c_str());
            timed_ = true;
        }
    }
    double Seconds() const {
        if (timed_ || count_ < 2) return end_ - first_;
        return (last_ - first_) * double(count_) / double(count_ - 1);
    }
    // The packets with a time, in the order they are stored.
    std::vector<PacketTime> Packets() && { return std::move(packets_); }

  private:
    double pts_ = 0, first_ = 0, last_ = 0, end_ = 0;
    std::int64_t count_ = 0;
    bool hasPts_ = false, timed_ = false;
    std::vector<PacketTime> packets_;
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

// The frames a second ffmpeg shows a stream at (its av_guess_frame_rate): the real rate (the
// least that gives every frame a time of its own), but the average where the real one is a
// timebase's rather than a frame's (above 210, with an average below 70); invalid when neither
// is known.
Rational GuessedRate(const Rational& average, const Rational& real) {
    if (average.Valid() && real.Valid() && average.Value() < 70 && real.Value() > 210)
        return average;
    return real.Valid() ? real : average;
}

// A gap of this many seconds between two frames, as a rate: the average where it is within 2 %
// of it, otherwise to a hundred-thousandth of a frame a second.
Rational RateOfGap(double gap, const Rational& average) {
    if (average.Valid() && std::abs(average.Value() * gap - 1) < 0.02) return average;
    constexpr std::int64_t kDenominator = 100000;
    const std::int64_t num = std::max<std::int64_t>(1, std::llround(double(kDenominator) / gap));
    const std::int64_t div = std::gcd(num, kDenominator);
    return {num / div, kDenominator / div};
}

// Video whose frames come at a variable rate, as ffmpeg would key it at a constant one: the rate,
// and when each stored frame is shown.
struct VariableTiming {
    Rational rate;
    std::vector<FrameSpan> spans;
};

// The frames' timing, when they come at a variable rate: some gap between two frames longer than
// one and a half of the usual one (the median), or shorter than two thirds of it; within that,
// the gaps vary by jitter, and the frames are taken to come at a constant rate. The rate is the
// one ffmpeg would key them at (GuessedRate), unless the shortest gaps (the tenth of the gaps
// below all others) do not fit it, as where the real rate is that of fields: then the rate of
// those gaps. Nothing where too few packets have times (fewer than nine in ten of those counted).
std::optional<VariableTiming> TimingOf(std::vector<PacketTime> packets, std::int64_t counted,
                                       const Rational& average, const Rational& real) {
    if (packets.size() < 3 || 10 * std::int64_t(packets.size()) < 9 * counted) return {};
    std::sort(packets.begin(), packets.end(),
              [](const PacketTime& a, const PacketTime& b) { return a.pts < b.pts; });
    std::vector<double> gaps;
    for (std::size_t i = 0; i + 1 < packets.size(); ++i)
        if (const double gap = packets[i + 1].pts - packets[i].pts; gap > 1e-6) gaps.push_back(gap);
    if (gaps.size() < 2) return {};
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const double usual = sorted[sorted.size() / 2], shortest = sorted[sorted.size() / 10];
    if (sorted.back() <= 1.5 * usual && sorted.front() * 1.5 >= usual) return {};
    Rational rate = GuessedRate(average, real);
    if (!rate.Valid() || shortest * rate.Value() < 0.8 || shortest * rate.Value() > 1.25)
        rate = RateOfGap(shortest, average);
    VariableTiming timing{rate, {}};
    const double first = packets.front().pts;
    for (const PacketTime& packet : packets) {
        const double from = packet.pts - first;
        timing.spans.push_back({from, from + (packet.duration > 0 ? packet.duration : usual)});
    }
    return timing;
}

// The quarter turn a display matrix asks for, and for one that is none how the input is shown,
// said after its name.
struct Turn {
    std::int32_t degrees = 0;
    std::string shown;
};

// The quarter turn of a display matrix (ffmpeg's layout: a b u / c d v / x y w, where the
// picture's x and y go to a x + c y and b x + d y; here a b c d), counterclockwise in degrees;
// 0 for a matrix that turns the picture by some other angle, mirrors it, or skews or squashes
// it, which is left as stored. An entry counts as 0 when it is at most 1/64 of the largest: a
// turn within a degree of one.
Turn QuarterTurnOf(const std::array<std::int64_t, 4>& m) {
    const std::int64_t a = m[0], b = m[1], c = m[2], d = m[3];
    const std::int64_t largest =
        std::max({std::abs(a), std::abs(b), std::abs(c), std::abs(d)});
    if (largest == 0) return {};  // no picture at all: ffmpeg ignores the matrix as well
    auto zero = [&](std::int64_t v) { return std::abs(v) * 64 <= largest; };
    const std::string asStored = "; its frames are keyed and written as they are stored";
    if (a * d - b * c < 0) return {0, " is shown mirrored" + asStored};
    if (zero(b) && zero(c) && a > 0 && d > 0) return {0, ""};
    if (zero(b) && zero(c) && a < 0 && d < 0) return {180, ""};
    if (zero(a) && zero(d) && b < 0 && c > 0) return {90, ""};
    if (zero(a) && zero(d) && b > 0 && c < 0) return {270, ""};
    const double degrees = -std::atan2(double(b), double(a)) * 180 / 3.14159265358979323846;
    const long shown = std::lround(degrees < 0 ? degrees + 360 : degrees) % 360;
    if (shown % 90 == 0) return {0, " is shown skewed or squashed" + asStored};
    return {0, " is shown turned " + std::to_string(shown) +
                   " degrees counterclockwise, not a quarter turn" + asStored};
}

// What the answer to ProbeQuestion::kVideo says: the stream's own fields, and what the rest of
// the probe is worked out from.
struct VideoAnswer {
    Probe probe;       // as stored: not turned upright, without rate, alpha decoder and sound
    bool any = false;  // the stream was there
    Rational average, real;
    std::optional<double> start;  // the video's start time
    double packetSeconds = 0;     // the time its packets cover
    std::optional<std::array<std::int64_t, 4>> displayMatrix;  // its a b c d, when complete
    std::vector<PacketTime> packets;                          // those with a time
};

VideoAnswer ParseVideoAnswer(const std::string& answer) {
    VideoAnswer video;
    Probe& probe = video.probe;
    PacketSpan span;
    // The display matrix: "displaymatrix=", then its three rows as "00000000: a b u", each entry
    // a 32-bit integer.
    std::array<std::int64_t, 9> matrix{};
    std::optional<std::size_t> matrixRow;
    std::istringstream lines(answer);
    std::string line;
    while (std::getline(lines, line)) {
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
        video.any = true;
        if (key == "codec_name") probe.codec = value;
        if (key == "pix_fmt") probe.pixelFormat = value;
        if (key == "width") probe.width = std::atoi(value.c_str());
        if (key == "height") probe.height = std::atoi(value.c_str());
        if (key == "avg_frame_rate") video.average = ParseRational(value);
        if (key == "r_frame_rate") video.real = ParseRational(value);
        if (key == "nb_read_packets" && value != "N/A") probe.frames = std::atoll(value.c_str());
        if (key == "start_time" && value != "N/A") video.start = std::atof(value.c_str());
        if (key == "color_space") probe.matrix = value;
        if (key == "sample_aspect_ratio") probe.pixelAspect = ParseRational(value, ':');
        if (key == "color_primaries") probe.primaries = value;
        if (key == "color_transfer") probe.transfer = value;
        if (key == "displaymatrix") matrixRow = 0;
        if (key == "field_order" &&
            (value == "tt" || value == "bb" || value == "tb" || value == "bt"))
            probe.fieldOrder = value;
    }
    video.packetSeconds = span.Seconds();
    video.packets = std::move(span).Packets();
    if (matrixRow == 3) video.displayMatrix = {matrix[0], matrix[1], matrix[3], matrix[4]};
    return video;
}

// VP9 or VP8 carries an alpha channel where its alpha tag says so: "alpha_mode" as the muxer
// writes it, "ALPHA_MODE" once ffmpeg has copied it. (The tag also goes along when ffmpeg
// re-encodes the video into another codec, which then carries its alpha by itself, if at all.)
bool AlphaTagged(const std::string& answer) {
    std::istringstream lines(answer);
    bool tagged = false;
    for (std::string line; std::getline(lines, line);)
        tagged = tagged || line == "TAG:alpha_mode=1" || line == "TAG:ALPHA_MODE=1";
    return tagged;
}

// The probe of the frames keyed and written upright; Failure for interlaced video shown turned
// by a quarter, whose fields would become columns.
void TurnUpright(Probe* probe, const std::string& in) {
    if (probe->turn == 180 && !probe->fieldOrder.empty() && probe->height % 2 == 0) {
        // Turned upside down, the rows of the top field become the bottom field's.
        for (char& field : probe->fieldOrder) field = field == 't' ? 'b' : 't';
    }
    if (probe->turn != 90 && probe->turn != 270) return;
    if (!probe->fieldOrder.empty())
        throw Failure(in + ": interlaced video shown turned by " + std::to_string(probe->turn) +
                      " degrees cannot be keyed upright; deinterlace it first (ffmpeg's yadif)");
    std::swap(probe->width, probe->height);
    std::swap(probe->pixelAspect.num, probe->pixelAspect.den);
}

void RequireKeyableSize(const Probe& probe, const std::string& in, std::int64_t maxPixels) {
    if (probe.width > kMaxFrameSide || probe.height > kMaxFrameSide)
        throw Failure(in + ": frames larger than " + std::to_string(kMaxFrameSide) +
                      " pixels on a side cannot be keyed");
    if (std::int64_t{probe.width} * probe.height > maxPixels)
        throw Failure(in + ": frames of " + std::to_string(probe.width) + "x" +
                      std::to_string(probe.height) + " pixels, more than the limit of " +
                      std::to_string(maxPixels) + " (--max-pixels)");
}

// The answer to ProbeQuestion::kStreams: each stream's index=, codec_name= and codec_type=. A
// container with programs (MPEG-TS) lists its streams again inside each program, in the
// program's order; -map takes them in the order of their indices. Then the file's start_time=,
// the earliest of its streams', from which ffmpeg counts times.
void ReadStreamsAnswer(const std::string& answer, std::optional<double> videoStart, Probe* probe) {
    struct Stream {
        std::string codec, type;
    };
    std::map<int, Stream> byIndex;
    int index = -1;
    std::istringstream lines(answer);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("index=")) index = std::atoi(line.c_str() + 6);
        if (line.starts_with("codec_name=")) byIndex[index].codec = line.substr(11);
        if (line.starts_with("codec_type=")) byIndex[index].type = line.substr(11);
        if (line.starts_with("start_time=") && line != "start_time=N/A" && videoStart)
            probe->soundLead = std::max(0.0, *videoStart - std::atof(line.c_str() + 11));
    }
    bool firstVideo = true;
    for (const auto& [stream, s] : byIndex) {
        if (s.type == "audio") {
            probe->audioCodecs.push_back(s.codec);
        } else if (s.type == "video" && firstVideo) {
            firstVideo = false;
        } else if (!s.type.empty()) {
            probe->otherStreams.push_back(s.type);
        }
    }
}

}  // namespace

Probe ReadProbe(const AskFfprobe& ask, const SayNote& note, const std::string& in,
                std::int64_t maxPixels) {
    VideoAnswer video = ParseVideoAnswer(ask(ProbeQuestion::kVideo));
    Probe probe = std::move(video.probe);
    if (!video.any || probe.width <= 0 || probe.height <= 0)
        throw Failure(in + " holds no video stream");
    // The tags are asked for on their own: they are the file maker's text, and their lines could
    // otherwise pass for the fields of the stream.
    if ((probe.codec == "vp9" || probe.codec == "vp8") &&
        AlphaTagged(ask(ProbeQuestion::kAlphaTag)))
        probe.alphaDecoder = probe.codec == "vp9" ? "libvpx-vp9" : "libvpx";
    if (video.displayMatrix) {
        const Turn turn = QuarterTurnOf(*video.displayMatrix);
        probe.turn = turn.degrees;
        if (!turn.shown.empty()) note(in + turn.shown);
    }
    TurnUpright(&probe, in);
    RequireKeyableSize(probe, in, maxPixels);
    probe.rate = video.average.Valid() ? video.average
                 : video.real.Valid()  ? video.real
                                       : Rational{25, 1};
    if (probe.frames) probe.rate = AverageRate(probe.rate, *probe.frames, video.packetSeconds);
    if (std::optional<VariableTiming> timing = TimingOf(
            std::move(video.packets), probe.frames.value_or(0), video.average, video.real)) {
        probe.rate = timing->rate;
        probe.variableTiming = std::move(timing->spans);
    }
    ReadStreamsAnswer(ask(ProbeQuestion::kStreams), video.start, &probe);
    return probe;
}

}  // namespace keyhost
