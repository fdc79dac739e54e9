/*
 * Reads typed values and writes them back as text. The number parsers rest on std::from_chars,
 * which skips no spaces, takes no '+' and ignores the locale; each then checks that it stopped at
 * the text's very end, so trailing characters are refused. Malformed text gives nullopt, but
 * numbers out of range are treated differently: ParseInt refuses them, while ParseNumber and
 * ParseWholeNumber return the nearest value they can, for the caller's range check.
 */
#include "tools/keyhost/values.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tools/keyhost/colour_names.h"
#include "tools/keyhost/image.h"

namespace keyhost {
namespace {

std::optional<std::int32_t> ParseInt(std::string_view text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ParamColor> ParseColor(const std::string& text) {
    // Names go first, so a text that is both a name and hexadecimal digits is read as the name.
    if (const std::optional<ParamColor> named = ColourOfName(text)) return named;
    if (const std::optional<ParamColor> hex = ParseHexColour(text)) return hex;
    std::string_view digits(text);
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    return ColourOfHexDigits(digits);
}

std::string FormatColor(const ParamColor& color) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t byte : {color.red, color.green, color.blue}) {
        // The high half comes first and is written even when zero: 7 gives "07", 165 gives "A5".
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

std::optional<double> ParseNumber(const std::string& text) {
    const char* end = text.data() + text.size();
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Out of range is let through because ptr still stands after the whole number then: "1e999"
    // goes on to strtod, "1e999x" is refused.
    if (text.empty() || ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return std::nullopt;
    // from_chars has checked the form; beyond a double's range it gives no value, which strtod
    // does: 0 or subnormal, or an infinity (it reads the same form, and the locale is "C").
    return std::strtod(text.c_str(), nullptr);
}

std::optional<std::int64_t> ParseWholeNumber(const std::string& text) {
    const char* end = text.data() + text.size();
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ptr != end) return std::nullopt;
    // from_chars leaves value at 0 on overflow, so the sign in the text picks the end.
    if (ec == std::errc::result_out_of_range)
        return text.front() == '-' ? INT64_MIN : INT64_MAX;
    if (ec != std::errc()) return std::nullopt;
    return value;
}

std::optional<Size> ParseSize(const std::string& text) {
    // Splits at the first x; a second one stays in the height, where ParseInt refuses it, as in
    // "1x2x3".
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return std::nullopt;
    auto w = ParseInt(std::string_view(text).substr(0, x));
    auto h = ParseInt(std::string_view(text).substr(x + 1));
    if (!w || !h || *w < 1 || *h < 1 || *w > kMaxFrameSide || *h > kMaxFrameSide)
        return std::nullopt;
    return Size{*w, *h};
}

std::optional<Point> ParsePoint(const std::string& text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    auto x = ParseInt(std::string_view(text).substr(0, comma));
    auto y = ParseInt(std::string_view(text).substr(comma + 1));
    if (!x || !y || *x < 0 || *y < 0) return std::nullopt;
    return Point{*x, *y};
}

double FromFixed16(Fixed16 value) { return double(value) / 65536.0; }

std::string FormatNumber(double value) {
    char buffer[32];
    // Ten significant digits, so larger numbers are rounded and get an exponent: 12345678901 gives
    // "1.23456789e+10". The longest result fits the buffer easily.
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

std::vector<std::string> SplitChoices(const std::string& choices) {
    // Starts with one empty choice, so back() is valid from the first character. Empty text gives
    // one empty choice, and "A||B" gives three.
    std::vector<std::string> out(1);
    for (char c : choices) {
        if (c == '|')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

std::optional<std::int32_t> ParseChoice(const std::string& text, const std::string& choices) {
    auto lower = [](const std::string& s) {
        std::string out;
        // The cast matters: tolower is undefined for a negative char other than EOF.
        for (char c : s)
            out += char(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    const std::vector<std::string> names = SplitChoices(choices);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (lower(text) == lower(names[i])) return static_cast<std::int32_t>(i + 1);
    return std::nullopt;
}

std::optional<std::uint32_t> ParseHostId(const std::string& text) {
    if (text.size() != 4) return std::nullopt;
    std::uint32_t id = 0;
    for (char c : text) {
        // Printable ASCII only. Where char is signed, bytes from 0x80 up are negative and fail the
        // first test; where it is unsigned, the second.
        if (c < 0x20 || c > 0x7e) return std::nullopt;
        // The first character ends in the top byte: "VdMx" gives 0x56644D78.
        id = id << 8 | static_cast<unsigned char>(c);
    }
    return id;
}

}  // namespace keyhost
