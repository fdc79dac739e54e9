/*
 * Picks the codec for a still frame and passes the work to it. One table, kFormats, holds the
 * names, extensions and alpha support behind the small lookups, while FormatOfBytes knows the
 * files' opening bytes. DecodeStill goes by those bytes first and by the file's name second, then
 * calls the format's reader; EncodeStill writes the format its caller asks for and never looks at
 * a name.
 */
#include "tools/keyhost/still_io.h"

#include <cstring>

#include "tools/keyhost/bmp_io.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/jpeg_io.h"
#include "tools/keyhost/png_io.h"
#include "tools/keyhost/tiff_io.h"
#include "tools/keyhost/webp_io.h"

namespace keyhost {
namespace {

struct FormatRow {
    StillFormat format;
    const char* name;                // as messages name it
    // With the dot, as HasExtension is given it; ParseFormat steps over it with + 1.
    const char* extensions[2];       // the first is -f's name too
    const char* other;               // another name -f takes, or null
    bool alpha;
};

// RowOf searches by format, so the order is free except that the first row answers for a format
// without one: a new StillFormat needs a row here, or it would be named PNG.
constexpr FormatRow kFormats[] = {
    {StillFormat::kPng, "PNG", {".png", nullptr}, nullptr, true},
    {StillFormat::kJpeg, "JPEG", {".jpg", ".jpeg"}, "jpeg", false},
    {StillFormat::kTiff, "TIFF", {".tif", ".tiff"}, "tiff", true},
    {StillFormat::kWebp, "WebP", {".webp", nullptr}, nullptr, true},
    {StillFormat::kBmp, "BMP", {".bmp", nullptr}, nullptr, true},
    {StillFormat::kRaw, "raw BGRA", {".bgra", nullptr}, nullptr, true},
};

const FormatRow& RowOf(StillFormat format) {
    for (const FormatRow& row : kFormats)
        if (row.format == format) return row;
    return kFormats[0];
}

bool StartsWith(std::span<const std::uint8_t> file, std::size_t at, const char* text) {
    // strlen ends at a zero byte, so text cannot hold one; FormatOfBytes compares the zero in
    // TIFF's mark by hand.
    const std::size_t n = std::strlen(text);
    return file.size() >= at + n && std::memcmp(file.data() + at, text, n) == 0;
}

}  // namespace

const char* FormatName(StillFormat format) { return RowOf(format).name; }

std::optional<StillFormat> FormatOfName(const std::string& path) {
    for (const FormatRow& row : kFormats)
        for (const char* extension : row.extensions)
            if (extension != nullptr && HasExtension(path, extension)) return row.format;
    return std::nullopt;
}

std::optional<StillFormat> ParseFormat(const std::string& text) {
    std::string lower;
    // ASCII letters only, whatever the locale: "JPEG" becomes "jpeg" and is found through other.
    for (char c : text) lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const FormatRow& row : kFormats)
        if (lower == row.extensions[0] + 1 || (row.other != nullptr && lower == row.other))
            return row.format;
    return std::nullopt;
}

std::optional<StillFormat> FormatOfBytes(std::span<const std::uint8_t> file) {
    if (StartsWith(file, 0, "\x89PNG\r\n\x1A\n")) return StillFormat::kPng;
    if (StartsWith(file, 0, "\xFF\xD8\xFF")) return StillFormat::kJpeg;
    if (StartsWith(file, 0, "II*") || StartsWith(file, 0, "MM")) {
        // The byte order, then 42 in it: "II" 2A 00 or "MM" 00 2A.
        if (file.size() >= 4 && ((file[0] == 'I' && file[2] == 0x2A && file[3] == 0) ||
                                 (file[0] == 'M' && file[2] == 0 && file[3] == 0x2A)))
            return StillFormat::kTiff;
    }
    // Other kinds of file are RIFF too, so the name at byte 8, past the size field, is needed as
    // well.
    if (StartsWith(file, 0, "RIFF") && StartsWith(file, 8, "WEBP")) return StillFormat::kWebp;
    if (StartsWith(file, 0, "BM")) return StillFormat::kBmp;
    return std::nullopt;
}

bool CarriesAlpha(StillFormat format) { return RowOf(format).alpha; }

Image DecodeStill(const std::vector<std::uint8_t>& file, const std::string& name,
                  StillInfo* info, std::int64_t maxPixels, std::optional<StillFormat> named) {
    StillInfo found;
    Image image;
    std::optional<StillFormat> format = FormatOfBytes(file);
    // The name counts only when the bytes say nothing: a PNG file named .jpg is read as PNG. Raw
    // is kept out because such a frame has no header to give its size.
    if (!format && named != StillFormat::kRaw) format = named;
    if (!format) {
        // Reached by an empty file only if its name gives no readable format; an empty .png goes
        // to DecodePng.
        if (file.empty()) throw Failure(name + ": the file is empty");
        throw Failure(name + ": not an image keyhost reads (PNG, JPEG, TIFF, WebP or BMP)");
    }
    switch (*format) {
        case StillFormat::kPng: {
            PngInfo png;
            image = DecodePng(file, name, &png, maxPixels);
            found.sixteenBit = png.sixteenBit;
            break;
        }
        case StillFormat::kJpeg: image = DecodeJpeg(file, name, &found, maxPixels); break;
        case StillFormat::kTiff: image = DecodeTiff(file, name, &found, maxPixels); break;
        case StillFormat::kWebp: image = DecodeWebp(file, name, &found, maxPixels); break;
        case StillFormat::kBmp: image = DecodeBmp(file, name, &found, maxPixels); break;
        // Cannot come up, as neither FormatOfBytes nor the fallback yields kRaw.
        case StillFormat::kRaw: break;
    }
    found.format = *format;
    // Filled in only after decoding, so a Failure leaves the caller's info as it was.
    if (info) *info = found;
    return image;
}

std::size_t MaxStillFileBytes(std::int64_t maxPixels) {
    // The largest of the formats': PNG's samples at 16 bits uncompressed with a filter byte a
    // row and its chunks within libspng's limits (64 MiB a chunk, 128 MiB cached); a TIFF of
    // four 16-bit samples a pixel needs no more.
    return 8 * std::size_t(maxPixels) + std::size_t(kMaxFrameSide) + (std::size_t{192} << 20);
}

std::vector<std::uint8_t> EncodeStill(const Image& image, StillFormat format, StillLayout layout) {
    switch (format) {
        case StillFormat::kPng:
            return EncodePng(image, layout == StillLayout::kRgba  ? PngLayout::kRgba
                                    : layout == StillLayout::kRgb ? PngLayout::kRgb
                                                                  : PngLayout::kGray);
        case StillFormat::kJpeg: return EncodeJpeg(image, layout == StillLayout::kGray);
        case StillFormat::kTiff: return EncodeTiff(image, layout);
        case StillFormat::kWebp: return EncodeWebp(image, layout);
        case StillFormat::kBmp: return EncodeBmp(image, layout);
        // No header is written, so the size must be known to whoever reads the bytes.
        case StillFormat::kRaw: return {image.bgra.begin(), image.bgra.end()};
    }
    // Every StillFormat returns above; this is for a value outside the enum.
    return {};
}

}  // namespace keyhost
