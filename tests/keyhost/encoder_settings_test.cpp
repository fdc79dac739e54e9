// The codecs keyhost video encodes into and their quality: what --codec and --quality choose in
// each output format, what they refuse, and the encoder's arguments for each choice.
#include "tools/keyhost/encoder_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/keyhost/errors.h"

namespace keyhost::testing {
namespace {

// The first argument gets no space before it because line is still empty then, and an empty list
// gives an empty string. The text alone can't show where one argument ends, so an argument holding
// a space would read as two.
std::string Joined(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) line += (line.empty() ? "" : " ") + arg;
    return line;
}

// Each row goes through both steps in turn: ChooseEncoder makes settings from the format and the
// two option texts, and CodecArgs makes the arguments from those settings alone.
TEST(KeyhostEncoder, ChoicesAndTheirArguments) {
    struct Case {
        const char* name;
        VideoFormat format;
        const char* codec;
        const char* quality;
        // A quality of nullopt means that no quality argument is written. "8" for ProRes becomes 8
        // and then -q:v 8, while "auto" becomes nullopt and the arguments end at -alpha_bits 8.
        EncoderSettings want;
        std::string args;
    };
    // The number goes to a different option by codec: -q:v for ProRes, -crf for VP9 and H.264. For
    // libvpx-vp9, -b:v 0 has to go with -crf, or the rate is capped instead of the quality held
    // constant, and -auto-alt-ref 0 is there because that encoder can't combine alternate
    // reference frames with transparency.
    const Case cases[] = {
        {"a .mov is ProRes 4444 at the best fixed quantiser", VideoFormat::kProRes, "", "",
         {VideoCodec::kProRes, 1},
         "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le -alpha_bits 8 -q:v 1"},
        {"a coarser quantiser", VideoFormat::kProRes, "prores", "8", {VideoCodec::kProRes, 8},
         "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le -alpha_bits 8 -q:v 8"},
        {"the coarsest", VideoFormat::kProRes, "", "64", {VideoCodec::kProRes, 64},
         "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le -alpha_bits 8 -q:v 64"},
        {"auto leaves the quantiser to the encoder's rate control", VideoFormat::kProRes, "",
         "auto", {VideoCodec::kProRes, std::nullopt},
         "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le -alpha_bits 8"},
        {"PNG into a .mov, lossless", VideoFormat::kProRes, "png", "",
         {VideoCodec::kPngInMov, std::nullopt},
         "-c:v png -pix_fmt rgba -pred paeth -compression_level 1"},
        {"a .webm is VP9 at constant quality 24", VideoFormat::kVp9, "", "",
         {VideoCodec::kVp9, 24},
         "-c:v libvpx-vp9 -pix_fmt yuva420p -b:v 0 -crf 24 -deadline good -cpu-used 4 -row-mt 1 "
         "-auto-alt-ref 0"},
        {"or another", VideoFormat::kVp9, "vp9", "0", {VideoCodec::kVp9, 0},
         "-c:v libvpx-vp9 -pix_fmt yuva420p -b:v 0 -crf 0 -deadline good -cpu-used 4 -row-mt 1 "
         "-auto-alt-ref 0"},
        {"an .mp4 over a background is H.264 at libx264's own default", VideoFormat::kH264, "",
         "", {VideoCodec::kH264, 23}, "-c:v libx264 -pix_fmt yuv420p -crf 23"},
        {"an .mkv at another", VideoFormat::kH264Matroska, "h264", "18", {VideoCodec::kH264, 18},
         "-c:v libx264 -pix_fmt yuv420p -crf 18"},
        {"a sequence is PNG", VideoFormat::kPngSequence, "", "",
         {VideoCodec::kPng, std::nullopt},
         "-c:v png -pix_fmt rgba -pred paeth -compression_level 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // CodecArgs gets the settings chosen here, not the row's want, so a wrong choice can fail
        // both checks below.
        const EncoderSettings settings = ChooseEncoder(c.format, c.codec, c.quality);
        EXPECT_EQ(settings, c.want);
        EXPECT_EQ(Joined(CodecArgs(settings)), c.args);
    }
}

TEST(KeyhostEncoder, RefusalsNameTheOptionAndWhatItTakes) {
    struct Case {
        VideoFormat format;
        const char* codec;
        const char* quality;
        std::string message;
    };
    // The refused numbers lie just outside each range: 0 and 65 around 1 to 64, -1 below 0, 52
    // above 51. Codec names are matched by case, so ProRes is refused where prores is taken, and
    // auto belongs to ProRes alone: VP9 and PNG refuse it.
    const Case cases[] = {
        {VideoFormat::kProRes, "vp9", "", "--codec vp9: a .mov takes prores or png"},
        {VideoFormat::kVp9, "prores", "", "--codec prores: a .webm takes vp9"},
        {VideoFormat::kPngSequence, "prores", "", "--codec prores: a PNG sequence takes png"},
        {VideoFormat::kProRes, "ProRes", "", "--codec ProRes: a .mov takes prores or png"},
        {VideoFormat::kProRes, "", "0",
         "--quality 0: prores takes the ProRes quantiser, 1 (best) to 64, or auto for the "
         "profile's data rate"},
        {VideoFormat::kProRes, "", "65",
         "--quality 65: prores takes the ProRes quantiser, 1 (best) to 64, or auto for the "
         "profile's data rate"},
        {VideoFormat::kProRes, "", "2.5",
         "--quality 2.5: prores takes the ProRes quantiser, 1 (best) to 64, or auto for the "
         "profile's data rate"},
        {VideoFormat::kVp9, "", "auto", "--quality auto: vp9 takes the VP9 constant quality, 0 "
                                        "(best) to 63"},
        {VideoFormat::kVp9, "", "-1", "--quality -1: vp9 takes the VP9 constant quality, 0 "
                                      "(best) to 63"},
        {VideoFormat::kPngSequence, "", "3", "--quality 3: png is lossless and takes none"},
        {VideoFormat::kH264, "prores", "", "--codec prores: an .mp4 takes h264"},
        {VideoFormat::kH264Matroska, "", "52",
         "--quality 52: h264 takes the H.264 constant rate factor, 0 (best) to 51"},
        {VideoFormat::kProRes, "png", "auto", "--quality auto: png is lossless and takes none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            ChooseEncoder(c.format, c.codec, c.quality);
            // Reached only when nothing was thrown. It records a failure without leaving the loop,
            // so the remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// Each format has exactly one codec of its own, and every row's default quality lies in its
// range.
TEST(KeyhostEncoder, TheTableIsWhole) {
    // The formats are listed by hand, so a new one is checked for its preset only once it is added
    // here.
    for (const VideoFormat format : {VideoFormat::kProRes, VideoFormat::kVp9,
                                     VideoFormat::kPngSequence, VideoFormat::kH264,
                                     VideoFormat::kH264Matroska}) {
        int presets = 0;
        // The comparison adds 0 or 1 for each row. A format may have further rows, as a .mov has
        // for png, but only one of them may be marked preset.
        for (const CodecRow& row : kCodecs) presets += row.format == format && row.preset;
        EXPECT_EQ(presets, 1);
    }
    for (const CodecRow& row : kCodecs) {
        SCOPED_TRACE(row.name);
        // best is the smaller number, as in the 1 (best) to 64 of ProRes, so the order is best,
        // quality, worst.
        EXPECT_LE(row.best, row.quality);
        EXPECT_LE(row.quality, row.worst);
        // Only the codec is compared, not the whole row: .mp4 and .mkv both use kH264, so RowOf
        // may return the row of the other format.
        EXPECT_EQ(RowOf(row.codec).codec, row.codec);
    }
}

}  // namespace
}  // namespace keyhost::testing
