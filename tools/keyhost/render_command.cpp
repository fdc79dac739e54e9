#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "setup/param_table.h"
#include "tools/keyhost/commands.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/background.h"
#include "tools/keyhost/composite.h"
#include "tools/keyhost/log.h"
#include "tools/keyhost/output_file.h"
#include "tools/keyhost/png_io.h"
#include "tools/keyhost/preview.h"
#include "tools/keyhost/screen_colour.h"
#include "tools/keyhost/standard_streams.h"
#include "tools/keyhost/still_io.h"

namespace keyhost {
namespace fs = std::filesystem;

namespace {

constexpr char kKnownFormats[] = ".png, .jpg, .tif, .webp, .bmp or .bgra";

// A file's format by its name; "-" (standard input or output) has none.
std::optional<StillFormat> FormatOf(const std::string& path, const char* option) {
    if (IsStandardStream(path)) return std::nullopt;
    if (const std::optional<StillFormat> format = FormatOfName(path)) return format;
    throw UsageError(std::string(option) + " " + path + ": unknown format; use " + kKnownFormats);
}

// A picture's format by its name; PNG for the standard output.
StillFormat PictureFormat(const std::string& path, const char* option) {
    return FormatOf(path, option).value_or(StillFormat::kPng);
}

// The output's format: -f's, or the name's.
StillFormat OutputFormat(const RenderOptions& options) {
    return options.outFormat ? *options.outFormat
                             : PictureFormat(options.out, options.outLabel.c_str());
}

// A raw frame of the given size from a file or the standard input.
Image ReadRaw(const std::string& in, const Size& size, std::int64_t maxPixels) {
    if (!IsStandardStream(in)) return ReadRawBgra(in, size.width, size.height, maxPixels);
    const std::int64_t pixels = std::int64_t{size.width} * size.height;
    if (pixels > maxPixels)
        throw UsageError("--size " + std::to_string(size.width) + "x" +
                         std::to_string(size.height) + ": " + std::to_string(pixels) +
                         " pixels, more than the limit of " + std::to_string(maxPixels) +
                         " (--max-pixels)");
    const std::size_t want = 4 * std::size_t(pixels);
    FrameBytes bytes = ReadStandardInput<FrameBytes>(want);
    if (bytes.size() != want)
        throw Failure("the standard input holds " + std::to_string(bytes.size()) + " bytes, but a " +
                      std::to_string(size.width) + "x" + std::to_string(size.height) +
                      " BGRA frame is " + std::to_string(want) + " bytes");
    Image image;
    image.width = size.width;
    image.height = size.height;
    image.bgra = std::move(bytes);
    return image;
}

// The --truth report on standard output, which must have arrived before anything else is said;
// Failure when it cannot be written (a full disk under a redirection).
void PrintAlphaError(const AlphaError& error, const std::string& truth) {
    std::printf("alpha error against %s: mean %.2f %%, %.2f %% of pixels off by more than 10 %%\n",
                truth.c_str(), 100.0 * error.meanAbsolute, 100.0 * error.shareOff10);
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(std::string("cannot write the standard output") +
                      (errno != 0 ? std::string(": ") + std::strerror(errno) : ""));
}

// Whether --mask-only asks for the matte, which needs no alpha channel to be seen.
bool MaskOnlyGiven(const KeyValues& values) {
    const auto at = static_cast<std::size_t>(kParamMaskOnly);
    return values.size() > at && values[at].type != 0 && values[at].checkbox != 0;
}

// A picture keyhost makes besides the frame (--preview, --matte): any still format.
void RequireStillName(const std::string& path, const char* option) {
    if (!path.empty()) FormatOf(path, option);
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
    if (key.colorAuto) {
        const std::optional<ParamColor> found = FindScreenColour(image);
        if (!found)
            throw Failure("--color auto: found no green or blue screen in " + source +
                          "; give --color RRGGBB");
        GiveValue(&values, kParamColor, host::ColorValue(*found));
    }
    return values;
}

void NoteFoundColour(const KeyValues& values, const std::string& source) {
    const std::string colour =
        FormatColor(values[static_cast<std::size_t>(kParamColor)].color);
    Note("--color auto: the screen in " + source + " is " + colour + " (--color " + colour +
         " keys other frames and chunks alike)");
}

bool ColourGiven(const KeyOptions& key) {
    const auto at = static_cast<std::size_t>(kParamColor);
    return key.colorAt || key.colorAuto || (key.values.size() > at && key.values[at].type != 0);
}

void NoteDefaultColour(const host::ParamValues& params) {
    Note("no key colour given: keying the effect's default, " +
         FormatColor(params[static_cast<std::size_t>(kParamColor)].color) +
         " (give --color, --color-at X,Y or --color auto)");
}

std::optional<Screen> DespillScreen(const KeyOptions& key, const host::ParamValues& params) {
    if (!key.despill) return std::nullopt;
    const ParamColor& colour = params[static_cast<std::size_t>(kParamColor)].color;
    const std::optional<Screen> screen = ScreenOf(colour);
    if (!screen)
        throw UsageError("--despill works on green and blue screens; the key colour " +
                         FormatColor(colour) + " is neither");
    return screen;
}

int RunRender(const RenderOptions& options) {
    // Everything that can be checked without reading a file comes first.
    const char* inLabel = options.inLabel.c_str();
    const std::string& outLabel = options.outLabel;
    const std::optional<StillFormat> named = FormatOf(options.in, inLabel);
    const bool rawIn = named == StillFormat::kRaw || (!named && options.size);
    const StillFormat outFormat = OutputFormat(options);
    if (rawIn && !options.size)
        throw UsageError(std::string(inLabel) + " " + options.in +
                         ": a raw .bgra frame needs --size WxH");
    if (!rawIn && options.size)
        throw UsageError("--size is only for raw .bgra input; an image file carries its own size");
    const Background background = ParseBackground(options.key.background);
    if (!CarriesAlpha(outFormat) && !background.Given() && !MaskOnlyGiven(options.key.values))
        throw UsageError(outLabel + " " + options.out + ": " + FormatName(outFormat) +
                         " cannot carry the alpha channel; give --background COLOR or IMAGE, or "
                         "write .png, .tif, .webp or .bmp");
    RequireStillName(options.preview, "--preview");
    RequireStillName(options.matte, "--matte");
    RequireStillName(options.truth, "--truth");
    // One standard output, and one standard input.
    int toStdout = 0;
    for (const std::string* out : {&options.out, &options.preview, &options.matte})
        toStdout += IsStandardStream(*out);
    if (toStdout > 1) throw UsageError("only one output can go to the standard output (-)");
    if (toStdout > 0 && !options.truth.empty())
        throw UsageError("--truth prints its report on the standard output, which an output (-) "
                         "takes");
    if (IsStandardStream(options.in) && IsStandardStream(options.truth))
        throw UsageError("--truth -: the standard input is the frame's");
    // Replaced by an output, the frame keyed or the reference matte would be lost.
    auto file = [](const std::string& path) { return IsStandardStream(path) ? "" : path; };
    RequireDistinctOutputs({{outLabel, file(options.out)},
                            {"--preview", file(options.preview)},
                            {"--matte", file(options.matte)}},
                           {{inLabel, file(options.in)},
                            {"--truth", file(options.truth)},
                            {"--background", file(background.file)}});
    if (IsStandardStream(options.in) && IsStandardStream(background.file))
        throw UsageError("--background -: the standard input is the frame's");
    const std::uint32_t hostId = HostIdOf(options.key.hostId);
    // Asked on a terminal, not when the frame comes from it.
    RequireReplaceable({{outLabel, options.out},
                        {"--preview", options.preview},
                        {"--matte", options.matte}},
                       options.overwrite, IsStandardStream(options.in) ? AskPerson() : TerminalPerson());

    StillInfo info;
    const Image input = rawIn ? ReadRaw(options.in, *options.size, options.key.maxPixels)
                              : ReadStill(options.in, &info, options.key.maxPixels);

    FrameLayout frameLayout;
    frameLayout.bottomUp = options.bottomUp;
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
        frameLayout.stride = std::int32_t(stride);
    }

