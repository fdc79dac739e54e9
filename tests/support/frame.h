// A test frame: BGRA pixels in a buffer with row padding filled with a canary, laid out top-down
// (positive rowBytes) or bottom-up (negative rowBytes, row 0 at the highest address). The buffer
// starts on a 64-byte boundary, as a host's frame does; odd paddings and bottom-up layouts put
// the rows elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "host/frame_memory.h"

struct Bgra {
    std::uint8_t b, g, r, a;
    friend bool operator==(const Bgra&, const Bgra&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Bgra& p) {
    return os << "(" << int(p.b) << ", " << int(p.g) << ", " << int(p.r) << ", " << int(p.a) << ")";
}

class TestFrame {
  public:
    static constexpr std::uint8_t kCanary = 0xA5;

    TestFrame(std::int32_t width, std::int32_t height, std::int32_t padding = 0,
              bool bottomUp = false)
        : width_(width),
          height_(height),
          stride_(4 * width + padding),
          bytes_(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height), kCanary),
          bottomUp_(bottomUp) {
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x)
                Set(x, y, {0, 0, 0, 0});
    }

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int32_t rowBytes() const { return bottomUp_ ? -stride_ : stride_; }

    // The address of pixel (0, 0).
    std::uint8_t* data() { return bytes_.data() + RowStart(0); }
    const std::uint8_t* data() const { return bytes_.data() + RowStart(0); }

    Bgra At(std::int32_t x, std::int32_t y) const {
        const std::uint8_t* p = bytes_.data() + RowStart(y) + 4 * std::size_t(x);
        return {p[0], p[1], p[2], p[3]};
    }
    void Set(std::int32_t x, std::int32_t y, Bgra px) {
        std::uint8_t* p = bytes_.data() + RowStart(y) + 4 * std::size_t(x);
        p[0] = px.b;
        p[1] = px.g;
        p[2] = px.r;
        p[3] = px.a;
    }
    void Fill(Bgra px) {
        for (std::int32_t y = 0; y < height_; ++y)
            for (std::int32_t x = 0; x < width_; ++x)
                Set(x, y, px);
    }

    // True while every padding byte still holds the canary.
    bool PaddingIntact() const {
        for (std::int32_t y = 0; y < height_; ++y) {
            const std::size_t start = static_cast<std::size_t>(y) * std::size_t(stride_);
            for (std::size_t i = 4 * std::size_t(width_); i < std::size_t(stride_); ++i)
                if (bytes_[start + i] != kCanary) return false;
        }
        return true;
    }

  private:
    std::size_t RowStart(std::int32_t y) const {
        const std::int32_t storedRow = bottomUp_ ? height_ - 1 - y : y;
        return static_cast<std::size_t>(storedRow) * std::size_t(stride_);
    }

    std::int32_t width_;
    std::int32_t height_;
    std::int32_t stride_;
    host::FrameBytes bytes_;
    bool bottomUp_;
};
