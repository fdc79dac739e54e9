/*
 * Converts the effect's parameters to preset text and back, holding them in a list indexed by
 * paramId where type 0 marks a slot without a value. Reading goes from ReadPreset to ParsePreset,
 * which throws Failure at the first bad line, so no partly read preset is returned. ApplyPreset
 * fills only slots still at type 0, so command line values must be in given before it runs.
 * Writing goes from WritePreset through FormatPreset to an OutputFile.
 */
#include "tools/keyhost/preset.h"

#include <string_view>

#include "tools/keyhost/errors.h"
#include "tools/keyhost/image.h"
#include "tools/keyhost/output_file.h"
#include "tools/keyhost/param_text.h"

namespace keyhost {
namespace {

// With '\r' here, lines ending in CRLF parse like those ending in LF.
constexpr std::string_view kSpaces = " \t\r";

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

}  // namespace

KeyValues ParsePreset(const std::string& text, const std::string& source) {
    KeyValues values(static_cast<std::size_t>(kNumParams));
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < text.size();) {
        // Without a final newline find gives npos, which min turns into the text's size, so the
        // last line is still read. For "a=1\n\nb=2" start goes 0, 4, 5, 9, and the empty line is
        // counted too.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = Trimmed(std::string_view(text).substr(start, end - start));
        start = end + 1;
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        const std::string where = source + " line " + std::to_string(lineNumber) + ": ";
        if (line.find('\0') != std::string_view::npos)
            throw Failure(where + "holds a NUL byte; not a preset");
        // The first '=' divides the line; later ones stay in the value.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos)
            throw Failure(where + "'" + std::string(line) + "' is not NAME = VALUE");
        const std::string_view key = Trimmed(line.substr(0, eq));
        const std::string_view value = Trimmed(line.substr(eq + 1));
        const ParamRow* row = RowOfKey(key);
        if (row == nullptr)
            throw Failure(where + "'" + std::string(key) + "' is not a parameter of the effect");
        host::ParamValue& slot = values[static_cast<std::size_t>(row->paramId)];
        if (slot.type != 0) throw Failure(where + std::string(key) + " is given a second time");
        const std::optional<host::ParamValue> parsed = ParseParamText(*row, value);
        if (!parsed) throw Failure(where + std::string(key) + ": " + RefusalOf(*row, value));
        slot = *parsed;
    }
    return values;
}

std::string FormatPreset(const KeyValues& values) {
    std::string text = "# keyhost preset: the effect's parameters, for keyhost render and video "
                       "--preset\n";
    for (const ParamRow& row : kParamTable) {
        const auto place = static_cast<std::size_t>(row.paramId);
        // The bounds test must come first, as values may be shorter than the table. A skipped
        // parameter gets no line.
        if (place >= values.size() || values[place].type == 0) continue;
        text += ParamKey(row) + " = " + FormatParamText(row, values[place]) + "\n";
    }
    return text;
}

KeyValues ReadPreset(const std::filesystem::path& path) {
    // A pipe or a device would block the read, or never end it.
    std::error_code error;
    // status follows symbolic links, so a link to a regular file passes. A missing file is left
    // for the read below to report.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw Failure("the preset " + path.string() +
                      (std::filesystem::is_directory(status) ? " is a directory"
                                                             : " is not a regular file"));
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path, kMaxPresetBytes);
    return ParsePreset(std::string(bytes.begin(), bytes.end()), path.string());
}

void ApplyPreset(const KeyValues& preset, KeyValues* given) {
    // Growing given first keeps the indexing below in range; if it is longer than the preset, its
    // extra slots stay untouched.
    if (given->size() < preset.size()) given->resize(preset.size());
    for (std::size_t i = 0; i < preset.size(); ++i)
        if ((*given)[i].type == 0) (*given)[i] = preset[i];
}

void ApplyPresetFile(const std::string& path, KeyValues* given) {
    if (!path.empty()) ApplyPreset(ReadPreset(path), given);
}

void WritePreset(const std::filesystem::path& path, const KeyValues& values) {
    const std::string text = FormatPreset(values);
    // The text is complete before the output is opened, and Commit comes after the whole write.
    OutputFile file(path);
    file.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    file.Commit();
}

}  // namespace keyhost
