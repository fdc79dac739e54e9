// keyhost: keys images and videos through the effect module, as a host application would.
#include <CLI/CLI.hpp>
#include <signal.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/keyhost/commands.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/log.h"
#include "tools/keyhost/param_options.h"
#include "tools/keyhost/still_io.h"
#include "tools/keyhost/time_range.h"
#include "tools/keyhost/version.h"
#include "tools/keyhost/preset.h"

namespace keyhost {
namespace {

// A sentence on one line, however it came: a line break in a value or a file name it quotes
// becomes a space.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// What a switch's value is refused with.
std::string NotASwitchValue(const std::string& text) {
    return "'" + text + "' is not one of true, false, 1, 0, yes, no, on, off, enable, disable";
}

// A switch's value, when one is given (--mask-only=false): true or false in one of the usual
// spellings. CLI11 alone would also take any number, the sign of which decides, or a single
// letter, so that --mask-only=2 or --mask-only=0x1 would quietly mean on or off.
const CLI::Validator kSwitchValue(
    [](std::string& text) -> std::string {
        static constexpr std::string_view kSpellings[] = {
            "true", "false", "1", "0", "yes", "no", "on", "off", "enable", "disable"};
        std::string lower = text;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        for (std::string_view spelling : kSpellings)
            if (lower == spelling) return {};
        return NotASwitchValue(text);
    },
    "", "switch");

// A flag that sets a switch on, or to the value given with it.
void AddSwitch(CLI::App* app, const std::string& name, bool* target, const std::string& help) {
    app->add_flag(name, *target, help)->check(kSwitchValue);
}

// CLI11 takes a switch given an empty value (--mask-only=, or its "{}") for the plain flag
// before any check sees the value, so that a script's --mask-only=$UNSET would quietly mean on.
// After the parse, such an argument (before any "--") was taken by a switch of the command.
void RefuseEmptySwitchValues(const CLI::App& app, int argc, char** argv) {
    std::vector<const CLI::App*> commands = {&app};
    for (const CLI::App* command : app.get_subcommands()) commands.push_back(command);
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const std::string_view arg = argv[i];
        const std::size_t eq = arg.find('=');
        if (!arg.starts_with("--") || eq == std::string_view::npos) continue;
        const std::string value(arg.substr(eq + 1)), name(arg.substr(0, eq));
        if (!value.empty() && value != "{}") continue;
        for (const CLI::App* command : commands) {
            const CLI::Option* option = command->get_option_no_throw(name);
            if (option != nullptr && option->get_expected_min() == 0)
                throw UsageError(name + ": " + NotASwitchValue(value) + " (see keyhost --help)");
        }
    }
}

// A file's name, which an empty text is not: an output, the --truth or the module left empty (a
// script's --preview "$UNSET") would otherwise be taken for one not given, and quietly left out
// or replaced by the default module; an input, an output or a program left empty would be
// refused for its format, or as a file that is not there, without the option named.
const CLI::Validator kFileName(
    [](std::string& text) -> std::string { return text.empty() ? "'' names no file" : ""; }, "",
    "file name");

// A value that an empty text is not: a script's --codec "$UNSET" would otherwise quietly mean
// the default.
const CLI::Validator kSomeValue(
    [](std::string& text) -> std::string { return text.empty() ? "'' is no value" : ""; }, "",
    "value");

// An option whose text parse turns into a value; a text it refuses is "not <what>", followed by
// the rule where the form alone does not say it.
template <typename T, typename Parse>
CLI::Option* AddParsed(CLI::App* app, const std::string& name, std::optional<T>* target,
                       Parse parse, const std::string& help, const std::string& what,
                       const std::string& rule = "") {
    // Of "-f,--format", the long name.
    const std::string shown = name.substr(name.rfind(',') + 1);
    return app
        ->add_option_function<std::string>(
            name,
            [=](const std::string& text) {
                auto value = parse(text);
                if (!value)
                    throw CLI::ValidationError(
                        shown, "'" + text + "' is not " + what + (rule.empty() ? "" : " " + rule));
                *target = *value;
            },
            help)
        ->type_name(what);
}

void AddKeyOptions(CLI::App* app, KeyOptions* key) {
    app->add_option("--module", key->module,
                    "The effect module to load (default: chromakey.so beside keyhost; a name "
                    "without a directory is the file in the current directory)")
        ->type_name("PATH")
        ->check(kFileName);
    app->add_option("--host-id", key->hostId,
                    "The host's four-character application id; VdMx and VVdx are the "
                    "video-editing host, which negotiates pixel formats")
        ->type_name("XXXX")
        ->capture_default_str();
    // The effect's parameters, from the module's table; the eyedropper follows the key colour.
    AddParamOptions(
        app, &key->values, kSwitchValue, [&](std::int32_t paramId, CLI::Option* option) {
            if (paramId != kParamColor) return;
            auto* colorAt = AddParsed(app, "--color-at", &key->colorAt, ParsePoint,
                                      "Take the key colour from the input's pixel at X,Y, as an "
                                      "eyedropper does",
                                      "X,Y");
            option->excludes(colorAt);
            // "auto" is keyhost's, not a colour: the value the effect is given is the screen's
            // colour, found in the frame (GivenValues); the option takes a colour meanwhile.
            option->transform(
                [key](std::string text) {
                    std::string lower = text;
                    for (char& c : lower)
                        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                    key->colorAuto = lower == "auto";
                    return key->colorAuto ? std::string("000000") : text;
                },
                "", "auto");
        });
    app->add_option("--max-pixels", key->maxPixels,
                    "Refuse inputs whose frames have more pixels than this, before reading them")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{kMaxFrameSide} * kMaxFrameSide))
        ->type_name("N")
        ->capture_default_str();
}

