// Integer identities that let the vector kernels compute what the colour tables and the
// truncating divisions of the reference give, without a table look-up per channel. Each identity
// is checked here at compile time over its whole input domain, and again by the tests.
#pragma once

#include <cstdint>

#include "keying/pixel_order.h"
#include "setup/color_tables.h"

// A colour-table entry is (w * c) / kWeightDenominator truncated toward zero, for a channel c in
// 0..255. Its magnitude floor(|w| * c / kWeightDenominator) equals (c * m) >> 16 for a 16-bit
// multiplier m: the high half of an unsigned 16-bit product, one instruction per eight or sixteen
// channels.
consteval bool MultiplierMatchesWeight(std::uint32_t m, std::uint32_t weight) {
    for (std::uint32_t c = 0; c < 256; ++c)
        if (((c * m) >> 16) != (c * weight) / kWeightDenominator) return false;
    return true;
}

// The smallest multiplier at or above |weight| * 65536 / kWeightDenominator that gives every
// entry; 0 when there is none (no weight of the tables comes to that, see the assertions below).
consteval std::uint16_t TableMultiplier(std::int32_t weight) {
    const std::uint32_t magnitude = static_cast<std::uint32_t>(weight < 0 ? -weight : weight);
    const std::uint32_t least = magnitude * 65536 / kWeightDenominator;
    for (std::uint32_t m = least; m < 65536 && m <= least + 64; ++m)
        if (MultiplierMatchesWeight(m, magnitude)) return static_cast<std::uint16_t>(m);
    return 0;
}

// The multipliers of the magnitudes of one quantity's three tables. The vector kernels apply the
// signs themselves: U takes blue positively, green and red negatively; V takes red positively,
// green and blue negatively; Y takes all three positively.
struct ChannelMultipliers {
    std::uint16_t blue, green, red;
};

consteval ChannelMultipliers MultipliersOf(ChannelWeights w) {
    return {TableMultiplier(w.blue), TableMultiplier(w.green), TableMultiplier(w.red)};
}

inline constexpr ChannelMultipliers kUMultipliers = MultipliersOf(kUWeights);
inline constexpr ChannelMultipliers kVMultipliers = MultipliersOf(kVWeights);
inline constexpr ChannelMultipliers kYMultipliers = MultipliersOf(kYWeights);

consteval bool AllFound(ChannelMultipliers m) {
    return m.blue != 0 && m.green != 0 && m.red != 0;
}
static_assert(AllFound(kUMultipliers) && AllFound(kVMultipliers) && AllFound(kYMultipliers));
static_assert(kUWeights.blue > 0 && kUWeights.green < 0 && kUWeights.red < 0);
static_assert(kVWeights.red > 0 && kVWeights.green < 0 && kVWeights.blue < 0);
static_assert(kYWeights.blue > 0 && kYWeights.green > 0 && kYWeights.red > 0);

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

// The vector kernels take keys whose squared chroma distances from every colour lie below this
// limit: the distances' roots are then below 2048, so the roots the band's search tries, at most
// 255 more, fit signed 16-bit lanes, and their squares the 32 bits of a multiply-add.
inline constexpr std::int32_t kVectorDistanceLimit = 1 << 22;

// The chroma of every colour lies within these bounds: each table entry's magnitude grows with
// its channel, so U is highest for pure blue and lowest for yellow, V highest for pure red and
// lowest for cyan.
consteval std::int32_t EntryAt255(std::uint16_t multiplier) {
    return static_cast<std::int32_t>((255u * multiplier) >> 16);
}
inline constexpr std::int32_t kLowestU =
    -(EntryAt255(kUMultipliers.red) + EntryAt255(kUMultipliers.green));
inline constexpr std::int32_t kHighestU = EntryAt255(kUMultipliers.blue);
inline constexpr std::int32_t kLowestV =
    -(EntryAt255(kVMultipliers.green) + EntryAt255(kVMultipliers.blue));
inline constexpr std::int32_t kHighestV = EntryAt255(kVMultipliers.red);
// And the luma of every colour lies in 0..kHighestY, white's.
inline constexpr std::int32_t kHighestY = EntryAt255(kYMultipliers.blue) +
                                          EntryAt255(kYMultipliers.green) +
                                          EntryAt255(kYMultipliers.red);
static_assert(kLowestU == -110 && kHighestU == 111 && kLowestV == -156 && kHighestV == 156 &&
              kHighestY == 254);

// Whether every pixel's squared distance from a key lies below kVectorDistanceLimit (so U - keyU
// and V - keyV, below 2048, also fit 16-bit lanes).
constexpr bool KeyWithinVectorLimit(std::int32_t keyU, std::int32_t keyV) {
    const std::int64_t u = keyU - kLowestU > kHighestU - keyU ? keyU - kLowestU : kHighestU - keyU;
    const std::int64_t v = keyV - kLowestV > kHighestV - keyV ? keyV - kLowestV : kHighestV - keyV;
    return u * u + v * v < kVectorDistanceLimit;
}

