// The byte order of a frame's pixels.
#pragma once

#include <cstdint>

enum class PixelOrder : std::uint8_t {
    kBgra,  // blue, green, red, alpha: the module's order, and every front end's by default
    kRgba,  // red, green, blue, alpha
};
