/*
 * Turns a request's fields into parameter values and turns such values back into command lines for
 * a shell. SettingsOf fills one place for each paramId and leaves type 0 where the request says
 * nothing. CommandLineFor goes through the same places, passing over the empty ones and those
 * equal to the defaults, so the line holds just what differs. Both command lines start with
 * Beginning and end with BackgroundWords, so they agree on everything but the parameters. Refusals
 * are thrown as UsageError, and no state is kept between calls.
 */
#include "tools/keyhost/tune_settings.h"

#include <algorithm>

#include "tools/keyhost/errors.h"
#include "tools/keyhost/param_text.h"
#include "tools/keyhost/png_io.h"

namespace keyhost {
namespace {

// Compares just the member that the type selects; what the other members hold does not matter.
bool SameValue(const host::ParamValue& a, const host::ParamValue& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
        case kParamTypeColor:
            return a.color.red == b.color.red && a.color.green == b.color.green &&
                   a.color.blue == b.color.blue;
        case kParamTypeSlider:
            return a.slider == b.slider;
        case kParamTypePopup:
            return a.popup == b.popup;
        default:
            return a.checkbox == b.checkbox;
    }
}

// The command's first words: the input, and the output named after it.
std::string Beginning(const TunedInput& input) {
    // The output takes its name from the input, so it needs quoting as well: "my shot.png" gives
    // 'my shot-keyed.png'.
    const std::string out = ShellWord(OutputNameFor(input));
    std::string line = input.video ? "keyhost video " + ShellWord(input.path) + " " + out
                                   : "keyhost render --in " + ShellWord(input.path) + " --out " + out;
    if (!input.size.empty()) line += " --size " + input.size;
    if (!input.module.empty()) line += " --module " + ShellWord(input.module);
    if (!input.hostId.empty()) line += " --host-id " + ShellWord(input.hostId);
    return line;
}

std::string BackgroundWords(const std::string& background) {
    return background.empty() ? "" : " --background " + ShellWord(background);
}

}  // namespace

KeyValues SettingsOf(const RequestFields& fields, const std::vector<std::string>& others) {
    KeyValues values(static_cast<std::size_t>(kNumParams));
    // upper_bound steps to the next distinct key. The count comes before the look at others, so a
    // repeated field is refused even when it is not a parameter.
    for (auto it = fields.begin(); it != fields.end(); it = fields.upper_bound(it->first)) {
        const std::string& key = it->first;
        if (fields.count(key) > 1) throw UsageError(key + " is given more than once");
        if (std::find(others.begin(), others.end(), key) != others.end()) continue;
        const ParamRow* row = RowOfKey(key);
        if (row == nullptr) throw UsageError("'" + key + "' is not a parameter of the effect");
        const std::optional<host::ParamValue> value = ParseParamText(*row, it->second);
        if (!value) throw UsageError(key + ": " + RefusalOf(*row, it->second));
        // The paramId is the index here, so the table's ids must stay below kNumParams.
        values[static_cast<std::size_t>(row->paramId)] = *value;
    }
    return values;
}

// A field given with no text comes back as an empty string, not as nullopt, so callers can tell it
// from one left out.
std::optional<std::string> FieldOf(const RequestFields& fields, const std::string& name) {
    if (fields.count(name) > 1) throw UsageError(name + " is given more than once");
    const auto it = fields.find(name);
    if (it == fields.end()) return std::nullopt;
    return it->second;
}

std::string OutputNameFor(const TunedInput& input) {
    const std::filesystem::path path(input.path);
    const std::string extension = input.video                        ? ".mov"
                                  : HasExtension(path, ".bgra") ? ".bgra"
                                                                     : ".png";
    // stem drops the directory and the last extension alone: "/a/shot.v2.png" gives
    // "shot.v2-keyed.png", a name relative to where the command runs.
    return path.stem().string() + "-keyed" + extension;
}

std::string ShellWord(const std::string& word) {
    // An empty word must be quoted, or it would vanish from the line and the next word would take
    // its place.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_-+./:,=@%").find(c) != std::string_view::npos;
    });
    if (plain) return word;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so each quote closes the run, adds an escaped
    // quote and opens a new run: it's becomes 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string CommandLineFor(const TunedInput& input, const KeyValues& values,
                           const KeyValues& defaults, const std::string& background) {
    std::string line = Beginning(input);
    for (const ParamRow& row : kParamTable) {
        const auto place = static_cast<std::size_t>(row.paramId);
        if (place >= values.size() || values[place].type == 0) continue;
        // A value with no default to compare with is written out.
        if (place < defaults.size() && SameValue(values[place], defaults[place])) continue;
        line += ' ';
        line += OptionName(row);
        // A checkbox carries its value in the option itself: the bare name for on, "=off" joined
        // to it for off. The other types take theirs as a separate word.
        if (row.type != kParamTypeCheckbox) {
            line += ' ';
            line += ShellWord(FormatParamText(row, values[place]));
        } else if (values[place].checkbox == 0) {
            line += "=off";
        }
    }
    return line + BackgroundWords(background);
}

std::string PresetCommandLineFor(const TunedInput& input, const std::string& background) {
    if (input.preset.empty()) return "";
    return Beginning(input) + " --preset " + ShellWord(input.preset) + BackgroundWords(background);
}

}  // namespace keyhost
