// A frame in memory: 8-bit BGRA pixels, row after row with no padding, the layout of the raw
// .bgra files and of the frames that travel through the ffmpeg pipes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace keyhost {

// The largest width and height keyhost accepts: the module counts rows and columns in signed
// 16 bits.
inline constexpr std::int32_t kMaxFrameSide = 32767;

// The most pixels a frame keyhost reads may have unless --max-pixels says otherwise: 8192 x 8192,
// 256 MiB of BGRA. A file's declared size is checked against it before any pixel memory is
// allocated, so that a small hostile file cannot make keyhost ask for gigabytes.
inline constexpr std::int64_t kDefaultMaxPixels = std::int64_t{8192} * 8192;

struct Bgra {
    std::uint8_t b, g, r, a;
    friend bool operator==(const Bgra&, const Bgra&) = default;
};

// An allocator whose elements made without a value are left as the memory holds them, not
// cleared: a vector of it grows without a pass over its new bytes.
template <class T>
struct UnclearedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    UnclearedAllocator() = default;
    template <class U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// A frame's bytes: made in full by whatever fills them (a file's read, the module's output), so
// that clearing them first would only be another pass over 33 MB of a 4K frame.
using FrameBytes = std::vector<std::uint8_t, UnclearedAllocator<std::uint8_t>>;

struct Image {
    std::int32_t width = 0;
    std::int32_t height = 0;
    FrameBytes bgra;  // 4 * width * height bytes

    Image() = default;
    // Every pixel transparent black.
    Image(std::int32_t w, std::int32_t h)
        : width(w), height(h), bgra(4 * std::size_t(w) * std::size_t(h), 0) {}

    // A frame of the size whose bytes are not set: for one that is written in full.
    static Image Uncleared(std::int32_t w, std::int32_t h) {
        Image image;
        image.width = w;
        image.height = h;
        image.bgra.resize(4 * std::size_t(w) * std::size_t(h));
        return image;
    }

    std::size_t PixelCount() const { return std::size_t(width) * std::size_t(height); }
    Bgra At(std::int32_t x, std::int32_t y) const {
        const std::uint8_t* p = bgra.data() + 4 * (std::size_t(y) * std::size_t(width) + std::size_t(x));
        return {p[0], p[1], p[2], p[3]};
    }
    void Set(std::int32_t x, std::int32_t y, Bgra px) {
        std::uint8_t* p = bgra.data() + 4 * (std::size_t(y) * std::size_t(width) + std::size_t(x));
        p[0] = px.b;
        p[1] = px.g;
        p[2] = px.r;
        p[3] = px.a;
    }
};

// Reads a whole regular file; Failure when it is none (a named pipe or a device, which may block
// for ever or never end, or a directory), cannot be opened or read, or holds more than maxBytes
// (it is not read beyond that, so that a huge file cannot exhaust memory).
std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path,
                                        std::size_t maxBytes = SIZE_MAX);

// Failure, naming the file, when an image of width x height pixels (both positive) has a side
// beyond kMaxFrameSide or more than maxPixels pixels: checked before its pixels are decoded.
void CheckImageSize(const std::string& name, std::int64_t width, std::int64_t height,
                    std::int64_t maxPixels);

// A raw frame of the given size; Failure when the file's size does not match it, UsageError when
// the size has more than maxPixels pixels.
Image ReadRawBgra(const std::filesystem::path& path, std::int32_t width, std::int32_t height,
                  std::int64_t maxPixels = kDefaultMaxPixels);

}  // namespace keyhost
