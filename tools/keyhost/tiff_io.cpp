/*
 * Reads and writes TIFF images through libtiff with the file held in memory, MemoryFile and the
 * procedures around it acting as the file. DecodeTiff checks the declared size before it allocates
 * the picture, then reads plain grey or RGB rows itself and leaves other layouts to libtiff's RGBA
 * conversion. EncodeTiff sets the tags, writes the rows in order and closes the handle before it
 * returns the bytes. libtiff's errors are kept in MemoryFile, and the two entry functions put them
 * into the Failure they throw.
 */
#include "tools/keyhost/tiff_io.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/keyhost/errors.h"

namespace keyhost {
namespace {

// The file in memory, as libtiff's client procedures see it: read from a span, or written into
// a growing vector (libtiff seeks back to patch offsets, and reads what it wrote).
struct MemoryFile {
    std::span<const std::uint8_t> in;
    std::vector<std::uint8_t>* out = nullptr;
    std::uint64_t at = 0;
    std::string error;  // libtiff's first error

    std::uint64_t Size() const { return out ? out->size() : in.size(); }
};

MemoryFile* FileOf(thandle_t handle) { return static_cast<MemoryFile*>(handle); }

tmsize_t Read(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile* f = FileOf(handle);
    const std::uint8_t* data = f->out ? f->out->data() : f->in.data();
    // A position at or past the end reads as nothing, which also keeps the subtraction below from
    // wrapping. Otherwise the count is cut to what is left: at 90 of 100 bytes, a request for 20
    // gives 10.
    if (size < 0 || f->at >= f->Size()) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(size), f->Size() - f->at);
    std::memcpy(buffer, data + f->at, n);
    f->at += n;
    return tmsize_t(n);
}

tmsize_t Write(thandle_t handle, void* buffer, tmsize_t size) {
    MemoryFile* f = FileOf(handle);
    if (!f->out || size < 0) return -1;
    const std::uint64_t end = f->at + std::uint64_t(size);
    // Grows the vector, with zeros in any gap after a seek, but never shrinks it: patching 4 bytes
    // at 8 in a file of 100 leaves 100. The data pointer is taken afterwards because resize may
    // move it.
    if (end > f->out->size()) f->out->resize(end);
    std::memcpy(f->out->data() + f->at, buffer, std::size_t(size));
    f->at = end;
    return size;
}

toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    MemoryFile* f = FileOf(handle);
    const std::uint64_t base = whence == SEEK_CUR ? f->at : whence == SEEK_END ? f->Size() : 0;
    // offset is unsigned, so a step back arrives wrapped and the sum wraps back: -4 from the end
    // of 100 bytes gives 96.
    f->at = base + offset;
    return f->at;
}

int Close(thandle_t) { return 0; }
toff_t SizeOf(thandle_t handle) { return FileOf(handle)->Size(); }
// 0 says there is no mapping, so libtiff goes through Read.
int Map(thandle_t, void**, toff_t*) { return 0; }
void Unmap(thandle_t, void*, toff_t) {}

// The first error is the one that says what is wrong; later ones follow from it.
int KeepError(TIFF*, void* user, const char*, const char* format, va_list args) {
    MemoryFile* f = static_cast<MemoryFile*>(user);
    if (f->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        f->error = text;
    }
    // Nonzero marks the error as handled, so libtiff does not pass it on to its global handler.
    return 1;
}

// Warnings (an unknown tag, a deprecated field) say nothing about the pixels.
int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Closing can still call the procedures above, so the MemoryFile must outlive the handle.
struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

// Gives an empty handle when libtiff cannot open the file. The handlers belong to this one handle,
// so errors of two images do not mix.
Tiff Open(MemoryFile* file, const char* mode, std::size_t maxAlloc) {
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                         TIFFOpenOptionsFree);
    if (!options) throw Failure("not enough memory");
    // A file that declares a huge block gets an error from libtiff instead of the memory.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(maxAlloc));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepError, file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, file);
    // "m": no mapping of the file, which is in memory already.
    return Tiff(TIFFClientOpenExt("tiff", mode, file, Read, Write, Seek, Close, SizeOf, Map,
                                  Unmap, options.get()));
}

// Rounds to the nearest level, 32767 being half the divisor: 128 gives 0 and 129 gives 1. The
// largest product, 65535 * 255, fits in 32 bits.
std::uint8_t Reduce16(std::uint16_t v) {
    return std::uint8_t((std::uint32_t(v) * 255 + 32767) / 65535);
}

// A premultiplied colour back to a straight one, rounded; nothing is left of it under alpha 0.
std::uint8_t Unpremultiply(std::uint8_t c, std::uint8_t a) {
    if (a == 0) return 0;
    // 64 under alpha 128 gives (16320 + 64) / 128 = 128. A colour greater than its alpha would
    // pass 255, so it is capped: 200 under 100 gives 510, then 255.
    return std::uint8_t(std::min<std::uint32_t>(255, (std::uint32_t(c) * 255 + a / 2u) / a));
}

