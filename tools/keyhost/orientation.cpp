/*
 * Finds how a photograph was held from its Exif bytes and redraws its pixels to match.
 * ExifOrientation walks the first TIFF directory in the byte order its header declares, and
 * answers 1 for whatever it cannot follow. Upright takes such a number and builds the new image
 * backwards, asking for each output pixel which stored one belongs there. The number is the only
 * link between the two.
 */
#include "tools/keyhost/orientation.h"

#include <cstring>

namespace keyhost {
namespace {

constexpr std::uint16_t kOrientationTag = 274;
constexpr std::uint16_t kShort = 3;

}  // namespace

std::int32_t ExifOrientation(std::span<const std::uint8_t> app1) {
    // "Exif\0\0", then a TIFF header: the byte order, 42, and where the first directory is.
    constexpr std::size_t kTiff = 6;
    // The 8 bytes are the whole TIFF header, so the reads at offsets 0 to 7 below need no checks
    // of their own.
    if (app1.size() < kTiff + 8 || std::memcmp(app1.data(), "Exif\0\0", 6) != 0) return 1;
    const std::span<const std::uint8_t> tiff = app1.subspan(kTiff);
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? std::uint32_t{tiff[at]} | std::uint32_t{tiff[at + 1]} << 8
                      : std::uint32_t{tiff[at]} << 8 | std::uint32_t{tiff[at + 1]};
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    if (u16(2) != 42) return 1;
    const std::size_t directory = u32(4);
    // The first test keeps the unsigned subtraction from wrapping; the second leaves room for the
    // entry count.
    if (directory > tiff.size() || tiff.size() - directory < 2) return 1;
    const std::size_t entries = u16(directory);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + 12 * i;
        // A count larger than the data holds ends at the first entry that does not fit whole.
        if (entry + 12 > tiff.size()) return 1;
        if (u16(entry) != kOrientationTag) continue;
        if (u16(entry + 2) != kShort || u32(entry + 4) != 1) return 1;
        // Big-endian 00 06 00 00 gives 6 here; a 32-bit read would give 393216.
        const std::uint32_t value = u16(entry + 8);  // a short sits at the start of its field
        return value >= 1 && value <= 8 ? std::int32_t(value) : 1;
    }
    return 1;
}

Image Upright(const Image& stored, std::int32_t orientation) {
    if (orientation <= 1 || orientation > 8) return stored;
    const bool swaps = orientation >= 5;  // the quarter turns and the diagonal mirrors
    const std::int32_t w = stored.width, h = stored.height;
    Image out(swaps ? h : w, swaps ? w : h);
    for (std::int32_t y = 0; y < out.height; ++y)
        for (std::int32_t x = 0; x < out.width; ++x) {
            // The stored pixel shown at (x, y).
            std::int32_t sx = x, sy = y;
            // For orientation 6 and a stored 4 by 3 image, the output is 3 by 4: its (0, 0) comes
            // from stored (0, 2), and its (2, 0) from stored (0, 0).
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                case 8: sx = w - 1 - y; sy = x; break;
                default: break;
            }
            out.Set(x, y, stored.At(sx, sy));
        }
    return out;
}

}  // namespace keyhost
