// Frames for the frei0r tests: packed rows of 4 bytes a pixel, as frei0r hands them over, with
// a green screen, noise, a subject of random colours and random alpha, so that the key region,
// the soft band, the luma ramp and the edges all occur; the channels swapped between the
// engine's order and RGBA; and the first difference between two frames, described.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using Pixels = std::vector<std::uint8_t>;

struct Colour {
    std::uint8_t red, green, blue;
};

// BGRA pixels: inside a disc a subject of random colours, elsewhere the screen colour with
// noise, and here and there a random colour.
inline Pixels PaintScene(std::int32_t width, std::int32_t height, Colour screen,
                         std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, 255), noise(-24, 24);
    const auto near = [&](int v) { return static_cast<std::uint8_t>(std::clamp(v + noise(rng), 0, 255)); };
    const auto any = [&] { return static_cast<std::uint8_t>(byte(rng)); };
    const double cx = width / 2.0, cy = height / 2.0, r = std::min(width, height) / 3.0;
    Pixels px(std::size_t(width) * std::size_t(height) * 4);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint8_t* p = px.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            const bool subject = (x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r;
            if (subject || byte(rng) < 24) {
                p[0] = any(), p[1] = any(), p[2] = any();
            } else {
                p[0] = near(screen.blue), p[1] = near(screen.green), p[2] = near(screen.red);
            }
            p[3] = byte(rng) < 192 ? 255 : any();
        }
    return px;
}

// Bytes 0 and 2 of every pixel exchanged: BGRA to RGBA and back.
inline Pixels SwapRedAndBlue(Pixels px) {
    for (std::size_t i = 0; i + 3 < px.size(); i += 4)
        std::swap(px[i], px[i + 2]);
    return px;
}

inline std::string DescribePixel(const Pixels& px, std::size_t at) {
    std::ostringstream s;
    s << "(" << int(px[at]) << ", " << int(px[at + 1]) << ", " << int(px[at + 2]) << ", "
      << int(px[at + 3]) << ")";
    return s.str();
}

// "" when want and got are equal, otherwise the first differing pixel with its coordinates,
// the input and both outputs.
inline std::string FirstDifference(const Pixels& in, const Pixels& want, const Pixels& got,
                                   std::int32_t width) {
    if (want.size() != got.size()) return "the frames differ in size";
    for (std::size_t at = 0; at < want.size(); at += 4) {
        if (std::equal(want.begin() + std::ptrdiff_t(at), want.begin() + std::ptrdiff_t(at) + 4,
                       got.begin() + std::ptrdiff_t(at)))
            continue;
        const std::size_t pixel = at / 4;
        std::ostringstream s;
        s << "pixel (" << pixel % std::size_t(width) << ", " << pixel / std::size_t(width)
          << "): input " << DescribePixel(in, at) << ", want " << DescribePixel(want, at)
          << ", got " << DescribePixel(got, at);
        return s.str();
    }
    return "";
}
