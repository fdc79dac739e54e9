// A preset: the effect's parameters saved by keyhost tune and taken by render and video with
// --preset FILE. A text file of UTF-8 lines:
//
//     # keyhost preset
//     color = 44B05A
//     similarity = 22
//     smoothing = low
//
// Each line that is neither empty nor a comment ('#' first) names one parameter by its option's
// name without "--" and gives it a value in the option's form (param_text.h), around an '='
// with spaces allowed; a name may appear once. A parameter the file leaves out keeps the
// module's default, and an option given on the command line overrides the file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "tools/keyhost/param_options.h"

namespace keyhost {

// No preset is longer: a file that is would be no preset, and is not read further.
inline constexpr std::size_t kMaxPresetBytes = 64 * 1024;

// The values a preset's text gives, by paramId (type 0 where it gives none). Failure naming
// source and the line for a line that is not "name = value", an unknown name, a name given twice
// or a value the parameter does not take.
KeyValues ParsePreset(const std::string& text, const std::string& source);

// The text of a preset that gives every parameter its value in values (resolved: one for each).
std::string FormatPreset(const KeyValues& values);

// Reads the preset file; Failure when it cannot be read, is longer than kMaxPresetBytes or is
// no preset.
KeyValues ReadPreset(const std::filesystem::path& path);

// Gives every parameter that the command line left without a value (type 0) the preset's.
void ApplyPreset(const KeyValues& preset, KeyValues* given);

// Reads the preset file at path, when one is named, and applies it to given.
void ApplyPresetFile(const std::string& path, KeyValues* given);

// Writes the preset for values atomically: a temporary file beside path, renamed over it once
// complete. Failure when that is impossible.
void WritePreset(const std::filesystem::path& path, const KeyValues& values);

}  // namespace keyhost
