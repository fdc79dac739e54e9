#include "tools/keyhost/image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "tools/keyhost/errors.h"

namespace keyhost {

namespace {

// What a file that is not a regular one is, in words.
const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

// Failure unless status is that of a regular file: a named pipe or a device may block on open or
// on every read for ever, or never end, and a directory holds no frame.
void RequireRegularFile(const std::filesystem::path& path, const struct stat& status) {
    if (S_ISREG(status.st_mode)) return;
    if (S_ISDIR(status.st_mode)) throw Failure("cannot read " + path.string() + ": Is a directory");
    const std::string kind = KindOf(status.st_mode);
    throw Failure("cannot read " + path.string() + ": " + kind +
                  (kind.starts_with("a ") ? ", not a regular file" : ""));
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// The file's bytes, no further than the first byte past limit: enough to tell that the file is
// too large. Only a regular file is read: what it is is looked at before it is opened (opening a
// device may do something), and again once it is open, without waiting for a writer, in case
// another took its name meanwhile. It is read in one go straight into its bytes, as large as it
// says it is (a frame is not grown and copied block by block), then on in blocks of 64 KiB in
// case it grew meanwhile.
template <class Bytes>
Bytes ReadUpTo(const std::filesystem::path& path, std::size_t limit) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        throw Failure("cannot open " + path.string() + ": " + std::strerror(errno));
    RequireRegularFile(path, status);
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) throw Failure("cannot open " + path.string() + ": " + std::strerror(errno));
    if (fstat(file.get(), &status) != 0)
        throw Failure("cannot read " + path.string() + ": " + std::strerror(errno));
    RequireRegularFile(path, status);
    Bytes bytes;
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    // One byte more than the file holds shows its end in the same read.
    std::size_t step = std::size_t(std::min<std::uintmax_t>(std::uintmax_t(status.st_size), limit)) + 1;
    while (bytes.size() <= limit) {
        const std::size_t had = bytes.size();
        bytes.resize(had + step);
        const ssize_t n = read(file.get(), bytes.data() + had, step);
        if (n < 0 && errno == EINTR) {
            bytes.resize(had);
            continue;
        }
        if (n < 0) throw Failure("cannot read " + path.string() + ": " + std::strerror(errno));
        bytes.resize(had + std::size_t(n));
        // A regular file's read gives less than asked only at its end: reading on would grow
        // (and copy) the bytes only to find nothing more.
        if (std::size_t(n) < step) break;
        step = kBlock;
    }
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path, std::size_t maxBytes) {
    std::vector<std::uint8_t> bytes = ReadUpTo<std::vector<std::uint8_t>>(path, maxBytes);
    if (bytes.size() > maxBytes)
        throw Failure(path.string() + " holds more than " + std::to_string(maxBytes) +
                      " bytes, more than keyhost reads for one frame");
    return bytes;
}

void CheckImageSize(const std::string& name, std::int64_t width, std::int64_t height,
                    std::int64_t maxPixels) {
    if (width > kMaxFrameSide || height > kMaxFrameSide)
        throw Failure(name + ": the image is larger than " + std::to_string(kMaxFrameSide) +
                      " pixels on a side");
    const std::int64_t pixels = width * height;
    if (pixels > maxPixels)
        throw Failure(name + ": the image is " + std::to_string(width) + "x" +
                      std::to_string(height) + ", " + std::to_string(pixels) +
                      " pixels, more than the limit of " + std::to_string(maxPixels) +
                      " (--max-pixels)");
}

Image ReadRawBgra(const std::filesystem::path& path, std::int32_t width, std::int32_t height,
                  std::int64_t maxPixels) {
    const std::int64_t pixels = std::int64_t{width} * height;
    if (pixels > maxPixels)
        throw UsageError("--size " + std::to_string(width) + "x" + std::to_string(height) + ": " +
                         std::to_string(pixels) + " pixels, more than the limit of " +
                         std::to_string(maxPixels) + " (--max-pixels)");
    const std::size_t want = 4 * std::size_t(width) * std::size_t(height);
    FrameBytes bytes = ReadUpTo<FrameBytes>(path, want);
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
