// The keyhost commands. main parses the command line into these records; each Run function
// returns the process's exit code or throws UsageError / Failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/keyhost/despill.h"
#include "tools/keyhost/effect.h"
#include "tools/keyhost/overwrite.h"
#include "tools/keyhost/still_io.h"
#include "tools/keyhost/values.h"
#include "tools/keyhost/video_job.h"

namespace keyhost {

// What render and video share: the module, the host, the effect's parameters, where the key
// colour comes from, and the largest frame read.
struct KeyOptions {
    std::string module;  // empty: DefaultModulePath()
    std::string hostId = "VdMx";
    KeyValues values;
    std::optional<Point> colorAt;  // take the key colour from this pixel of the input
    bool colorAuto = false;        // --color auto: the screen's colour found in the input
    bool despill = false;          // keyhost's despill after the effect
    std::string background;        // --background COLOR or a file; empty: none
    std::int64_t maxPixels = kDefaultMaxPixels;  // the largest frame read, in pixels
    std::string preset;  // --preset: the parameters' values where the command line gives none
};

struct InfoOptions {
    std::string module;
    std::string hostId = "VdMx";
    bool json = false;
};

struct RenderOptions {
    KeyOptions key;
    std::string in, out;  // "-": the standard input or output
    std::string inLabel = "IN", outLabel = "OUT";  // as messages name them: IN or --in
    std::optional<StillFormat> outFormat;  // -f; otherwise the name's
    std::optional<Size> size;
    std::optional<std::string> stride;  // as given, a whole number (ParseWholeNumber)
    bool bottomUp = false;
    std::string preview, matte, truth;
    std::int32_t previewWidth = 0;
    Overwrite overwrite = Overwrite::kAsk;
};

struct VideoOptions {
    KeyOptions key;
    Overwrite overwrite = Overwrite::kAsk;
    std::optional<std::int64_t> start, end;  // --ss and --to, in microseconds
    std::string preview;
    std::int32_t previewWidth = 0;
    std::string progress;  // --progress: a file, or "-" for the standard output
    VideoJob job;  // the input, the output, the programs and the frames
};

struct SampleOptions {
    std::string out, alpha;
    Overwrite overwrite = Overwrite::kAsk;
};

struct TuneOptions {
    KeyOptions key;  // the values the page starts from; key.preset is where it saves
    std::string in;
    std::optional<Size> size;
    int port = 0;  // 0: any free port
    bool open = false;
    std::int32_t timeoutSeconds = 60;  // for ffmpeg and ffprobe, as video's --timeout
};

int RunInfo(const InfoOptions& options);
int RunRender(const RenderOptions& options);
int RunVideo(const VideoOptions& options);
int RunSample(const SampleOptions& options);
int RunTune(const TuneOptions& options);

// UsageError naming the option when path is given and is not a .png file.
void RequirePng(const std::string& path, const char* option);
// The host id, checked: four printable characters.
std::uint32_t HostIdOf(const std::string& text);
std::filesystem::path ModulePathOf(const std::string& text);
// The colour of the image's pixel at a point, as the Color parameter takes it; UsageError when
// the point lies outside the image.
ParamColor ColorAt(const Image& image, const Point& at, const std::string& source);
// The values given for a render: those on the command line, and the key colour taken from the
// image (named source in a message) where --color-at or --color auto asks for it; --color auto
// is a Failure when it finds no screen, and NoteFoundColour says what it found.
KeyValues GivenValues(const KeyOptions& key, const Image& image, const std::string& source);
void NoteFoundColour(const KeyValues& values, const std::string& source);

// Whether the key colour was given in any way; otherwise the effect's default is keyed, which is
// said (NoteDefaultColour).
bool ColourGiven(const KeyOptions& key);
void NoteDefaultColour(const host::ParamValues& params);

// The screen --despill works on, from the key colour in params; UsageError for a key colour of
// no screen. Nothing without --despill.
std::optional<Screen> DespillScreen(const KeyOptions& key, const host::ParamValues& params);

}  // namespace keyhost
