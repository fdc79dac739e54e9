// A test frame: BGRA pixels in a buffer with row padding filled with a canary, laid out top-down
// (positive rowBytes) or bottom-up (negative rowBytes, row 0 at the highest address), as the
// stand-in host lays a frame out (host/padded_frame.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "host/padded_frame.h"

struct Bgra {
    std::uint8_t b, g, r, a;
    friend bool operator==(const Bgra&, const Bgra&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Bgra& p) {
    return os << "(" << int(p.b) << ", " << int(p.g) << ", " << int(p.r) << ", " << int(p.a) << ")";
}

// The stand-in host's padded frame with pixel access for the tests; its pixels start clear.
class TestFrame {
  public:
    static constexpr std::uint8_t kCanary = host::PaddedFrame::kCanary;

    TestFrame(std::int32_t width, std::int32_t height, std::int32_t padding = 0,
              bool bottomUp = false)
        : frame_(width, height, 4 * width + padding, bottomUp) {
        Fill({0, 0, 0, 0});
    }

    std::int32_t width() const { return frame_.width(); }
    std::int32_t height() const { return frame_.height(); }
    std::int32_t rowBytes() const { return frame_.rowBytes(); }

    // The address of pixel (0, 0).
    std::uint8_t* data() { return frame_.Row(0); }
    const std::uint8_t* data() const { return frame_.Row(0); }

    Bgra At(std::int32_t x, std::int32_t y) const {
        const std::uint8_t* p = frame_.Row(y) + 4 * std::size_t(x);
        return {p[0], p[1], p[2], p[3]};
    }
    void Set(std::int32_t x, std::int32_t y, Bgra px) {
        std::uint8_t* p = frame_.Row(y) + 4 * std::size_t(x);
        p[0] = px.b;
        p[1] = px.g;
        p[2] = px.r;
        p[3] = px.a;
    }
    void Fill(Bgra px) {
        for (std::int32_t y = 0; y < height(); ++y)
            for (std::int32_t x = 0; x < width(); ++x)
                Set(x, y, px);
    }

    // Bytes 0 and 2 of every pixel exchanged, the padding kept: a BGRA frame's pixels in RGBA,
    // and back.
    void ExchangeRedAndBlue() {
        for (std::int32_t y = 0; y < height(); ++y)
            for (std::int32_t x = 0; x < width(); ++x) {
                const Bgra px = At(x, y);
                Set(x, y, {px.r, px.g, px.b, px.a});
            }
    }

    // True while every padding byte still holds the canary.
    bool PaddingIntact() const { return frame_.PaddingIntact(); }

  private:
    host::PaddedFrame frame_;
};
