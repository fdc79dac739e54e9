// TIFF files through libtiff. Read: 8 and 16 bits a sample, grey, grey with alpha, RGB and RGBA
// (alpha straight or premultiplied, which is undone), and through libtiff's RGBA interface every
// other layout it converts (palette, YCbCr, CMYK, one bit a pixel, tiles, turned images); the
// first image of a file of many. Floating-point samples are refused. Written: 8-bit RGBA with
// straight (unassociated) alpha, RGB or grey, Deflate-compressed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/keyhost/image.h"
#include "tools/keyhost/still_io.h"

namespace keyhost {

// Failure, naming the file, for anything libtiff finds wrong, and for an image of more than
// maxPixels pixels, refused from its tags before any pixel memory is allocated.
Image DecodeTiff(std::span<const std::uint8_t> file, const std::string& name, StillInfo* info,
                 std::int64_t maxPixels);

std::vector<std::uint8_t> EncodeTiff(const Image& image, StillLayout layout);

}  // namespace keyhost
