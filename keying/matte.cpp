/*
 * Copies the fourth byte of each pixel over its first three, row by row, and leaves the fourth as
 * it was.
 */
#include "keying/matte.h"

#include <cstddef>

void AlphaToGray(std::uint8_t* frame, std::int32_t width, std::int32_t height,
                 std::int32_t rowBytes) {
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* px = frame + std::ptrdiff_t{y} * rowBytes;
        for (std::int32_t x = 0; x < width; ++x, px += 4)
            px[0] = px[1] = px[2] = px[3];
    }
}
