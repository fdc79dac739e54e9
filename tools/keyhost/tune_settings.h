// The settings of keyhost tune's requests, and the command lines that key as the page shows.
// A request names parameters as the preset does (param_text.h): "similarity=22&smoothing=low";
// one it leaves out takes the module's default.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/keyhost/param_options.h"

namespace keyhost {

// A request's fields, as the HTTP library reads them from the query or a form's body.
using RequestFields = std::multimap<std::string, std::string>;

// The values the fields give, by paramId (type 0 where none is given). UsageError for a field
// that names no parameter nor one of the others allowed, a field given twice, or a value its
// parameter does not take.
KeyValues SettingsOf(const RequestFields& fields, const std::vector<std::string>& others = {});

// The one value of a field that is not a parameter, if given.
std::optional<std::string> FieldOf(const RequestFields& fields, const std::string& name);

// What the command lines say besides the parameters: the input as tune was given it, and the
// options of tune's command line that change how a frame is keyed.
struct TunedInput {
    std::string path;
    bool video = false;
    std::string size;      // a raw .bgra frame's --size, "WxH"; empty otherwise
    std::string module;    // --module, when given
    std::string hostId;    // --host-id, when not the default
    std::string preset;    // --preset, when given
};

// The output a command line writes: the input's name with "-keyed", as .png for a frame (.bgra
// for a raw one) and .mov for a video: "shot.png" gives "shot-keyed.png".
std::string OutputNameFor(const TunedInput& input);

// A word for a POSIX shell: as it is when it holds only characters no shell treats specially,
// otherwise in single quotes.
std::string ShellWord(const std::string& word);

// keyhost render (or video) keying the input with the values that differ from the defaults,
// over the background when one is given (RRGGBB, or a file's name).
std::string CommandLineFor(const TunedInput& input, const KeyValues& values,
                           const KeyValues& defaults, const std::string& background = "");

// The same, with the preset file in place of the parameters; empty when tune has none.
std::string PresetCommandLineFor(const TunedInput& input, const std::string& background = "");

}  // namespace keyhost
