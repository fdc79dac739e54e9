// The nine channel-to-Y/U/V lookup tables, built once per module load.
#pragma once

#include <cstddef>
#include <cstdint>

// Each table maps one 8-bit channel to its contribution to Y, U or V: entry i is (w * i) / 1000
// truncated toward zero, w the weight in thousandths. A pixel's Y, U and V are each the sum of
// three look-ups. The block is handed around whole; the kernels read it and never write it.
struct ColorTables {
    std::int16_t uFromRed[256];    // w = -147
    std::int16_t uFromGreen[256];  // w = -289
    std::int16_t uFromBlue[256];   // w =  436
    std::int16_t vFromRed[256];    // w =  615
    std::int16_t vFromGreen[256];  // w = -515
    std::int16_t vFromBlue[256];   // w = -100
    std::uint8_t yFromRed[256];    // w =  299
    std::uint8_t yFromGreen[256];  // w =  587
    std::uint8_t yFromBlue[256];   // w =  114
};

// The size of the block requested from the host; nothing lies between the tables.
inline constexpr std::size_t kColorTablesSize = 3840;
static_assert(sizeof(ColorTables) == kColorTablesSize);

// Fills all nine tables of a writable kColorTablesSize-byte block.
void BuildColorTables(ColorTables* tables);
