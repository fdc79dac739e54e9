/*
 * Reads an uncompressed BMP file into an Image and writes an Image out as one. DecodeBmp gathers
 * the fields of the header sizes it accepts into one Header, settles the channel masks, and checks
 * palette and pixel data against the file's size before it builds the image. The byte readers
 * check nothing themselves, so the order of these steps matters. Plain 16-bit and 32-bit pixels
 * get fixed masks and then share the bit-field path. EncodeBmp appends header and rows to a
 * growing buffer, in layouts that DecodeBmp reads back.
 */
#include "tools/keyhost/bmp_io.h"

#include <bit>

#include "tools/keyhost/errors.h"

namespace keyhost {
namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::uint32_t kCoreHeaderBytes = 12, kInfoHeaderBytes = 40, kV4HeaderBytes = 108;
constexpr std::uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;

// Little-endian, with no bounds check: the caller must have made sure that the data reaches past
// at + 1.
std::uint32_t U16(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8;
}
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
    return U16(b, at) | U16(b, at + 2) << 16;
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One channel of a bit-field pixel: the bits its mask selects, scaled to 0..255 and rounded.
struct Field {
    std::uint32_t mask = 0;
    int shift = 0;
    // The field's largest value once shifted down: mask 0x7C00 gives shift 10 and max 31. It is 64
    // bits wide so that v * 255 in Of cannot overflow, even for a mask of all 32 bits.
    std::uint64_t max = 0;

    explicit Field(std::uint32_t m) : mask(m) {
        // An absent channel stays at max 0. Going on, countr_zero would give 32, and shifting a
        // 32-bit value by 32 is undefined.
        if (m == 0) return;
        shift = std::countr_zero(m);
        max = m >> shift;
    }
    // The mask's bits in one run: a field of scattered bits has no meaning.
    bool Valid() const { return mask != 0 && (max & (max + 1)) == 0; }
    // Needs a non-zero mask, since max is the divisor. Adding max / 2 rounds to the nearest: 16 in
    // a 5-bit field gives (16 * 255 + 15) / 31 = 132.
    std::uint8_t Of(std::uint32_t pixel) const {
        const std::uint64_t v = (pixel & mask) >> shift;
        return std::uint8_t((v * 255 + max / 2) / max);
    }
};

struct Header {
    std::int64_t width = 0, height = 0;  // height < 0: rows top-down
    std::uint32_t bits = 0, compression = kRgb, colours = 0, paletteAt = 0, paletteEntryBytes = 4;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    std::uint32_t pixelsAt = 0;
};

}  // namespace