    std::optional<Image> truth;
    if (!options.truth.empty()) {
        truth = ReadStill(options.truth, nullptr, options.key.maxPixels);
        // A file of the wrong size, as a raw frame of the wrong size is: a failure, not the
        // command line's.
        if (truth->width != input.width || truth->height != input.height)
            throw Failure("--truth " + options.truth + " is " + std::to_string(truth->width) +
                             "x" + std::to_string(truth->height) + ", the input " +
                             std::to_string(input.width) + "x" + std::to_string(input.height));
    }

    const KeyValues values = GivenValues(options.key, input, ShownName(options.in));

    Tell("read " + ShownName(options.in) + ": " + std::to_string(input.width) + "x" +
         std::to_string(input.height) + ", " + FormatName(rawIn ? StillFormat::kRaw : info.format));
    std::optional<Image> under;
    if (background.Given())
        under = StillBackground(background, input.width, input.height, options.key.maxPixels);

    Effect effect(ModulePathOf(options.key.module), hostId);
    const host::ParamValues params = effect.Resolve(values);
    const std::optional<Screen> despill = DespillScreen(options.key, params);
    Image result = effect.Key(input, params, frameLayout);
    const bool keyedNothing = KeyedNothing(input, result);
    if (despill) Despill(&result, *despill);
    // What is shown: the result, over the background when one is given. The matte, the preview
    // and the --truth report are of the result's alpha.
    std::optional<Image> composed;
    if (under) composed = Over(result, *under);
    const Image& shown = composed ? *composed : result;
    const StillLayout layout = under && Opaque(shown) ? StillLayout::kRgb : StillLayout::kRgba;

