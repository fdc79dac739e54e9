#include "tools/keyhost/image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/keyhost/errors.h"

namespace keyhost {

namespace {

// The file's bytes, no further than the first byte past limit: enough to tell that the file is
// too large. A file that tells its size is read in one go straight into its bytes (a frame is
// not grown and copied block by block); one that tells none, or grew meanwhile, is read on in
// blocks of 64 KiB.
std::vector<std::uint8_t> ReadUpTo(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("cannot open " + path.string() + ": " + std::strerror(errno));
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::error_code unknown;
    const std::uintmax_t size = std::filesystem::file_size(path, unknown);
    // One byte more than the file holds shows its end in the same read.
    std::size_t step = unknown ? kBlock : std::size_t(std::min<std::uintmax_t>(size, limit)) + 1;
    std::vector<std::uint8_t> bytes;
    errno = 0;
    while (bytes.size() <= limit) {
        const std::size_t had = bytes.size();
        bytes.resize(had + step);
        in.read(reinterpret_cast<char*>(bytes.data() + had), std::streamsize(step));
        bytes.resize(had + std::size_t(in.gcount()));
        if (!in) break;
        step = kBlock;
    }
    // The stream keeps no reason; errno still holds the one the failed read gave (a directory).
    if (in.bad())
        throw Failure("cannot read " + path.string() + (errno != 0 ? ": " : "") +
                      (errno != 0 ? std::strerror(errno) : ""));
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path, std::size_t maxBytes) {
    std::vector<std::uint8_t> bytes = ReadUpTo(path, maxBytes);
    if (bytes.size() > maxBytes)
        throw Failure(path.string() + " holds more than " + std::to_string(maxBytes) +
                      " bytes, more than keyhost reads for one frame");
    return bytes;
}

Image ReadRawBgra(const std::filesystem::path& path, std::int32_t width, std::int32_t height,
                  std::int64_t maxPixels) {
    const std::int64_t pixels = std::int64_t{width} * height;
    if (pixels > maxPixels)
        throw UsageError("--size " + std::to_string(width) + "x" + std::to_string(height) + ": " +
                         std::to_string(pixels) + " pixels, more than the limit of " +
                         std::to_string(maxPixels) + " (--max-pixels)");
    const std::size_t want = 4 * std::size_t(width) * std::size_t(height);
    std::vector<std::uint8_t> bytes = ReadUpTo(path, want);
    if (bytes.size() != want)
        throw Failure(path.string() + " holds " + (bytes.size() > want ? "more than " : "") +
                         std::to_string(bytes.size() > want ? want : bytes.size()) +
                         " bytes, but a " + std::to_string(width) + "x" + std::to_string(height) +
                         " BGRA frame is " + std::to_string(want) + " bytes");
    Image image;
    image.width = width;
    image.height = height;
    image.bgra = std::move(bytes);
    return image;
}

}  // namespace keyhost
