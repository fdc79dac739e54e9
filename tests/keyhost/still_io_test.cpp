// keyhost's still formats: what each writes it reads back, every reader refuses what is damaged
// or cut short, and the layouts each reads become the BGRA they hold.
#include <tiffio.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tools/keyhost/errors.h"
#include "tools/keyhost/orientation.h"
#include "tools/keyhost/still_io.h"

namespace keyhost {
namespace {

// Every colour and alpha differ from pixel to pixel; every fifth pixel is clear, and keeps its
// colour, as keyed pixels do.
Image Pattern(std::int32_t width, std::int32_t height, bool opaque) {
    Image image(width, height);
    // The fixed seed gives the same pixels on each call, so a failure can be repeated.
    std::mt19937 rng(7);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            // Alpha is drawn whether or not opaque is set, so both variants of one size use up the
            // generator alike and have the same colours. The braces below fix the order of the
            // three colour draws, which function arguments would not.
            const auto alpha = std::uint8_t((x + y * width) % 5 == 0 ? 0 : rng());
            image.Set(x, y, {std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng()),
                             opaque ? std::uint8_t(255) : alpha});
        }
    return image;
}

// Flat blocks of colour, which JPEG keeps within a level or two.
Image Blocks() {
    Image image(32, 16);
    // In blue, green, red, alpha order, so the first is a green. Each colour is 8 pixels wide, the
    // side of a JPEG transform block, and x / 8 runs from 0 to 3 over the 32 columns.
    const Bgra colours[] = {{0, 200, 0, 255}, {200, 40, 10, 255}, {90, 90, 90, 255},
                            {10, 250, 250, 255}};
    for (std::int32_t y = 0; y < 16; ++y)
        for (std::int32_t x = 0; x < 32; ++x) image.Set(x, y, colours[x / 8]);
    return image;
}

// The name "test" is what opens the message of a failed read, and the expected messages below
// count on it.
Image Decode(const std::vector<std::uint8_t>& file, StillInfo* info = nullptr,
             std::int64_t maxPixels = kDefaultMaxPixels) {
    return DecodeStill(file, "test", info, maxPixels);
}

// The message of the Failure that reading throws. An exception of another type is not caught here
// and fails the calling test.
std::string FailureOf(const std::vector<std::uint8_t>& file,
                      std::int64_t maxPixels = kDefaultMaxPixels) {
    try {
        Decode(file, nullptr, maxPixels);
    } catch (const Failure& e) {
        return e.what();
    }
    // A file that was read after all yields this text, which matches no expected message, so the
    // comparison fails instead of passing unnoticed.
    return "(read)";
}

TEST(StillFormats, NamesSignaturesAndFormatOptions) {
    // Only the last extension decides, in either case: "a.png.exr" has no format, and neither has
    // a bare "png" without a dot.
    struct NameCase {
        const char* name;
        std::optional<StillFormat> format;
    } const names[] = {
        {"a.png", StillFormat::kPng},   {"a.JPG", StillFormat::kJpeg},
        {"a.jpeg", StillFormat::kJpeg}, {"a.tif", StillFormat::kTiff},
        {"a.TIFF", StillFormat::kTiff}, {"a.webp", StillFormat::kWebp},
        {"a.bmp", StillFormat::kBmp},   {"a.bgra", StillFormat::kRaw},
        {"a.gif", std::nullopt},        {"png", std::nullopt},
        {"a.png.exr", std::nullopt},
    };
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatOfName(c.name), c.format);
    }
    // An option is the bare word, unlike a file name: "png" is taken and ".png" is not.
    struct OptionCase {
        const char* text;
        std::optional<StillFormat> format;
    } const options[] = {
        {"png", StillFormat::kPng},   {"JPEG", StillFormat::kJpeg}, {"jpg", StillFormat::kJpeg},
        {"tiff", StillFormat::kTiff}, {"tif", StillFormat::kTiff},  {"webp", StillFormat::kWebp},
        {"bmp", StillFormat::kBmp},   {"bgra", StillFormat::kRaw},  {"gif", std::nullopt},
        {"", std::nullopt},           {".png", std::nullopt},
    };
    for (const OptionCase& c : options) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseFormat(c.text), c.format);
    }
    struct BytesCase {
        const char* name;
        // A literal turned into a string ends at its first zero byte, so signatures with a zero
        // that matters give their length. The BMP row gives none and arrives as the two bytes
        // "BM", which must be enough.
        std::string bytes;
        std::optional<StillFormat> format;
    } const signatures[] = {
        {"PNG", "\x89PNG\r\n\x1A\n....", StillFormat::kPng},
        {"JPEG", "\xFF\xD8\xFF\xE0", StillFormat::kJpeg},
        {"TIFF, little-endian", std::string("II*\0", 4), StillFormat::kTiff},
        {"TIFF, big-endian", std::string("MM\0*", 4), StillFormat::kTiff},
        {"BigTIFF, which libtiff reads but keyhost does not look for", std::string("II+\0", 4),
         std::nullopt},
        {"WebP", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), StillFormat::kWebp},
        {"a RIFF file that is no WebP", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt},
        {"BMP", "BM\0\0", StillFormat::kBmp},
        {"GIF", "GIF89a", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const BytesCase& c : signatures) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(FormatOfBytes(bytes), c.format);
    }
    EXPECT_TRUE(CarriesAlpha(StillFormat::kTiff));
    EXPECT_FALSE(CarriesAlpha(StillFormat::kJpeg));
}

