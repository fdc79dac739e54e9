/*
 * Turns the texts of two times into a range of frame numbers, in integers throughout, so that no
 * binary fraction shifts a frame. ParseTime gives microseconds, WithTimes passes each given time
 * through FrameAtOrAfter into the job, and RangePastTheEnd then compares that job with the probed
 * length. An unusable text comes back as nullopt, and nothing here throws a Failure or keeps
 * state.
 */
#include "tools/keyhost/time_range.h"

#include <cctype>
#include <vector>

namespace keyhost {
namespace {

constexpr std::int64_t kMicros = 1000000;
// A day of video at most: beyond it a time is a typing mistake, and the sums below stay far
// from overflowing.
constexpr std::int64_t kMaxSeconds = 24 * 3600;

std::optional<std::int64_t> Digits(const std::string& text) {
    // Six digits bound a part at 999999, so even that many hours stay far inside 64 bits before
    // the limit of a day is tested. Refusing an empty part also refuses ".5", "1:" and ":30".
    if (text.empty() || text.size() > 6) return std::nullopt;
    std::int64_t v = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

std::optional<std::int64_t> ParseTime(const std::string& text) {
    std::string whole = text, fraction;
    if (const std::size_t dot = text.find('.'); dot != std::string::npos) {
        whole = text.substr(0, dot);
        fraction = text.substr(dot + 1);
        if (fraction.empty()) return std::nullopt;
        for (char c : fraction)
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    std::vector<std::string> parts(1);
    for (char c : whole) {
        if (c == ':')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    if (parts.size() > 3) return std::nullopt;
    std::int64_t seconds = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::optional<std::int64_t> v = Digits(parts[i]);
        if (!v) return std::nullopt;
        // Minutes and seconds after a colon are below 60.
        if (i > 0 && *v >= 60) return std::nullopt;
        // "1:02:03" goes 1, 62, 3723.
        seconds = seconds * 60 + *v;
    }
    if (seconds > kMaxSeconds) return std::nullopt;
    // The scale starts at a tenth of a second: ".25" gives 200000 + 50000. It reaches 0 after six
    // digits, so later ones are dropped, not rounded.
    std::int64_t micros = 0, scale = kMicros / 10;
    for (std::size_t i = 0; i < fraction.size() && scale > 0; ++i, scale /= 10)
        micros += (fraction[i] - '0') * scale;
    return seconds * kMicros + micros;
}

// 128 bits, which GCC and clang have: micros * num exceeds 64 bits for a rate given in large
// numbers (a probe's 90000/3001).
__extension__ using Wide = __int128;

std::int64_t FrameAtOrAfter(std::int64_t micros, const Rational& rate) {
    // ceil(micros * num / (den * 10^6)).
    const Wide top = static_cast<Wide>(micros) * rate.num;
    const Wide bottom = static_cast<Wide>(rate.den) * kMicros;
    // Adding bottom - 1 rounds up for a time of 0 or more and a positive rate. At 25/1, 1 s gives
    // frame 25 exactly, and 1.01 s (25.25) gives 26.
    return static_cast<std::int64_t>((top + bottom - 1) / bottom);
}

VideoJob WithTimes(VideoJob job, std::optional<std::int64_t> start, std::optional<std::int64_t> end,
                   const Rational& rate) {
    if (start) job.firstFrame = FrameAtOrAfter(*start, rate);
    if (end) job.endFrame = FrameAtOrAfter(*end, rate);
    return job;
}

std::optional<std::string> RangePastTheEnd(const VideoJob& job, const Probe& probe) {
    // The end frame is exclusive, so one equal to the frame count is still within the video. An
    // unknown length or an open end gives no note.
    if (!probe.frames || !job.endFrame || *job.endFrame <= *probe.frames) return std::nullopt;
    const std::int64_t first = job.firstFrame.value_or(0);
    return "the range asked for ends at frame " + std::to_string(*job.endFrame) + ", past the " +
           std::to_string(*probe.frames) + " frames of " + job.in + "; keying frames " +
           std::to_string(first) + " to " + std::to_string(*probe.frames - 1);
}

}  // namespace keyhost
