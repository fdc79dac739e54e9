// The keying engine's public face: frames and settings in, frames out. It needs nothing but the
// C++ standard library and knows no host. A front end builds the colour tables once, turns its
// host's parameter values into KeyParams, and calls KeyFrame for every frame, whose pixels are
// BGRA unless the frame says RGBA; the tables and the key colour are the same for both orders.
//
//     ColorTables tables;
//     BuildColorTables(&tables);                  // once
//     KeyParams settings{};                       // per frame, from the host's values
//     settings.keyGreen = 255;
//     settings.similarity = 30;
//     if (KeyFrame({in, out, rowBytes, width, height}, settings, tables) != KeyStatus::kDone) ...
//     KeyFrame({in, out, rowBytes, width, height, PixelOrder::kRgba}, settings, tables);
#pragma once

#include <cstdint>

#include "keying/key_params.h"
#include "keying/pixel_order.h"
#include "setup/color_tables.h"

// An input and an output frame of one geometry and one byte order: 8-bit pixels, BGRA or RGBA,
// row y starting y * rowBytes bytes after the first pixel (rowBytes may be negative), width
// pixels a row. The bytes between rows are neither read nor written. out may be in.
struct FramePair {
    const std::uint8_t* in;
    std::uint8_t* out;
    std::int32_t rowBytes;
    std::int32_t width;
    std::int32_t height;
    PixelOrder order = PixelOrder::kBgra;
};

enum class KeyStatus {
    kDone,
    kOutOfMemory,  // the smoothing's scratch memory could not be had; nothing was written
};

// Keys frame.in into frame.out: the matte (maskOnly) or the keyed frame, then the smoothing
// passes. The settings must lie in the ranges a front end's decoding gives them (similarity and
// blend 0..100, threshold and cutoff 0..255, 0..kMaxSmoothingPasses passes); keyU and keyV are
// worked out here from the key colour. A frame without pixels is left alone. Runs the fastest
// kernel set this processor has; every set gives the same bytes, and for RGBA frames the bytes of
// the BGRA key with red and blue exchanged, as fast.
KeyStatus KeyFrame(const FramePair& frame, KeyParams settings, const ColorTables& tables);

// Turns out into a visible matte as it stands, each pixel's three colour bytes taking its alpha
// (in either order).
void GrayFromAlpha(std::uint8_t* out, std::int32_t rowBytes, std::int32_t width,
                   std::int32_t height);