// The layout the direct path reads: rows of contiguous 8- or 16-bit samples, grey or RGB, with
// or without alpha, top row first.
struct Layout {
    std::uint16_t bits = 0, samples = 0, photometric = 0;
    bool alpha = false, premultiplied = false;
};

// False sends the image to libtiff's RGBA conversion; it does not mean a bad file. Tags left out
// take the standard's defaults, except photometric, which has none.
bool DirectLayout(TIFF* tif, Layout* layout) {
    std::uint16_t planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout->bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout->samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &layout->photometric)) return false;
    // TIFFReadScanline cannot read tiles, and ReadDirect neither gathers separate planes nor turns
    // the picture.
    if (TIFFIsTiled(tif) || planar != PLANARCONFIG_CONTIG || orientation != ORIENTATION_TOPLEFT)
        return false;
    if (layout->bits != 8 && layout->bits != 16) return false;
    const bool grey = layout->photometric == PHOTOMETRIC_MINISBLACK ||
                      layout->photometric == PHOTOMETRIC_MINISWHITE;
    const std::uint16_t colours = grey ? 1 : 3;
    if (!grey && layout->photometric != PHOTOMETRIC_RGB) return false;
    // Grey has 1 or 2 samples and RGB 3 or 4, so a pixel fits ReadDirect's s[4].
    if (layout->samples != colours && layout->samples != colours + 1) return false;
    // A sample beyond the colours is alpha when the file says so; other data ("unspecified")
    // is left out.
    if (layout->samples == colours + 1) {
        std::uint16_t count = 0;
        std::uint16_t* kinds = nullptr;
        if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count == 1) {
            layout->alpha = kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA;
            layout->premultiplied = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
        }
    }
    return true;
}

// The image's rows through TIFFReadScanline, into BGRA.
bool ReadDirect(TIFF* tif, const Layout& layout, Image* image) {
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    const std::size_t need = std::size_t(image->width) * layout.samples * (layout.bits / 8);
    // A row shorter than the loops below expect would take them past the buffer. 640 pixels of
    // four 16-bit samples need 5120 bytes.
    if (lineBytes <= 0 || std::size_t(lineBytes) < need) return false;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes));
    const bool grey = layout.photometric != PHOTOMETRIC_RGB;
    const bool inverted = layout.photometric == PHOTOMETRIC_MINISWHITE;
    for (std::int32_t y = 0; y < image->height; ++y) {
        if (TIFFReadScanline(tif, line.data(), std::uint32_t(y), 0) < 0) return false;
        for (std::int32_t x = 0; x < image->width; ++x) {
            std::uint8_t s[4];
            for (std::uint16_t c = 0; c < layout.samples; ++c) {
                const std::size_t at = std::size_t(x) * layout.samples + c;
                if (layout.bits == 16) {
                    std::uint16_t v;  // libtiff gives 16-bit samples in host byte order
                    std::memcpy(&v, line.data() + 2 * at, 2);
                    s[c] = Reduce16(v);
                } else {
                    s[c] = line[at];
                }
            }
            std::uint8_t r = s[0], g = grey ? s[0] : s[1], b = grey ? s[0] : s[2];
            // Only the colour is turned over, as 0 is white in such a file; alpha keeps its sense.
            if (inverted) r = g = b = std::uint8_t(255 - r);
            const std::uint8_t a = layout.alpha ? s[layout.samples - 1] : 255;
            // (An extra sample that is not alpha is s[colours], left out.)
            if (layout.premultiplied) {
                r = Unpremultiply(r, a);
                g = Unpremultiply(g, a);
                b = Unpremultiply(b, a);
            }
            image->Set(x, y, {b, g, r, a});
        }
    }
    return true;
}

// Any layout libtiff's RGBA interface converts, turned upright; it premultiplies the colour by
// the alpha, which is undone.
bool ReadThroughRgba(TIFF* tif, Image* image) {
    std::vector<std::uint32_t> raster(image->PixelCount());
    // The final 1 stops at the first error, so a damaged strip fails the call instead of leaving a
    // gap in the picture.
    if (!TIFFReadRGBAImageOriented(tif, std::uint32_t(image->width), std::uint32_t(image->height),
                                   raster.data(), ORIENTATION_TOPLEFT, 1))
        return false;
    for (std::size_t i = 0; i < raster.size(); ++i) {
        const std::uint32_t p = raster[i];
        const auto a = std::uint8_t(TIFFGetA(p));
        std::uint8_t* out = image->bgra.data() + 4 * i;
        // Eight bits hold few premultiplied levels at low alpha: under alpha 1 only 0 and 255 come
        // back. Straight alpha read by ReadDirect does not lose this.
        out[0] = Unpremultiply(std::uint8_t(TIFFGetB(p)), a);
        out[1] = Unpremultiply(std::uint8_t(TIFFGetG(p)), a);
        out[2] = Unpremultiply(std::uint8_t(TIFFGetR(p)), a);
        out[3] = a;
    }
    return true;
}

}  // namespace

