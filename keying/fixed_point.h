// Integer identities that let the vector kernels compute what the colour tables and the
// truncating divisions of the reference give, without a table look-up per channel. Each identity
// is checked here at compile time over its whole input domain, and again by the tests.
#pragma once

#include <cstdint>

// A colour-table entry is (w * c) / 1000 truncated toward zero, for a channel c in 0..255. Its
// magnitude floor(|w| * c / 1000) equals (c * m) >> 16 for a 16-bit multiplier m: the high half
// of an unsigned 16-bit product, one instruction per eight or sixteen channels.
consteval bool MultiplierMatchesWeight(std::uint32_t m, std::uint32_t weight) {
    for (std::uint32_t c = 0; c < 256; ++c)
        if (((c * m) >> 16) != (c * weight) / 1000) return false;
    return true;
}

// The smallest multiplier at or above weight * 65536 / 1000 that gives every entry; 0 when there
// is none (no weight of the tables comes to that, see the assertions below).
consteval std::uint16_t TableMultiplier(std::uint32_t weight) {
    for (std::uint32_t m = weight * 65536 / 1000; m < 65536 && m <= weight * 65536 / 1000 + 64; ++m)
        if (MultiplierMatchesWeight(m, weight)) return static_cast<std::uint16_t>(m);
    return 0;
}

// The magnitudes of the nine weights, in thousandths; the signs are applied by the kernels (U
// takes blue positively, red and green negatively; V takes red positively, green and blue
// negatively; Y takes all three positively).
struct TableWeights {
    static constexpr std::uint32_t kURed = 147, kUGreen = 289, kUBlue = 436;
    static constexpr std::uint32_t kVRed = 615, kVGreen = 515, kVBlue = 100;
    static constexpr std::uint32_t kYRed = 299, kYGreen = 587, kYBlue = 114;
};

struct TableMultipliers {
    static constexpr std::uint16_t kURed = TableMultiplier(TableWeights::kURed);
    static constexpr std::uint16_t kUGreen = TableMultiplier(TableWeights::kUGreen);
    static constexpr std::uint16_t kUBlue = TableMultiplier(TableWeights::kUBlue);
    static constexpr std::uint16_t kVRed = TableMultiplier(TableWeights::kVRed);
    static constexpr std::uint16_t kVGreen = TableMultiplier(TableWeights::kVGreen);
    static constexpr std::uint16_t kVBlue = TableMultiplier(TableWeights::kVBlue);
    static constexpr std::uint16_t kYRed = TableMultiplier(TableWeights::kYRed);
    static constexpr std::uint16_t kYGreen = TableMultiplier(TableWeights::kYGreen);
    static constexpr std::uint16_t kYBlue = TableMultiplier(TableWeights::kYBlue);
};
static_assert(TableMultipliers::kURed != 0 && TableMultipliers::kUGreen != 0 &&
              TableMultipliers::kUBlue != 0 && TableMultipliers::kVRed != 0 &&
              TableMultipliers::kVGreen != 0 && TableMultipliers::kVBlue != 0 &&
              TableMultipliers::kYRed != 0 && TableMultipliers::kYGreen != 0 &&
              TableMultipliers::kYBlue != 0);

// x / 255 for every x in 0..65535 (every product of two bytes) is the high half of x * 0x8081
// shifted right by 7.
inline constexpr std::uint16_t kDivide255Multiplier = 0x8081;
inline constexpr int kDivide255Shift = 7;

consteval bool Divide255Holds() {
    for (std::uint32_t x = 0; x < 65536; ++x)
        if ((((x * kDivide255Multiplier) >> 16) >> kDivide255Shift) != x / 255) return false;
    return true;
}
static_assert(Divide255Holds());

// The vector kernels take the integer square root of a squared chroma distance as the truncated
// single-precision square root: the conversion of an integer below 2^24 to float is exact and the
// square root is correctly rounded, and for the distances that occur this never rounds up to the
// next integer. The tests prove it for every integer below kFloatRootLimit.
inline constexpr std::int32_t kFloatRootLimit = 1 << 24;

// The largest squared distance of a pixel from any key: |U - keyU| <= 221, |V - keyV| <= 312.
inline constexpr std::int32_t kMaxDistanceSquared = 221 * 221 + 312 * 312;
static_assert(kMaxDistanceSquared < kFloatRootLimit);