// What keyhost writes with alpha it reads back byte for byte, alpha 255 without it, and grey as
// grey; JPEG within a few levels on flat colours.
TEST(StillFormats, WhatIsWrittenIsReadBack) {
    // Same size and same seed: the two images differ in alpha alone.
    const Image rgba = Pattern(7, 5, false), opaque = Pattern(7, 5, true);
    Image grey = opaque;
    // Grey output is expected to hold the red sample, not a weighted mix of the three, so red
    // (offset 2) is copied over blue and green.
    for (std::size_t i = 0; i < grey.PixelCount(); ++i)
        grey.bgra[4 * i] = grey.bgra[4 * i + 1] = grey.bgra[4 * i + 2];
    struct Case {
        StillFormat format;
        bool alpha;
    } const cases[] = {{StillFormat::kPng, true},
                       {StillFormat::kTiff, true},
                       {StillFormat::kWebp, true},
                       {StillFormat::kBmp, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(FormatName(c.format));
        StillInfo info;
        // The comparison includes the colour under alpha 0, so an encoder that clears or alters
        // clear pixels to save space fails here.
        EXPECT_EQ(Decode(EncodeStill(rgba, c.format, StillLayout::kRgba), &info).bgra, rgba.bgra);
        EXPECT_EQ(info.format, c.format);
        // Writing without alpha must leave the colours alone, neither multiplied by alpha nor
        // blended: a pixel {10, 20, 30, 0} has to come back as {10, 20, 30, 255}.
        Image dropped = rgba;
        for (std::size_t i = 0; i < dropped.PixelCount(); ++i) dropped.bgra[4 * i + 3] = 255;
        EXPECT_EQ(Decode(EncodeStill(rgba, c.format, StillLayout::kRgb)).bgra, dropped.bgra);
        EXPECT_EQ(Decode(EncodeStill(opaque, c.format, StillLayout::kGray)).bgra, grey.bgra);
    }
    const Image blocks = Blocks();
    for (StillLayout layout : {StillLayout::kRgb, StillLayout::kGray}) {
        SCOPED_TRACE(layout == StillLayout::kRgb ? "JPEG, colour" : "JPEG, grey");
        StillInfo info;
        const Image back = Decode(EncodeStill(blocks, StillFormat::kJpeg, layout), &info);
        EXPECT_EQ(info.format, StillFormat::kJpeg);
        ASSERT_EQ(back.width, blocks.width);
        ASSERT_EQ(back.height, blocks.height);
        // The largest difference over all pixels and channels, checked once after the loop, so a
        // bad image gives one failure and not hundreds.
        int worst = 0;
        for (std::size_t i = 0; i < back.PixelCount(); ++i) {
            const std::uint8_t* p = blocks.bgra.data() + 4 * i;
            for (int c = 0; c < 3; ++c) {
                // Grey is compared with the source's red in all three channels, the same rule as
                // for the lossless formats above.
                const int want = layout == StillLayout::kGray ? p[2] : p[c];
                worst = std::max(worst, std::abs(int(back.bgra[4 * i + std::size_t(c)]) - want));
            }
            EXPECT_EQ(back.bgra[4 * i + 3], 255);
        }
        EXPECT_LE(worst, 3);
    }
    // Raw output is the frame's bytes as they stand, with no header. The layout has no effect:
    // alpha is written even though kRgb is asked for.
    EXPECT_EQ(EncodeStill(rgba, StillFormat::kRaw, StillLayout::kRgb),
              std::vector<std::uint8_t>(rgba.bgra.begin(), rgba.bgra.end()));
}

// Cut anywhere, a file is refused or (cut only in what follows the pixels) read whole: never
// read in part. Every format, at every length.
TEST(StillFormats, CutFilesAreRefusedOrReadWhole) {
    const Image rgba = Pattern(9, 6, false);
    const StillFormat formats[] = {StillFormat::kPng, StillFormat::kJpeg, StillFormat::kTiff,
                                   StillFormat::kWebp, StillFormat::kBmp};
    for (StillFormat format : formats) {
        SCOPED_TRACE(FormatName(format));
        const std::vector<std::uint8_t> file = EncodeStill(rgba, format, StillLayout::kRgba);
        // The yardstick is the uncut file as decoded, not the source image: JPEG is lossy and
        // drops the alpha, so its pixels would not equal rgba.
        const Image whole = Decode(file);
        int refused = 0;
        // Starts with an empty file and stops one byte short of the full one, which has been read
        // already.
        for (std::size_t length = 0; length < file.size(); ++length) {
            const std::vector<std::uint8_t> cut(file.begin(),
                                                file.begin() + std::ptrdiff_t(length));
            try {
                const Image image = Decode(cut);
                EXPECT_EQ(image.bgra, whole.bgra) << "cut to " << length << " bytes";
            } catch (const Failure& e) {
                ++refused;
                // rfind from position 0 can match only at the start, so this checks that the
                // message begins with the file's name.
                EXPECT_EQ(std::string(e.what()).rfind("test: ", 0), 0u) << e.what();
            }
        }
        // Reading whole is right only for cuts after the last pixel data, so more than half of the
        // lengths must be refused: at least 51 of a file of 100 bytes.
        EXPECT_GT(refused, int(file.size()) / 2);
    }
}

// Every byte of a file flipped in turn: refused, or read into a frame of a size within the
// limit; never a crash (the sanitizer builds watch the reads).
TEST(StillFormats, DamagedBytesNeverCrash) {
    const Image rgba = Pattern(6, 4, false);
    for (StillFormat format : {StillFormat::kJpeg, StillFormat::kTiff, StillFormat::kWebp,
                               StillFormat::kBmp}) {
        SCOPED_TRACE(FormatName(format));
        const std::vector<std::uint8_t> file = EncodeStill(rgba, format, StillLayout::kRgba);
        for (std::size_t at = 0; at < file.size(); ++at) {
            std::vector<std::uint8_t> damaged = file;
            // XOR with a value other than zero changes the byte whatever it held: 0x00 becomes
            // 0xA5 and 0xFF becomes 0x5A.
            damaged[at] ^= 0xA5;
            try {
                // Damage to a size field can declare a huge image. The limit of 65536 pixels keeps
                // a frame that is accepted to 256 KiB, so the loop over all the bytes stays cheap.
                const Image image = Decode(damaged, nullptr, 1 << 16);
                EXPECT_EQ(image.bgra.size(), 4 * image.PixelCount());
                EXPECT_LE(image.PixelCount(), std::size_t{1} << 16);
            } catch (const Failure&) {
            }
        }
    }
}

// ---- TIFF layouts, written with libtiff directly --------------------------------------------

int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The fields stand in the order the cases list them. An extra of 0 means that no ExtraSamples tag
// is written.
struct TiffLayout {
    std::uint16_t bits, samples, photometric, extra = 0, sampleFormat = SAMPLEFORMAT_UINT;
    bool palette = false;  // entry i is red i, green 255 - i, blue 0 (in 16 bits)
};

// A one-row TIFF of the given samples (bytes as they are in memory), through a temporary file.
std::vector<std::uint8_t> WriteTiff(const TiffLayout& layout, std::uint32_t width,
                                    const std::vector<std::uint8_t>& row) {
    // mkstemp writes the real name over the X's, so this has to be a writable array. The same name
    // then serves for opening and removing the file.
    char path[] = "/tmp/keyhost-tiff-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    // Quiet returns 1, which tells libtiff that the message has been dealt with, so its global
    // handler prints nothing. libtiff takes what it needs from the options while opening, so they
    // can be freed straight after.
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFF* tif = TIFFFdOpenExt(fd, path, "w", options);
    TIFFOpenOptionsFree(options);
    // The tags that describe the samples must be set before the first scanline is written, because
    // libtiff works out the size of a row from them.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // EXTRASAMPLE_UNSPECIFIED is itself 0, so the case that uses it also gets no tag: the reader
    // sees four samples in an RGB file and nothing that calls the fourth one alpha.
    if (layout.extra != 0) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &layout.extra);
    // libtiff reads 2^bits entries from each of the three arrays, 256 for the 8-bit palette case.
    std::vector<std::uint16_t> red(256), green(256), blue(256);
    for (std::uint16_t i = 0; i < 256; ++i) {
        // Multiplying by 257 spreads 0..255 over 0..65535 exactly. Entry 3 has red 771 and green
        // 64764, which reduce to 3 and 252, as the palette case expects.
        red[i] = std::uint16_t(257 * i);
        green[i] = std::uint16_t(257 * (255 - i));
    }
    if (layout.palette) TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    // TIFFWriteScanline takes a pointer to non-const data and may change the buffer in place, so
    // it gets a copy.
    std::vector<std::uint8_t> copy = row;
    EXPECT_GE(TIFFWriteScanline(tif, copy.data(), 0, 0), 0);
    // Closing writes the directory and closes fd as well. The file is complete only from here on,
    // so it must not be read back earlier.
    TIFFClose(tif);
    std::vector<std::uint8_t> bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        // c is an int so that a byte of 0xFF, which is 255, stays distinct from EOF, which is
        // negative.
        for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(std::uint8_t(c));
        std::fclose(f);
    }
    std::remove(path);
    return bytes;
}