// --preset FILE: the parameters the command line does not give, read from a preset that
// keyhost tune saved.
void AddPresetOption(CLI::App* command, KeyOptions* key) {
    command
        ->add_option("--preset", key->preset,
                     "Take the parameters from this preset file (keyhost tune saves them); "
                     "those given on the command line override it")
        ->type_name("FILE")
        ->check(kFileName);
}

// keyhost's steps after the effect, for results anyone can view: render's and video's.
void AddResultOptions(CLI::App* app, KeyOptions* key) {
    app->add_option("--background", key->background,
                    "Put the result over a background: a colour (as --color takes it) or an image "
                    "(for video also a video), so that it can be seen anywhere and written "
                    "without alpha (.jpg, .mp4)")
        ->type_name("COLOR|IMAGE|VIDEO")
        ->check(kFileName);
    AddSwitch(app, "--despill", &key->despill,
              "keyhost's step after the effect: take the screen's green (or blue) out of the "
              "rims of hair and edges");
}

// --frames A:B into the video's first and end frame; either may be left out.
void SetFrameRange(const std::string& text, VideoJob* video) {
    auto number = [&](std::string_view s) -> std::optional<std::int64_t> {
        if (s.empty()) return std::nullopt;
        std::int64_t v = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc() || ptr != s.data() + s.size() || v < 0)
            throw UsageError("--frames: '" + text + "' is not A:B with frame numbers");
        return v;
    };
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) throw UsageError("--frames: '" + text + "' is not A:B");
    video->firstFrame = number(std::string_view(text).substr(0, colon));
    video->endFrame = number(std::string_view(text).substr(colon + 1));
    // A left-out A is frame 0, so ":0" holds no frame either.
    if (video->endFrame && *video->endFrame <= video->firstFrame.value_or(0))
        throw UsageError("--frames: " + text + " holds no frame (B must be above A)");
}

CLI::App* AddInfoCommand(CLI::App* app, InfoOptions* info) {
    CLI::App* command = app->add_subcommand(
        "info", "Show what a host would show of the module: names, version, parameters");
    command->add_option("MODULE", info->module,
                        "The module (default: chromakey.so beside keyhost; a name without a "
                        "directory is the file in the current directory)")
        ->check(kFileName);
    AddSwitch(command, "--json", &info->json, "Print the same as JSON");
    command->add_option("--host-id", info->hostId, "The host's four-character application id")
        ->type_name("XXXX")
        ->capture_default_str();
    return command;
}

