#include "tools/keyhost/png_chunks.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace keyhost {
namespace {

constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A chunk is its data between a length and a type of four bytes each, and a CRC of four.
constexpr std::size_t kLengthAndType = 8;
constexpr std::size_t kCrcBytes = 4;
// A length has 31 bits.
constexpr std::uint32_t kMaxLength = 0x7FFFFFFF;
constexpr std::size_t kHeaderBytes = 13;
constexpr std::size_t kColorTypeAt = 9;  // within the header's data
constexpr std::size_t kMaxPaletteEntries = 256;

// The colour types, as the header gives them.
constexpr std::uint8_t kGrey = 0, kRgb = 2, kIndexed = 3, kGreyAlpha = 4, kRgbAlpha = 6;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

// The CRC the format puts after each chunk's type and data.
std::uint32_t Crc(std::span<const std::uint8_t> bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : bytes)
        c = kCrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
    return ~c;
}

std::uint32_t ReadU32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
           std::uint32_t{p[3]};
}

bool IsLetter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The chunk's type as its four letters, or its bytes in hexadecimal where they are not letters.
std::string TypeName(const std::uint8_t* p) {
    if (std::all_of(p, p + 4, IsLetter)) return std::string(p, p + 4);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(ReadU32(p)));
    return hex;
}

// What the chunks so far have said, for the places and sizes of those after them.
struct Seen {
    std::string last;  // the type of the chunk before
    bool header = false, palette = false, transparency = false, imageData = false;
    bool pastImageData = false;  // a chunk other than IDAT came after the image data
    std::uint8_t colorType = 0;
    std::size_t paletteEntries = 0;
};

std::string Bytes(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// What is wrong with tRNS data of this size, given the header and the palette.
std::optional<std::string> TransparencyDamage(std::size_t size, const Seen& seen) {
    switch (seen.colorType) {
        case kGrey:
            if (size != 2) return "tRNS chunk: " + Bytes(size) + ", where a grey image's has 2";
            return {};
        case kRgb:
            if (size != 6) return "tRNS chunk: " + Bytes(size) + ", where an RGB image's has 6";
            return {};
        case kIndexed:
            if (!seen.palette) return "tRNS chunk before the PLTE chunk";
            if (size > seen.paletteEntries)
                return "tRNS chunk: " + Bytes(size) + ", more than the palette's " +
                       std::to_string(seen.paletteEntries) + " colours";
            return {};
        case kGreyAlpha:
        case kRgbAlpha:
            return "tRNS chunk in an image with an alpha channel";
        default:
            return {};  // a colour type that does not exist, which libspng names
    }
}

// What is wrong with a chunk of this type and data where it stands, after those seen.
std::optional<std::string> PlaceDamage(const std::string& type, std::span<const std::uint8_t> data,
                                       Seen* seen) {
    if (!seen->header) {
        if (type != "IHDR") return "the first chunk is " + type + ", not IHDR";
        if (data.size() != kHeaderBytes)
            return "IHDR chunk: " + Bytes(data.size()) + ", where it has 13";
        seen->header = true;
        seen->colorType = data[kColorTypeAt];
        return {};
    }
    if (type == "IHDR") return "a second IHDR chunk";
    if (type == "IDAT") {
        if (seen->pastImageData) return "IDAT chunks with a " + seen->last + " chunk between them";
        seen->imageData = true;
        return {};
    }
    seen->pastImageData = seen->imageData;
    if (type == "PLTE") {
        if (seen->palette) return "a second PLTE chunk";
        if (seen->imageData) return "PLTE chunk after the image data";
        if (seen->colorType == kGrey || seen->colorType == kGreyAlpha)
            return "PLTE chunk in a grey image";
        if (data.empty() || data.size() % 3 != 0 || data.size() > 3 * kMaxPaletteEntries)
            return "PLTE chunk: " + Bytes(data.size()) + ", not 3 for each of 1 to 256 colours";
        seen->palette = true;
        seen->paletteEntries = data.size() / 3;
    } else if (type == "tRNS") {
        if (seen->transparency) return "a second tRNS chunk";
        if (seen->imageData) return "tRNS chunk after the image data";
        if (auto damage = TransparencyDamage(data.size(), *seen)) return damage;
        seen->transparency = true;
    } else if (type == "IEND") {
        if (!seen->imageData) return "IEND chunk before any image data";
        if (!data.empty()) return "IEND chunk: " + Bytes(data.size()) + ", where it has none";
    }
    return {};
}

}  // namespace

std::optional<std::string> ChunkDamage(std::span<const std::uint8_t> file) {
    if (file.size() < sizeof kSignature ||
        !std::equal(std::begin(kSignature), std::end(kSignature), file.begin()))
        return "header: no PNG signature";
    Seen seen;
    for (std::size_t at = sizeof kSignature;;) {
        const std::size_t left = file.size() - at;
        const std::string after =
            seen.last.empty() ? "the signature" : "the " + seen.last + " chunk";
        if (left == 0) return "the file ends after " + after + ", without an IEND chunk";
        if (left < kLengthAndType) return "the file ends within the chunk after " + after;
        const std::uint32_t length = ReadU32(&file[at]);
        const std::string type = TypeName(&file[at + 4]);
        if (length > kMaxLength)
            return type + " chunk: a length of " + std::to_string(length) +
                   ", more than a chunk may have";
        const std::size_t whole = kLengthAndType + length + kCrcBytes;
        if (left < whole)
            return type + " chunk: cut off after " + std::to_string(left) + " of its " +
                   std::to_string(whole) + " bytes";
        const std::span<const std::uint8_t> typeAndData = file.subspan(at + 4, 4 + length);
        if (Crc(typeAndData) != ReadU32(&file[at + kLengthAndType + length]))
            return type + " chunk: wrong CRC";
        if (!std::all_of(typeAndData.begin(), typeAndData.begin() + 4, IsLetter))
            return "a chunk whose type is not four letters (" + type + ")";
        if (auto damage = PlaceDamage(type, typeAndData.subspan(4), &seen)) return damage;
        seen.last = type;
        at += whole;
        if (type == "IEND") {
            if (at != file.size()) return Bytes(file.size() - at) + " after the IEND chunk";
            return {};
        }
    }
}

}  // namespace keyhost
