/*
 * Takes green or blue spill out of a frame in place, pixel by pixel, with alpha untouched;
 * ScreenOf picks the channel from the key colour, and Despill caps it.
 */
#include "tools/keyhost/despill.h"

#include <algorithm>

namespace keyhost {

std::optional<Screen> ScreenOf(const ParamColor& key) {
    // Strictly above both, so a tie such as red 0, green 200, blue 200 is no screen.
    if (key.green > std::max(key.red, key.blue)) return Screen::kGreen;
    if (key.blue > std::max(key.red, key.green)) return Screen::kBlue;
    return std::nullopt;
}

Bgra Despill(Bgra p, Screen screen) {
    if (screen == Screen::kGreen)
        p.g = std::min(p.g, std::max(p.r, p.b));
    else
        p.b = std::min(p.b, std::max(p.r, p.g));
    return p;
}

void Despill(Image* image, Screen screen) {
    for (std::int32_t y = 0; y < image->height; ++y)
        for (std::int32_t x = 0; x < image->width; ++x)
            image->Set(x, y, Despill(image->At(x, y), screen));
}

}  // namespace keyhost
