// PNG files damaged in every way a chunk can be: its CRC (in every chunk, the ancillary ones
// too), a cut at the end of the file, bytes after its end, a chunk out of its place or of the
// wrong size, and palette indices beyond the palette. Each is refused, naming what is wrong;
// the sound files beside them are read.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/keyhost/png_files.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/png_io.h"

namespace keyhost::testing {
namespace {

constexpr std::uint8_t kGrey = SPNG_COLOR_TYPE_GRAYSCALE, kRgb = SPNG_COLOR_TYPE_TRUECOLOR,
                       kIndexed = SPNG_COLOR_TYPE_INDEXED, kRgba = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA,
                       kGreyAlpha = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;

const std::vector<spng_plte_entry> kPalette = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}};

// A 3 x 1 palette image (red, green, blue; the first clear, the second half clear) with a gamma
// and a text chunk besides: IHDR gAMA PLTE tRNS tEXt IDAT IEND.
std::vector<PngChunk> PaletteChunks() {
    std::vector<PngChunk> chunks =
        SplitPng(EncodeRawPng(3, 1, kIndexed, 8, {0, 1, 2}, kPalette, {0, 128}));
    EXPECT_EQ(chunks.size(), 5u) << "IHDR PLTE tRNS IDAT IEND";
    chunks.insert(chunks.begin() + 1, {"gAMA", {0, 0, 0xB1, 0x8F}});
    chunks.insert(chunks.end() - 2, {"tEXt", {'K', 'e', 'y', 0, 'v', 'a', 'l', 'u', 'e'}});
    return chunks;
}

std::vector<PngChunk> Chunks(std::uint8_t colorType, std::vector<std::uint8_t> samples) {
    const std::uint32_t channels = colorType == kRgb         ? 3
                                   : colorType == kRgba      ? 4
                                   : colorType == kGreyAlpha ? 2
                                                             : 1;
    return SplitPng(
        EncodeRawPng(std::uint32_t(samples.size() / channels), 1, colorType, 8, samples));
}

// The chunks with one more of type and data before the one at index at.
std::vector<PngChunk> With(std::vector<PngChunk> chunks, std::size_t at, PngChunk chunk) {
    chunks.insert(chunks.begin() + std::ptrdiff_t(at), std::move(chunk));
    return chunks;
}

std::size_t IndexOf(const std::vector<PngChunk>& chunks, const std::string& type) {
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == type) return i;
    ADD_FAILURE() << "no " << type;
    return 0;
}

// The chunks with the data of the first one of type replaced.
std::vector<PngChunk> Replaced(std::vector<PngChunk> chunks, const std::string& type,
                               std::vector<std::uint8_t> data) {
    chunks[IndexOf(chunks, type)].data = std::move(data);
    return chunks;
}

std::vector<std::uint8_t> Cut(const std::vector<std::uint8_t>& file, std::size_t length) {
    return {file.begin(), file.begin() + std::ptrdiff_t(length)};
}

std::vector<std::uint8_t> Appended(std::vector<std::uint8_t> file,
                                   const std::vector<std::uint8_t>& more) {
    file.insert(file.end(), more.begin(), more.end());
    return file;
}

struct Damaged {
    std::string name;
    std::vector<std::uint8_t> file;
    std::string reason;  // within "not a readable PNG file (...)"
};

void ExpectRefused(const Damaged& c) {
    SCOPED_TRACE(c.name);
    try {
        DecodePng(c.file, "in.png");
        ADD_FAILURE() << "accepted";
    } catch (const Failure& e) {
        EXPECT_EQ(std::string(e.what()), "in.png: not a readable PNG file (" + c.reason + ")");
    }
}

