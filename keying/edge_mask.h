// The edge mask: one byte per pixel, width * height bytes row after row with no gap, the byte of
// pixel (x, y) at y * width + x. Each byte is 0 or kEdgeMarked.
#pragma once

#include <cstdint>

// A pixel that is not fully decided by the key: outside the key region, or inside it with a
// partial luma factor. The value is small enough that four such bytes sum below 128, five above.
inline constexpr std::uint8_t kEdgeMarked = 31;
