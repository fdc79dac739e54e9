// BMP files, read and written here: the format is a header and rows of pixels. Read: the
// headers of every Windows version (core, 3, 4 and 5), 1, 4 and 8 bits a pixel with a palette,
// 16 and 32 bits with or without bit fields (an alpha field is honoured), 24 bits; top-down or
// bottom-up. Compressed (run-length, JPEG or PNG) files are refused. Written: 24-bit, or 32-bit
// with an alpha field (version 4 header) when the alpha is kept; bottom-up, as most readers
// expect.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/keyhost/image.h"
#include "tools/keyhost/still_io.h"

namespace keyhost {

// Failure, naming the file and what is wrong, for a header that is damaged or of a kind not
// read, pixels cut short, a palette index past the palette, and an image of more than
// maxPixels pixels, refused from its header.
Image DecodeBmp(std::span<const std::uint8_t> file, const std::string& name, StillInfo* info,
                std::int64_t maxPixels);

std::vector<std::uint8_t> EncodeBmp(const Image& image, StillLayout layout);

}  // namespace keyhost
