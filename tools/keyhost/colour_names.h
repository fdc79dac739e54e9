// Colours as people type them, in ffmpeg's forms: RRGGBB, #RRGGBB, 0xRRGGBB, or one of the names
// ffmpeg knows (those of the web's colour keywords, "green" being 008000), in any case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plugin/host_interface.h"

namespace keyhost {

// The colour a name stands for; nothing for a text that is no name.
std::optional<ParamColor> ColourOfName(const std::string& name);

// "0x" followed by six hexadecimal digits; nothing otherwise.
std::optional<ParamColor> ParseHexColour(const std::string& text);

// Exactly six hexadecimal digits, RRGGBB; nothing otherwise.
std::optional<ParamColor> ColourOfHexDigits(std::string_view digits);

}  // namespace keyhost
