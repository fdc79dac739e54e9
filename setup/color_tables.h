// The nine channel-to-Y/U/V lookup tables, built once per module load, and the weights they are
// built from.
#pragma once

#include <cstddef>
#include <cstdint>

// A weight for each channel of a colour, in thousandths (kWeightDenominator), in the order of a
// pixel's bytes.
struct ChannelWeights {
    std::int32_t blue, green, red;
};

inline constexpr std::int32_t kWeightDenominator = 1000;

// Y, U and V of a colour are each the sum of its three channels times these weights, each product
// divided by kWeightDenominator and truncated toward zero. The weights of U and of V each sum to
// 0, so grey has no chroma (apart from the truncation).
inline constexpr ChannelWeights kYWeights = {.blue = 114, .green = 587, .red = 299};
inline constexpr ChannelWeights kUWeights = {.blue = 436, .green = -289, .red = -147};
inline constexpr ChannelWeights kVWeights = {.blue = -100, .green = -515, .red = 615};

// Each table maps one 8-bit channel to its contribution to Y, U or V: entry i is (w * i) /
// kWeightDenominator truncated toward zero, w the channel's weight above. A pixel's Y, U and V are
// each the sum of three look-ups. The block is handed around whole; the kernels read it and never
// write it.
struct ColorTables {
    std::int16_t uFromRed[256];    // w = kUWeights.red
    std::int16_t uFromGreen[256];  // w = kUWeights.green
    std::int16_t uFromBlue[256];   // w = kUWeights.blue
    std::int16_t vFromRed[256];    // w = kVWeights.red
    std::int16_t vFromGreen[256];  // w = kVWeights.green
    std::int16_t vFromBlue[256];   // w = kVWeights.blue
    std::uint8_t yFromRed[256];    // w = kYWeights.red
    std::uint8_t yFromGreen[256];  // w = kYWeights.green
    std::uint8_t yFromBlue[256];   // w = kYWeights.blue
};

// The size of the block requested from the host; nothing lies between the tables.
inline constexpr std::size_t kColorTablesSize = 3840;
static_assert(sizeof(ColorTables) == kColorTablesSize);

// Fills all nine tables of a writable kColorTablesSize-byte block.
void BuildColorTables(ColorTables* tables);
