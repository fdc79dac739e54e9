#include "tools/keyhost/image.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/keyhost/errors.h"

namespace keyhost {

namespace {

// The file's bytes, read in blocks of 64 KiB and no further than the first block that passes
// limit: enough to tell that the file is too large.
std::vector<std::uint8_t> ReadUpTo(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("cannot open " + path.string() + ": " + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    char buffer[1 << 16];
    errno = 0;
    while (bytes.size() <= limit && (in.read(buffer, sizeof buffer) || in.gcount() > 0))
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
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
