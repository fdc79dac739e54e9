// Parsing and converting the values people type on the command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugin/host_interface.h"

namespace keyhost {

struct Size {
    std::int32_t width;
    std::int32_t height;
};

struct Point {
    std::int32_t x;
    std::int32_t y;
};

// "RRGGBB", "#RRGGBB" or "0xRRGGBB", hexadecimal digits in either case, or one of ffmpeg's
// colour names (colour_names.h); nullopt when malformed.
std::optional<ParamColor> ParseColor(const std::string& text);
std::string FormatColor(const ParamColor& color);  // "RRGGBB"

// A number as typed, decimal with a fraction and an exponent allowed ("12.5", "1e-3"), and "nan"
// and "inf"; nothing for any other text (a sign '+', a hexadecimal number, spaces). Every such
// number has its value, the nearest double: one too small for a double is 0 or subnormal, one
// too large an infinity, so that a range check takes or refuses each by what it is.
std::optional<double> ParseNumber(const std::string& text);

// A whole number as typed, decimal, '-' allowed; one beyond 64 bits is the nearest of their ends,
// so that a range check refuses it (quoting the text, not that end).
std::optional<std::int64_t> ParseWholeNumber(const std::string& text);

// "WxH" with each side 1..32767.
std::optional<Size> ParseSize(const std::string& text);

// "X,Y", both non-negative.
std::optional<Point> ParsePoint(const std::string& text);

// A 16.16 fixed-point slider value as a number.
double FromFixed16(Fixed16 value);

// A number as people read it: no trailing zeros, up to ten digits ("100", "37.5").
std::string FormatNumber(double value);

// A popup's choices, one text each: "None|Low|High" gives None, Low and High.
std::vector<std::string> SplitChoices(const std::string& choices);

// The popup value (counted from 1) of the choice that text names, in any case: "low" is 2 of
// "None|Low|High". nullopt when it names none of them.
std::optional<std::int32_t> ParseChoice(const std::string& text, const std::string& choices);

// A four-character host id such as "VdMx".
std::optional<std::uint32_t> ParseHostId(const std::string& text);

}  // namespace keyhost
