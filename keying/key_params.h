// Per-frame key settings, and the two ramps built from them.
#pragma once

#include <cstdint>

#include "setup/color_tables.h"

struct KeyParams {
    bool maskOnly;
    std::int32_t smoothingPasses;  // 0 None, 1 Low, 2 High
    std::uint8_t keyRed;
    std::uint8_t keyGreen;
    std::uint8_t keyBlue;
    std::int16_t threshold;   // luma 0..255
    std::int16_t cutoff;      // luma 0..255
    std::int16_t similarity;  // U/V distance 0..100
    std::int16_t blend;       // U/V distance 0..100
    std::int16_t keyU;
    std::int16_t keyV;
};

// inverse is always 255 - level.
struct RampEntry {
    std::uint8_t level;
    std::uint8_t inverse;
};

// Indexed by luma 0..255; every entry is written.
struct LumaRamp {
    RampEntry entries[256];
};

// Indexed by the distance k beyond the key region, 0..blend; only those entries are written.
struct BlendRamp {
    RampEntry entries[256];
};

inline constexpr std::int32_t kMaxSmoothingPasses = 2;

void BuildLumaRamp(std::int16_t threshold, std::int16_t cutoff, LumaRamp* ramp);

// blend in 0..255; writes entries 0..blend, nothing when blend is 0.
void BuildBlendRamp(std::int16_t blend, BlendRamp* ramp);

// The key colour's chroma, by the same sums the kernels form for every pixel.
void ComputeKeyChroma(const ColorTables& tables, KeyParams* params);
