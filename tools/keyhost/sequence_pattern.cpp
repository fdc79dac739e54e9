/*
 * Translates between a numbered file name and its number. ParseSequencePattern splits a pattern
 * into a width and the text on either side of the number; NameOf puts a number between them, and
 * NumberOf takes it out again, using NameOf to confirm that the name is exactly the one that would
 * be written.
 */
#include "tools/keyhost/sequence_pattern.h"

#include <charconv>
#include <cstdio>

namespace keyhost {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The widest padding ffmpeg takes.
constexpr std::int32_t kMaxWidth = 1000;
// ffmpeg counts a sequence's files in an int.
constexpr std::int64_t kMaxNumber = 0x7FFFFFFF;

}  // namespace

std::optional<SequencePattern> ParseSequencePattern(const std::string& name) {
    SequencePattern pattern;
    bool found = false;
    // Points at the half being filled, and moves to after once the %d is met: "a%%b%05d.png" gives
    // "a%b", width 5 and ".png".
    std::string* part = &pattern.before;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            *part += name[i];
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == '%') {
            *part += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::int32_t width = 0;
        for (; j < name.size() && IsDigit(name[j]); ++j) {
            width = width * 10 + (name[j] - '0');
            // Tested at each digit, so a long run of them cannot overflow width.
            if (width > kMaxWidth) return std::nullopt;
        }
        if (j >= name.size() || name[j] != 'd' || found) return std::nullopt;
        found = true;
        pattern.width = width;
        part = &pattern.after;
        i = j;
    }
    if (!found) return std::nullopt;
    return pattern;
}

std::string NameOf(const SequencePattern& pattern, std::int64_t number) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*lld", static_cast<int>(pattern.width),
                  static_cast<long long>(number));
    return pattern.before + digits + pattern.after;
}

std::optional<std::int64_t> NumberOf(const SequencePattern& pattern, const std::string& name) {
    // Without the length test the two halves could overlap in a short name, and the length passed
    // to substr would wrap.
    if (name.size() < pattern.before.size() + pattern.after.size() ||
        !name.starts_with(pattern.before) || !name.ends_with(pattern.after))
        return std::nullopt;
    const std::string digits = name.substr(
        pattern.before.size(), name.size() - pattern.before.size() - pattern.after.size());
    if (digits.empty() || digits.size() > 12) return std::nullopt;
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // from_chars may stop early, as in "12a", and it takes a minus sign; "-0" passes here and
    // falls to the comparison below.
    if (error != std::errc() || end != digits.data() + digits.size() || number < 0 ||
        number > kMaxNumber)
        return std::nullopt;
    // As ffmpeg writes it: no sign, and padded to the width, no further.
    if (NameOf(pattern, number) != name) return std::nullopt;
    return number;
}

std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        // Skips the second sign of a pair, so "%%%" gives "%%"; a lone sign stays.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
    }
    return out;
}

}  // namespace keyhost
