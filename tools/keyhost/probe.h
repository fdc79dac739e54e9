// What keyhost video knows of its input before decoding it: the first video stream's size,
// codec, rate, colour tags, fields and turn, and the audio streams, read from ffprobe's answers
// to three questions (ffmpeg_args.h asks them). Reading the answers needs no ffprobe: a test
// hands ReadProbe the answers it would give.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace keyhost {

struct Rational {
    std::int64_t num = 0, den = 0;
    bool Valid() const { return num > 0 && den > 0; }
    std::string Text() const { return std::to_string(num) + "/" + std::to_string(den); }
    double Value() const { return double(num) / double(den); }
    friend bool operator==(const Rational&, const Rational&) = default;
};

// When a stored frame is shown, and until when, in seconds from the first frame's start.
struct FrameSpan {
    double from = 0, to = 0;
    friend bool operator==(const FrameSpan&, const FrameSpan&) = default;
};

struct Probe {
    std::int32_t width = 0, height = 0;
    std::string codec;
    std::string pixelFormat;  // as ffprobe names it ("yuv420p")
    // The decoder of VP9 or VP8 with an alpha channel, which only libvpx decodes; empty for
    // every other video.
    std::string alphaDecoder;
    // The frames a second: the stream's, or for frames at a variable rate the constant one at
    // which ffmpeg would show each at its time (see variableTiming).
    Rational rate;
    std::optional<std::int64_t> frames;
    // Of frames at a variable rate (some come much later or sooner after the one before than
    // the rest do): each stored frame's span, in the order they are shown. Empty otherwise.
    std::vector<FrameSpan> variableTiming;
    std::vector<std::string> audioCodecs;
    // The kinds of the streams beside the first video stream and the sound, as ffprobe names
    // them ("video", "subtitle", "data", "attachment"), in the order of their indices.
    std::vector<std::string> otherStreams;
    // How long the file plays before its video starts, in seconds: sound of that time has no
    // picture, and is left out so that the rest stays with the pictures it goes with.
    double soundLead = 0;
    std::string matrix, primaries, transfer;  // ffprobe's names, "unknown" when not tagged
    Rational pixelAspect;                     // width over height of a pixel, where tagged
    std::string fieldOrder;  // of interlaced video, as ffprobe names it ("tt", "bb", "tb", "bt")
    // The quarter turn, counterclockwise in degrees (0, 90, 180 or 270), that shows the stored
    // frames as a player shows them. width, height and pixelAspect are the upright frame's.
    std::int32_t turn = 0;
    friend bool operator==(const Probe&, const Probe&) = default;
};

// The questions, in the order they are asked: the first video stream and its packets, that
// stream's alpha tag (of VP9 and VP8 only), and every stream's kind and codec with the file's
// start.
enum class ProbeQuestion { kVideo, kAlphaTag, kStreams };

// ffprobe's answer to a question about the input; Failure when it cannot give one.
using AskFfprobe = std::function<std::string(ProbeQuestion question)>;
// Says a sentence to the user as a note: the input is shown in a way it is not keyed in.
using SayNote = std::function<void(const std::string& sentence)>;

// The probe of the input (in: its name in messages) from ffprobe's answers. Failure when it
// holds no video stream, or frames that cannot be keyed: interlaced and shown turned a quarter,
// larger than kMaxFrameSide on a side, or of more than maxPixels pixels.
Probe ReadProbe(const AskFfprobe& ask, const SayNote& note, const std::string& in,
                std::int64_t maxPixels);

}  // namespace keyhost