Image DecodeBmp(std::span<const std::uint8_t> file, const std::string& name, StillInfo* info,
                std::int64_t maxPixels) {
    auto refuse = [&](const std::string& why) {
        return Failure(name + ": not a readable BMP file (" + why + ")");
    };
    // The 4 extra bytes are the header's own size field, read below to tell the versions apart.
    if (file.size() < kFileHeaderBytes + 4 || file[0] != 'B' || file[1] != 'M')
        throw refuse("no BMP header");
    Header h;
    h.pixelsAt = U32(file, 10);
    const std::uint32_t headerBytes = U32(file, kFileHeaderBytes);
    if (headerBytes != kCoreHeaderBytes && headerBytes != kInfoHeaderBytes && headerBytes != 52 &&
        headerBytes != 56 && headerBytes != kV4HeaderBytes && headerBytes != 124)
        throw refuse("a header of " + std::to_string(headerBytes) + " bytes, of no known version");
    // From here the fixed-offset header reads are in bounds, as each branch reads only fields
    // within the header size it has tested for.
    if (file.size() < kFileHeaderBytes + headerBytes) throw refuse("the header is cut short");
    const std::size_t at = kFileHeaderBytes;
    std::uint32_t planes = 0;
    // This header holds unsigned 16-bit sizes, so its rows are always bottom-up, and no
    // compression field, so kRgb stands.
    if (headerBytes == kCoreHeaderBytes) {
        h.width = U16(file, at + 4);
        h.height = U16(file, at + 6);
        planes = U16(file, at + 8);
        h.bits = U16(file, at + 10);
        h.paletteEntryBytes = 3;
    } else {
        // The cast to 32 bits restores the sign before widening: a stored height of 0xFFFFFFFE
        // becomes -2, two rows stored top-down.
        h.width = std::int32_t(U32(file, at + 4));
        h.height = std::int32_t(U32(file, at + 8));
        planes = U16(file, at + 12);
        h.bits = U16(file, at + 14);
        h.compression = U32(file, at + 16);
        h.colours = U32(file, at + 32);
        if (headerBytes >= 52)
            for (int c = 0; c < 3; ++c) h.masks[c] = U32(file, at + 40 + 4 * std::size_t(c));
        if (headerBytes >= 56) h.masks[3] = U32(file, at + 52);
    }
    h.paletteAt = std::uint32_t(at + headerBytes);
    if (headerBytes == kInfoHeaderBytes &&
        (h.compression == kBitFields || h.compression == kAlphaBitFields)) {
        // The masks follow the short header.
        const std::uint32_t count = h.compression == kAlphaBitFields ? 4 : 3;
        // The masks start at byte 54 here, so three of them need 66 bytes and four need 70.
        if (file.size() < h.paletteAt + 4 * count) throw refuse("the bit fields are cut short");
        for (std::uint32_t c = 0; c < count; ++c) h.masks[c] = U32(file, h.paletteAt + 4 * c);
        h.paletteAt += 4 * count;
    }
    if (planes != 1) throw refuse(std::to_string(planes) + " planes");
    // The height is held in 64 bits, so negating even the lowest 32-bit value does not overflow.
    const std::int64_t rows = h.height < 0 ? -h.height : h.height;
    if (h.width <= 0 || rows == 0)
        throw refuse("the image is " + std::to_string(h.width) + "x" + std::to_string(rows));
    // Works on the header's numbers alone, before the Image is allocated.
    CheckImageSize(name, h.width, rows, maxPixels);
    const bool fields = h.compression == kBitFields || h.compression == kAlphaBitFields;
    if (h.compression != kRgb && !fields)
        throw Failure(name + ": a compressed BMP file (compression " +
                      std::to_string(h.compression) + "); keyhost reads uncompressed ones");
    const bool palette = h.bits == 1 || h.bits == 4 || h.bits == 8;
    if (!palette && h.bits != 16 && h.bits != 24 && h.bits != 32)
        throw refuse(std::to_string(h.bits) + " bits a pixel");
    if (fields && h.bits != 16 && h.bits != 32) throw refuse("bit fields of " +
                                                             std::to_string(h.bits) + " bits");
    // Without bit fields the masks are fixed, replacing those a longer header may have carried.
    if (!fields && h.bits == 16) {
        h.masks[0] = 0x7C00;  // 5 bits each, the top bit unused
        h.masks[1] = 0x03E0;
        h.masks[2] = 0x001F;
    }
    // The alpha mask is cleared too, so the fourth byte is ignored and the pixels come out opaque.
    if (!fields && h.bits == 32) {
        h.masks[0] = 0x00FF0000;  // blue, green, red and a byte unused
        h.masks[1] = 0x0000FF00;
        h.masks[2] = 0x000000FF;
        h.masks[3] = 0;
    }
    const Field red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
    if ((h.bits == 16 || h.bits == 32) &&
        (!red.Valid() || !green.Valid() || !blue.Valid() || (h.masks[3] != 0 && !alpha.Valid())))
        throw refuse("bit fields that are not runs of bits");

    std::uint32_t paletteSize = 0;
    if (palette) {
        // A 4-bit image can index 16 entries: a stored count of 0 or 300 gives 16, while a count
        // of 10 gives 10, and an index of 12 is then refused during decoding.
        const std::uint32_t most = 1u << h.bits;
        // Entries past those the bits can index are never used.
        paletteSize = h.colours == 0 || h.colours > most ? most : h.colours;
        if (file.size() < std::uint64_t(h.paletteAt) + std::uint64_t(paletteSize) * h.paletteEntryBytes)
            throw refuse("the palette is cut short");
    }
    // Rows are padded to whole 4-byte units: 3 pixels of 24 bits make 72 bits, and (72 + 31) / 32
    // * 4 gives 12 bytes.
    const std::uint64_t rowBytes = (std::uint64_t(h.bits) * std::uint64_t(h.width) + 31) / 32 * 4;
    // The loop below relies on this for its pixel reads; the only thing it still tests is the
    // palette index.
    if (std::uint64_t(h.pixelsAt) + rowBytes * std::uint64_t(rows) > file.size())
        throw refuse("the pixels are cut short");
    if (info) info->format = StillFormat::kBmp;

    Image image(static_cast<std::int32_t>(h.width), static_cast<std::int32_t>(rows));
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::size_t row = h.pixelsAt + std::size_t(rowBytes) * std::size_t(r);
        // Of 4 bottom-up rows, stored row 0 is image row 3.
        const auto y = std::int32_t(h.height < 0 ? r : rows - 1 - r);
        for (std::int32_t x = 0; x < image.width; ++x) {
            Bgra p{0, 0, 0, 255};
            if (palette) {
                // Pixels fill a byte from its high bits down. At 4 bits, x = 2 starts at bit 8 and
                // is shifted by 4, taking the high half of the second byte; x = 3 starts at bit 12
                // and is shifted by 0, taking the low half.
                const std::size_t bit = std::size_t(x) * h.bits;
                const std::uint32_t byte = file[row + bit / 8];
                const std::uint32_t index =
                    (byte >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
                if (index >= paletteSize)
                    throw refuse("a palette index of " + std::to_string(index) + ", past the " +
                                 std::to_string(paletteSize) + " entries");
                const std::size_t entry = h.paletteAt + std::size_t(index) * h.paletteEntryBytes;
                // Entries are stored in Bgra's own order; the fourth byte of the longer entries is
                // ignored.
                p = {file[entry], file[entry + 1], file[entry + 2], 255};
            } else if (h.bits == 24) {
                const std::size_t px = row + 3 * std::size_t(x);
                p = {file[px], file[px + 1], file[px + 2], 255};
            } else {
                const std::size_t px = row + std::size_t(x) * (h.bits / 8);
                const std::uint32_t v = h.bits == 16 ? U16(file, px) : U32(file, px);
                p = {blue.Of(v), green.Of(v), red.Of(v), h.masks[3] != 0 ? alpha.Of(v)
                                                                          : std::uint8_t(255)};
            }
            image.Set(x, y, p);
        }
    }
    return image;
}