TEST(PngDamage, AWrongCrcInAnyChunkIsRefusedNamingTheChunk) {
    const std::vector<std::uint8_t> good = JoinPng(PaletteChunks());
    std::vector<std::string> types;
    for (const ChunkPlace& chunk : ChunksOf(good)) {
        std::vector<std::uint8_t> file = good;
        file[chunk.offset + chunk.size - 1] ^= 0x01;
        ExpectRefused({chunk.type + " with a wrong CRC", file, chunk.type + " chunk: wrong CRC"});
        types.push_back(chunk.type);
    }
    EXPECT_EQ(types,
              (std::vector<std::string>{"IHDR", "gAMA", "PLTE", "tRNS", "tEXt", "IDAT", "IEND"}));
    // A byte of the data damaged, rather than of the CRC, in an ancillary chunk: the transparency
    // is not dropped and the frame keyed as opaque.
    std::vector<std::uint8_t> alpha = good;
    const ChunkPlace trns = ChunksOf(good)[3];
    alpha[trns.offset + 8] ^= 0x80;
    ExpectRefused({"a tRNS whose data is damaged", alpha, "tRNS chunk: wrong CRC"});
}

TEST(PngDamage, ACutOrBytesAfterTheEndAreRefused) {
    const std::vector<std::uint8_t> good = JoinPng(PaletteChunks());
    const std::size_t iend = good.size() - 12;
    std::vector<Damaged> cases = {
        {"cut before IEND", Cut(good, iend),
         "the file ends after the IDAT chunk, without an IEND chunk"},
        {"cut right after the signature", Cut(good, 8),
         "the file ends after the signature, without an IEND chunk"},
        {"cut within the first chunk's length", Cut(good, 10),
         "the file ends within the chunk after the signature"},
        {"a byte after IEND", Appended(good, {0}), "1 byte after the IEND chunk"},
        {"a second IEND", Appended(good, {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}),
         "12 bytes after the IEND chunk"},
        {"a length of 2^32 - 1",
         Appended(Cut(good, iend), {0xFF, 0xFF, 0xFF, 0xFF, 'I', 'E', 'N', 'D'}),
         "IEND chunk: a length of 4294967295, more than a chunk may have"},
        {"a length beyond the file",
         Appended(Cut(good, iend), {0, 0, 0, 9, 'I', 'E', 'N', 'D', 0, 0, 0, 0}),
         "IEND chunk: cut off after 12 of its 21 bytes"},
    };
    for (std::size_t length = iend + 1; length < iend + 8; ++length)
        cases.push_back({"cut in IEND's length or type, after " + std::to_string(length - iend),
                         Cut(good, length), "the file ends within the chunk after the IDAT chunk"});
    for (std::size_t length = iend + 8; length < good.size(); ++length)
        cases.push_back(
            {"cut in IEND's CRC, after " + std::to_string(length - iend), Cut(good, length),
             "IEND chunk: cut off after " + std::to_string(length - iend) + " of its 12 bytes"});
    for (const Damaged& c : cases)
        ExpectRefused(c);
}

