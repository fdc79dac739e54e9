// The name of a sequence's files as ffmpeg reads and writes it (its image2 format): a name with
// one %d, whose digits give the width to which the number is padded with zeros ("%05d", "%5d"
// and "%005d" alike), and "%%" for a per cent sign.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace keyhost {

struct SequencePattern {
    std::string before, after;  // the name around the number, "%%" read as '%'
    std::int32_t width = 0;     // the least number of digits
    friend bool operator==(const SequencePattern&, const SequencePattern&) = default;
};

// The pattern a name is; nothing when it holds no %d, more than one, or another conversion.
std::optional<SequencePattern> ParseSequencePattern(const std::string& name);

// The name of the file with this number.
std::string NameOf(const SequencePattern& pattern, std::int64_t number);

// The number of the file of this name, when the pattern names it: a number ffmpeg counts to
// (0 to 2^31 - 1), with as many digits as it writes.
std::optional<std::int64_t> NumberOf(const SequencePattern& pattern, const std::string& name);

// The text with "%%" read as '%', as ffmpeg reads the parts of a pattern without the number.
std::string Unescaped(const std::string& text);

}  // namespace keyhost
