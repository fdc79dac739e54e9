/*
 * Turns --codec and --quality into encoder settings, and those into ffmpeg arguments, all from the
 * rows of kCodecs. ChooseEncoder finds the row for the output format, then checks the quality
 * against that row's range; CodecArgs takes the checked settings and checks nothing again. A codec
 * added to the table also needs its case in EncoderPixelFormat and CodecArgs.
 */
#include "tools/keyhost/encoder_settings.h"

#include <charconv>

#include "tools/keyhost/errors.h"

namespace keyhost {
namespace {

const char* FormatName(VideoFormat format) {
    switch (format) {
        case VideoFormat::kProRes: return "a .mov";
        case VideoFormat::kVp9: return "a .webm";
        case VideoFormat::kPngSequence: return "a PNG sequence";
        case VideoFormat::kH264: return "an .mp4";
        case VideoFormat::kH264Matroska: return "an .mkv";
    }
    return "this output";
}

// The codecs that go into format, for messages: "prores or png".
std::string NamesFor(VideoFormat format) {
    std::string names;
    for (const CodecRow& row : kCodecs) {
        if (row.format != format) continue;
        if (!names.empty()) names += " or ";
        names += row.name;
    }
    return names;
}

const CodecRow& RowFor(VideoFormat format, const std::string& codec) {
    for (const CodecRow& row : kCodecs)
        if (row.format == format && (codec.empty() ? row.preset : codec == row.name)) return row;
    throw UsageError("--codec " + codec + ": " + FormatName(format) + " takes " +
                     NamesFor(format));
}

}  // namespace

// H.264 has two rows, for .mp4 and .mkv, with the same quality numbers, so the first serves for
// both.
const CodecRow& RowOf(VideoCodec codec) {
    for (const CodecRow& row : kCodecs)
        if (row.codec == codec) return row;
    return kCodecs[0];
}

EncoderSettings ChooseEncoder(VideoFormat format, const std::string& codec,
                              const std::string& quality) {
    const CodecRow& row = RowFor(format, codec);
    // The table marks a lossless codec by an empty range, best and worst both 0.
    const bool lossless = row.best == row.worst;
    EncoderSettings settings{row.codec, std::nullopt};
    if (!lossless) settings.quality = row.quality;
    if (quality.empty()) return settings;
    if (lossless)
        throw UsageError("--quality " + quality + ": " + row.name + " is lossless and takes none");
    // Where the row does not take auto, the word goes on to the number parser and is refused there
    // with the codec's range.
    if (quality == "auto" && row.takesAuto) {
        settings.quality.reset();
        return settings;
    }
    std::int32_t value = 0;
    const auto [end, error] =
        std::from_chars(quality.data(), quality.data() + quality.size(), value);
    // The end check refuses trailing text such as "12x"; a number too large for 32 bits sets
    // error. "-5" parses, and fails the range instead.
    if (error != std::errc() || end != quality.data() + quality.size() || value < row.best ||
        value > row.worst)
        throw UsageError("--quality " + quality + ": " + row.name + " takes " + row.meaning);
    settings.quality = value;
    return settings;
}

const char* EncoderPixelFormat(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::kProRes: return "yuva444p10le";
        case VideoCodec::kVp9: return "yuva420p";
        case VideoCodec::kH264: return "yuv420p";
        case VideoCodec::kPngInMov:
        case VideoCodec::kPng: return "rgba";
    }
    return "rgba";
}

std::vector<std::string> CodecArgs(const EncoderSettings& settings) {
    const char* pixelFormat = EncoderPixelFormat(settings.codec);
    switch (settings.codec) {
        case VideoCodec::kProRes: {
            std::vector<std::string> args = {"-c:v", "prores_ks", "-profile:v", "4444",
                                             "-pix_fmt", pixelFormat, "-alpha_bits", "8"};
            // No quality means auto: without -q:v the encoder does its own rate control.
            if (settings.quality)
                args.insert(args.end(), {"-q:v", std::to_string(*settings.quality)});
            return args;
        }
        // For libvpx, -crf means constant quality only with -b:v 0; otherwise the bitrate would
        // cap it. The row's default covers settings built without a quality.
        case VideoCodec::kVp9:
            // -auto-alt-ref 0: libvpx codes no alpha with frames held back.
            return {"-c:v", "libvpx-vp9", "-pix_fmt", pixelFormat, "-b:v", "0", "-crf",
                    std::to_string(settings.quality.value_or(RowOf(settings.codec).quality)),
                    "-deadline", "good", "-cpu-used", "4", "-row-mt", "1", "-auto-alt-ref",
                    "0"};
        case VideoCodec::kH264:
            return {"-c:v", "libx264", "-pix_fmt", pixelFormat, "-crf",
                    std::to_string(settings.quality.value_or(RowOf(settings.codec).quality))};
        case VideoCodec::kPngInMov:
        case VideoCodec::kPng:
            return {"-c:v", "png", "-pix_fmt", pixelFormat, "-pred", "paeth",
                    "-compression_level", "1"};
    }
    return {};
}

}  // namespace keyhost
