#include "tools/keyhost/version.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <spng.h>
#include <tiffio.h>
#include <webp/decode.h>

namespace keyhost {
namespace {

#define KEYHOST_TEXT(x) #x
#define KEYHOST_STRING(x) KEYHOST_TEXT(x)

// libtiff's text runs over lines: its first one is the version.
std::string FirstLine(const char* text) {
    std::string line = text;
    return line.substr(0, line.find('\n'));
}

}  // namespace

std::string VersionText() {
    const int webp = WebPGetDecoderVersion();
    return std::string("keyhost version ") + KEYHOST_VERSION +
           "\nlibspng " + spng_version_string() +
           "\nlibjpeg-turbo " KEYHOST_STRING(LIBJPEG_TURBO_VERSION) "\n" +
           FirstLine(TIFFGetVersion()) + "\nlibwebp " + std::to_string(webp >> 16) + "." +
           std::to_string(webp >> 8 & 0xFF) + "." + std::to_string(webp & 0xFF);
}

}  // namespace keyhost
