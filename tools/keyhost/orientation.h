// The orientation a camera records in a JPEG file's Exif data (tag 274): how the stored pixels
// are to be turned or mirrored to be shown upright. keyhost keys and writes a photograph as a
// viewer shows it, upright, as it does with turned video, so that --color-at names the pixel a
// person sees and the output needs no tag a program may ignore.
#pragma once

#include <cstdint>
#include <span>

#include "tools/keyhost/image.h"

namespace keyhost {

// The orientation, 1 to 8 (1: as stored), in the Exif data of an APP1 segment (from "Exif\0\0"
// on); 1 where there is none or the data is damaged.
std::int32_t ExifOrientation(std::span<const std::uint8_t> app1);

// The stored image shown upright: orientation 1 as it is; 2 mirrored; 3 turned half round; 4
// flipped; 5 mirrored along the main diagonal; 6 turned a quarter clockwise; 7 mirrored along
// the other diagonal; 8 turned a quarter counterclockwise.
Image Upright(const Image& stored, std::int32_t orientation);

}  // namespace keyhost