    // Every output is made in full before the first one is put in place; a raw frame is written
    // from the frame itself.
    std::deque<std::vector<std::uint8_t>> encoded;
    std::vector<std::pair<std::string, std::span<const std::uint8_t>>> made;
    made.emplace_back(options.out, outFormat == StillFormat::kRaw
                                       ? std::span<const std::uint8_t>(shown.bgra)
                                       : encoded.emplace_back(EncodeStill(shown, outFormat, layout)));
    if (!options.preview.empty())
        made.emplace_back(options.preview,
                          encoded.emplace_back(EncodeStill(
                              PreviewSheet(input, result, options.previewWidth,
                                           under ? &*under : nullptr),
                              PictureFormat(options.preview, "--preview"), StillLayout::kRgb)));
    if (!options.matte.empty())
        made.emplace_back(options.matte,
                          encoded.emplace_back(EncodeStill(MatteOf(result),
                                                           PictureFormat(options.matte, "--matte"),
                                                           StillLayout::kGray)));
    std::optional<std::span<const std::uint8_t>> toStandardOutput;
    HeldSignals held;  // outlives the outputs: a signal comes after their temporary files went
    std::vector<std::unique_ptr<OutputFile>> outputs;
    std::vector<OutputFile*> all;
    for (const auto& [path, bytes] : made) {
        if (IsStandardStream(path)) {
            toStandardOutput = bytes;
            continue;
        }
        outputs.push_back(std::make_unique<OutputFile>(path));
        outputs.back()->Write(bytes);
        all.push_back(outputs.back().get());
    }
    const StopCheck stopped = [&] { return held.Came(); };
    SyncAll(all, stopped);
    // The report is an output too: one that cannot be written leaves the others out as well.
    if (truth) PrintAlphaError(CompareAlpha(result, *truth), options.truth);
    PlaceAll(all, stopped);
    // The files are in place first: the standard output cannot be taken back.
    if (toStandardOutput) WriteStandardOutput(*toStandardOutput);
    for (const auto& [path, bytes] : made)
        Tell("wrote " + ShownName(path, true) + ": " + std::to_string(bytes.size()) + " bytes");
    // Said once the frame is keyed and in place: a job that fails ends in its one line.
    if (info.sixteenBit) Note(ShownName(options.in) + " has 16-bit samples; keyed at 8 bits");
    if (!options.preview.empty() &&
        std::min<std::int64_t>(FullSheetWidth(input.width),
                               options.previewWidth > 0 ? options.previewWidth : INT64_MAX) >
            kMaxFrameSide)
        Note("the preview sheet is " +
             std::to_string(PreviewSheetWidth(input.width, options.previewWidth)) +
             " pixels across, the widest keyhost reads");
    if (options.key.colorAuto) NoteFoundColour(values, ShownName(options.in));
    if (!ColourGiven(options.key)) NoteDefaultColour(params);
    if (keyedNothing)
        Warn("nothing was keyed: no pixel of " + ShownName(options.in) + " is near the key colour " +
             FormatColor(params[static_cast<std::size_t>(kParamColor)].color) +
             " (try --color auto, or a larger --similarity)");
    if (info.orientation != 1)
        Note(ShownName(options.in) + " is shown turned or mirrored (Exif orientation " +
             std::to_string(info.orientation) + "); keyed and written upright, as viewers show it");
    if (info.colourProfile)
        Note(ShownName(options.in) +
             " carries a colour profile, which is not applied: its values are keyed as they are "
             "stored, and the output carries none");

    return 0;
}

}  // namespace keyhost
