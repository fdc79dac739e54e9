/*
 * Settles at parsing whether the text is a colour or a file name, but opens the file only when a
 * frame's size is known. A mistyped colour is therefore taken for a file name and comes to light
 * only there.
 */
#include "tools/keyhost/background.h"

#include "tools/keyhost/composite.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/standard_streams.h"
#include "tools/keyhost/values.h"

namespace keyhost {

Background ParseBackground(const std::string& text) {
    Background background;
    if (text.empty()) return background;
    background.colour = ParseColor(text);
    if (!background.colour) background.file = text;
    return background;
}

Image StillBackground(const Background& background, std::int32_t width, std::int32_t height,
                      std::int64_t maxPixels) {
    if (background.colour) return Flat(width, height, *background.colour);
    const Image image = ReadStill(background.file, nullptr, maxPixels);
    // Checked before FitBackground is called, so that an image too small for the frame ends in an
    // error naming both sizes.
    if (!FitsUnder(image, width, height))
        throw UsageError("--background " + ShownName(background.file) + " is " +
                         std::to_string(image.width) + "x" + std::to_string(image.height) +
                         ", smaller than the " + std::to_string(width) + "x" +
                         std::to_string(height) + " frame it must fill");
    return FitBackground(image, width, height);
}

}  // namespace keyhost
