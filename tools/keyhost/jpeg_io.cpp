#include "tools/keyhost/jpeg_io.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "tools/keyhost/errors.h"
#include "tools/keyhost/orientation.h"

namespace keyhost {
namespace {

constexpr int kQuality = 95;
// A progressive file may hold any number of scans, each a pass over the whole image: a small
// hostile file can make decoding take hours. Real encoders write about ten.
constexpr int kMaxScans = 256;

// libjpeg reports an error by calling error_exit, which must not return: it jumps back to the
// setjmp of the step that is running. Only plain data lives in those steps, so that the jump
// skips no destructor.
struct JpegError {
    jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void ExitWithError(j_common_ptr common) {
    JpegError* error = reinterpret_cast<JpegError*>(common->err);
    common->err->format_message(common, error->message);
    std::longjmp(error->jump, 1);
}

// A warning (level -1) is data that is damaged or cut short: refused like an error. Trace
// messages (levels 0 and up) are not shown.
void EmitMessage(j_common_ptr common, int level) {
    if (level < 0) ExitWithError(common);
}

void CountScans(j_common_ptr common) {
    const auto* d = reinterpret_cast<j_decompress_ptr>(common);
    if (d->input_scan_number > kMaxScans) {
        JpegError* error = reinterpret_cast<JpegError*>(common->err);
        std::snprintf(error->message, sizeof error->message,
                      "more than %d scans, more than any encoder writes", kMaxScans);
        std::longjmp(error->jump, 1);
    }
}

void SetUp(JpegError* error) {
    jpeg_std_error(&error->manager);
    error->manager.error_exit = ExitWithError;
    error->manager.emit_message = EmitMessage;
    error->message[0] = '\0';
}

bool ReadHeader(jpeg_decompress_struct* d, JpegError* error, const std::uint8_t* data,
                std::size_t size) {
    if (setjmp(error->jump)) return false;
    jpeg_mem_src(d, data, static_cast<unsigned long>(size));
    jpeg_save_markers(d, JPEG_APP0 + 1, 0xFFFF);  // where Exif data is kept
    jpeg_save_markers(d, JPEG_APP0 + 2, 0xFFFF);  // where an ICC profile is kept
    jpeg_read_header(d, TRUE);
    return true;
}

bool ReadPixels(jpeg_decompress_struct* d, JpegError* error, std::uint8_t* pixels,
                std::size_t rowBytes) {
    if (setjmp(error->jump)) return false;
    d->out_color_space = JCS_EXT_BGRA;  // the fourth byte 255
    jpeg_start_decompress(d);
    while (d->output_scanline < d->output_height) {
        JSAMPROW row = pixels + std::size_t(d->output_scanline) * rowBytes;
        jpeg_read_scanlines(d, &row, 1);
    }
    jpeg_finish_decompress(d);
    return true;
}

std::int32_t OrientationOf(const jpeg_decompress_struct& d) {
    for (jpeg_saved_marker_ptr m = d.marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 1)
            if (const std::int32_t o = ExifOrientation({m->data, m->data_length}); o != 1) return o;
    return 1;
}

bool HasIccProfile(const jpeg_decompress_struct& d) {
    static constexpr char kTag[] = "ICC_PROFILE";  // with its terminating zero
    for (jpeg_saved_marker_ptr m = d.marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 2 && m->data_length >= sizeof kTag &&
            std::memcmp(m->data, kTag, sizeof kTag) == 0)
            return true;
    return false;
}

struct Decompressor {
    jpeg_decompress_struct d{};
    JpegError error{};
    Decompressor() {
        SetUp(&error);
        d.err = &error.manager;
        jpeg_create_decompress(&d);
    }
    ~Decompressor() { jpeg_destroy_decompress(&d); }
};

struct Compressor {
    jpeg_compress_struct c{};
    JpegError error{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    Compressor() {
        SetUp(&error);
        c.err = &error.manager;
        jpeg_create_compress(&c);
    }
    ~Compressor() {
        jpeg_destroy_compress(&c);
        std::free(buffer);
    }
};

bool Compress(Compressor* z, const std::uint8_t* rows, std::int32_t width, std::int32_t height,
              bool grey) {
    jpeg_compress_struct* c = &z->c;
    if (setjmp(z->error.jump)) return false;
    jpeg_mem_dest(c, &z->buffer, &z->size);
    c->image_width = JDIMENSION(width);
    c->image_height = JDIMENSION(height);
    c->input_components = grey ? 1 : 4;
    c->in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
    jpeg_set_defaults(c);
    jpeg_set_quality(c, kQuality, TRUE);
    if (!grey) c->comp_info[0].h_samp_factor = c->comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(c, TRUE);
    const std::size_t rowBytes = std::size_t(width) * (grey ? 1 : 4);
    while (c->next_scanline < c->image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(rows) + std::size_t(c->next_scanline) * rowBytes;
        jpeg_write_scanlines(c, &row, 1);
    }
    jpeg_finish_compress(c);
    return true;
}

}  // namespace

Image DecodeJpeg(std::span<const std::uint8_t> file, const std::string& name, StillInfo* info,
                 std::int64_t maxPixels) {
    Decompressor z;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = CountScans;
    z.d.progress = &progress;
    auto refuse = [&](const std::string& why) -> Failure {
        return Failure(name + ": not a readable JPEG file (" + why + ")");
    };
    if (!ReadHeader(&z.d, &z.error, file.data(), file.size())) throw refuse(z.error.message);
    const std::uint32_t width = z.d.image_width, height = z.d.image_height;
    CheckImageSize(name, width, height, maxPixels);
    if (z.d.jpeg_color_space == JCS_CMYK || z.d.jpeg_color_space == JCS_YCCK)
        throw Failure(name + ": a CMYK JPEG file; keyhost reads grey and colour (RGB) ones");
    if (info) {
        info->format = StillFormat::kJpeg;
        info->colourProfile = HasIccProfile(z.d);
    }
    const std::int32_t orientation = OrientationOf(z.d);
    if (info) info->orientation = orientation;
    Image image(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    if (!ReadPixels(&z.d, &z.error, image.bgra.data(), 4 * std::size_t(width)))
        throw refuse(z.error.message);
    return Upright(image, orientation);
}

std::vector<std::uint8_t> EncodeJpeg(const Image& image, bool grey) {
    std::vector<std::uint8_t> greyRows;
    if (grey) {
        greyRows.resize(image.PixelCount());
        for (std::size_t i = 0; i < greyRows.size(); ++i) greyRows[i] = image.bgra[4 * i + 2];
    }
    Compressor z;
    if (!Compress(&z, grey ? greyRows.data() : image.bgra.data(), image.width, image.height, grey))
        throw Failure(std::string("cannot encode a JPEG file: ") + z.error.message);
    return std::vector<std::uint8_t>(z.buffer, z.buffer + z.size);
}

}  // namespace keyhost