TEST(PngDamage, ChunksOutOfPlaceOrOfTheWrongSizeAreRefused) {
    const std::vector<PngChunk> palette = PaletteChunks();  // IHDR gAMA PLTE tRNS tEXt IDAT IEND
    const PngChunk plte = palette[IndexOf(palette, "PLTE")];
    const PngChunk trns = palette[IndexOf(palette, "tRNS")];
    const std::size_t idat = IndexOf(palette, "IDAT");
    std::vector<PngChunk> splitData = palette;
    {
        // The image data in two chunks, with the text between them.
        PngChunk& data = splitData[idat];
        const std::vector<std::uint8_t> whole = data.data;
        data.data.assign(whole.begin(), whole.begin() + 2);
        splitData.insert(splitData.begin() + std::ptrdiff_t(idat) + 1,
                         {{"tEXt", {'a', 0, 'b'}}, {"IDAT", {whole.begin() + 2, whole.end()}}});
    }
    std::vector<PngChunk> noData = palette;
    noData.erase(noData.begin() + std::ptrdiff_t(idat));
    std::vector<PngChunk> noTrnsBeforePlte = palette;
    std::swap(noTrnsBeforePlte[IndexOf(palette, "PLTE")],
              noTrnsBeforePlte[IndexOf(palette, "tRNS")]);
    const std::vector<PngChunk> grey = Chunks(kGrey, {10, 20});
    const std::vector<PngChunk> rgb = Chunks(kRgb, {1, 2, 3, 4, 5, 6});
    const std::vector<PngChunk> rgba = Chunks(kRgba, {1, 2, 3, 4});
    const std::vector<PngChunk> greyAlpha = Chunks(kGreyAlpha, {1, 2});
    std::vector<PngChunk> longHeader = palette;
    longHeader[0].data.push_back(0);
    const Damaged cases[] = {
        {"a second PLTE", JoinPng(With(palette, idat, plte)), "a second PLTE chunk"},
        {"a second tRNS", JoinPng(With(palette, idat, trns)), "a second tRNS chunk"},
        {"PLTE after the image data", JoinPng(With(Chunks(kRgb, {1, 2, 3}), 2, plte)),
         "PLTE chunk after the image data"},
        {"tRNS after the image data", JoinPng(With(rgb, 2, {"tRNS", {0, 1, 0, 2, 0, 3}})),
         "tRNS chunk after the image data"},
        {"tRNS before PLTE", JoinPng(noTrnsBeforePlte), "tRNS chunk before the PLTE chunk"},
        {"tRNS of a grey image, 1 byte", JoinPng(With(grey, 1, {"tRNS", {0}})),
         "tRNS chunk: 1 byte, where a grey image's has 2"},
        {"tRNS of a grey image, 3 bytes", JoinPng(With(grey, 1, {"tRNS", {0, 10, 0}})),
         "tRNS chunk: 3 bytes, where a grey image's has 2"},
        {"tRNS of an RGB image, 2 bytes", JoinPng(With(rgb, 1, {"tRNS", {0, 1}})),
         "tRNS chunk: 2 bytes, where an RGB image's has 6"},
        {"tRNS of an RGB image, 7 bytes", JoinPng(With(rgb, 1, {"tRNS", {0, 1, 0, 2, 0, 3, 0}})),
         "tRNS chunk: 7 bytes, where an RGB image's has 6"},
        {"tRNS longer than the palette", JoinPng(Replaced(palette, "tRNS", {1, 2, 3, 4})),
         "tRNS chunk: 4 bytes, more than the palette's 3 colours"},
        {"tRNS in an RGBA image", JoinPng(With(rgba, 1, {"tRNS", {0, 1, 0, 2, 0, 3}})),
         "tRNS chunk in an image with an alpha channel"},
        {"tRNS in a grey image with alpha", JoinPng(With(greyAlpha, 1, {"tRNS", {0, 1}})),
         "tRNS chunk in an image with an alpha channel"},
        {"PLTE in a grey image", JoinPng(With(grey, 1, plte)), "PLTE chunk in a grey image"},
        {"PLTE of 4 bytes", JoinPng(Replaced(palette, "PLTE", {1, 2, 3, 4})),
         "PLTE chunk: 4 bytes, not 3 for each of 1 to 256 colours"},
        {"a first chunk that is not IHDR", JoinPng(With(palette, 0, {"gAMA", {0, 0, 0xB1, 0x8F}})),
         "the first chunk is gAMA, not IHDR"},
        {"a second IHDR", JoinPng(With(palette, 1, palette[0])), "a second IHDR chunk"},
        {"IHDR of 14 bytes", JoinPng(longHeader), "IHDR chunk: 14 bytes, where it has 13"},
        {"IDAT chunks apart", JoinPng(splitData), "IDAT chunks with a tEXt chunk between them"},
        {"IEND with data", JoinPng(Replaced(palette, "IEND", {0})),
         "IEND chunk: 1 byte, where it has none"},
        {"no image data", JoinPng(noData), "IEND chunk before any image data"},
        {"a type that is no letters", JoinPng(With(palette, 1, {"gA1A", {0}})),
         "a chunk whose type is not four letters (0x67413141)"},
    };
    for (const Damaged& c : cases)
        ExpectRefused(c);
}

