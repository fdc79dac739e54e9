// PNG files made for the tests, to be damaged: libspng's encoding of any colour type and depth,
// and a file's chunks, found where they lie or taken apart and put together again with correct
// CRCs.
#pragma once

#include <spng.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace keyhost::testing {

inline constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

inline std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline std::uint32_t GetU32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// One chunk with a correct CRC.
inline void PutChunk(std::vector<std::uint8_t>& out, const std::string& type,
                     const std::vector<std::uint8_t>& data) {
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    PutU32(out, Crc32(out.data() + start, out.size() - start));
}

// A chunk where it lies in a file.
struct ChunkPlace {
    std::string type;
    std::size_t offset;  // of its length field
    std::size_t size;    // length field, type, data and CRC
};

inline std::vector<ChunkPlace> ChunksOf(const std::vector<std::uint8_t>& png) {
    std::vector<ChunkPlace> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = GetU32(png, at);
        chunks.push_back({std::string(png.begin() + std::ptrdiff_t(at) + 4,
                                      png.begin() + std::ptrdiff_t(at) + 8),
                          at, std::size_t{length} + 12});
        at += std::size_t{length} + 12;
    }
    return chunks;
}

// A chunk taken out of a file.
struct PngChunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

inline std::vector<PngChunk> SplitPng(const std::vector<std::uint8_t>& png) {
    std::vector<PngChunk> chunks;
    for (const ChunkPlace& c : ChunksOf(png)) {
        const auto data = png.begin() + std::ptrdiff_t(c.offset + 8);
        chunks.push_back({c.type, {data, data + std::ptrdiff_t(c.size - 12)}});
    }
    return chunks;
}

// The signature and the chunks, each with a correct CRC.
inline std::vector<std::uint8_t> JoinPng(const std::vector<PngChunk>& chunks) {
    std::vector<std::uint8_t> png(std::begin(kPngSignature), std::end(kPngSignature));
    for (const PngChunk& c : chunks)
        PutChunk(png, c.type, c.data);
    return png;
}

// A PNG file in any colour type and depth, written with libspng directly. Samples of fewer
// than 8 bits are packed, the first pixel in the highest bits; 16-bit ones in host byte order.
inline std::vector<std::uint8_t> EncodeRawPng(std::uint32_t width, std::uint32_t height,
                                              std::uint8_t colorType, std::uint8_t depth,
                                              const std::vector<std::uint8_t>& samples,
                                              const std::vector<spng_plte_entry>& palette = {},
                                              const std::vector<std::uint8_t>& paletteAlpha = {}) {
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                       spng_ctx_free);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{width, height, depth, colorType, 0, 0, 0};
    EXPECT_EQ(spng_set_ihdr(ctx.get(), &ihdr), 0);
    if (!palette.empty()) {
        spng_plte plte{};
        plte.n_entries = std::uint32_t(palette.size());
        std::copy(palette.begin(), palette.end(), plte.entries);
        EXPECT_EQ(spng_set_plte(ctx.get(), &plte), 0);
    }
    if (!paletteAlpha.empty()) {
        spng_trns trns{};
        trns.n_type3_entries = std::uint32_t(paletteAlpha.size());
        std::copy(paletteAlpha.begin(), paletteAlpha.end(), trns.type3_alpha);
        EXPECT_EQ(spng_set_trns(ctx.get(), &trns), 0);
    }
    EXPECT_EQ(spng_encode_image(ctx.get(), samples.data(), samples.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE),
              0);
    std::size_t length = 0;
    int err = 0;
    void* buffer = spng_get_png_buffer(ctx.get(), &length, &err);
    EXPECT_EQ(err, 0);
    std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(buffer),
                                    static_cast<std::uint8_t*>(buffer) + length);
    std::free(buffer);
    return bytes;
}

}  // namespace keyhost::testing
