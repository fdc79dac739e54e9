#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "setup/param_table.h"
#include "tools/keyhost/commands.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/output_file.h"
#include "tools/keyhost/png_io.h"
#include "tools/keyhost/preview.h"

namespace keyhost {
namespace fs = std::filesystem;

namespace {

enum class FrameFormat { kPng, kRaw };

FrameFormat FormatOf(const std::string& path, const char* option) {
    if (HasExtension(path, ".png")) return FrameFormat::kPng;
    if (HasExtension(path, ".bgra")) return FrameFormat::kRaw;
    throw UsageError(std::string(option) + " " + path + ": unknown format; use .png or .bgra");
}

// The --truth report on standard output, which must have arrived; Failure when it cannot be
// written (a full disk under a redirection).
void PrintAlphaError(const AlphaError& error, const std::string& truth) {
    std::printf("alpha error against %s: mean %.2f %%, %.2f %% of pixels off by more than 10 %%\n",
                truth.c_str(), 100.0 * error.meanAbsolute, 100.0 * error.shareOff10);
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(std::string("cannot write the standard output") +
                      (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
}

}  // namespace

void RequirePng(const std::string& path, const char* option) {
    if (!path.empty() && !HasExtension(path, ".png"))
        throw UsageError(std::string(option) + " " + path + ": must be a .png file");
}

std::uint32_t HostIdOf(const std::string& text) {
    auto id = ParseHostId(text);
    if (!id) throw UsageError("--host-id: '" + text + "' is not four printable characters");
    return *id;
}

fs::path ModulePathOf(const std::string& text) {
    if (text.empty()) return DefaultModulePath();
    // A bare name would send the loader along its search path, away from the file checked here.
    const fs::path path(text);
    return path.has_parent_path() ? path : fs::path(".") / path;
}

ParamColor ColorAt(const Image& image, const Point& at, const std::string& source) {
    if (at.x >= image.width || at.y >= image.height)
        throw UsageError("--color-at " + std::to_string(at.x) + "," + std::to_string(at.y) +
                         " lies outside " + source + " (" + std::to_string(image.width) + "x" +
                         std::to_string(image.height) + ")");
    const Bgra p = image.At(at.x, at.y);
    return ParamColor{255, p.r, p.g, p.b};
}

KeyValues GivenValues(const KeyOptions& key, const Image& image, const std::string& source) {
    KeyValues values = key.values;
    if (key.colorAt)
        GiveValue(&values, kParamColor, host::ColorValue(ColorAt(image, *key.colorAt, source)));
    return values;
}

int RunRender(const RenderOptions& options) {
    // Everything that can be checked without reading a file comes first.
    const FrameFormat inFormat = FormatOf(options.in, "--in");
    const FrameFormat outFormat = FormatOf(options.out, "--out");
    if (inFormat == FrameFormat::kRaw && !options.size)
        throw UsageError("--in " + options.in + ": a raw .bgra frame needs --size WxH");
    if (inFormat == FrameFormat::kPng && options.size)
        throw UsageError("--size is only for raw .bgra input; a PNG file carries its own size");
    RequirePng(options.preview, "--preview");
    RequirePng(options.matte, "--matte");
    RequirePng(options.truth, "--truth");
    // Replaced by an output, the frame keyed or the reference matte would be lost.
    RequireDistinctOutputs(
        {{"--out", options.out}, {"--preview", options.preview}, {"--matte", options.matte}},
        {{"--in", options.in}, {"--truth", options.truth}});
    const std::uint32_t hostId = HostIdOf(options.key.hostId);

    Image input;
    PngInfo info;
    if (inFormat == FrameFormat::kRaw) {
        input = ReadRawBgra(options.in, options.size->width, options.size->height,
                            options.key.maxPixels);
    } else {
        input = ReadPng(options.in, &info, options.key.maxPixels);
    }

    FrameLayout layout;
    layout.bottomUp = options.bottomUp;
    if (options.stride) {
        const std::string& text = *options.stride;
        const std::int64_t stride = ParseWholeNumber(text).value_or(0);  // checked when parsed
        const std::int64_t minimum = 4 * std::int64_t(input.width);
        // The widest row keyhost accepts and 4 KiB of padding: a stride beyond that serves no
        // layout a host uses, and would only make the padded frames large.
        const std::int64_t maximum = 4 * std::int64_t{kMaxFrameSide} + 4096;
        if (stride < minimum || stride > maximum)
            throw UsageError("--stride " + text + ": must be at least " + std::to_string(minimum) +
                             " (4 bytes per pixel) and at most " + std::to_string(maximum));
        // The padding takes memory as pixels do, in each copy of the frame the module is handed:
        // the limit on pixels is one on those bytes too, or a frame one pixel wide could take
        // gigabytes.
        const std::int64_t bytes = stride * input.height;
        const std::int64_t limit = 4 * options.key.maxPixels;
        if (bytes > limit)
            throw UsageError("--stride " + text + ": the " +
                             std::to_string(input.width) + "x" + std::to_string(input.height) +
                             " frame with its padding takes " + std::to_string(bytes) +
                             " bytes, more than the limit of " + std::to_string(limit) +
                             " (4 bytes per pixel of --max-pixels)");
        layout.stride = std::int32_t(stride);
    }

    std::optional<Image> truth;
    if (!options.truth.empty()) {
        truth = ReadPng(options.truth, nullptr, options.key.maxPixels);
        // A file of the wrong size, as a raw frame of the wrong size is: a failure, not the
        // command line's.
        if (truth->width != input.width || truth->height != input.height)
            throw Failure("--truth " + options.truth + " is " + std::to_string(truth->width) +
                             "x" + std::to_string(truth->height) + ", the input " +
                             std::to_string(input.width) + "x" + std::to_string(input.height));
    }

    const KeyValues values = GivenValues(options.key, input, options.in);

    Effect effect(ModulePathOf(options.key.module), hostId);
    const Image result = effect.Key(input, effect.Resolve(values), layout);

    // Every output is made in full before the first one is put in place.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> made;
    made.emplace_back(options.out, outFormat == FrameFormat::kPng
                                       ? EncodePng(result, PngLayout::kRgba)
                                       : result.bgra);
    if (!options.preview.empty())
        made.emplace_back(options.preview, EncodePng(PreviewSheet(input, result,
                                                                  options.previewWidth),
                                                     PngLayout::kRgb));
    if (!options.matte.empty())
        made.emplace_back(options.matte, EncodePng(MatteOf(result), PngLayout::kGray));
    HeldSignals held;  // outlives the outputs: a signal comes after their temporary files went
    std::vector<std::unique_ptr<OutputFile>> outputs;
    std::vector<OutputFile*> all;
    for (const auto& [path, bytes] : made) {
        outputs.push_back(std::make_unique<OutputFile>(path));
        outputs.back()->Write(bytes);
        all.push_back(outputs.back().get());
    }
    const StopCheck stopped = [&] { return held.Came(); };
    SyncAll(all, stopped);
    // The report is an output too: one that cannot be written leaves the others out as well.
    if (truth) PrintAlphaError(CompareAlpha(result, *truth), options.truth);
    PlaceAll(all, stopped);
    // Said once the frame is keyed and in place: a job that fails ends in its one line.
    if (info.sixteenBit)
        std::fprintf(stderr, "keyhost: note: %s has 16-bit samples; keyed at 8 bits\n",
                     options.in.c_str());
    if (!options.preview.empty() &&
        std::min<std::int64_t>(FullSheetWidth(input.width),
                               options.previewWidth > 0 ? options.previewWidth : INT64_MAX) >
            kMaxFrameSide)
        std::fprintf(stderr,
                     "keyhost: note: the preview sheet is %d pixels across, the widest keyhost "
                     "reads\n",
                     PreviewSheetWidth(input.width, options.previewWidth));
    return 0;
}

}  // namespace keyhost
