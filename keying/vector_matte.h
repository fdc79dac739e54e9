// The matte made visible on vectors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keying/vector_policy.h"

namespace {  // NOLINT: internal linkage per instruction set, see vector_policy.h

template <class P>
void VectorAlphaToGray(std::uint8_t* frame, std::int32_t width, std::int32_t height,
                       std::int32_t rowBytes) {
    constexpr std::ptrdiff_t kLanes = P::kLanes;
    // The frame is rewritten in place a cache line at a time, all of the line's loads before its
    // stores: with a load and a store taking turns, 16-byte vectors ran 20 % slower.
    constexpr std::ptrdiff_t kLineVectors = 64 / (4 * kLanes);
    const std::ptrdiff_t w = width;
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = frame + std::ptrdiff_t{y} * rowBytes;
        std::ptrdiff_t x = 0;
        for (; x + kLineVectors * kLanes <= w; x += kLineVectors * kLanes) {
            typename P::V line[kLineVectors];
            for (std::ptrdiff_t j = 0; j < kLineVectors; ++j)
                line[j] = P::Load(row + 4 * (x + j * kLanes));
            for (std::ptrdiff_t j = 0; j < kLineVectors; ++j)
                P::Store(row + 4 * (x + j * kLanes), P::AlphaEverywhere(line[j]));
        }
        for (; x + kLanes <= w; x += kLanes)
            P::Store(row + 4 * x, P::AlphaEverywhere(P::Load(row + 4 * x)));
        for (; x < w; ++x) {
            std::uint8_t* px = row + 4 * x;
            px[0] = px[1] = px[2] = px[3];
        }
    }
}

}  // namespace
