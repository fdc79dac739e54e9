#include "tools/keyhost/image.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/keyhost/errors.h"

namespace keyhost {

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("cannot open " + path.string() + ": " + std::strerror(errno));
    std::vector<std::uint8_t> bytes;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    if (in.bad()) throw Failure("cannot read " + path.string());
    return bytes;
}

Image ReadRawBgra(const std::filesystem::path& path, std::int32_t width, std::int32_t height) {
    std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    const std::size_t want = 4 * std::size_t(width) * std::size_t(height);
    if (bytes.size() != want)
        throw UsageError(path.string() + " holds " + std::to_string(bytes.size()) +
                         " bytes, but a " + std::to_string(width) + "x" + std::to_string(height) +
                         " BGRA frame is " + std::to_string(want) + " bytes");
    Image image;
    image.width = width;
    image.height = height;
    image.bgra = std::move(bytes);
    return image;
}

}  // namespace keyhost