// The samples go out in the machine's own byte order, which is also the order libtiff takes them
// in and by default writes. 257 * 10 is 2570, the byte 10 twice.
std::vector<std::uint8_t> Samples16(std::initializer_list<std::uint16_t> values) {
    std::vector<std::uint8_t> bytes(2 * values.size());
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

TEST(StillFormats, TiffLayoutsBecomeBgra) {
    struct Case {
        const char* name;
        TiffLayout layout;
        std::vector<std::uint8_t> row;  // two pixels
        // Expected pixels are blue first while the rows are red first: the RGB samples 1, 2, 3
        // become {3, 2, 1, 255}.
        Bgra want[2];
        // Whether the file's samples had 16 bits. The decoded frame has 8 bits in either case, so
        // StillInfo is where this can be seen.
        bool sixteenBit;
    };
    const Case cases[] = {
        {"8-bit grey", {8, 1, PHOTOMETRIC_MINISBLACK}, {0, 200}, {{0, 0, 0, 255}, {200, 200, 200, 255}}, false},
        {"8-bit grey, white at zero", {8, 1, PHOTOMETRIC_MINISWHITE}, {0, 200},
         {{255, 255, 255, 255}, {55, 55, 55, 255}}, false},
        {"8-bit grey with alpha", {8, 2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA},
         {10, 20, 30, 40}, {{10, 10, 10, 20}, {30, 30, 30, 40}}, false},
        {"8-bit RGB", {8, 3, PHOTOMETRIC_RGB}, {1, 2, 3, 4, 5, 6}, {{3, 2, 1, 255}, {6, 5, 4, 255}}, false},
        {"8-bit RGBA, straight", {8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA},
         {100, 50, 0, 128, 9, 8, 7, 0}, {{0, 50, 100, 128}, {7, 8, 9, 0}}, false},
        {"8-bit RGB and a sample of no meaning: opaque",
         {8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNSPECIFIED}, {100, 50, 0, 128, 9, 8, 7, 0},
         {{0, 50, 100, 255}, {7, 8, 9, 255}}, false},
        // 50 * 255 / 128 = 99.6 and 25 * 255 / 128 = 49.8, rounded; nothing is left under 0.
        {"8-bit RGBA, premultiplied", {8, 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA},
         {50, 25, 0, 128, 9, 8, 7, 0}, {{0, 50, 100, 128}, {0, 0, 0, 0}}, false},
        // v * 257 reduces to v; 32896 is 128.5 levels, rounded to 128 (half-way goes down:
        // (32896 * 255 + 32767) / 65535 = 128.4996).
        {"16-bit RGB", {16, 3, PHOTOMETRIC_RGB}, Samples16({257 * 10, 257 * 20, 257 * 30, 65535, 32896, 0}),
         {{30, 20, 10, 255}, {0, 128, 255, 255}}, true},
        {"16-bit grey with alpha", {16, 2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA},
         Samples16({257 * 7, 65535, 0, 257 * 3}), {{7, 7, 7, 255}, {0, 0, 0, 3}}, true},
        // Through libtiff's RGBA interface.
        {"8-bit palette", {8, 1, PHOTOMETRIC_PALETTE, 0, SAMPLEFORMAT_UINT, true}, {3, 200},
         {{0, 252, 3, 255}, {0, 55, 200, 255}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StillInfo info;
        // The width of 2 has to agree with the row: two pixels of samples * bits / 8 bytes each,
        // so 2 * 3 * 2 = 12 bytes for 16-bit RGB.
        const Image image = Decode(WriteTiff(c.layout, 2, c.row), &info);
        ASSERT_EQ(image.width, 2);
        EXPECT_EQ(image.At(0, 0), c.want[0]);
        EXPECT_EQ(image.At(1, 0), c.want[1]);
        EXPECT_EQ(info.sixteenBit, c.sixteenBit);
    }
}

TEST(StillFormats, FloatingPointTiffIsRefused) {
    // One RGB pixel of three 32-bit samples, so 12 bytes with a width of 1.
    float row[3] = {0.5f, 0.25f, 1.0f};
    std::vector<std::uint8_t> bytes(sizeof row);
    std::memcpy(bytes.data(), row, sizeof row);
    const std::string why =
        FailureOf(WriteTiff({32, 3, PHOTOMETRIC_RGB, 0, SAMPLEFORMAT_IEEEFP}, 1, bytes));
    EXPECT_EQ(why, "test: a TIFF file of floating-point samples; keyhost keys 8-bit frames and "
                   "reads 8- and 16-bit TIFF files");
}

// ---- BMP files built byte by byte ------------------------------------------------------------

void Put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    // Lowest byte first, as BMP stores its numbers: 40 in 4 bytes is 40, 0, 0, 0. bytes may be 4
    // at most, since shifting a 32-bit value by 32 is undefined.
    for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// A BMP with a 40-byte header (plus bit fields when masks are given), the palette and the rows
// as given.
std::vector<std::uint8_t> Bmp(std::int32_t width, std::int32_t height, std::uint16_t bits,
                              std::uint32_t compression, const std::vector<std::uint32_t>& masks,
                              const std::vector<std::uint8_t>& palette,
                              const std::vector<std::uint8_t>& rows) {
    std::vector<std::uint8_t> out = {'B', 'M'};
    // The pixels follow the 14-byte file header, the 40-byte image header, the masks and the
    // palette. With three palette entries and no masks they start at 14 + 40 + 12 = 66.
    const std::uint32_t pixelsAt =
        14 + 40 + std::uint32_t(4 * masks.size()) + std::uint32_t(palette.size());
    Put(out, pixelsAt + std::uint32_t(rows.size()), 4);
    Put(out, 0, 4);
    Put(out, pixelsAt, 4);
    // The image header starts here, at offset 14, with its own size. A reader tells the header's
    // version from this number.
    Put(out, 40, 4);
    Put(out, std::uint32_t(width), 4);
    // A negative height means that the rows are stored top first. The cast keeps its two's
    // complement bits: -2 becomes 0xFFFFFFFE.
    Put(out, std::uint32_t(height), 4);
    Put(out, 1, 2);
    Put(out, bits, 2);
    Put(out, compression, 4);
    Put(out, std::uint32_t(rows.size()), 4);
    Put(out, 0, 4);
    Put(out, 0, 4);
    // The count of 4-byte palette entries, which is the bound for the indices in the rows.
    Put(out, std::uint32_t(palette.size() / 4), 4);
    Put(out, 0, 4);
    // The masks come right after the 40-byte header and before the palette, in the order red,
    // green, blue and, for compression 6, alpha.
    for (std::uint32_t m : masks) Put(out, m, 4);
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

TEST(StillFormats, BmpLayoutsBecomeBgra) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        // Cases of one row fill only the first two; the loop below stops at width * height and
        // does not look at the others.
        Bgra want[4];  // the 2x2 image, top row first
    };
    // Each entry is blue, green, red and an unused byte, so entry 1 is {40, 50, 60}.
    const std::vector<std::uint8_t> palette = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0};
    // In the 1-bit case the highest bit is the leftmost pixel: 0x40 is the indices 0, 1 for the
    // bottom row and 0x80 is 1, 0 for the top one. In the 16-bit cases the low byte comes first:
    // 0x21, 0x08 is 0x0821, which is 1 in each of the 5-6-5 fields, and 0x00, 0x7C is 0x7C00, full
    // red.
    const Case cases[] = {
        // Rows bottom-up, each padded to 4 bytes. (Of a palette longer than the bits can index,
        // the rest is left unused.)
        {"8 bits, a palette, bottom-up",
         Bmp(2, 2, 8, 0, {}, palette, {2, 1, 0, 0, 0, 1, 0, 0}),
         {{10, 20, 30, 255}, {40, 50, 60, 255}, {70, 80, 90, 255}, {40, 50, 60, 255}}},
        {"1 bit, a palette", Bmp(2, 2, 1, 0, {}, {10, 20, 30, 0, 40, 50, 60, 0}, {0x40, 0, 0, 0, 0x80, 0, 0, 0}),
         {{40, 50, 60, 255}, {10, 20, 30, 255}, {10, 20, 30, 255}, {40, 50, 60, 255}}},
        {"24 bits, top-down",
         Bmp(2, -2, 24, 0, {}, {}, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
         {{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}}},
        // The fourth byte of a plain 32-bit pixel is unused: opaque.
        {"32 bits, no fields", Bmp(2, -1, 32, 0, {}, {}, {1, 2, 3, 0, 4, 5, 6, 9}),
         {{1, 2, 3, 255}, {4, 5, 6, 255}}},
        {"32 bits, an alpha field",
         Bmp(2, -1, 32, 6, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, {},
             {1, 2, 3, 0, 4, 5, 6, 200}),
         {{1, 2, 3, 0}, {4, 5, 6, 200}}},
        // 5-6-5: 31 is 255, 1 of 31 is 8.2, 1 of 63 is 4.05.
        {"16 bits, 5-6-5 fields", Bmp(2, -1, 16, 3, {0xF800, 0x07E0, 0x001F}, {},
                                      {0x1F, 0x00, 0x21, 0x08}),
         {{255, 0, 0, 255}, {8, 4, 8, 255}}},
        // 5-5-5 without fields: 1 of 31 in each.
        {"16 bits, plain", Bmp(2, -1, 16, 0, {}, {}, {0x21, 0x04, 0x00, 0x7C}),
         {{8, 8, 8, 255}, {0, 0, 255, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = Decode(c.file);
        ASSERT_EQ(image.width, 2);
        // i counts row by row, so i % 2 is the column and i / 2 the row. That holds only for a
        // width of 2, which is why the width is asserted first.
        for (std::int32_t i = 0; i < image.width * image.height; ++i)
            EXPECT_EQ(image.At(i % 2, i / 2), c.want[i]) << "pixel " << i;
    }
}

TEST(StillFormats, BmpFilesThatAreRefused) {
    const std::vector<std::uint8_t> palette = {10, 20, 30, 0, 40, 50, 60, 0};
    // A row of two 24-bit pixels is 6 bytes padded to 8, so 16 bytes are the two full rows. The
    // byte cut off is padding of the last row: even that must be there.
    std::vector<std::uint8_t> cut = Bmp(2, 2, 24, 0, {}, {}, std::vector<std::uint8_t>(16, 1));
    cut.resize(cut.size() - 1);
    std::vector<std::uint8_t> v9 = Bmp(1, 1, 24, 0, {}, {}, {1, 2, 3, 0});
    // Offset 14 is the low byte of the image header's size, which turns 40 into 64.
    v9[14] = 64;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        // The whole message, so rewording an error in the reader means changing it here too. The
        // 40000x1 case is far below the pixel limit and can fail only on its side, and a height of
        // -30000 is reported as 30000.
        std::string why;
    } const cases[] = {
        {"pixels cut short", cut, "test: not a readable BMP file (the pixels are cut short)"},
        {"a palette index past the palette", Bmp(2, 1, 8, 0, {}, palette, {0, 2, 0, 0}),
         "test: not a readable BMP file (a palette index of 2, past the 2 entries)"},
        {"run-length compressed", Bmp(2, 1, 8, 1, {}, palette, {2, 0, 0, 1}),
         "test: a compressed BMP file (compression 1); keyhost reads uncompressed ones"},
        {"a header of no known version", v9,
         "test: not a readable BMP file (a header of 64 bytes, of no known version)"},
        {"scattered bit fields", Bmp(1, 1, 16, 3, {0x5555, 0x0AAA, 0x0001}, {}, {0, 0, 0, 0}),
         "test: not a readable BMP file (bit fields that are not runs of bits)"},
        {"a width of 0", Bmp(0, 1, 24, 0, {}, {}, {}),
         "test: not a readable BMP file (the image is 0x1)"},
        {"a side past 32767", Bmp(40000, 1, 24, 0, {}, {}, {}),
         "test: the image is larger than 32767 pixels on a side"},
        // A few bytes declare 900 million pixels: refused before memory is taken for them.
        {"more pixels than the limit", Bmp(30000, -30000, 24, 0, {}, {}, {}),
         "test: the image is 30000x30000, 900000000 pixels, more than the limit of 67108864 "
         "(--max-pixels)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FailureOf(c.file), c.why);
    }
}

// ---- JPEG and WebP -------------------------------------------------------------------------

// The SOF marker's size bytes of a baseline JPEG that keyhost wrote, set to width x height.
std::vector<std::uint8_t> JpegDeclaring(std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint8_t> file = EncodeStill(Blocks(), StillFormat::kJpeg, StillLayout::kRgb);
    // Starts after the two bytes of the start-of-image marker. The bound keeps i + 8, the last
    // byte written below, inside the file.
    for (std::size_t i = 2; i + 9 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {
            // After the marker come two bytes of length and one of precision, then the height and
            // the width, high byte first: 20000 is 0x4E, 0x20.
            file[i + 5] = std::uint8_t(height >> 8);
            file[i + 6] = std::uint8_t(height);
            file[i + 7] = std::uint8_t(width >> 8);
            file[i + 8] = std::uint8_t(width);
            break;
        }
    return file;
}

TEST(StillFormats, JpegAndWebpLimitsAndProfiles) {
    // Only the declared size is changed, and the pixel data is still that of a 32x16 image. The
    // refusal therefore has to come from the header and not from decoding.
    EXPECT_EQ(FailureOf(JpegDeclaring(20000, 20000), 1 << 20),
              "test: the image is 20000x20000, 400000000 pixels, more than the limit of 1048576 "
              "(--max-pixels)");
    // An ICC profile in an APP2 marker after the start of the image is seen, not applied: the
    // pixels are those of the file without it.
    const std::vector<std::uint8_t> plain =
        EncodeStill(Blocks(), StillFormat::kJpeg, StillLayout::kRgb);
    // A JPEG must open with its two-byte start-of-image marker, so the new segment goes in right
    // behind it.
    std::vector<std::uint8_t> tagged(plain.begin(), plain.begin() + 2);
    // The length 0x0012 is 18 and counts itself: 2 bytes, 12 of "ICC_PROFILE" with its zero, 2 for
    // chunk number and count, and 2 of data. With the marker that makes 20. The literal is split
    // before "ab" because those letters would otherwise be read as more hex digits of \x01.
    const std::string marker("\xFF\xE2\x00\x12ICC_PROFILE\0\x01\x01" "ab", 20);
    tagged.insert(tagged.end(), marker.begin(), marker.end());
    tagged.insert(tagged.end(), plain.begin() + 2, plain.end());
    StillInfo info;
    EXPECT_EQ(Decode(tagged, &info).bgra, Decode(plain).bgra);
    EXPECT_TRUE(info.colourProfile);
    // The same info is passed again with colourProfile still true, so this also checks that a read
    // clears what an earlier one set.
    Decode(plain, &info);
    EXPECT_FALSE(info.colourProfile);

    // A WebP of more than 16383 pixels a side cannot be written: said before anything is made.
    try {
        EncodeStill(Image(16384, 1), StillFormat::kWebp, StillLayout::kRgb);
        // Reached only when nothing was thrown; without it, a frame written by mistake would pass
        // the test.
        ADD_FAILURE() << "written";
    } catch (const UsageError& e) {
        EXPECT_STREQ(e.what(), "WebP holds at most 16383 pixels a side; the frame is 16384x1");
    }
    EXPECT_EQ(FailureOf({'G', 'I', 'F', '8', '9', 'a'}),
              "test: not an image keyhost reads (PNG, JPEG, TIFF, WebP or BMP)");
    EXPECT_EQ(FailureOf({}), "test: the file is empty");
}

// ---- Orientation --------------------------------------------------------------------------

// An APP1 segment's Exif data with one entry: the orientation, in the byte order given.
std::vector<std::uint8_t> Exif(std::uint16_t orientation, bool little, std::uint16_t entries = 1,
                               std::uint16_t tag = 274) {
    // The offsets inside count from the byte order mark, not from this six-byte prefix. That is
    // why the first directory is at 8: 2 bytes of mark, 2 of the number 42 and 4 of the offset.
    std::vector<std::uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
    auto put = [&](std::uint32_t v, int bytes) {
        // Little-endian puts the low byte first, big-endian the high one: the tag 274 is 0x12,
        // 0x01 or 0x01, 0x12.
        for (int i = 0; i < bytes; ++i)
            out.push_back(std::uint8_t(v >> (8 * (little ? i : bytes - 1 - i))));
    };
    out.insert(out.end(), {std::uint8_t(little ? 'I' : 'M'), std::uint8_t(little ? 'I' : 'M')});
    put(42, 2);
    put(8, 4);        // the first directory, right after the header
    put(entries, 2);  // the count, which a damaged file may overstate
    put(tag, 2);      // Orientation, 274
    put(3, 2);        // a short
    put(1, 4);        // one of them
    // A short stands at the front of the entry's four-byte value field in both byte orders, so the
    // two zero bytes follow it either way.
    put(orientation, 2);
    put(0, 2);
    put(0, 4);  // no next directory
    return out;
}

TEST(StillFormats, ExifOrientationTurnsThePhotographUpright) {
    std::vector<std::uint8_t> cut = Exif(6, true);
    // Twenty bytes end right after the entry's type: 6 of prefix, 8 of header, 2 of count, 2 of
    // tag and 2 of type. The count and the value are gone.
    cut.resize(20);
    struct ParseCase {
        const char* name;
        std::vector<std::uint8_t> app1;
        // Whatever cannot be used, be it damaged, out of range or absent, gives 1, the orientation
        // that leaves the image as stored.
        std::int32_t want;
    } const parses[] = {
        {"little-endian", Exif(6, true), 6},
        {"big-endian", Exif(8, false), 8},
        {"as stored", Exif(1, true), 1},
        {"a value out of range", Exif(9, true), 1},
        {"another tag, and more entries than there are", Exif(6, true, 2, 271), 1},
        {"no Exif data", {'X', 'M', 'P', 0, 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0}, 1},
        {"cut short in the entry", cut, 1},
    };
    for (const ParseCase& c : parses) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExifOrientation(c.app1), c.want);
    }
    // a b c / d e f, stored, shown upright in each orientation.
    Image stored(3, 2);
    // The letters sit in the blue channel, a at the top left and f at the bottom right, and are
    // read back from there below.
    for (std::int32_t i = 0; i < 6; ++i) stored.Set(i % 3, i / 3, {std::uint8_t('a' + i), 0, 0, 255});
    struct TurnCase {
        std::int32_t orientation;
        const char* shown;  // rows, top first
    } const turns[] = {
        {1, "abc/def"}, {2, "cba/fed"}, {3, "fed/cba"}, {4, "def/abc"},
        {5, "ad/be/cf"}, {6, "da/eb/fc"}, {7, "fc/eb/da"}, {8, "cf/be/ad"},
    };
    for (const TurnCase& c : turns) {
        SCOPED_TRACE(c.orientation);
        // Orientations 5 to 8 swap the sides, so the 3x2 image comes out 2x3. 6 is a quarter turn
        // clockwise: the left column, read from the bottom up, becomes the top row "da".
        const Image shown = Upright(stored, c.orientation);
        std::string rows;
        for (std::int32_t y = 0; y < shown.height; ++y) {
            if (y > 0) rows += '/';
            for (std::int32_t x = 0; x < shown.width; ++x) rows += char(shown.At(x, y).b);
        }
        EXPECT_EQ(rows, c.shown);
    }
    // A JPEG with the tag is read upright, and says so.
    const std::vector<std::uint8_t> plain = EncodeStill(Blocks(), StillFormat::kJpeg, StillLayout::kRgb);
    std::vector<std::uint8_t> tagged(plain.begin(), plain.begin() + 2);
    const std::vector<std::uint8_t> app1 = Exif(6, false);
    // The segment's length counts its own two bytes and is stored high byte first whatever order
    // the Exif data uses: 32 bytes of data give 34, or 0x00, 0x22.
    tagged.insert(tagged.end(), {0xFF, 0xE1, std::uint8_t((app1.size() + 2) >> 8),
                                 std::uint8_t(app1.size() + 2)});
    tagged.insert(tagged.end(), app1.begin(), app1.end());
    tagged.insert(tagged.end(), plain.begin() + 2, plain.end());
    StillInfo info;
    const Image upright = Decode(tagged, &info);
    EXPECT_EQ(info.orientation, 6);
    // The 32x16 blocks lie on their side once turned, so the width is the stored height.
    EXPECT_EQ(upright.width, 16);
    // Compared with the untagged file decoded and then turned, not with Blocks(), because JPEG
    // does not return the source colours exactly.
    EXPECT_EQ(upright.bgra, Upright(Decode(plain), 6).bgra);
}

}  // namespace
}  // namespace keyhost
