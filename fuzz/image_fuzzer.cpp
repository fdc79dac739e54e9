// keyhost's input path: the still-image reader (PNG, JPEG, TIFF, WebP and BMP, told apart by
// their first bytes) and the raw-frame reader, on files from anywhere. The first byte picks the
// reader. A bad file must be refused with keyhost's own errors (one sentence for the user), never
// a crash, a read out of bounds or another exception; a frame that is read must have the size it
// declares, within the pixel limit, and survive a lossless round trip.
//
// Still image: byte 0 even, then the file. Raw: byte 0 odd, then the width and the height (one
// byte each, 0 to 255), then the file's bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/image.h"
#include "tools/keyhost/png_io.h"
#include "tools/keyhost/still_io.h"

namespace {

// Small enough that a fuzzed header cannot make each run allocate much.
constexpr std::int64_t kMaxPixels = 1 << 18;

void CheckStill(const std::uint8_t* data, std::size_t size) {
    keyhost::Image image;
    try {
        image = keyhost::DecodeStill(std::vector<std::uint8_t>(data, data + size), "fuzzed",
                                     nullptr, kMaxPixels);
    } catch (const keyhost::Failure&) {
        return;
    }
    FUZZ_CHECK(image.width > 0 && image.height > 0 &&
                   std::int64_t{image.width} * image.height <= kMaxPixels,
               "a %d x %d frame read", image.width, image.height);
    FUZZ_CHECK(image.bgra.size() == 4 * image.PixelCount(), "%zu bytes for %d x %d pixels",
               image.bgra.size(), image.width, image.height);
    // What keyhost writes, it reads back unchanged.
    const keyhost::Image again = keyhost::DecodePng(
        keyhost::EncodePng(image, keyhost::PngLayout::kRgba), "round trip", nullptr, kMaxPixels);
    FUZZ_CHECK(
        again.width == image.width && again.height == image.height && again.bgra == image.bgra,
        "a frame written and read back changed");
}

void CheckRaw(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    const std::int32_t width = data[0], height = data[1];
    if (width == 0 || height == 0) return;  // the command line refuses such a --size
    // The reader takes a path: the bytes go into a file in memory.
    const int fd = memfd_create("fuzzed.bgra", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "no memory file");
    FUZZ_CHECK(write(fd, data + 2, size - 2) == static_cast<ssize_t>(size - 2), "short write");
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const std::size_t want = 4 * std::size_t(width) * std::size_t(height);
    bool read = false;
    keyhost::Image image;
    try {
        image = keyhost::ReadRawBgra(path, width, height, kMaxPixels);
        read = true;
    } catch (const keyhost::Failure&) {  // the file's size is not the frame's
    }
    close(fd);
    FUZZ_CHECK(read == (size - 2 == want), "%zu bytes for %d x %d: %s", size - 2, width, height,
               read ? "read" : "refused");
    if (read) {
        FUZZ_CHECK(std::equal(image.bgra.begin(), image.bgra.end(), data + 2),
                   "the frame's bytes are not the file's");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        CheckStill(data + 1, size - 1);
    } else {
        CheckRaw(data + 1, size - 1);
    }
    return 0;
}
