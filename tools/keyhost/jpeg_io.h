// JPEG files through libjpeg-turbo: baseline and progressive, grey or colour (YCbCr or RGB),
// decoded straight to BGRA; CMYK files are refused. Written at quality 95 with the chroma at
// full resolution (4:4:4), as a keyed edge is one pixel sharp; JPEG has no alpha channel.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/keyhost/image.h"
#include "tools/keyhost/still_io.h"

namespace keyhost {

// Failure, naming the file, for anything libjpeg finds wrong, warnings included (data that is
// damaged or cut short), and for an image of more than maxPixels pixels, refused from its header.
Image DecodeJpeg(std::span<const std::uint8_t> file, const std::string& name, StillInfo* info,
                 std::int64_t maxPixels);

// grey: one channel, the red one.
std::vector<std::uint8_t> EncodeJpeg(const Image& image, bool grey);

}  // namespace keyhost