// The input and output of render, given as IN OUT (as video takes them) or with --in and --out;
// read into the options once the parse has succeeded.
struct RenderFiles {
    std::string in, out, inOption, outOption;
};

// IN or --in, OUT or --out: each given once.
void SetRenderFiles(const RenderFiles& files, RenderOptions* render) {
    auto pick = [](const std::string& positional, const std::string& option, const char* name,
                   const char* optionName) {
        if (!positional.empty() && !option.empty())
            throw UsageError("'" + positional + "': the " + name + " is given by " + optionName +
                             " already (see keyhost --help)");
        if (positional.empty() && option.empty())
            throw UsageError(std::string("render: ") + name + ": " + (*name == 'i' ? "IN" : "OUT") +
                             " or " + optionName + " is required (see keyhost --help)");
        return positional.empty() ? option : positional;
    };
    render->in = pick(files.in, files.inOption, "input", "--in");
    render->out = pick(files.out, files.outOption, "output", "--out");
    render->inLabel = files.in.empty() ? "--in" : "IN";
    render->outLabel = files.out.empty() ? "--out" : "OUT";
}

// --preview SHEET and --preview-width PIXELS, which needs it.
void AddPreviewOptions(CLI::App* command, std::string* sheet, std::int32_t* width,
                       const std::string& help) {
    CLI::Option* preview =
        command->add_option("--preview", *sheet, help)->type_name("SHEET.png")->check(kFileName);
    command->add_option("--preview-width", *width, "Scale the preview sheet down to this width")
        ->type_name("PIXELS")
        ->check(CLI::Range(1, 1 << 20))
        ->needs(preview);
}

CLI::App* AddRenderCommand(CLI::App* app, RenderOptions* render, RenderFiles* files) {
    CLI::App* command = app->add_subcommand(
        "render", "Key one frame: PNG, JPEG, TIFF, WebP, BMP or raw .bgra; - for stdin or stdout");
    command
        ->add_option("IN", files->in,
                     "Input frame: .png, .jpg, .tif, .webp, .bmp (read by their contents), or raw "
                     ".bgra with --size; - reads the standard input")
        ->check(kFileName);
    command
        ->add_option("OUT", files->out,
                     "Output frame: .png, .tif, .webp, .bmp (RGBA), .jpg (needs --background), "
                     "or .bgra; - writes the standard output (PNG unless -f says otherwise)")
        ->check(kFileName);
    command->add_option("--in", files->inOption, "The input frame, as IN")
        ->type_name("IN")
        ->check(kFileName);
    command->add_option("--out", files->outOption, "The output frame, as OUT")
        ->type_name("OUT")
        ->check(kFileName);
    AddParsed(command, "-f,--format", &render->outFormat, ParseFormat,
              "The output's format whatever its name: png, jpeg, tiff, webp, bmp or bgra",
              "FORMAT", "(png, jpeg, tiff, webp, bmp or bgra)");
    AddParsed(command, "--size", &render->size, ParseSize,
              "Width and height of a raw .bgra input", "WxH",
              "with each side from 1 to " + std::to_string(kMaxFrameSide));
    AddKeyOptions(command, &render->key);
    AddResultOptions(command, &render->key);
    AddPresetOption(command, &render->key);
    // Kept as given, so that a refusal quotes it, however large.
    command
        ->add_option("--stride", render->stride,
                     "Hand the frame to the module with rows this many bytes apart "
                     "(padded); the padded frame counts 4 bytes a pixel against --max-pixels")
        ->type_name("BYTES")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return ParseWholeNumber(text) ? "" : "'" + text + "' is not a number of bytes";
            },
            "", "whole number"));
    AddSwitch(command, "--bottom-up", &render->bottomUp,
              "Hand the frame to the module bottom-up (negative rowBytes)");
    AddPreviewOptions(command, &render->preview, &render->previewWidth,
                      "Also write a sheet: input, matte, and result over a checkerboard");
    command->add_option("--matte", render->matte, "Also write the result's alpha as a grey PNG")
        ->type_name("MATTE.png")
        ->check(kFileName);
    command->add_option("--truth", render->truth,
                        "Compare the result's alpha with a known true matte and print the error")
        ->type_name("ALPHA.png")
        ->check(kFileName);
    return command;
}