Image DecodeTiff(std::span<const std::uint8_t> file, const std::string& name, StillInfo* info,
                 std::int64_t maxPixels) {
    MemoryFile memory;
    memory.in = file;
    // The largest block a frame within the limit needs: a strip of the whole image at 16 bits
    // and four samples a pixel.
    const std::size_t maxAlloc = 8 * std::size_t(maxPixels) + (std::size_t{1} << 20);
    // Reads memory.error at the moment it is called, so libtiff's own words win over what whenever
    // it has reported something.
    auto refuse = [&](const std::string& what) {
        return Failure(name + ": not a readable TIFF file (" +
                       (memory.error.empty() ? what : memory.error) + ")");
    };
    Tiff tif = Open(&memory, "rm", maxAlloc);
    if (!tif) throw refuse("header");
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0)
        throw refuse("no image size");
    CheckImageSize(name, width, height, maxPixels);
    std::uint16_t format = SAMPLEFORMAT_UINT, bits = 1;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    // DirectLayout looks at the bit count alone, so 16-bit floats would otherwise be read as
    // integers.
    if (format == SAMPLEFORMAT_IEEEFP)
        throw Failure(name + ": a TIFF file of floating-point samples; keyhost keys 8-bit "
                             "frames and reads 8- and 16-bit TIFF files");
    if (info) {
        info->format = StillFormat::kTiff;
        info->sixteenBit = bits == 16;
        std::uint32_t count = 0;
        void* profile = nullptr;
        info->colourProfile =
            TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &count, &profile) && count > 0;
    }
    Image image(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    Layout layout;
    if (DirectLayout(tif.get(), &layout)) {
        if (!ReadDirect(tif.get(), layout, &image)) throw refuse("image data");
        return image;
    }
    // TIFFRGBAImageOK expects room for 1024 characters, and tells before the raster is allocated
    // whether the layout can be converted.
    char why[1024] = "";
    if (!TIFFRGBAImageOK(tif.get(), why)) throw refuse(why);
    if (!ReadThroughRgba(tif.get(), &image)) throw refuse("image data");
    return image;
}

std::vector<std::uint8_t> EncodeTiff(const Image& image, StillLayout layout) {
    // Declared outside the block that holds the handle: TIFFClose can still write through memory,
    // so it must run before bytes is returned.
    std::vector<std::uint8_t> bytes;
    MemoryFile memory;
    memory.out = &bytes;
    const std::uint16_t samples = layout == StillLayout::kRgba  ? 4
                                  : layout == StillLayout::kRgb ? 3
                                                                : 1;
    {
        Tiff tif = Open(&memory, "w", std::size_t{1} << 30);
        if (!tif) throw Failure("cannot encode a TIFF file: " + memory.error);
        TIFF* t = tif.get();
        // TIFFSetField is variadic and converts nothing, so the width and height are cast to the
        // exact type it reads.
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, std::uint32_t(image.width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, std::uint32_t(image.height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                     samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        if (samples == 4) {
            // Without this tag DirectLayout, reading the file back, would take the fourth sample
            // for unspecified data and leave it out.
            const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;  // straight alpha
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
        }
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // After the compression, because the predictor tag exists only once a codec that has it is
        // chosen.
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        // The default is worked out from the row size, so the width, bits and samples must be set
        // already.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
        std::vector<std::uint8_t> row(std::size_t(image.width) * samples);
        for (std::int32_t y = 0; y < image.height; ++y) {
            for (std::int32_t x = 0; x < image.width; ++x) {
                const Bgra p = image.At(x, y);
                std::uint8_t* s = row.data() + std::size_t(x) * samples;
                s[0] = p.r;
                if (samples == 1) continue;
                s[1] = p.g;
                s[2] = p.b;
                if (samples == 4) s[3] = p.a;
            }
            if (TIFFWriteScanline(t, row.data(), std::uint32_t(y), 0) < 0)
                throw Failure("cannot encode a TIFF file: " + memory.error);
        }
        // Called here for its result: TIFFClose would write the directory too, but returns
        // nothing, so a failure would be lost.
        if (!TIFFWriteDirectory(t)) throw Failure("cannot encode a TIFF file: " + memory.error);
    }
    return bytes;
}

}  // namespace keyhost
