// PNG files through libspng. Reading accepts every 8-bit colour type (grey, grey with alpha,
// RGB, RGBA, palette, with tRNS transparency applied) and 16-bit files, which are reduced to
// 8 bits by rounding; there is no colour management (gAMA, iCCP and sRGB chunks are ignored).
// Writing makes 8-bit RGBA, or 8-bit grey for a matte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/keyhost/image.h"

namespace keyhost {

struct PngInfo {
    bool sixteenBit = false;  // the file held 16-bit samples, reduced to 8 bits
};

// Failure, naming the file and the problem, for anything unreadable, truncated or corrupt: a
// chunk damaged (an ancillary one too) or out of its place, bytes after the closing chunk, a
// palette index beyond the palette. An image of more than maxPixels pixels is refused from its
// header before any pixel memory is allocated.
Image ReadPng(const std::filesystem::path& path, PngInfo* info = nullptr,
              std::int64_t maxPixels = kDefaultMaxPixels);
Image DecodePng(const std::vector<std::uint8_t>& file, const std::string& name,
                PngInfo* info = nullptr, std::int64_t maxPixels = kDefaultMaxPixels);

enum class PngLayout { kRgba, kRgb, kGray };

// The PNG file's bytes: kRgba keeps the alpha, kRgb drops it, kGray stores the red channel.
std::vector<std::uint8_t> EncodePng(const Image& image, PngLayout layout);

// True when the path ends in the extension (".png"), compared without regard to case.
bool HasExtension(const std::filesystem::path& path, const char* extension);

}  // namespace keyhost
