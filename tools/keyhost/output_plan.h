// What keyhost video writes, told from the output's name alone: ProRes 4444 into a .mov, VP9
// into a .webm, or a PNG sequence whose files a printf pattern names (frames/%05d.png). Whether
// the sequence's directory is there is for the caller to find out.
#pragma once

#include <filesystem>
#include <string>

namespace keyhost {

// kH264 and kH264Matroska carry no alpha: they are for results put over a background.
enum class VideoFormat { kProRes, kVp9, kPngSequence, kH264, kH264Matroska };

struct OutputPlan {
    VideoFormat format;
    std::filesystem::path target;  // the file, or for a sequence its directory ("." for none)
    std::string pattern;           // a sequence's file name pattern
};

// The plan for OUT as given; UsageError, naming it, for a format that cannot carry the alpha
// channel, one keyhost does not know, or a sequence's name that is not one pattern of a .png.
OutputPlan PlanOutput(const std::string& out);

// The plan for a result put over an opaque background, which needs no alpha channel: besides
// PlanOutput's formats, .mp4 and .m4v (H.264 in MP4) and .mkv (H.264 in Matroska).
OutputPlan PlanOpaqueOutput(const std::string& out);

// Whether the name is of a video format that cannot carry alpha: for a hint to --background.
bool NamesAFormatWithoutAlpha(const std::string& out);

}  // namespace keyhost
