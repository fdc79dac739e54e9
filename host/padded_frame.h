// A frame as a host hands it to an effect: BGRA pixels in rows stride bytes apart, laid out
// top-down (positive rowBytes) or bottom-up (negative rowBytes, row 0 at the highest address).
// The bytes between the end of one row's pixels and the next row hold a canary, which an effect
// must never touch. The buffer starts on a kFrameAlignment boundary, as a host's frame does; odd
// strides and bottom-up layouts put the rows elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/frame_memory.h"
#include "plugin/host_interface.h"

namespace host {

class PaddedFrame {
  public:
    static constexpr std::uint8_t kCanary = 0xA5;

    // Every byte, pixels and padding alike, starts as the canary. stride is at least 4 * width.
    PaddedFrame(std::int32_t width, std::int32_t height, std::int32_t stride, bool bottomUp)
        : width_(width),
          height_(height),
          stride_(stride),
          bottomUp_(bottomUp),
          bytes_(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), kCanary) {}

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int32_t rowBytes() const { return bottomUp_ ? -stride_ : stride_; }

    // The first pixel of row y, counted as the effect counts rows (row 0 first).
    std::uint8_t* Row(std::int32_t y) { return bytes_.data() + RowStart(y); }
    const std::uint8_t* Row(std::int32_t y) const { return bytes_.data() + RowStart(y); }

    // The frame as the interface hands it over.
    PixelWorld World() { return {Row(0), rowBytes(), width_, height_}; }

    // True while every padding byte still holds the canary.
    bool PaddingIntact() const {
        const std::size_t pixelBytes = 4 * static_cast<std::size_t>(width_);
        for (std::int32_t slot = 0; slot < height_; ++slot) {
            const std::uint8_t* stored = bytes_.data() + static_cast<std::size_t>(slot) * Stride();
            for (std::size_t i = pixelBytes; i < Stride(); ++i)
                if (stored[i] != kCanary) return false;
        }
        return true;
    }

  private:
    std::size_t Stride() const { return static_cast<std::size_t>(stride_); }
    std::size_t RowStart(std::int32_t y) const {
        const std::int32_t slot = bottomUp_ ? height_ - 1 - y : y;
        return static_cast<std::size_t>(slot) * Stride();
    }

    std::int32_t width_;
    std::int32_t height_;
    std::int32_t stride_;
    bool bottomUp_;
    FrameBytes bytes_;
};

}  // namespace host
