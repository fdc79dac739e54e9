/*
 * Decides whether a frame can go to the vector kernels and computes the colour differences a
 * chroma allows. The tables those kernels would reproduce are built at compile time, and the
 * settings check compares the caller's tables with them after its range tests. The streaming and
 * smoothing checks look only at a frame's address, stride and size. Nothing here is changed at run
 * time, so the functions can be called in any order.
 */
#include "keying/vector_support.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The tables as the fast kernels compute them: each entry's magnitude by its multiplier, with the
// sign of its weight.
consteval ColorTables TablesFromMultipliers() {
    ColorTables t{};
    for (std::uint32_t c = 0; c < 256; ++c) {
        auto entry = [c](std::uint16_t multiplier, std::int32_t weight) {
            // The magnitude is cut down before the sign goes on, so entries round toward zero.
            // With a multiplier of 32768, c = 3 gives 98304 >> 16 = 1, and a negative weight makes
            // it -1; shifting the negative product would give -2.
            const auto magnitude = static_cast<std::int16_t>((c * multiplier) >> 16);
            return static_cast<std::int16_t>(weight < 0 ? -magnitude : magnitude);
        };
        t.uFromRed[c] = entry(kUMultipliers.red, kUWeights.red);
        t.uFromGreen[c] = entry(kUMultipliers.green, kUWeights.green);
        t.uFromBlue[c] = entry(kUMultipliers.blue, kUWeights.blue);
        t.vFromRed[c] = entry(kVMultipliers.red, kVWeights.red);
        t.vFromGreen[c] = entry(kVMultipliers.green, kVWeights.green);
        t.vFromBlue[c] = entry(kVMultipliers.blue, kVWeights.blue);
        t.yFromRed[c] = static_cast<std::uint8_t>(entry(kYMultipliers.red, kYWeights.red));
        t.yFromGreen[c] = static_cast<std::uint8_t>(entry(kYMultipliers.green, kYWeights.green));
        t.yFromBlue[c] = static_cast<std::uint8_t>(entry(kYMultipliers.blue, kYWeights.blue));
    }
    return t;
}

constexpr ColorTables kTablesFromMultipliers = TablesFromMultipliers();

}  // namespace

bool TablesMatchMultipliers(const ColorTables& tables) {
    return std::memcmp(&tables, &kTablesFromMultipliers, sizeof tables) == 0;
}

bool VectorsApply(const ColorTables& tables, std::int16_t keyU, std::int16_t keyV,
                  std::int16_t blend, std::int16_t similarity) {
    // The cheap range tests come first, so the full table comparison runs only for settings that
    // pass them.
    return similarity >= 0 && blend >= 0 && blend <= 255 && KeyWithinVectorLimit(keyU, keyV) &&
           TablesMatchMultipliers(tables);
}

bool StreamsOutput(const std::uint8_t* out, std::int32_t rowBytes, std::int32_t width,
                   std::int32_t height, std::int32_t vectorBytes) {
    const auto address = reinterpret_cast<std::uintptr_t>(out);
    // The product is widened to 64 bits before it can overflow. An aligned first row and a stride
    // that is a multiple of vectorBytes, negative or not, put every row's start on a vector
    // boundary.
    return 4 * std::int64_t{width} * height >= kStreamingBytes && address % vectorBytes == 0 &&
           rowBytes % vectorBytes == 0;
}

bool SmoothingVectorsApply(std::int32_t rowBytes, std::int32_t width, std::int32_t height,
                           std::int32_t edgeMaskBytes) {
    // Widened before negating, because the lowest 32-bit value has no positive counterpart. At
    // width 100, strides of 400 and -400 both pass.
    const std::int64_t stride = rowBytes < 0 ? -std::int64_t{rowBytes} : rowBytes;
    return (height <= 1 || stride >= 4 * std::int64_t{width}) && width >= edgeMaskBytes;
}

namespace {

std::int64_t FloorDivide(std::int64_t n, std::int64_t d) {
    // Division in C++ drops the fraction toward zero, so an inexact quotient of operands with
    // unlike signs is lowered by one: -7 / 2 gives -3, then -4.
    return n / d - (n % d != 0 && (n < 0) != (d < 0));
}

}  // namespace

ChromaDifferences DifferencesOfChroma(std::int32_t u, std::int32_t v) {
    // The differences times the determinant are linear in tU and tV (fixed_point.h), so their
    // extremes lie at the corners of the truncation ranges.
    constexpr std::int64_t a = kUWeights.blue, b = kUWeights.red;
    constexpr std::int64_t c = kVWeights.blue, d = kVWeights.red;
    constexpr std::int64_t determinant = kDifferenceDeterminant;
    std::int64_t blueLow = INT64_MAX, blueHigh = INT64_MIN, redLow = INT64_MAX, redHigh = INT64_MIN;
    for (const std::int32_t tU : {kUTruncation.low, kUTruncation.high})
        for (const std::int32_t tV : {kVTruncation.low, kVTruncation.high}) {
            const std::int64_t x = kWeightDenominator * std::int64_t{u} - tU;
            const std::int64_t y = kWeightDenominator * std::int64_t{v} - tV;
            // Solves the two weight equations by Cramer's rule; dividing by the determinant waits
            // until the extremes are known, so no fraction is lost here.
            const std::int64_t blue = d * x - b * y, red = a * y - c * x;
            blueLow = std::min(blueLow, blue);
            blueHigh = std::max(blueHigh, blue);
            redLow = std::min(redLow, red);
            redHigh = std::max(redHigh, red);
        }
    // Whole differences only: the low ends rounded up, the high ends down.
    const auto up = [](std::int64_t n) {
        // Negating before and after turns floor into ceiling: 7 over 2 becomes -(-4) = 4.
        return static_cast<std::int32_t>(-FloorDivide(-n, determinant));
    };
    const auto down = [](std::int64_t n) {
        return static_cast<std::int32_t>(FloorDivide(n, determinant));
    };
    // If no whole number lies between the ends, low exceeds high: 3.2 and 3.8 give 4 and 3.
    return {{up(blueLow), down(blueHigh)}, {up(redLow), down(redHigh)}};
}