// An index beyond the palette stands for no colour: libspng would give it one of its own. Here
// at every packed depth, the index in the last pixel of a row that ends within a byte.
TEST(PngDamage, PaletteIndicesBeyondThePaletteAreRefused) {
    struct Case {
        const char* name;
        std::uint8_t depth;
        std::vector<std::uint8_t> samples;  // five pixels, packed
        std::size_t entries;                // of the palette, which is cut to these
        std::string reason;
    } const cases[] = {
        {"8 bits",
         8,
         {0, 1, 2, 1, 3},
         3,
         "palette index 3 at pixel 4,0, beyond the palette's 3 colours"},
        {"4 bits",
         4,
         {0x01, 0x21, 0x70},
         3,
         "palette index 7 at pixel 4,0, beyond the palette's 3 colours"},
        {"2 bits",
         2,
         {0b00'01'10'01, 0b11'000000},
         3,
         "palette index 3 at pixel 4,0, beyond the palette's 3 colours"},
        {"1 bit",
         1,
         {0b00001'000},
         1,
         "palette index 1 at pixel 4,0, beyond the palette's 1 colours"},
    };
    const std::vector<spng_plte_entry> eight(8, spng_plte_entry{9, 9, 9, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<spng_plte_entry> full(
            eight.begin(), eight.begin() + (1 << std::min(c.depth, std::uint8_t{3})));
        std::vector<PngChunk> chunks =
            SplitPng(EncodeRawPng(5, 1, kIndexed, c.depth, c.samples, full));
        chunks[IndexOf(chunks, "PLTE")].data.resize(3 * c.entries);
        ExpectRefused({c.name, JoinPng(chunks), c.reason});
        // With the whole palette the same file is read.
        EXPECT_EQ(DecodePng(EncodeRawPng(5, 1, kIndexed, c.depth, c.samples, full), "in.png").width,
                  5);
    }
}

// Beside them, sound files with every chunk the damaged ones have are read, their palette and
// transparency applied: the checks refuse nothing the format allows.
TEST(PngDamage, SoundFilesAreRead) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::vector<Bgra> want;
    } const cases[] = {
        {"palette, tRNS for two of three colours, gamma and text",
         JoinPng(PaletteChunks()),
         {{0, 0, 255, 0}, {0, 255, 0, 128}, {255, 0, 0, 255}}},
        {"palette of 2 bits",
         EncodeRawPng(3, 1, kIndexed, 2, {0b10'00'01'00}, kPalette),
         {{255, 0, 0, 255}, {0, 0, 255, 255}, {0, 255, 0, 255}}},
        {"palette with an empty tRNS",
         JoinPng(Replaced(PaletteChunks(), "tRNS", {})),
         {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}}},
        {"grey with tRNS",
         JoinPng(With(Chunks(kGrey, {10, 20}), 1, {"tRNS", {0, 20}})),
         {{10, 10, 10, 255}, {20, 20, 20, 0}}},
        {"RGB with tRNS",
         JoinPng(With(Chunks(kRgb, {1, 2, 3, 4, 5, 6}), 1, {"tRNS", {0, 1, 0, 2, 0, 3}})),
         {{3, 2, 1, 0}, {6, 5, 4, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = DecodePng(c.file, "in.png");
        ASSERT_EQ(image.width, std::int32_t(c.want.size()));
        for (std::int32_t x = 0; x < image.width; ++x)
            EXPECT_EQ(image.At(x, 0), c.want[std::size_t(x)]) << "pixel " << x;
    }
}

}  // namespace
}  // namespace keyhost::testing