// --frames is kept as given, and read into the range once the parse has succeeded.
CLI::App* AddVideoCommand(CLI::App* app, VideoOptions* video, std::optional<std::string>* frames) {
    CLI::App* command = app->add_subcommand(
        "video", "Key every frame of a video into .mov (ProRes 4444), .webm (VP9) or %05d.png");
    command->add_option("IN", video->job.in, "Input video (anything ffmpeg reads)")
        ->required()
        ->check(kFileName);
    command
        ->add_option("OUT", video->job.out,
                     "Output with alpha: .mov, .webm, or a PNG pattern such as frames/%05d.png; "
                     "with --background also .mp4 or .mkv (H.264)")
        ->required()
        ->check(kFileName);
    AddKeyOptions(command, &video->key);
    AddResultOptions(command, &video->key);
    AddPresetOption(command, &video->key);
    command
        ->add_option("-j,--jobs", video->job.threads,
                     "Key up to this many frames at once, on as many threads")
        ->check(CLI::Range(1, 256))
        ->type_name("N")
        ->capture_default_str();
    command
        ->add_option("--codec", video->job.codec,
                     "The codec: prores (the default) or png into .mov, vp9 into .webm, png "
                     "into a sequence, h264 into .mp4 or .mkv (over a --background)")
        ->type_name("NAME")
        ->check(kSomeValue);
    command
        ->add_option("--quality", video->job.quality,
                     "prores: the quantiser, 1 (best, the default) to 64, or auto for the "
                     "profile's data rate; vp9: the constant quality, 0 (best) to 63, default 24; "
                     "h264: the constant rate factor, 0 (best) to 51, default 23; png is lossless")
        ->type_name("Q")
        ->check(kSomeValue);
    command
        ->add_option_function<std::int64_t>(
            "--max-memory",
            [video](std::int64_t mib) { video->job.maxMemoryBytes = mib << 20; },
            "Refuse a job whose frames in flight could take more memory than this many MiB "
            "(default " + std::to_string(kDefaultMaxMemoryBytes >> 20) + ")")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{1} << 30))
        ->type_name("MIB");
    command
        ->add_option_function<std::string>(
            "--frames", [frames](const std::string& text) { *frames = text; },
            "Key only frames A to B-1 (counted from 0); either end may be left out")
        ->type_name("A:B");
    auto* ss = AddParsed(command, "--ss", &video->start, ParseTime,
                         "Key from this time on, in seconds or [H:]M:SS.fff, as ffmpeg's -ss "
                         "(the first frame shown then or after)",
                         "TIME", "(seconds, or [H:]M:SS.fff)");
    auto* to = AddParsed(command, "--to", &video->end, ParseTime,
                         "Key up to this time, not including it, as ffmpeg's -to", "TIME",
                         "(seconds, or [H:]M:SS.fff)");
    command->get_option("--frames")->excludes(ss)->excludes(to);
    // ffmpeg's -an, which CLI11 cannot name (a single dash takes one letter): see Main.
    command->add_flag("--no-audio", video->job.noAudio,
                      "-an: leave the sound out (for chunks to be joined with the original's "
                      "sound)");
    command
        ->add_option("--start-number", video->job.startNumber,
                     "The number of the input's frame 0 in a PNG sequence's names (default 0: "
                     "files are numbered as frames are counted; 1 as ffmpeg numbers them)")
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{1} << 40))
        ->type_name("N");
    AddPreviewOptions(command, &video->preview, &video->previewWidth,
                      "Also write a sheet of a few frames across the clip, each input | matte | "
                      "result");
    command
        ->add_option("--progress", video->progress,
                     "Write the progress for a program, as ffmpeg's -progress: key=value lines, "
                     "twice a second, into a file or (-) the standard output")
        ->type_name("FILE|-")
        ->check(kFileName);
    command->add_option("--ffmpeg", video->job.ffmpeg, "The ffmpeg program")
        ->capture_default_str()
        ->check(kFileName);
    command->add_option("--ffprobe", video->job.ffprobe, "The ffprobe program")
        ->capture_default_str()
        ->check(kFileName);
    command
        ->add_option("--timeout", video->job.timeoutSeconds,
                     "Stop ffmpeg or ffprobe when it sends or takes nothing for this many seconds, "
                     "or at the end neither exits nor works for as long (0: wait for ever)")
        ->check(CLI::Range(0, 86400))
        ->type_name("SECONDS")
        ->capture_default_str();
    return command;
}