// The largest squared distance of a pixel from a key that is itself a colour's chroma, as every
// render's key is: |U - keyU| <= 221, |V - keyV| <= 312. Such keys are far within the limit; so
// are keys more than 1100 beyond every colour's chroma either way.
inline constexpr std::int32_t kMaxDistanceSquared =
    (kHighestU - kLowestU) * (kHighestU - kLowestU) +
    (kHighestV - kLowestV) * (kHighestV - kLowestV);
static_assert(kMaxDistanceSquared < kVectorDistanceLimit);

// ---- Estimates for whole-vector tests ----------------------------------------------------------
//
// Most vectors of a frame lie wholly inside the key region or wholly beyond the soft band. The
// AVX2 kernels tell those apart from cheap estimates first: scale times U, V or Y, each one
// multiply-add of the pixel's bytes by small signed weights, without the per-channel truncation
// of the tables. Scale times the exact value minus the estimate lies in a range fixed for every
// colour (computed below over every channel value, and proved again by a test over every colour).
// A vector whose estimates are all farther from a zone's edge than that range is decided by them;
// any other goes through the exact arithmetic.

// The least and greatest of scale * exact - estimate over every colour.
struct EstimateError {
    std::int32_t low, high;
};

// Signed weights of the blue, green and red bytes, chosen by trying the weights near scale *
// weight / kWeightDenominator for each scale: these give the narrowest error ranges among the
// scales whose estimates fit 16-bit lanes (see below).
inline constexpr std::int32_t kChromaEstimateScale = 101;
inline constexpr ChannelWeights kUEstimateWeights = {.blue = 44, .green = -29, .red = -15};
inline constexpr ChannelWeights kVEstimateWeights = {.blue = -10, .green = -52, .red = 62};
inline constexpr std::int32_t kLumaEstimateScale = 167;
inline constexpr ChannelWeights kYEstimateWeights = {.blue = 19, .green = 98, .red = 50};
// In an RGBA pixel green shares its 16-bit word with red, not blue, and the weights above put
// more into that word than it holds (PairsFit below): RGBA's luma estimate has weights of its own,
// the narrowest error range, in luma, of the scales whose weights fit there.
inline constexpr std::int32_t kRgbaLumaEstimateScale = 97;
inline constexpr ChannelWeights kRgbaYEstimateWeights = {.blue = 11, .green = 57, .red = 29};

// The errors add up channel by channel, so the range over every colour is the sum of the ranges
// over each channel's 256 values. A table entry is (weight * c) / kWeightDenominator, truncated
// toward zero.
consteval EstimateError ErrorOfEstimate(ChannelWeights table, ChannelWeights estimate,
                                        std::int32_t scale) {
    EstimateError total{0, 0};
    const std::int32_t tables[3] = {table.blue, table.green, table.red};
    const std::int32_t weights[3] = {estimate.blue, estimate.green, estimate.red};
    for (int channel = 0; channel < 3; ++channel) {
        std::int32_t low = 0, high = 0;  // c = 0 gives 0
        for (std::int32_t c = 1; c < 256; ++c) {
            const std::int32_t error =
                scale * (tables[channel] * c / kWeightDenominator) - weights[channel] * c;
            low = error < low ? error : low;
            high = error > high ? error : high;
        }
        total.low += low;
        total.high += high;
    }
    return total;
}

inline constexpr EstimateError kUEstimateError =
    ErrorOfEstimate(kUWeights, kUEstimateWeights, kChromaEstimateScale);
inline constexpr EstimateError kVEstimateError =
    ErrorOfEstimate(kVWeights, kVEstimateWeights, kChromaEstimateScale);
inline constexpr EstimateError kYEstimateError =
    ErrorOfEstimate(kYWeights, kYEstimateWeights, kLumaEstimateScale);
inline constexpr EstimateError kRgbaYEstimateError =
    ErrorOfEstimate(kYWeights, kRgbaYEstimateWeights, kRgbaLumaEstimateScale);

// The least and greatest estimate of any colour.
consteval EstimateError RangeOfEstimate(ChannelWeights w) {
    EstimateError range{0, 0};
    const std::int32_t weights[3] = {w.blue, w.green, w.red};
    for (std::int32_t weight : weights)
        (weight < 0 ? range.low : range.high) += 255 * weight;
    return range;
}

inline constexpr EstimateError kUEstimateRange = RangeOfEstimate(kUEstimateWeights);
inline constexpr EstimateError kVEstimateRange = RangeOfEstimate(kVEstimateWeights);

// The chroma estimates are centred on the middle of their error ranges (the middle is folded
// into the key), which leaves at most these errors either way.
inline constexpr std::int32_t kUEstimateCentre = (kUEstimateError.low + kUEstimateError.high) / 2;
inline constexpr std::int32_t kVEstimateCentre = (kVEstimateError.low + kVEstimateError.high) / 2;

consteval std::int32_t LargerDistance(EstimateError e, std::int32_t centre) {
    return e.high - centre > centre - e.low ? e.high - centre : centre - e.low;
}

