#pragma once

#include <cstdint>

// Makes a matte visible: blue, green and red of every pixel take its alpha, in place. Rows are
// rowBytes apart (may be negative); the bytes between rows are not touched.
void AlphaToGray(std::uint8_t* frame, std::int32_t width, std::int32_t height,
                 std::int32_t rowBytes);