CLI::App* AddSampleCommand(CLI::App* app, SampleOptions* sample) {
    CLI::App* command =
        app->add_subcommand("sample", "Write the bundled green-screen sample frame");
    command->add_option("OUT", sample->out, "The sample frame (PNG)")
        ->required()
        ->check(kFileName);
    command->add_option("--alpha", sample->alpha, "Also write its true alpha (grey PNG)")
        ->type_name("ALPHA.png")
        ->check(kFileName);
    return command;
}

CLI::App* AddTuneCommand(CLI::App* app, TuneOptions* tune) {
    CLI::App* command = app->add_subcommand(
        "tune", "Tune the parameters on a live page: keyed as you move them, with an eyedropper");
    command
        ->add_option("INPUT", tune->in,
                     "The frame (.png, or raw .bgra with --size) or video (anything ffmpeg reads)")
        ->required()
        ->check(kFileName);
    AddParsed(command, "--size", &tune->size, ParseSize, "Width and height of a raw .bgra input",
              "WxH", "with each side from 1 to " + std::to_string(kMaxFrameSide));
    AddKeyOptions(command, &tune->key);
    command
        ->add_option("--preset", tune->key.preset,
                     "The preset file the page saves to; tune starts from it when it is there")
        ->type_name("FILE")
        ->check(kFileName);
    command->add_option("--port", tune->port, "Serve on this port of 127.0.0.1 (default: any free one)")
        ->check(CLI::Range(0, 65535))
        ->type_name("PORT");
    AddSwitch(command, "--open", &tune->open,
              "Open the page in a browser ($BROWSER, or xdg-open); the address is then seen in "
              "the list of processes");
    command
        ->add_option("--timeout", tune->timeoutSeconds,
                     "Stop ffmpeg or ffprobe when it does nothing for this many seconds (0: wait "
                     "for ever)")
        ->check(CLI::Range(0, 86400))
        ->type_name("SECONDS")
        ->capture_default_str();
    return command;
}

// Parses the command line; the exit code when that is all there is to do (help was asked for,
// or the line is refused), nothing when a command is to run.
std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return app.exit(CLI::CallForHelp());
    } catch (const CLI::CallForAllHelp&) {
        return app.exit(CLI::CallForAllHelp());
    } catch (const CLI::CallForVersion&) {
        std::printf("%s\n", VersionText().c_str());
        return 0;
    } catch (const CLI::ParseError& e) {
        // CLI11's own texts, on one line, with the command they belong to. It checks what is
        // required before what is left over, so a mistyped command or option would be reported
        // as a missing one: what nothing expected is named first.
        std::string text = e.what();
        const std::vector<std::string> unexpected = app.remaining(true);
        if (dynamic_cast<const CLI::RequiredError*>(&e) && !unexpected.empty()) {
            const std::string& first = unexpected.front();
            text = app.get_subcommands().empty() && first.rfind('-', 0) != 0
                       ? "'" + first + "' is not a command (info, render, video, sample or tune)"
                       : "The following argument was not expected: " + first;
        }
        std::fprintf(stderr, "keyhost: %s (see keyhost --help)\n", OneLine(text).c_str());
        return 2;
    }
    RefuseEmptySwitchValues(app, argc, argv);
    return std::nullopt;
}

// What holds for every command, as in ffmpeg: before the command or anywhere after it.
struct GlobalOptions {
    bool yes = false, no = false, quiet = false, verbose = false;
};

