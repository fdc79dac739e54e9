#include "tools/keyhost/output_plan.h"

#include <cctype>

#include "tools/keyhost/errors.h"
#include "tools/keyhost/png_io.h"

namespace keyhost {
namespace fs = std::filesystem;

namespace {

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

}  // namespace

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

std::string SequenceFileName(const std::string& pattern, std::int64_t number) {
    std::string name;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            name += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            name += '%';
            ++i;
            continue;
        }
        std::size_t width = 0, j = i + 1;
        for (; j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])); ++j)
            width = width * 10 + std::size_t(pattern[j] - '0');
        std::string digits = std::to_string(number);
        if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
        name += digits;
        i = j;  // the 'd'
    }
    return name;
}

OutputPlan PlanOpaqueOutput(const std::string& out) {
    const fs::path path(out);
    if (HasExtension(path, ".mp4") || HasExtension(path, ".m4v")) return {VideoFormat::kH264, path, {}};
    if (HasExtension(path, ".mkv")) return {VideoFormat::kH264Matroska, path, {}};
    return PlanOutput(out);
}

bool NamesAFormatWithoutAlpha(const std::string& out) {
    return out.find('%') == std::string::npos &&
           (HasExtension(out, ".mp4") || HasExtension(out, ".m4v") || HasExtension(out, ".mkv"));
}

}  // namespace keyhost
