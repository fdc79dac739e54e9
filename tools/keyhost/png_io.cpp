#include "tools/keyhost/png_io.h"

#include <spng.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "tools/keyhost/errors.h"
#include "tools/keyhost/png_chunks.h"

namespace keyhost {
namespace {

struct ContextDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextDeleter>;

struct BufferDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Limits for files from anywhere: a chunk or a frame this big is a broken or hostile file.
constexpr std::size_t kMaxChunkBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxCachedChunkBytes = std::size_t{128} << 20;

std::uint8_t Reduce16(std::uint16_t v) { return std::uint8_t((std::uint32_t(v) * 255 + 32767) / 65535); }

}  // namespace

bool HasExtension(const std::filesystem::path& path, const char* extension) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == extension;
}

namespace {

// The indices of a palette image (SPNG_FMT_PNG: packed in rows of whole bytes, the first pixel
// in the highest bits) through its palette and tRNS alpha into the image; Failure, naming the
// first pixel, for an index beyond the palette, which no colour stands for.
void ApplyPalette(spng_ctx* ctx, const spng_ihdr& ihdr, const std::vector<std::uint8_t>& indices,
                  const std::string& name, Image* image) {
    spng_plte plte{};
    if (const int err = spng_get_plte(ctx, &plte); err != 0)
        throw Failure(name + ": not a readable PNG file (palette: " + spng_strerror(err) + ")");
    spng_trns trns{};
    if (spng_get_trns(ctx, &trns) != 0) trns.n_type3_entries = 0;  // no tRNS: opaque
    const std::uint32_t depth = ihdr.bit_depth;
    const std::size_t rowBytes = (std::size_t{ihdr.width} * depth + 7) / 8;
    const std::uint32_t mask = (1u << depth) - 1;
    for (std::int32_t y = 0; y < image->height; ++y) {
        const std::uint8_t* row = indices.data() + std::size_t(y) * rowBytes;
        for (std::int32_t x = 0; x < image->width; ++x) {
            const std::size_t bit = std::size_t(x) * depth;
            const std::uint32_t index = (row[bit / 8] >> (8 - depth - bit % 8)) & mask;
            if (index >= plte.n_entries)
                throw Failure(name + ": not a readable PNG file (palette index " +
                              std::to_string(index) + " at pixel " + std::to_string(x) + "," +
                              std::to_string(y) + ", beyond the palette's " +
                              std::to_string(plte.n_entries) + " colours)");
            const spng_plte_entry& colour = plte.entries[index];
            const std::uint8_t alpha = index < trns.n_type3_entries ? trns.type3_alpha[index] : 255;
            image->Set(x, y, {colour.blue, colour.green, colour.red, alpha});
        }
    }
}

// Decoded RGBA samples (8 or 16 bits, host byte order) into the image's BGRA.
void ApplyRgba(const std::vector<std::uint8_t>& pixels, bool sixteen, Image* image) {
    const std::size_t count = image->PixelCount();
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t rgba[4];
        if (sixteen) {
            for (int c = 0; c < 4; ++c) {
                std::uint16_t v;
                std::memcpy(&v, pixels.data() + 8 * i + 2 * std::size_t(c), 2);
                rgba[c] = Reduce16(v);
            }
        } else {
            std::memcpy(rgba, pixels.data() + 4 * i, 4);
        }
        std::uint8_t* out = image->bgra.data() + 4 * i;
        out[0] = rgba[2];
        out[1] = rgba[1];
        out[2] = rgba[0];
        out[3] = rgba[3];
    }
}

}  // namespace