// Only kRgba takes the longer header with bit fields: a plain 32-bit file has no alpha mask, and
// DecodeBmp would read it back opaque.
std::vector<std::uint8_t> EncodeBmp(const Image& image, StillLayout layout) {
    const bool withAlpha = layout == StillLayout::kRgba;
    const std::uint32_t bits = withAlpha ? 32 : 24;
    const std::uint32_t headerBytes = withAlpha ? kV4HeaderBytes : kInfoHeaderBytes;
    const std::uint32_t rowBytes = (bits * std::uint32_t(image.width) + 31) / 32 * 4;
    const std::uint32_t pixelsAt = std::uint32_t(kFileHeaderBytes) + headerBytes;
    // Summed in 64 bits, so that a size beyond the header's 32-bit field is refused and does not
    // wrap.
    const std::uint64_t fileBytes = pixelsAt + std::uint64_t(rowBytes) * std::uint32_t(image.height);
    if (fileBytes > 0xFFFFFFFFu) throw Failure("the frame is too large for a BMP file");
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(fileBytes));
    out.push_back('B');
    out.push_back('M');
    Put32(out, std::uint32_t(fileBytes));
    Put32(out, 0);
    Put32(out, pixelsAt);
    Put32(out, headerBytes);
    Put32(out, std::uint32_t(image.width));
    Put32(out, std::uint32_t(image.height));  // bottom-up
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, withAlpha ? kBitFields : kRgb);
    Put32(out, rowBytes * std::uint32_t(image.height));
    Put32(out, 2835);  // 72 pixels an inch, in pixels a metre
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    if (withAlpha) {
        // In a little-endian 32-bit pixel these masks match the bytes pushed below: blue, green,
        // red, alpha.
        for (std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
            Put32(out, mask);
        Put32(out, 0x73524742);  // 'sRGB': the colour space
        // Brings the header to the size it declares, on which pixelsAt depends: 40 + 16 for the
        // masks + 4 + 48 = 108 bytes.
        out.resize(out.size() + 36 + 12);  // end points and gamma, unused with sRGB
    }
    // The positive height written above promises the bottom row first.
    for (std::int32_t y = image.height - 1; y >= 0; --y) {
        const std::size_t start = out.size();
        for (std::int32_t x = 0; x < image.width; ++x) {
            const Bgra p = image.At(x, y);
            // Grey is taken from red alone, so green and blue have no effect in this layout.
            if (layout == StillLayout::kGray) {
                out.insert(out.end(), {p.r, p.r, p.r});
                continue;
            }
            out.insert(out.end(), {p.b, p.g, p.r});
            if (withAlpha) out.push_back(p.a);
        }
        // Fills the row with zero bytes to its padded length: 3 pixels of 24 bits push 9 bytes and
        // grow to 12.
        out.resize(start + rowBytes);
    }
    return out;
}

}  // namespace keyhost
