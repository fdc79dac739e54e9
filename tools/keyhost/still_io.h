// Still frames in every common format: PNG (png_io.h), JPEG, TIFF, WebP and BMP, each through
// the library made for it (libspng, libjpeg-turbo, libtiff, libwebp; BMP is simple enough to be
// read here), and keyhost's raw .bgra frames. A file is read by what its first bytes say it is,
// whatever its name, so that standard input needs no name; a file is written in the format its
// name (or -f) says. Every reader checks the declared size against the pixel limit before it
// allocates pixel memory, and refuses a damaged or cut file rather than keying part of it.
//
// 16-bit samples (PNG, TIFF) are reduced to 8 bits by rounding; floating-point samples are
// refused. A photograph is turned upright as its Exif orientation (JPEG) or its TIFF orientation
// says, as viewers show it. Colour profiles are neither applied nor carried to the output: the values are keyed
// and written as they are stored, and the reader says that the file had one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/keyhost/image.h"

namespace keyhost {

enum class StillFormat { kPng, kJpeg, kTiff, kWebp, kBmp, kRaw };

// What a reader found besides the pixels, for the notes keyhost prints.
struct StillInfo {
    StillFormat format = StillFormat::kPng;
    bool sixteenBit = false;    // samples of 16 bits, reduced to 8
    bool colourProfile = false;  // an ICC profile, not applied
    std::int32_t orientation = 1;  // a JPEG's Exif orientation, which the pixels are turned by
};

// "PNG", "JPEG", ...: the format as messages name it.
const char* FormatName(StillFormat format);

// The format a file name's extension names (.png, .jpg or .jpeg, .tif or .tiff, .webp, .bmp,
// .bgra), in either case; nothing for another name.
std::optional<StillFormat> FormatOfName(const std::string& path);

// The format -f names: png, jpeg or jpg, tiff or tif, webp, bmp, bgra.
std::optional<StillFormat> ParseFormat(const std::string& text);

// The format the file's first bytes announce; nothing when they announce none keyhost reads
// (raw frames announce nothing).
std::optional<StillFormat> FormatOfBytes(std::span<const std::uint8_t> file);

// Whether the format carries an alpha channel.
bool CarriesAlpha(StillFormat format);

// Reads a file in any of the formats but raw, by its first bytes, or, where they announce none,
// by the format its name gives (named), so that a damaged file is refused in that format's
// words; Failure, naming the file (name) and the problem, for one that is in none of them,
// damaged, cut short, or of more than maxPixels pixels.
Image DecodeStill(const std::vector<std::uint8_t>& file, const std::string& name, StillInfo* info,
                  std::int64_t maxPixels = kDefaultMaxPixels,
                  std::optional<StillFormat> named = std::nullopt);

// The most bytes a file of a frame within maxPixels can need in any format keyhost reads: a
// file that holds more is refused without being read to its end.
std::size_t MaxStillFileBytes(std::int64_t maxPixels);

// How a picture is stored: with its alpha, without it (opaque), or as grey (the red channel).
enum class StillLayout { kRgba, kRgb, kGray };

// The file's bytes. A format without alpha (JPEG) drops it; formats without grey store it as
// RGB. Raw frames are the BGRA bytes whatever the layout.
std::vector<std::uint8_t> EncodeStill(const Image& image, StillFormat format, StillLayout layout);

}  // namespace keyhost