Image DecodePng(const std::vector<std::uint8_t>& file, const std::string& name, PngInfo* info,
                std::int64_t maxPixels) {
    // libspng takes a buffer of no bytes for an invalid argument.
    if (file.empty()) throw Failure(name + ": not a readable PNG file (the file is empty)");
    // Every chunk whole and where it belongs first, so that what is wrong is named: libspng
    // says "invalid chunk checksum" of any chunk, as "image data" when it is the header's.
    if (const std::optional<std::string> damage = ChunkDamage(file))
        throw Failure(name + ": not a readable PNG file (" + *damage + ")");
    Context ctx(spng_ctx_new(0));
    if (!ctx) throw Failure("out of memory reading " + name);
    auto check = [&](int err, const char* what) {
        if (err != 0)
            throw Failure(name + ": not a readable PNG file (" + what + ": " + spng_strerror(err) +
                          ")");
    };
    check(spng_set_image_limits(ctx.get(), kMaxFrameSide, kMaxFrameSide), "limits");
    check(spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxCachedChunkBytes), "limits");
    // A damaged chunk is refused, an ancillary one too: libspng would drop it and go on.
    check(spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR), "checks");
    check(spng_set_png_buffer(ctx.get(), file.data(), file.size()), "header");

    spng_ihdr ihdr{};
    const int headerErr = spng_get_ihdr(ctx.get(), &ihdr);
    if (headerErr == SPNG_EWIDTH || headerErr == SPNG_EHEIGHT || headerErr == SPNG_EUSER_WIDTH ||
        headerErr == SPNG_EUSER_HEIGHT) {
        // libspng refuses a side of 0 with the same codes; the header it read lies at bytes 16
        // to 23, after the signature and the chunk's length and type.
        auto side = [&](std::size_t at) {
            return std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
                   std::uint32_t{file[at + 2]} << 8 | std::uint32_t{file[at + 3]};
        };
        if (file.size() >= 24 && (side(16) == 0 || side(20) == 0))
            throw Failure(name + ": not a readable PNG file (header: the image is " +
                          std::to_string(side(16)) + "x" + std::to_string(side(20)) + ")");
        throw Failure(name + ": the image is larger than " + std::to_string(kMaxFrameSide) +
                      " pixels on a side");
    }
    check(headerErr, "header");
    CheckImageSize(name, ihdr.width, ihdr.height, maxPixels);

    const bool sixteen = ihdr.bit_depth == 16;
    const bool indexed = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
    if (info) info->sixteenBit = sixteen;
    // A palette image as its indices, which are checked against the palette.
    const int format = indexed ? SPNG_FMT_PNG : sixteen ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    std::size_t size = 0;
    check(spng_decoded_image_size(ctx.get(), format, &size), "size");
    std::vector<std::uint8_t> pixels(size);
    check(spng_decode_image(ctx.get(), pixels.data(), pixels.size(), format,
                            indexed ? 0 : SPNG_DECODE_TRNS),
          "image data");
    // The rest of the file too: the image data's last checksum and the closing chunk, so that
    // a damaged or cut file is not passed off as a good one.
    check(spng_decode_chunks(ctx.get()), "end of file");

    Image image(std::int32_t(ihdr.width), std::int32_t(ihdr.height));
    if (indexed)
        ApplyPalette(ctx.get(), ihdr, pixels, name, &image);
    else
        ApplyRgba(pixels, sixteen, &image);
    return image;
}

Image ReadPng(const std::filesystem::path& path, PngInfo* info, std::int64_t maxPixels) {
    // A PNG file of that many pixels needs no more than its samples at 16 bits uncompressed (8
    // bytes a pixel, and a filter byte a row) and its chunks within the limits above; a larger
    // file is refused without being read to its end.
    const std::size_t maxFileBytes = 8 * std::size_t(maxPixels) + std::size_t(kMaxFrameSide) +
                                     kMaxChunkBytes + kMaxCachedChunkBytes;
    return DecodePng(ReadFileBytes(path, maxFileBytes), path.string(), info, maxPixels);
}

std::vector<std::uint8_t> EncodePng(const Image& image, PngLayout layout) {
    const int channels = layout == PngLayout::kRgba ? 4 : layout == PngLayout::kRgb ? 3 : 1;
    const std::size_t count = image.PixelCount();
    std::vector<std::uint8_t> samples(count * std::size_t(channels));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = image.bgra.data() + 4 * i;
        std::uint8_t* out = samples.data() + i * std::size_t(channels);
        if (channels == 1) {
            out[0] = p[2];
            continue;
        }
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        if (channels == 4) out[3] = p[3];
    }

    Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) throw Failure("out of memory writing a PNG file");
    auto check = [](int err) {
        if (err != 0) throw Failure(std::string("cannot encode a PNG file: ") + spng_strerror(err));
    };
    check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1));
    // zlib's usual level: 9 made a 1080p frame about 6 % smaller and took 15 times as long
    // (10 s against 0.6).
    check(spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 6));
    spng_ihdr ihdr{};
    ihdr.width = std::uint32_t(image.width);
    ihdr.height = std::uint32_t(image.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = std::uint8_t(layout == PngLayout::kRgba  ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
                                   : layout == PngLayout::kRgb ? SPNG_COLOR_TYPE_TRUECOLOR
                                                               : SPNG_COLOR_TYPE_GRAYSCALE);
    check(spng_set_ihdr(ctx.get(), &ihdr));
    check(spng_encode_image(ctx.get(), samples.data(), samples.size(), SPNG_FMT_PNG,
                            SPNG_ENCODE_FINALIZE));
    std::size_t length = 0;
    int err = 0;
    std::unique_ptr<void, BufferDeleter> buffer(spng_get_png_buffer(ctx.get(), &length, &err));
    check(err);
    if (!buffer) throw Failure("cannot encode a PNG file");
    const auto* bytes = static_cast<const std::uint8_t*>(buffer.get());
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

}  // namespace keyhost
