/*
 * Turns an output name into a format, a target path and, for a sequence, a file name pattern,
 * without touching the disk. PlanOutput tests the extensions in a fixed order and throws for a
 * name it cannot use. PlanOpaqueOutput takes out the formats without alpha first and leaves the
 * rest to it.
 */
#include "tools/keyhost/output_plan.h"

#include "tools/keyhost/errors.h"
#include "tools/keyhost/png_io.h"
#include "tools/keyhost/sequence_pattern.h"

namespace keyhost {
namespace fs = std::filesystem;

OutputPlan PlanOutput(const std::string& out) {
    const fs::path path(out);
    const std::string name = path.filename().string();
    // A '%' makes a pattern of a sequence's name only: ffmpeg writes a video to the file named.
    if (HasExtension(path, ".mov")) return {VideoFormat::kProRes, path, {}};
    if (HasExtension(path, ".webm")) return {VideoFormat::kVp9, path, {}};
    // Splits frames/%05d.png into the directory frames and the pattern %05d.png. A '%' in the
    // directory part is refused, since only the last component is kept as a pattern.
    if (out.find('%') != std::string::npos) {
        if (path.parent_path().string().find('%') != std::string::npos ||
            !ParseSequencePattern(name))
            throw UsageError("OUT " + out +
                             ": a sequence is named by one pattern such as frames/%05d.png");
        if (!HasExtension(path, ".png"))
            throw UsageError("OUT " + out + ": an image sequence with alpha must be .png");
        fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
        return {VideoFormat::kPngSequence, dir, name};
    }
    // These names would fail below anyway; they are caught here so that the message can give the
    // missing alpha as the reason.
    for (const char* ext : {".mp4", ".m4v", ".avi", ".mpg", ".mpeg", ".ts", ".flv", ".wmv", ".3gp"})
        if (HasExtension(path, ext))
            throw UsageError("OUT " + out + ": " + ext +
                             " cannot carry the alpha channel; use .mov (ProRes 4444), .webm "
                             "(VP9) or a PNG sequence such as frames/%05d.png");
    throw UsageError("OUT " + out +
                     ": unknown output format; use .mov (ProRes 4444), .webm (VP9) or a PNG "
                     "sequence such as frames/%05d.png");
}

OutputPlan PlanOpaqueOutput(const std::string& out) {
    const fs::path path(out);
    // Must come before PlanOutput, which throws for .mp4 and .m4v.
    if (HasExtension(path, ".mp4") || HasExtension(path, ".m4v")) return {VideoFormat::kH264, path, {}};
    if (HasExtension(path, ".mkv")) return {VideoFormat::kH264Matroska, path, {}};
    return PlanOutput(out);
}

// True just for the extensions PlanOpaqueOutput adds: .avi gives false, as an opaque background
// would not make it accepted.
bool NamesAFormatWithoutAlpha(const std::string& out) {
    return out.find('%') == std::string::npos &&
           (HasExtension(out, ".mp4") || HasExtension(out, ".m4v") || HasExtension(out, ".mkv"));
}

}  // namespace keyhost