// How far, in scaled units, the estimated point (U, V) can lie from scale times the exact one:
// at most the root of the sum of the squared errors, rounded up.
consteval std::int32_t ChromaEstimateReach() {
    const std::int32_t u = LargerDistance(kUEstimateError, kUEstimateCentre);
    const std::int32_t v = LargerDistance(kVEstimateError, kVEstimateCentre);
    std::int32_t reach = 0;
    while (reach * reach < u * u + v * v)
        ++reach;
    return reach;
}
inline constexpr std::int32_t kChromaEstimateReach = ChromaEstimateReach();

// The byte multiply-add sums pairs of products into signed 16-bit words: the channel of byte 0
// (blue in BGRA, red in RGBA) with green, the channel of byte 2 alone. Those sums must never
// saturate.
consteval bool PairsFit(ChannelWeights w, PixelOrder order) {
    const auto magnitude = [](std::int32_t x) { return x < 0 ? -x : x; };
    const std::int32_t first = order == PixelOrder::kRgba ? w.red : w.blue;
    const std::int32_t sameSign =
        (first < 0) == (w.green < 0)
            ? magnitude(first) + magnitude(w.green)
            : (magnitude(first) > magnitude(w.green) ? magnitude(first) : magnitude(w.green));
    return sameSign * 255 <= 32767 && magnitude(w.red) <= 127 && magnitude(w.blue) <= 127 &&
           magnitude(w.green) <= 127;
}
static_assert(PairsFit(kUEstimateWeights, PixelOrder::kBgra) &&
              PairsFit(kVEstimateWeights, PixelOrder::kBgra) &&
              PairsFit(kYEstimateWeights, PixelOrder::kBgra));
static_assert(PairsFit(kUEstimateWeights, PixelOrder::kRgba) &&
              PairsFit(kVEstimateWeights, PixelOrder::kRgba) &&
              PairsFit(kRgbaYEstimateWeights, PixelOrder::kRgba));
static_assert(!PairsFit(kYEstimateWeights, PixelOrder::kRgba));
// A chroma estimate is the sum of two such words, and it minus the scaled key (inside the same
// range, the key being a colour's chroma) must stay a 16-bit word too; the kernels check the
// key. The luma estimate is summed in 32 bits.
static_assert(kUEstimateRange.high - kUEstimateRange.low <= 32767 &&
              kVEstimateRange.high - kVEstimateRange.low <= 32767);

// ---- The differences a chroma allows -----------------------------------------------------------
//
// The weights of U and of V each sum to zero, so both depend only on the differences B - G and
// R - G, apart from the tables' truncation: kWeightDenominator U = a (B - G) + b (R - G) + tU, with
// a and b U's weights of blue and red and tU in the range below, and likewise for V. Solved for the
// two differences, that confines them, for a given chroma, to a few values each. Where only the
// key's own chroma is keyed, a pixel whose differences lie outside the key's is not keyed, and a
// few byte operations tell so.

inline constexpr EstimateError kUTruncation =
    ErrorOfEstimate(kUWeights, kUWeights, kWeightDenominator);
inline constexpr EstimateError kVTruncation =
    ErrorOfEstimate(kVWeights, kVWeights, kWeightDenominator);
static_assert(kUWeights.blue + kUWeights.green + kUWeights.red == 0 &&
              kVWeights.blue + kVWeights.green + kVWeights.red == 0);

// Every value of B - G (blue) and of R - G (red) that a colour of one chroma can have, and
// perhaps a few more (DifferencesOfChroma, in vector_support.h).
struct DifferenceRange {
    std::int32_t low, high;
};
struct ChromaDifferences {
    DifferenceRange blue, red;
};

// With D = kWeightDenominator, D U - tU = a (B - G) + b (R - G) and D V - tV = c (B - G) + d (R -
// G), with a and b the blue and red weights of U, c and d those of V; solved by the determinant a d
// - b c.
inline constexpr std::int64_t kDifferenceDeterminant =
    std::int64_t{kUWeights.blue} * kVWeights.red - std::int64_t{kUWeights.red} * kVWeights.blue;
static_assert(kDifferenceDeterminant > 0);

// Whatever the chroma, even one no colour has, high - low is at most the spread that tU and tV
// give the solution, over the determinant: both fit a byte, as the vectors need.
consteval std::int64_t DifferenceWidth(std::int64_t fromU, std::int64_t fromV) {
    const auto magnitude = [](std::int64_t x) { return x < 0 ? -x : x; };
    return (magnitude(fromU) * (kUTruncation.high - kUTruncation.low) +
            magnitude(fromV) * (kVTruncation.high - kVTruncation.low)) /
           kDifferenceDeterminant;
}
inline constexpr std::int64_t kBlueDifferenceWidth = DifferenceWidth(kVWeights.red, kUWeights.red);
inline constexpr std::int64_t kRedDifferenceWidth = DifferenceWidth(kVWeights.blue, kUWeights.blue);
static_assert(kBlueDifferenceWidth < 255 && kRedDifferenceWidth < 255);
