// The three keying kernels: each reads every input pixel once and writes the output pixel at the
// same position. Both frames share one geometry: row y starts y * rowBytes bytes after the first
// pixel (rowBytes may be negative) and holds width 8-bit pixels in the byte order given (BGRA or
// RGBA); the bytes between rows are neither read nor written. With width <= 0 or height <= 0
// nothing is touched.
//
// Zones, by the squared U/V distance d2 from the key colour:
//   key region  d2 <= similarity^2          luma decides: kept, cleared, or black and faded
//   soft band   k = sqrt(d2) - similarity <= blend   alpha rises from 0 to the input's
//   the rest                                 unchanged
//
// The band reads the blend ramp's entries 0..blend, so blend must not exceed 255 (a render's is at
// most 100). d2 is summed in 32 bits: for a key that is a colour's chroma, as a render's is, it
// stays below 150,000; keys near the ends of the 16-bit range in both U and V can overflow it.
#pragma once

#include <cstdint>

#include "keying/key_params.h"
#include "keying/pixel_order.h"
#include "setup/color_tables.h"

// The keyed frame.
void KeyPlain(const std::uint8_t* in, std::uint8_t* out, std::int32_t rowBytes, std::int32_t width,
              std::int32_t height, PixelOrder order, std::int16_t keyU, std::int16_t keyV,
              std::int16_t blend, std::int16_t similarity, const LumaRamp& lumaRamp,
              const BlendRamp& blendRamp, const ColorTables& tables);

// The frame of KeyPlain, and beside it the edge mask (width * height bytes, see edge_mask.h):
// 0 for key-region pixels that are fully kept or fully cleared, kEdgeMarked for all others.
void KeyWithEdgeMask(const std::uint8_t* in, std::uint8_t* out, std::int32_t rowBytes,
                     std::int32_t width, std::int32_t height, PixelOrder order, std::int16_t keyU,
                     std::int16_t keyV, std::int16_t blend, std::int16_t similarity,
                     const LumaRamp& lumaRamp, const BlendRamp& blendRamp,
                     const ColorTables& tables, std::uint8_t* edgeMask);

// The matte: clear in the key region, white with the input alpha outside the band, a grey ramp
// across the band. The luma ramp is not read.
void KeyMaskOnly(const std::uint8_t* in, std::uint8_t* out, std::int32_t rowBytes,
                 std::int32_t width, std::int32_t height, PixelOrder order, std::int16_t keyU,
                 std::int16_t keyV, std::int16_t blend, std::int16_t similarity,
                 const LumaRamp& lumaRamp, const BlendRamp& blendRamp, const ColorTables& tables);
