/*
 * Puts keyed frames over a background and gets that background ready. The Over for images applies
 * the Over for pixels at each position of front, so back must cover the same positions.
 * FitBackground brings a larger picture to the frame's size by a centred cut followed by
 * ScaleDown, and relies on its caller having checked FitsUnder; Flat makes a background from one
 * colour instead.
 */
#include "tools/keyhost/composite.h"

#include "tools/keyhost/preview.h"

namespace keyhost {

Bgra Over(Bgra front, Bgra back) {
    // Alphas in 255ths of 255ths: af 255 + ab (255 - af), at most 65025.
    const std::uint32_t af = front.a, ab = back.a;
    // Grey 200 at alpha 128 over opaque grey 100: the weights are 32640 and 32385, total 65025, so
    // the mix is 9799012 / 65025 = 150 and the alpha 255.
    const std::uint32_t frontWeight = af * 255, backWeight = ab * (255 - af);
    const std::uint32_t total = frontWeight + backWeight;
    // Zero only when both pixels are fully transparent: there is no colour to weigh then, and mix
    // would divide by zero.
    if (total == 0) return {0, 0, 0, 0};
    auto mix = [&](std::uint32_t cf, std::uint32_t cb) {
        // At most 255 * 65025: within 32 bits.
        return std::uint8_t((cf * frontWeight + cb * backWeight + total / 2) / total);
    };
    return {mix(front.b, back.b), mix(front.g, back.g), mix(front.r, back.r),
            std::uint8_t((total + 127) / 255)};
}

Image Over(const Image& front, const Image& back) {
    Image out = Image::Uncleared(front.width, front.height);
    for (std::int32_t y = 0; y < front.height; ++y)
        for (std::int32_t x = 0; x < front.width; ++x)
            out.Set(x, y, Over(front.At(x, y), back.At(x, y)));
    return out;
}

bool Opaque(const Image& image) {
    for (std::size_t i = 0; i < image.PixelCount(); ++i)
        if (image.bgra[4 * i + 3] != 255) return false;
    return true;
}

Image Flat(std::int32_t width, std::int32_t height, const ParamColor& colour) {
    Image out = Image::Uncleared(width, height);
    for (std::size_t i = 0; i < out.PixelCount(); ++i) {
        std::uint8_t* p = out.bgra.data() + 4 * i;
        p[0] = colour.blue;
        p[1] = colour.green;
        p[2] = colour.red;
        p[3] = 255;
    }
    return out;
}

bool FitsUnder(const Image& background, std::int32_t width, std::int32_t height) {
    return background.width >= width && background.height >= height;
}

Image FitBackground(const Image& background, std::int32_t width, std::int32_t height) {
    if (background.width == width && background.height == height) return background;
    // The largest part of the frame's shape, rounded to whole pixels; never smaller than the
    // frame, which fits under it.
    std::int64_t cutWidth = background.width, cutHeight = background.height;
    // Compares the two shapes by cross-multiplying, in 64 bits so that the products do not
    // overflow. A 1920x1080 background for a 1000x1000 frame is too wide: cutWidth becomes 1080,
    // cutHeight stays 1080, and left is 420.
    if (std::int64_t{background.width} * height > std::int64_t{background.height} * width)
        cutWidth = (std::int64_t{background.height} * width + height / 2) / height;
    else
        cutHeight = (std::int64_t{background.width} * height + width / 2) / width;
    cutWidth = std::max<std::int64_t>(cutWidth, width);
    cutHeight = std::max<std::int64_t>(cutHeight, height);
    const auto left = std::int32_t((background.width - cutWidth) / 2);
    const auto top = std::int32_t((background.height - cutHeight) / 2);
    Image cut(static_cast<std::int32_t>(cutWidth), static_cast<std::int32_t>(cutHeight));
    for (std::int32_t y = 0; y < cut.height; ++y)
        for (std::int32_t x = 0; x < cut.width; ++x)
            cut.Set(x, y, background.At(left + x, top + y));
    return ScaleDown(cut, width, height);
}

}  // namespace keyhost