void AddGlobalOptions(CLI::App* app, GlobalOptions* global) {
    app->set_version_flag("--version", VersionText(), "Show keyhost's version and its libraries");
    auto* yes = app->add_flag("-y", global->yes, "Replace outputs that exist, without asking");
    auto* no = app->add_flag("-n", global->no, "Never replace an output that exists");
    yes->excludes(no);
    auto* quiet = app->add_flag("-q", global->quiet, "Say nothing but a failure");
    auto* verbose = app->add_flag("-v", global->verbose, "Say what keyhost does");
    quiet->excludes(verbose);
    // A command passes the options it does not know to keyhost's own.
    app->fallthrough();
}

int Main(int argc, char** argv) {
    CLI::App app{"Keys images and videos through the chroma-key effect module.", "keyhost"};
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Show the help of every command");
    GlobalOptions global;
    AddGlobalOptions(&app, &global);

    InfoOptions info;
    RenderOptions render;
    RenderFiles renderFiles;
    VideoOptions video;
    std::optional<std::string> frames;
    SampleOptions sample;
    const CLI::App* infoCmd = AddInfoCommand(&app, &info);
    const CLI::App* renderCmd = AddRenderCommand(&app, &render, &renderFiles);
    const CLI::App* videoCmd = AddVideoCommand(&app, &video, &frames);
    AddSampleCommand(&app, &sample);
    TuneOptions tune;
    const CLI::App* tuneCmd = AddTuneCommand(&app, &tune);
    // ffmpeg's -an is --no-audio (before any "--", which ends the options).
    std::vector<char*> args(argv, argv + argc);
    static char noAudio[] = "--no-audio";
    for (std::size_t i = 1; i < args.size() && std::string_view(args[i]) != "--"; ++i)
        if (std::string_view(args[i]) == "-an") args[i] = noAudio;
    if (const std::optional<int> code = Parse(app, argc, args.data())) return *code;
    SetVerbosity(global.quiet     ? Verbosity::kQuiet
                 : global.verbose ? Verbosity::kVerbose
                                  : Verbosity::kNormal);
    const Overwrite overwrite = global.yes  ? Overwrite::kAlways
                                : global.no ? Overwrite::kNever
                                            : Overwrite::kAsk;
    render.overwrite = video.overwrite = sample.overwrite = overwrite;

    // Exactly one command was given.
    if (*infoCmd) return RunInfo(info);
    if (*renderCmd) {
        SetRenderFiles(renderFiles, &render);
        ApplyPresetFile(render.key.preset, &render.key.values);
        return RunRender(render);
    }
    if (*videoCmd) {
        if (frames) SetFrameRange(*frames, &video.job);
        ApplyPresetFile(video.key.preset, &video.key.values);
        return RunVideo(video);
    }
    if (*tuneCmd) return RunTune(tune);
    return RunSample(sample);
}

}  // namespace
}  // namespace keyhost

int main(int argc, char** argv) {
    // Past a file-size limit a write fails with EFBIG, reported like a full disk, instead of the
    // signal ending keyhost with a half-written temporary file.
    signal(SIGXFSZ, SIG_IGN);
    try {
        const int code = keyhost::Main(argc, argv);
        // What went to standard output (info, help, the --truth report) must have arrived.
        const int error = std::fflush(stdout) != 0 ? errno : 0;
        if (error != 0 || std::ferror(stdout)) {
            std::fprintf(stderr, "keyhost: cannot write the standard output%s%s\n",
                         error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
            return code == 0 ? 1 : code;
        }
        return code;
    } catch (const keyhost::UsageError& e) {
        std::fprintf(stderr, "keyhost: %s\n", keyhost::OneLine(e.what()).c_str());
        return 2;
    } catch (const keyhost::Failure& e) {
        std::fprintf(stderr, "keyhost: %s\n", keyhost::OneLine(e.what()).c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keyhost: %s\n", keyhost::OneLine(keyhost::ReasonOf(e)).c_str());
        return 1;
    }
}
