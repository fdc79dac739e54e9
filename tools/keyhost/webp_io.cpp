/*
 * Turns still WebP files into BGRA images and images into lossless WebP bytes, through libwebp.
 * Decoding reads the header first, so that an animation or an unsuitable size is refused before a
 * pixel buffer is allocated, then decodes straight into the image. Encoding reduces a copy to the
 * layout asked for and collects the output in memory.
 */
#include "tools/keyhost/webp_io.h"

#include <webp/decode.h>
#include <webp/encode.h>


#include "tools/keyhost/errors.h"

namespace keyhost {
namespace {

// The extended header (a VP8X chunk first, after the 12 bytes of the RIFF header) flags an ICC
// profile in bit 5 of its first byte.
bool HasIccProfile(std::span<const std::uint8_t> file) {
    // The tag fills bytes 12 to 15 and the chunk's size 16 to 19, so the flags are byte 20; a file
    // under 21 bytes counts as having no profile.
    return file.size() >= 21 && file[12] == 'V' && file[13] == 'P' && file[14] == '8' &&
           file[15] == 'X' && (file[20] & 0x20) != 0;
}

const char* StatusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "not enough memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "damaged data";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "a feature libwebp does not decode";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "the file is cut short";
        default: return "cannot decode";
    }
}

}  // namespace

Image DecodeWebp(std::span<const std::uint8_t> file, const std::string& name, StillInfo* info,
                 std::int64_t maxPixels) {
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    if (status != VP8_STATUS_OK)
        throw Failure(name + ": not a readable WebP file (" + StatusText(status) + ")");
    if (features.has_animation)
        throw Failure(name + ": an animated WebP file; keyhost reads still ones");
    CheckImageSize(name, features.width, features.height, maxPixels);
    // The caller may pass null. The fields are set before the pixels are decoded, so they may be
    // filled although the call then throws.
    if (info) {
        info->format = StillFormat::kWebp;
        info->colourProfile = HasIccProfile(file);
    }
    Image image(features.width, features.height);
    const int stride = 4 * features.width;
    if (WebPDecodeBGRAInto(file.data(), file.size(), image.bgra.data(), image.bgra.size(),
                           stride) == nullptr) {
        // The reason, which the simple call does not give.
        WebPDecoderConfig config;
        // This resets the whole config, so it has to come before the output fields. The second
        // decode writes into the same buffer, which the throw discards.
        WebPInitDecoderConfig(&config);
        config.output.colorspace = MODE_BGRA;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = image.bgra.data();
        config.output.u.RGBA.stride = stride;
        config.output.u.RGBA.size = image.bgra.size();
        throw Failure(name + ": not a readable WebP file (" +
                      StatusText(WebPDecode(file.data(), file.size(), &config)) + ")");
    }
    return image;
}

std::vector<std::uint8_t> EncodeWebp(const Image& image, StillLayout layout) {
    if (image.width > kMaxWebpSide || image.height > kMaxWebpSide)
        throw UsageError("WebP holds at most " + std::to_string(kMaxWebpSide) +
                         " pixels a side; the frame is " + std::to_string(image.width) + "x" +
                         std::to_string(image.height));
    Image copy = image;
    for (std::size_t i = 0; i < copy.PixelCount(); ++i) {
        std::uint8_t* p = copy.bgra.data() + 4 * i;
        // Grey is taken from the red byte: B, G, R, A of 10, 20, 30, 128 becomes 30, 30, 30, 255
        // for kGray and 10, 20, 30, 255 for kRgb; kRgba stays as it is.
        if (layout == StillLayout::kGray) p[0] = p[1] = p[2];
        if (layout != StillLayout::kRgba) p[3] = 255;
    }
    WebPConfig config;
    WebPPicture picture;
    WebPMemoryWriter writer;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture))
        throw Failure("cannot encode a WebP file");
    WebPMemoryWriterInit(&writer);
    config.lossless = 1;
    // The colour of clear pixels too: the encoder would otherwise change it, to compress better.
    config.exact = 1;
    // Set before the import, which would otherwise convert the pixels to YUV and lose colour
    // exactness.
    picture.use_argb = 1;
    picture.width = copy.width;
    picture.height = copy.height;
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const bool ok = WebPPictureImportBGRA(&picture, copy.bgra.data(), 4 * copy.width) &&
                    WebPEncode(&config, &picture);
    WebPPictureFree(&picture);
    std::vector<std::uint8_t> bytes;
    // The bytes are copied out before the writer's memory is released, and both libwebp objects
    // are released before a failed encode throws.
    if (ok) bytes.assign(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    if (!ok) throw Failure("cannot encode a WebP file");
    return bytes;
}

}  // namespace keyhost
