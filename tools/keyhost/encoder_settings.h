// The codecs keyhost video encodes into, one row each: the output format it goes into, the
// encoder and what --quality means for it. The settings of each were chosen by measurement
// (scripts/bench-video, docs/video-speed.md): the defaults give the frames ffmpeg's own
// defaults give, or as good, in a fraction of the time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/keyhost/output_plan.h"

namespace keyhost {

enum class VideoCodec { kProRes, kPngInMov, kVp9, kPng, kH264 };

struct CodecRow {
    VideoCodec codec;
    const char* name;    // as --codec takes it
    VideoFormat format;  // the output it goes into
    bool preset;         // the format's codec when --codec is not given
    // --quality's numbers, lowest (best) to highest, and the default; none for a lossless codec.
    std::int32_t best, worst, quality;
    // "auto" for --quality: the encoder's own rate control within the profile's data rate.
    bool takesAuto;
    const char* meaning;  // what the number is, for the help and for messages
};

inline constexpr CodecRow kCodecs[] = {
    {VideoCodec::kProRes, "prores", VideoFormat::kProRes, true, 1, 64, 1, true,
     "the ProRes quantiser, 1 (best) to 64, or auto for the profile's data rate"},
    {VideoCodec::kPngInMov, "png", VideoFormat::kProRes, false, 0, 0, 0, false, "lossless"},
    {VideoCodec::kVp9, "vp9", VideoFormat::kVp9, true, 0, 63, 24, false,
     "the VP9 constant quality, 0 (best) to 63"},
    {VideoCodec::kPng, "png", VideoFormat::kPngSequence, true, 0, 0, 0, false, "lossless"},
    // Results put over a background, without alpha: libx264 at its own default quality.
    {VideoCodec::kH264, "h264", VideoFormat::kH264, true, 0, 51, 23, false,
     "the H.264 constant rate factor, 0 (best) to 51"},
    {VideoCodec::kH264, "h264", VideoFormat::kH264Matroska, true, 0, 51, 23, false,
     "the H.264 constant rate factor, 0 (best) to 51"},
};

// What the encoder is to do: the codec, and its quality where it takes one (none: lossless, or
// ProRes at auto).
struct EncoderSettings {
    VideoCodec codec = VideoCodec::kProRes;
    std::optional<std::int32_t> quality;
    friend bool operator==(const EncoderSettings&, const EncoderSettings&) = default;
};

// The settings --codec and --quality ask for (empty: not given) in the output's format: the
// format's codec and its default quality where they are not given. UsageError, naming the
// option, for a codec that does not go into the format, a quality outside the codec's range, or
// a quality for a lossless codec.
EncoderSettings ChooseEncoder(VideoFormat format, const std::string& codec,
                              const std::string& quality);

// The first row of the codec.
const CodecRow& RowOf(VideoCodec codec);

// The pixel format the keyed frames are converted into for the encoder: YUV with alpha (4:2:0
// without it for H.264), or RGBA for the PNG codecs, which take the frames as they are.
const char* EncoderPixelFormat(VideoCodec codec);

// The encoder's own arguments: the codec, its pixel format and its settings. Frames of ProRes
// are coded at a fixed quantiser, which skips the encoder's search for the best one under the
// profile's data rate (most of its time), and with 8-bit alpha, the alpha the module gives;
// VP9 at a constant quality and libvpx's speed 4, as good as its default and several times as
// fast; PNG with a prediction and a zlib level
// that make smaller files faster than ffmpeg's defaults; H.264 at a constant rate factor.
std::vector<std::string> CodecArgs(const EncoderSettings& settings);

}  // namespace keyhost
