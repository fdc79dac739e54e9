// The vector kernels, written once over a small set of vector operations that each instruction
// set's file supplies (kernels_sse2.cpp, kernels_avx2.cpp, kernels_avx512.cpp). They give exactly
// the bytes of the reference functions in kernels.cpp, smoothing.cpp and matte.cpp.
//
// Only those files include this header, and everything in it has internal linkage on purpose:
// each file is compiled for its own instruction set, and a function with external linkage (an
// inline function, or a template instantiated with shared types) could be merged by the linker
// with a copy compiled for another instruction set, and run AVX2 instructions on a processor
// without them. For the same reason this header uses no inline functions or templates of the
// standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <xmmintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#endif

#include "keying/edge_mask.h"
#include "keying/fixed_point.h"
#include "keying/kernel_set.h"
#include "keying/kernels.h"
#include "keying/key_params.h"
#include "keying/scratch.h"
#include "keying/smoothing.h"
#include "keying/smoothing_window.h"
#include "keying/vector_support.h"
#include "setup/color_tables.h"

namespace {  // NOLINT: internal linkage per instruction set, see above

// What a policy P supplies, for a vector V of P::kLanes 32-bit lanes (one pixel per lane):
//   Load, Store (unaligned), StoreStreaming (to an address on a vector's boundary, past the
//   cache) and FenceStreaming (which orders those stores before every later one), Set32, Zero,
//   And, Or, AndNot(a, b) = ~a & b,
//   Add16, Sub16, MulHi16 (unsigned high half), MulLo16, MAdd16 (pairs of signed 16-bit products
//   summed into 32 bits), Add32, Sub32, MulLo32, CmpGt32, CmpEq32 (signed, giving a mask M),
//   Select(mask, a, b), ShiftRight16<n>, ShiftRight32<n>, ShiftLeft32<n>, ShiftRight32By (a count
//   in a register), SwapHalves16 (the two 16-bit halves of each lane exchanged), CopyLowHalf16,
//   LaneBits (bit i of a mask for lane i), Gather32(table, index), StoreMarks (the low byte of
//   each lane, kLanes bytes), StoreMarks4 (the same for four vectors, 4 * kLanes bytes, lanes
//   holding values below 128).
// On vectors taken as 4 * kLanes bytes: Sub8 and SubSaturateU8 (unsigned), for the keys' chroma;
//   and for the smoothing pass, which also needs P::kMarkBytes = 4 * kLanes, AddSaturateU8, MinU8
//   (unsigned), CmpGt8 (signed) and ByteBits (bit i = top bit of byte i).
// A mask P::M is a vector of lanes of all ones or all zeros, or the processor's mask of a bit per
// lane; And, Or and AndNot take two masks, and And and AndNot also a mask and a vector (the
// vector's lanes where the mask is set, or clear).
// For the matte view: AlphaEverywhere (each lane's top byte copied into its other three).
// P::kHasByteMultiplyAdd tells whether P also has MAddBytes (unsigned bytes times signed bytes,
// pairs summed into signed 16-bit words with saturation), for the estimates of fixed_point.h.

enum class Output { kKeyed, kKeyedWithMarks, kMatte };

// The per-vector step is large, and is called from more than one place in a row loop; left to
// itself the compiler may make it a call, with the vectors passed through memory.
// The opposite for the general path behind the estimates: kept out of the loop, so that the
// loop keeps its own constants in registers.
#if defined(_MSC_VER)
#define CHROMAKEY_VECTOR_STEP __forceinline
#define CHROMAKEY_OUT_OF_LINE __declspec(noinline)
#else
#define CHROMAKEY_VECTOR_STEP inline __attribute__((always_inline))
#define CHROMAKEY_OUT_OF_LINE __attribute__((noinline))
#endif

constexpr std::uint32_t PairOf16(std::int32_t low, std::int32_t high) {
    return (static_cast<std::uint32_t>(low) & 0xFFFFu) | (static_cast<std::uint32_t>(high) << 16);
}

constexpr std::uint32_t FourBytes(std::int32_t b0, std::int32_t b1, std::int32_t b2,
                                  std::int32_t b3) {
    return (static_cast<std::uint32_t>(b0) & 0xFFu) |
           (static_cast<std::uint32_t>(b1) & 0xFFu) << 8 |
           (static_cast<std::uint32_t>(b2) & 0xFFu) << 16 |
           (static_cast<std::uint32_t>(b3) & 0xFFu) << 24;
}

template <class P>
typename P::V Set32(std::uint32_t v) {
    return P::Set32(static_cast<std::int32_t>(v));
}

// Everything a frame's pixels are keyed with, laid out for the vectors. Built once per call.
template <class P>
struct FrameKey {
    using V = typename P::V;
    // Channel pairs in the 16-bit halves of each lane: (blue, red) and (green, alpha) straight
    // from the pixel, (red, blue) and (green, green) rearranged.
    V lowBytes;             // selects (blue, red)
    V positiveMultipliers;  // (blue, red) -> (U from blue, V from red)
    V negativeMultipliers;  // (red, blue) -> (|U from red|, |V from blue|)
    V greenMultipliers;     // (green, green) -> (|U from green|, |V from green|)
    V lumaMultipliers;      // (blue, red) -> (Y from blue, Y from red)
    V lumaGreenMultiplier;  // (green, alpha) -> (Y from green, 0)
    V ones16;
    V key;  // (keyU, keyV)
    V radiusSquaredPlusOne;
    V bandLimit;  // the smallest squared distance beyond the soft band
    V similarity;
    V colourBytes;
    V divide255;
    V marked;
    V full;
    // The luma ramp is constant up to lumaLowEnd and from lumaHighStart on; between them it is
    // computed (see lumaByMultiplier) or looked up.
    V lumaLowEndPlusOne;
    V lumaHighStartMinusOne;
    V lumaLowKept;
    V lumaHighKept;
    // Where both constant parts of the ramp keep a pixel whole or clear it, a key-region pixel
    // is its input ANDed with one of these, and its mark is one of these.
    V lumaLowKeepBytes;
    V lumaHighKeepBytes;
    V lumaLowMark;
    V lumaHighMark;
    V beyondLimitMinusOne;  // above it a pixel is outside the key region and the band
    bool lumaEndsDecided;
    bool lumaConstant;  // one value for every luma: no luma is needed
    // Between its constant parts a ramp that BuildLumaRamp made holds 255 - q or q, with
    // q = floor((luma - lowEnd) * 255 / span) = ((luma - lowEnd) * m) >> 24. When that holds
    // for every such luma, the vectors compute it instead of looking it up.
    bool lumaByMultiplier;
    bool lumaRampRises;  // 255 - q, rather than q
    V lumaMultiplier;
    V lumaLowEnd;
    bool hasBand;
    // Similarity 0 and no band: only the key's own chroma is in the key region, and no pixel
    // needs its distance from the key.
    bool keyOnly;
    // For keyOnly, from the ranges of B - G and R - G the key's chroma allows (fixed_point.h): a
    // lane may have that chroma only where G - B + blue.high (in byte 1) and R - G - red.low (in
    // byte 2), modulo 256, are at most the widths of the ranges. The other bytes' widths are 255.
    V differenceOffsets;
    V differenceWidths;
    // When the blend ramp's levels are (k * m) >> s for every k in 0..blend (they are for the
    // ramps BuildBlendRamp makes), they are computed so instead of looked up.
    bool bandLevelByMultiplier;
    V bandLevelMultiplier;  // m in the low half of each lane
    int bandLevelShift;     // s
    // A band lane's root: the similarity plus steps of bandStep[0] = 2^(bandSteps - 1) down to 1,
    // each taken where the square stays at most the lane's d2 (see BandBeyond).
    int bandSteps;
    V bandStep[8];
    // The estimates of fixed_point.h: (U, V) times the scale in the halves of each lane, from
    // the bytes (blue, green, red, alpha) and from the same swapped to (red, alpha, blue, green),
    // less the scaled key; their squared distance, and the luma estimate.
    bool estimates;  // false when the scaled key does not fit the lanes
    V chromaFromBytes;
    V chromaFromSwapped;
    V estimateKey;
    V surelyInsidePlusOne;   // below it a lane is in the key region
    V surelyBeyondMinusOne;  // above it a lane is beyond the band
    V lumaFromBytes;
    V surelyHighMinusOne;         // above it a lane's luma is at or above highStart
    V surelyLowPlusOne;           // below it, at or below lowEnd
    std::int32_t lumaKept[256];   // inverse of the luma ramp, by luma 0..254
    std::int32_t bandLevel[256];  // level of the blend ramp, by k 0..blend
};

// The estimates' part of a frame key. A lane's estimated squared distance e2 (in scaled units) is
// within reach of the exact one: scale * sqrt(d2) <= sqrt(e2) + reach, and the other way round.
// So e2 <= (scale * similarity - reach)^2 puts the lane inside the key region, and
// e2 >= (scale * beyondRadius + reach)^2 puts it at or beyond beyondRadius, the least distance
// beyond the band (similarity + blend + 1, or similarity + 1 without a band).
template <class P>
void MakeEstimateLimits(std::int16_t keyU, std::int16_t keyV, std::int32_t similarity,
                        std::int32_t beyondRadius, std::int32_t lowEnd, std::int32_t highStart,
                        FrameKey<P>* k) {
    constexpr std::int32_t kScale = kChromaEstimateScale;
    const std::int32_t u = kScale * keyU - kUEstimateCentre;
    const std::int32_t v = kScale * keyV - kVEstimateCentre;
    k->estimates = kUEstimateRange.high - u <= 32767 && u - kUEstimateRange.low <= 32767 &&
                   kVEstimateRange.high - v <= 32767 && v - kVEstimateRange.low <= 32767;
    k->chromaFromBytes = Set32<P>(
        FourBytes(kUEstimateWeights.blue, kUEstimateWeights.green, kVEstimateWeights.red, 0));
    k->chromaFromSwapped = Set32<P>(
        FourBytes(kUEstimateWeights.red, 0, kVEstimateWeights.blue, kVEstimateWeights.green));
    k->estimateKey = Set32<P>(PairOf16(u, v));
    // Estimated squares are at most 2 * 32767^2, below the largest lane value; a limit clamped
    // to that value decides every lane or none, as the limit itself would.
    auto clamped = [](std::int64_t x) {
        constexpr std::int64_t kLargest = 0x7FFFFFFF;
        return static_cast<std::int32_t>(x < kLargest ? x : kLargest);
    };
    const std::int64_t inner = std::int64_t{kScale} * similarity - kChromaEstimateReach;
    k->surelyInsidePlusOne = P::Set32(inner < 0 ? 0 : clamped(inner * inner + 1));
    const std::int64_t outer = std::int64_t{kScale} * beyondRadius + kChromaEstimateReach;
    k->surelyBeyondMinusOne = P::Set32(clamped(outer * outer - 1));

    constexpr std::int32_t kLumaScale = kLumaEstimateScale;
    k->lumaFromBytes = Set32<P>(
        FourBytes(kYEstimateWeights.blue, kYEstimateWeights.green, kYEstimateWeights.red, 0));
    // scale * luma >= estimate + error.low, and <= estimate + error.high. Every lane counts as
    // high when the ramp is constant (both parts are the same), none when the ramp's ends do not
    // both keep whole or clear.
    k->surelyHighMinusOne =
        P::Set32(!k->lumaEndsDecided ? 0x7FFFFFFF
                 : k->lumaConstant   ? -1
                                     : kLumaScale * highStart - kYEstimateError.low - 1);
    k->surelyLowPlusOne = P::Set32(kLumaScale * lowEnd - kYEstimateError.high + 1);
}

template <class P>
void MakeFrameKey(std::int16_t keyU, std::int16_t keyV, std::int16_t blend, std::int16_t similarity,
                  const LumaRamp& lumaRamp, const BlendRamp& blendRamp, FrameKey<P>* k) {
    k->lowBytes = Set32<P>(0x00FF00FFu);
    k->positiveMultipliers = Set32<P>(PairOf16(kUMultipliers.blue, kVMultipliers.red));
    k->negativeMultipliers = Set32<P>(PairOf16(kUMultipliers.red, kVMultipliers.blue));
    k->greenMultipliers = Set32<P>(PairOf16(kUMultipliers.green, kVMultipliers.green));
    k->lumaMultipliers = Set32<P>(PairOf16(kYMultipliers.blue, kYMultipliers.red));
    k->lumaGreenMultiplier = Set32<P>(PairOf16(kYMultipliers.green, 0));
    k->ones16 = Set32<P>(PairOf16(1, 1));
    k->key = Set32<P>(PairOf16(keyU, keyV));
    const std::int32_t s = similarity;
    k->radiusSquaredPlusOne = P::Set32(s * s + 1);
    k->hasBand = blend != 0;
    k->keyOnly = s == 0 && !k->hasBand;
    const ChromaDifferences key = DifferencesOfChroma(keyU, keyV);
    // The widths are at most kBlueDifferenceWidth and kRedDifferenceWidth, below 255.
    k->differenceOffsets = Set32<P>(FourBytes(0, -key.blue.high, key.red.low, 0));
    k->differenceWidths =
        Set32<P>(FourBytes(255, key.blue.high - key.blue.low, key.red.high - key.red.low, 255));
    const std::int32_t outerRadius = s + blend + 1;
    k->bandLimit = P::Set32(k->hasBand ? outerRadius * outerRadius : 0);
    k->similarity = P::Set32(s);
    k->colourBytes = Set32<P>(0x00FFFFFFu);
    k->divide255 = Set32<P>(PairOf16(kDivide255Multiplier, 0));
    k->marked = P::Set32(kEdgeMarked);
    k->full = P::Set32(255);

    constexpr std::int32_t kMaxLuma = 254;
    for (std::int32_t y = 0; y <= kMaxLuma; ++y)
        k->lumaKept[y] = lumaRamp.entries[y].inverse;
    k->lumaKept[255] = 0;
    std::int32_t lowEnd = 0;
    while (lowEnd < kMaxLuma && k->lumaKept[lowEnd + 1] == k->lumaKept[0])
        ++lowEnd;
    std::int32_t highStart = kMaxLuma;
    while (highStart > 0 && k->lumaKept[highStart - 1] == k->lumaKept[kMaxLuma])
        --highStart;
    k->lumaLowEndPlusOne = P::Set32(lowEnd + 1);
    k->lumaHighStartMinusOne = P::Set32(highStart - 1);
    k->lumaLowKept = P::Set32(k->lumaKept[0]);
    k->lumaHighKept = P::Set32(k->lumaKept[kMaxLuma]);
    const std::int32_t lowKept = k->lumaKept[0], highKept = k->lumaKept[kMaxLuma];
    auto decided = [](std::int32_t f) { return f == 0 || f == 255; };
    k->lumaEndsDecided = decided(lowKept) && decided(highKept);
    k->lumaConstant = lowEnd == kMaxLuma;
    k->lumaLowKeepBytes = Set32<P>(lowKept == 255 ? 0xFFFFFFFFu : 0x00FFFFFFu);
    k->lumaHighKeepBytes = Set32<P>(highKept == 255 ? 0xFFFFFFFFu : 0x00FFFFFFu);
    k->lumaLowMark = P::Set32(decided(lowKept) ? 0 : kEdgeMarked);
    k->lumaHighMark = P::Set32(decided(highKept) ? 0 : kEdgeMarked);
    k->lumaByMultiplier = false;
    k->lumaRampRises = false;
    k->lumaMultiplier = P::Zero();
    k->lumaLowEnd = P::Set32(lowEnd);
    // Between its constant parts the ramp spans highStart - lowEnd lumas, or one more when it
    // ends at 255, beyond the largest luma (its high part then seems to begin at 254); both spans
    // are tried, and whichever m is taken is checked against every entry between. The products
    // stay below 2^32: (luma - lowEnd) < span and m <= 255 * 2^24 / span + 1.
    const std::int32_t shortestSpan = highStart - lowEnd;
    const std::int32_t longestSpan = highStart == kMaxLuma ? 255 - lowEnd : shortestSpan;
    for (std::int32_t span = shortestSpan; span >= 2 && span <= longestSpan && !k->lumaByMultiplier;
         ++span) {
        const std::uint32_t m = static_cast<std::uint32_t>(
            ((std::uint64_t{255} << 24) + std::uint64_t(span) - 1) / std::uint64_t(span));
        for (int direction = 0; direction < 2; ++direction) {
            const bool rises = direction == 0;
            bool exact = true;
            for (std::int32_t y = lowEnd + 1; y < highStart && exact; ++y) {
                const auto q = static_cast<std::int32_t>((std::uint32_t(y - lowEnd) * m) >> 24);
                exact = k->lumaKept[y] == (rises ? 255 - q : q);
            }
            if (!exact) continue;
            k->lumaByMultiplier = true;
            k->lumaRampRises = rises;
            k->lumaMultiplier = Set32<P>(m);
            break;
        }
    }
    k->beyondLimitMinusOne = P::Set32(k->hasBand ? outerRadius * outerRadius - 1 : s * s);
    MakeEstimateLimits(keyU, keyV, s, k->hasBand ? outerRadius : s + 1, lowEnd, highStart, k);

    // Only the entries the reference reads: 0..blend, and none when blend is 0.
    for (std::int32_t i = 0; i < 256; ++i)
        k->bandLevel[i] = k->hasBand && i <= blend ? blendRamp.entries[i].level : 0;
    k->bandLevelByMultiplier = false;
    k->bandLevelMultiplier = P::Zero();
    k->bandLevelShift = 0;
    for (int shift = 14; k->hasBand && shift >= 0 && !k->bandLevelByMultiplier; --shift) {
        // k <= blend <= 255 and m <= 32767: the product fits the 32-bit sum of a 16-bit
        // multiply-add.
        const std::int32_t m = (255 * (std::int32_t{1} << shift) + blend - 1) / blend;
        if (m > 32767) continue;
        bool exact = true;
        for (std::int32_t i = 0; i <= blend && exact; ++i)
            exact = ((i * m) >> shift) == k->bandLevel[i];
        if (!exact) continue;
        k->bandLevelByMultiplier = true;
        k->bandLevelMultiplier = P::Set32(m);
        k->bandLevelShift = shift;
    }
    // BandBeyond's steps reach 2^bandSteps - 1, at least blend.
    k->bandSteps = 0;
    while (k->hasBand && (std::int32_t{1} << k->bandSteps) <= blend)
        ++k->bandSteps;
    for (int i = 0; i < k->bandSteps; ++i)
        k->bandStep[i] = P::Set32(std::int32_t{1} << (k->bandSteps - 1 - i));
}

// a * b / 255 in the low half of each lane, for a and b below 256 in the low halves.
template <class P>
typename P::V ScaleByte(const FrameKey<P>& k, typename P::V a, typename P::V b) {
    return P::template ShiftRight16<kDivide255Shift>(P::MulHi16(P::MulLo16(a, b), k.divide255));
}

// sqrt(d2) - similarity, the distance beyond the key region, for the lanes in the band, in
// integers: the largest j in 0..2^bandSteps - 1 with (similarity + j)^2 <= d2, found bit by bit
// from the top. A band lane has similarity^2 < d2 < (similarity + blend + 1)^2, so j lies in
// 0..blend and is the reference's; its d2 is below kVectorDistanceLimit, so the similarity and
// every trial root stay below 2048 + 255, and their squares are exact in a 16-bit multiply-add.
// Other lanes get some value that is not used.
template <class P>
CHROMAKEY_VECTOR_STEP typename P::V BandBeyond(const FrameKey<P>& k, typename P::V d2) {
    using V = typename P::V;
    V root = k.similarity;
    for (int i = 0; i < k.bandSteps; ++i) {
        const V trial = P::Add32(root, k.bandStep[i]);
        root = P::Select(P::CmpGt32(P::MAdd16(trial, trial), d2), root, trial);
    }
    return P::Sub32(root, k.similarity);
}

// A vector wholly in the key region, when both constant parts of the luma ramp keep a pixel
// whole or clear it: if every lane's luma lies in one of them (above highMinusOne, or below
// lowPlusOne), sets *out and the marks and returns true.
template <class P, Output kOutput>
CHROMAKEY_VECTOR_STEP bool KeyByRampEnds(const FrameKey<P>& k, typename P::V px, typename P::V luma,
                                         typename P::V highMinusOne, typename P::V lowPlusOne,
                                         typename P::V* out, typename P::V* marks) {
    using M = typename P::M;
    constexpr int kAllLanes = (1 << P::kLanes) - 1;
    const M high = P::CmpGt32(luma, highMinusOne);
    const int highLanes = P::LaneBits(high);
    if (highLanes == kAllLanes) {
        if constexpr (kOutput == Output::kKeyedWithMarks) *marks = k.lumaHighMark;
        *out = P::And(px, k.lumaHighKeepBytes);
        return true;
    }
    const M low = P::CmpGt32(lowPlusOne, luma);
    if ((P::LaneBits(low) | highLanes) != kAllLanes) return false;
    if constexpr (kOutput == Output::kKeyedWithMarks)
        *marks = P::Select(low, k.lumaLowMark, k.lumaHighMark);
    *out = P::And(px, P::Select(low, k.lumaLowKeepBytes, k.lumaHighKeepBytes));
    return true;
}

// A vector wholly in the key region: sets *out and the marks and returns true when no lane has
// a partial luma factor that needs the general path.
template <class P, Output kOutput, class Luma>
CHROMAKEY_VECTOR_STEP bool KeyWholeVector(const FrameKey<P>& k, typename P::V px, Luma luma,
                                          typename P::V highMinusOne, typename P::V lowPlusOne,
                                          typename P::V* out, typename P::V* marks) {
    if constexpr (kOutput == Output::kMatte) {
        *out = P::Zero();
        return true;
    }
    if (!k.lumaEndsDecided) return false;
    if (k.lumaConstant) {
        if constexpr (kOutput == Output::kKeyedWithMarks) *marks = k.lumaLowMark;
        *out = P::And(px, k.lumaLowKeepBytes);
        return true;
    }
    return KeyByRampEnds<P, kOutput>(k, px, luma(), highMinusOne, lowPlusOne, out, marks);
}

// A vector wholly beyond the band.
template <class P, Output kOutput>
CHROMAKEY_VECTOR_STEP typename P::V KeyBeyondBand(const FrameKey<P>& k, typename P::V px,
                                                  typename P::V* marks) {
    if constexpr (kOutput == Output::kKeyedWithMarks) *marks = k.marked;
    return kOutput == Output::kMatte ? P::Or(px, k.colourBytes) : px;
}

// Whole vectors of the common cases first, by the estimates: all in the key region with luma
// values where the ramp is constant and decided, or all beyond the band, or each lane in one of
// the two (at the subject's edges). Returns false for any other vector. The most common case of
// all, in the key region and in the ramp's high part (or a constant ramp), takes one test.
template <class P, Output kOutput>
CHROMAKEY_VECTOR_STEP bool KeyVectorByEstimates(const FrameKey<P>& k, typename P::V px,
                                                typename P::V* out, typename P::V* marks) {
    using V = typename P::V;
    using M = typename P::M;
    constexpr int kAllLanes = (1 << P::kLanes) - 1;
    const V chroma = P::Add16(P::MAddBytes(px, k.chromaFromBytes),
                              P::MAddBytes(P::SwapHalves16(px), k.chromaFromSwapped));
    const V distance = P::Sub16(chroma, k.estimateKey);
    const V distanceSquared = P::MAdd16(distance, distance);
    const M inside = P::CmpGt32(k.surelyInsidePlusOne, distanceSquared);
    const auto luma = [&] { return P::MAdd16(P::MAddBytes(px, k.lumaFromBytes), k.ones16); };
    // The lanes whose output is the key region's: all of the region for the matte, else where
    // the luma is surely in the ramp's high part. A vector with no lane in the region (the
    // subject, or every vector of a key far from the frame's colours) needs no luma.
    M keyed;
    if constexpr (kOutput == Output::kMatte) {
        keyed = inside;
        if (P::LaneBits(keyed) == kAllLanes) {
            *out = P::Zero();
            return true;
        }
    } else if (P::LaneBits(inside) == 0) {
        keyed = inside;
    } else {
        keyed = P::And(inside, P::CmpGt32(luma(), k.surelyHighMinusOne));
        if (P::LaneBits(keyed) == kAllLanes) [[likely]] {
            if constexpr (kOutput == Output::kKeyedWithMarks) *marks = k.lumaHighMark;
            *out = P::And(px, k.lumaHighKeepBytes);
            return true;
        }
    }
    const M beyond = P::CmpGt32(distanceSquared, k.surelyBeyondMinusOne);
    const int beyondLanes = P::LaneBits(beyond);
    if (beyondLanes == kAllLanes) {
        *out = KeyBeyondBand<P, kOutput>(k, px, marks);
        return true;
    }
    if ((beyondLanes | P::LaneBits(keyed)) == kAllLanes) {
        if constexpr (kOutput == Output::kMatte) {
            *out = P::AndNot(keyed, P::Or(px, k.colourBytes));
        } else {
            if constexpr (kOutput == Output::kKeyedWithMarks)
                *marks = P::Select(keyed, k.lumaHighMark, k.marked);
            *out = P::Select(keyed, P::And(px, k.lumaHighKeepBytes), px);
        }
        return true;
    }
    return P::LaneBits(inside) == kAllLanes &&
           KeyWholeVector<P, kOutput>(k, px, luma, k.surelyHighMinusOne, k.surelyLowPlusOne, out,
                                      marks);
}

// One vector of pixels through a kernel by the exact arithmetic. With kKeyedWithMarks, marks
// receives each pixel's mark in its lane. kKeyOnly, for a frame key with keyOnly set, leaves out
// the squared distance; without it such a frame key gives the same bytes.
template <class P, Output kOutput, bool kKeyOnly = false>
CHROMAKEY_VECTOR_STEP typename P::V KeyVectorExactly(const FrameKey<P>& k, typename P::V px,
                                                     typename P::V* marks) {
    using V = typename P::V;
    using M = typename P::M;
    constexpr int kAllLanes = (1 << P::kLanes) - 1;
    V out;

    // U and V in the two halves of each lane, less than 2048 from keyU and keyV either way
    // (VectorsApply).
    const V blueRed = P::And(px, k.lowBytes);
    const V greenAlpha = P::template ShiftRight16<8>(px);
    const V positive = P::MulHi16(blueRed, k.positiveMultipliers);
    const V negative = P::Add16(P::MulHi16(P::SwapHalves16(blueRed), k.negativeMultipliers),
                                P::MulHi16(P::CopyLowHalf16(greenAlpha), k.greenMultipliers));
    const V chroma = P::Sub16(positive, negative);
    // The squared distance is read below only where there is a band, which keyOnly rules out.
    V distanceSquared = P::Zero();
    M inKey;
    if constexpr (kKeyOnly) {
        // d2 < 1: U and V are the key's own, so both halves of the lane equal the key's.
        inKey = P::CmpEq32(chroma, k.key);
    } else {
        const V distance = P::Sub16(chroma, k.key);
        distanceSquared = P::MAdd16(distance, distance);
        inKey = P::CmpGt32(k.radiusSquaredPlusOne, distanceSquared);
    }
    const auto exactLuma = [&] {
        return P::MAdd16(P::Add16(P::MulHi16(blueRed, k.lumaMultipliers),
                                  P::MulHi16(greenAlpha, k.lumaGreenMultiplier)),
                         k.ones16);
    };

    // The same whole vectors as by the estimates; they give the bytes of the general path below.
    const int keyLanes = P::LaneBits(inKey);
    if (keyLanes == kAllLanes) {
        if (KeyWholeVector<P, kOutput>(k, px, exactLuma, k.lumaHighStartMinusOne,
                                       k.lumaLowEndPlusOne, &out, marks))
            return out;
    } else if (keyLanes == 0 &&
               (!k.hasBand ||
                P::LaneBits(P::CmpGt32(distanceSquared, k.beyondLimitMinusOne)) == kAllLanes)) {
        // Without a band, every lane outside the key region is beyond it.
        return KeyBeyondBand<P, kOutput>(k, px, marks);
    }

    // Outside the key region and beyond the band.
    out = kOutput == Output::kMatte ? P::Or(px, k.colourBytes) : px;
    if constexpr (kOutput == Output::kKeyedWithMarks) *marks = k.marked;

    if (keyLanes != kAllLanes && k.hasBand) {
        const M band = P::AndNot(inKey, P::CmpGt32(k.bandLimit, distanceSquared));
        if (P::LaneBits(band) != 0) {
            // In the band sqrt(d2) - similarity lies in 0..blend; elsewhere entry 0 is read.
            const V beyond = BandBeyond(k, distanceSquared);
            const V index = P::And(beyond, band);
            const V level =
                k.bandLevelByMultiplier
                    ? P::ShiftRight32By(P::MAdd16(index, k.bandLevelMultiplier), k.bandLevelShift)
                    : P::Gather32(k.bandLevel, index);
            const V alpha =
                P::template ShiftLeft32<24>(ScaleByte(k, level, P::template ShiftRight32<24>(px)));
            V bandOut;
            if constexpr (kOutput == Output::kMatte) {
                const V grey =
                    P::Or(P::MulLo16(level, P::Set32(0x0101)), P::template ShiftLeft32<16>(level));
                bandOut = P::Or(grey, alpha);
            } else {
                bandOut = P::Or(P::And(px, k.colourBytes), alpha);
            }
            out = P::Select(band, bandOut, out);
        }
    }

    if (keyLanes != 0) {
        if constexpr (kOutput == Output::kMatte) {
            out = P::AndNot(inKey, out);
        } else {
            const V luma = exactLuma();
            const M low = P::CmpGt32(k.lumaLowEndPlusOne, luma);
            const M high = P::CmpGt32(luma, k.lumaHighStartMinusOne);
            V kept;
            if (((P::LaneBits(P::Or(low, high)) | ~keyLanes) & kAllLanes) == kAllLanes) {
                kept = P::Select(low, k.lumaLowKept, k.lumaHighKept);
            } else if (k.lumaByMultiplier) {
                const V q = P::template ShiftRight32<24>(
                    P::MulLo32(P::Sub32(luma, k.lumaLowEnd), k.lumaMultiplier));
                const V between = k.lumaRampRises ? P::Sub32(k.full, q) : q;
                kept = P::Select(low, k.lumaLowKept, P::Select(high, k.lumaHighKept, between));
            } else {
                kept = P::Gather32(k.lumaKept, luma);
            }
            // Kept whole (255) or cleared (0), the colour stays; in between it goes black.
            const M decided = P::Or(P::CmpEq32(kept, P::Zero()), P::CmpEq32(kept, k.full));
            const V alpha =
                P::template ShiftLeft32<24>(ScaleByte(k, kept, P::template ShiftRight32<24>(px)));
            const V keyOut = P::Or(P::And(px, P::And(decided, k.colourBytes)), alpha);
            out = P::Select(inKey, keyOut, out);
            if constexpr (kOutput == Output::kKeyedWithMarks)
                *marks = P::Select(inKey, P::AndNot(decided, k.marked), k.marked);
        }
    }
    return out;
}

template <class P, Output kOutput, bool kKeyOnly = false>
CHROMAKEY_OUT_OF_LINE typename P::V KeyVectorExactlyOutOfLine(const FrameKey<P>& k,
                                                              typename P::V px,
                                                              typename P::V* marks) {
    return KeyVectorExactly<P, kOutput, kKeyOnly>(k, px, marks);
}

// For a frame key with keyOnly: false when no lane can have the key's chroma, as no lane's B - G
// and R - G lie in the key's ranges. Computed modulo 256, so a lane outside them may pass too.
template <class P>
CHROMAKEY_VECTOR_STEP bool MayHaveKeyChroma(const FrameKey<P>& k, typename P::V px) {
    using V = typename P::V;
    // Bytes 1 and 2 of each lane: G - B and R - G.
    const V differences = P::Sub8(px, P::template ShiftLeft32<8>(px));
    const V beyond =
        P::SubSaturateU8(P::Sub8(differences, k.differenceOffsets), k.differenceWidths);
    return P::LaneBits(P::CmpEq32(beyond, P::Zero())) != 0;
}

// One vector of pixels through a kernel, by the estimates first (counting in *missed the vectors
// they leave to the exact arithmetic) or by the exact arithmetic alone. For a frame key with
// keyOnly, the key's differences stand in for the estimates, with or without MAddBytes. With
// kKeyedWithMarks, marks receives each pixel's mark in its lane.
template <class P, Output kOutput, bool kByEstimates, bool kKeyOnly>
CHROMAKEY_VECTOR_STEP typename P::V KeyVector(const FrameKey<P>& k, typename P::V px,
                                              typename P::V* marks, std::int32_t* missed) {
    if constexpr (kByEstimates && kKeyOnly) {
        if (!MayHaveKeyChroma(k, px)) return KeyBeyondBand<P, kOutput>(k, px, marks);
        ++*missed;
        return KeyVectorExactlyOutOfLine<P, kOutput, true>(k, px, marks);
    } else if constexpr (kByEstimates && P::kHasByteMultiplyAdd) {
        typename P::V out;
        if (KeyVectorByEstimates<P, kOutput>(k, px, &out, marks)) return out;
        ++*missed;
        return KeyVectorExactlyOutOfLine<P, kOutput>(k, px, marks);
    } else {
        return KeyVectorExactly<P, kOutput, kKeyOnly>(k, px, marks);
    }
}

// A vector of keyed pixels into the output, by a streaming store or an ordinary one.
template <class P, bool kStreaming>
CHROMAKEY_VECTOR_STEP void StorePixels(std::uint8_t* dst, typename P::V v) {
    if constexpr (kStreaming)
        P::StoreStreaming(dst, v);
    else
        P::Store(dst, v);
}

// One row; returns the number of vectors the estimates left to the exact arithmetic. The rows
// are kept in the frame's function, with the frame key a local there: a store of pixels may
// alias any byte the compiler cannot prove out of its reach, and it would load the key's
// constants again after each one. With kStreaming, dst lies on a vector's boundary.
template <class P, Output kOutput, bool kStreaming, bool kByEstimates, bool kKeyOnly>
CHROMAKEY_VECTOR_STEP std::int32_t KeyRow(const FrameKey<P>& k, const std::uint8_t* src,
                                          std::uint8_t* dst, std::ptrdiff_t w,
                                          std::uint8_t* rowMarks) {
    using V = typename P::V;
    constexpr std::ptrdiff_t kLanes = P::kLanes;
    std::int32_t missed = 0;
    V marks = P::Zero();
    std::ptrdiff_t x = 0;
    if constexpr (kOutput == Output::kKeyedWithMarks) {
        // Four vectors' marks are packed into one store.
        for (; x + 4 * kLanes <= w; x += 4 * kLanes) {
            V m0, m1, m2, m3;
            const std::uint8_t* s = src + 4 * x;
            std::uint8_t* d = dst + 4 * x;
            StorePixels<P, kStreaming>(
                d, KeyVector<P, kOutput, kByEstimates, kKeyOnly>(k, P::Load(s), &m0, &missed));
            StorePixels<P, kStreaming>(d + 4 * kLanes,
                                       KeyVector<P, kOutput, kByEstimates, kKeyOnly>(
                                           k, P::Load(s + 4 * kLanes), &m1, &missed));
            StorePixels<P, kStreaming>(d + 8 * kLanes,
                                       KeyVector<P, kOutput, kByEstimates, kKeyOnly>(
                                           k, P::Load(s + 8 * kLanes), &m2, &missed));
            StorePixels<P, kStreaming>(d + 12 * kLanes,
                                       KeyVector<P, kOutput, kByEstimates, kKeyOnly>(
                                           k, P::Load(s + 12 * kLanes), &m3, &missed));
            P::StoreMarks4(rowMarks + x, m0, m1, m2, m3);
        }
    }
    if constexpr (kOutput != Output::kKeyedWithMarks) {
        for (; x + 2 * kLanes <= w; x += 2 * kLanes) {
            const V a = P::Load(src + 4 * x);
            const V b = P::Load(src + 4 * (x + kLanes));
            StorePixels<P, kStreaming>(
                dst + 4 * x, KeyVector<P, kOutput, kByEstimates, kKeyOnly>(k, a, &marks, &missed));
            StorePixels<P, kStreaming>(
                dst + 4 * (x + kLanes),
                KeyVector<P, kOutput, kByEstimates, kKeyOnly>(k, b, &marks, &missed));
        }
    }
    for (; x + kLanes <= w; x += kLanes) {
        const V result =
            KeyVector<P, kOutput, kByEstimates, kKeyOnly>(k, P::Load(src + 4 * x), &marks, &missed);
        StorePixels<P, kStreaming>(dst + 4 * x, result);
        if constexpr (kOutput == Output::kKeyedWithMarks) P::StoreMarks(rowMarks + x, marks);
    }
    if (x < w) {
        // The last pixels of the row, fewer than a vector, go through the same vector code in a
        // copy, so that no byte beyond the row is read or written.
        const auto rest = static_cast<std::size_t>(w - x);
        alignas(64) std::uint8_t pixels[4 * kLanes] = {};
        alignas(64) std::uint8_t restMarks[kLanes] = {};
        std::memcpy(pixels, src + 4 * x, 4 * rest);
        P::Store(pixels, KeyVector<P, kOutput, kByEstimates, kKeyOnly>(k, P::Load(pixels), &marks,
                                                                       &missed));
        std::memcpy(dst + 4 * x, pixels, 4 * rest);
        if constexpr (kOutput == Output::kKeyedWithMarks) {
            P::StoreMarks(restMarks, marks);
            std::memcpy(rowMarks + x, restMarks, rest);
        }
    }
    return missed;
}

// The rows of a frame. With kKeyOnly (for a frame key with keyOnly) the key's differences stand
// in for the estimates. With kStreaming, out and rowBytes lie on vectors' boundaries.
template <class P, Output kOutput, bool kStreaming, bool kKeyOnly>
CHROMAKEY_VECTOR_STEP void KeyRows(const FrameKey<P>& k, const std::uint8_t* in, std::uint8_t* out,
                                   std::int32_t rowBytes, std::int32_t width, std::int32_t height,
                                   std::uint8_t* edgeMask) {
    const std::ptrdiff_t w = width;
    // The estimates pay where they decide most vectors, as on a real frame. On a frame of mostly
    // soft band or partial luma they decide few, and the rows are keyed by the exact arithmetic
    // alone, inline; every 16th row tries the estimates again.
    constexpr std::int32_t kRetryRows = 16;
    const std::ptrdiff_t vectors = (w + P::kLanes - 1) / P::kLanes;
    const bool estimates = kKeyOnly || (P::kHasByteMultiplyAdd && k.estimates);
    bool byEstimates = estimates;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::ptrdiff_t offset = std::ptrdiff_t{y} * rowBytes;
        const std::uint8_t* src = in + offset;
        std::uint8_t* dst = out + offset;
        std::uint8_t* rowMarks = edgeMask + (edgeMask != nullptr ? y * w : 0);
        if (byEstimates || (estimates && y % kRetryRows == 0)) {
            const std::int32_t missed =
                KeyRow<P, kOutput, kStreaming, true, kKeyOnly>(k, src, dst, w, rowMarks);
            byEstimates = 4 * std::ptrdiff_t{missed} <= vectors;
        } else {
            KeyRow<P, kOutput, kStreaming, false, kKeyOnly>(k, src, dst, w, rowMarks);
        }
    }
}

// Keys a frame by the vectors and returns true, or returns false and touches nothing where they
// do not apply. An empty frame is done at once.
template <class P, Output kOutput>
bool KeyFrameByVectors(const std::uint8_t* in, std::uint8_t* out, std::int32_t rowBytes,
                       std::int32_t width, std::int32_t height, std::int16_t keyU,
                       std::int16_t keyV, std::int16_t blend, std::int16_t similarity,
                       const LumaRamp& lumaRamp, const BlendRamp& blendRamp,
                       const ColorTables& tables, std::uint8_t* edgeMask) {
    if (width <= 0 || height <= 0) return true;
    if (!VectorsApply(tables, keyU, keyV, blend, similarity)) return false;
    FrameKey<P> k;
    MakeFrameKey<P>(keyU, keyV, blend, similarity, lumaRamp, blendRamp, &k);
    // Streaming stores for KeyPlain's output only: the other kernels' output is read again at
    // once, by the matte view's pass or the smoothing. And not for the rows of a key alone,
    // which few frames take, to keep the code small.
    if constexpr (kOutput == Output::kKeyed) {
        if (!k.keyOnly && StreamsOutput(out, rowBytes, width, height, 4 * P::kLanes)) {
            KeyRows<P, kOutput, true, false>(k, in, out, rowBytes, width, height, edgeMask);
            // Streaming stores are ordered by no other store: the frame is complete for whoever
            // reads it next, on this thread or another, only after the fence.
            P::FenceStreaming();
            return true;
        }
    }
    if (k.keyOnly)
        KeyRows<P, kOutput, false, true>(k, in, out, rowBytes, width, height, edgeMask);
    else
        KeyRows<P, kOutput, false, false>(k, in, out, rowBytes, width, height, edgeMask);
    return true;
}

template <class P>
void VectorKeyPlain(const std::uint8_t* in, std::uint8_t* out, std::int32_t rowBytes,
                    std::int32_t width, std::int32_t height, std::int16_t keyU, std::int16_t keyV,
                    std::int16_t blend, std::int16_t similarity, const LumaRamp& lumaRamp,
                    const BlendRamp& blendRamp, const ColorTables& tables) {
    if (!KeyFrameByVectors<P, Output::kKeyed>(in, out, rowBytes, width, height, keyU, keyV, blend,
                                              similarity, lumaRamp, blendRamp, tables, nullptr))
        KeyPlain(in, out, rowBytes, width, height, keyU, keyV, blend, similarity, lumaRamp,
                 blendRamp, tables);
}

template <class P>
void VectorKeyWithEdgeMask(const std::uint8_t* in, std::uint8_t* out, std::int32_t rowBytes,
                           std::int32_t width, std::int32_t height, std::int16_t keyU,
                           std::int16_t keyV, std::int16_t blend, std::int16_t similarity,
                           const LumaRamp& lumaRamp, const BlendRamp& blendRamp,
                           const ColorTables& tables, std::uint8_t* edgeMask) {
    if (!KeyFrameByVectors<P, Output::kKeyedWithMarks>(in, out, rowBytes, width, height, keyU, keyV,
                                                       blend, similarity, lumaRamp, blendRamp,
                                                       tables, edgeMask))
        KeyWithEdgeMask(in, out, rowBytes, width, height, keyU, keyV, blend, similarity, lumaRamp,
                        blendRamp, tables, edgeMask);
}

template <class P>
void VectorKeyMaskOnly(const std::uint8_t* in, std::uint8_t* out, std::int32_t rowBytes,
                       std::int32_t width, std::int32_t height, std::int16_t keyU,
                       std::int16_t keyV, std::int16_t blend, std::int16_t similarity,
                       const LumaRamp& lumaRamp, const BlendRamp& blendRamp,
                       const ColorTables& tables) {
    if (!KeyFrameByVectors<P, Output::kMatte>(in, out, rowBytes, width, height, keyU, keyV, blend,
                                              similarity, lumaRamp, blendRamp, tables, nullptr))
        KeyMaskOnly(in, out, rowBytes, width, height, keyU, keyV, blend, similarity, lumaRamp,
                    blendRamp, tables);
}

// ---- Edge smoothing -------------------------------------------------------------------------

// The index of the lowest set bit of a word that is not 0.
std::size_t LowestSetBit(std::uint64_t bits) {
#if defined(_MSC_VER)
    unsigned long index;
    _BitScanForward64(&index, bits);
    return index;
#else
    return static_cast<std::size_t>(__builtin_ctzll(bits));
#endif
}

void Prefetch(const std::uint8_t* p) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
}

// Calls visit(g, groupBits) for each group of kLanes marks of a run that holds a set bit, lowest
// first: g is the group's first mark from the run's start, groupBits the group's kLanes bits.
template <std::size_t kLanes, class Visit>
void ForEachGroup(std::uint64_t bits, Visit visit) {
    constexpr std::uint64_t kGroupBits = (std::uint64_t{1} << kLanes) - 1;
    while (bits != 0) {
        const std::size_t g = LowestSetBit(bits) & ~(kLanes - 1);
        visit(g, static_cast<std::uint32_t>((bits >> g) & kGroupBits));
        bits &= ~(kGroupBits << g);
    }
}

template <class P>
typename P::V Half(typename P::V v, typename P::V lowSevenBits) {
    return P::And(P::template ShiftRight32<1>(v), lowSevenBits);
}

// Where a row's pixels are to be smoothed: each run names up to 64 pixels from x on, one bit
// each, set where a pixel is selected.
struct SelectedRuns {
    struct Run {
        std::uint32_t x;
        std::uint64_t bits;
    };
    Run* runs;
    std::size_t count;
};

// A row's runs: one per block of 64 marks, one per vector after the blocks, and the last vector.
constexpr std::size_t MaxRuns(std::size_t width, std::size_t markBytes) {
    return width / 64 + 64 / markBytes;
}

template <class P>
void VectorSmoothEdges(std::uint8_t* frame, std::int32_t rowBytes, std::int32_t width,
                       std::int32_t height, std::uint8_t* edgeMask,
                       const ScratchAllocator& allocator) {
    using V = typename P::V;
    constexpr std::size_t kMarkBytes = P::kMarkBytes;
    constexpr std::size_t kLanes = P::kLanes;
    if (width <= 0 || height <= 0) return;
    if (!SmoothingVectorsApply(rowBytes, width, height, std::int32_t{kMarkBytes})) {
        SmoothEdges(frame, rowBytes, width, height, edgeMask, allocator);
        return;
    }
    const auto w = static_cast<std::size_t>(width);
    // The marks are copied into their window as the reference copies them. The frame's rows are
    // not: a row's smoothed pixels wait in a result row until the next row has been smoothed,
    // and are written back then, so every pixel read is still the frame's own. Most rows of a
    // frame have few pixels to smooth, and the pass moves 1 byte per pixel instead of 5.
    // A row is marked first, and its selected pixels are averaged once the next row has been
    // marked: their lines, asked for as the row is marked, have had a whole row's marking to
    // arrive. So three rows are under way at a time: one marked, one averaged and one waiting
    // to be written back. Two result rows take turns in the upper and centre copies of the pixel
    // window, and three rows' runs take its lower copy: 3 × MaxRuns × 16 bytes, which fits the
    // copy's 4 × Spacing(width) bytes at every width of at least one vector of marks (at 16 and
    // kMarkBytes 16 exactly: 3 × 4 runs in 192 bytes).
    SmoothingWindows windows(allocator, frame, rowBytes, edgeMask, w, height, PixelRows::kResults);
    if (!windows.ready()) return;
    RowWindow<std::uint8_t>& marks = windows.marks;
    auto* runs = reinterpret_cast<SelectedRuns::Run*>(windows.pixels.lower);
    const std::size_t maxRuns = MaxRuns(w, kMarkBytes);
    SelectedRuns selectedRuns[3] = {{runs, 0}, {runs + maxRuns, 0}, {runs + 2 * maxRuns, 0}};
    std::uint32_t* const resultRows[2] = {windows.pixels.upper, windows.pixels.centre};
    auto runsOf = [&](std::int32_t y) -> SelectedRuns& { return selectedRuns[y % 3]; };
    auto resultRow = [&](std::int32_t y) { return resultRows[y % 2]; };

    auto frameRow = [&](std::int32_t y) { return frame + std::ptrdiff_t{y} * rowBytes; };
    // A frame row and its neighbours: row 0 is its own upper neighbour, the last row its own
    // lower one.
    struct RowsAround {
        const std::uint8_t* upper;
        const std::uint8_t* centre;
        const std::uint8_t* lower;
    };
    auto rowsAround = [&](std::int32_t y) {
        return RowsAround{frameRow(y > 0 ? y - 1 : 0), frameRow(y),
                          frameRow(y + 1 < height ? y + 1 : y)};
    };
    auto maskRow = [&](std::int32_t y) { return edgeMask + static_cast<std::size_t>(y) * w; };

    const V zero = P::Zero();
    const V markedBytes = Set32<P>(0x01010101u * kEdgeMarked);
    const V lowSevenBits = Set32<P>(0x7F7F7F7Fu);
    // Blocks of 64 marks: one bit each in a 64-bit word.
    constexpr std::size_t kBlock = 64;
    constexpr std::size_t kBlockVectors = kBlock / kMarkBytes;
    // Lane n holds bit n: a group's bits, in every lane and masked with it, pick the lanes.
    alignas(32) constexpr std::uint32_t kLaneBit[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    const V laneBits = P::Load(kLaneBit);
    // Added with saturation to lowSevenBits, a byte of 1 or more reaches 128; added to highMarks,
    // a byte of kHighMark or more does. Five marks of kHighMark make at least 130.
    constexpr std::uint8_t kHighMark = 26;
    const V highMarks = Set32<P>(0x01010101u * (128 - kHighMark));
    constexpr auto kAllMarkBits = static_cast<std::uint32_t>((std::uint64_t{1} << kMarkBytes) - 1);

    // Writes a row's results into the frame row; the groups of kLanes pixels around the
    // smoothed ones are written whole, the others with the values they had.
    auto writeBack = [&](std::int32_t y) {
        const SelectedRuns& row = runsOf(y);
        const std::uint32_t* pixels = resultRow(y);
        std::uint8_t* out = frameRow(y);
        for (std::size_t r = 0; r < row.count; ++r) {
            const std::size_t x = row.runs[r].x;
            ForEachGroup<kLanes>(row.runs[r].bits, [&](std::size_t g, std::uint32_t) {
                P::Store(out + 4 * (x + g), P::Load(pixels + x + g));
            });
        }
    };

    // Averages the groups of kLanes pixels of a row that hold a selected one into its result
    // row. The frame rows it reads, the row and its neighbours, are still the frame's own.
    auto averageRow = [&](std::int32_t y) {
        const RowsAround rows = rowsAround(y);
        std::uint32_t* pixels = resultRow(y);
        const SelectedRuns& row = runsOf(y);
        for (std::size_t r = 0; r < row.count; ++r) {
            const SelectedRuns::Run& run = row.runs[r];
            ForEachGroup<kLanes>(run.bits, [&](std::size_t g, std::uint32_t groupBits) {
                const V pick = P::CmpEq32(P::And(Set32<P>(groupBits), laneBits), laneBits);
                const std::size_t i = run.x + g;
                V west, east;
                if (i > 0 && i + kLanes < w) {
                    west = P::Load(rows.centre + 4 * (i - 1));
                    east = P::Load(rows.centre + 4 * (i + 1));
                } else {
                    // A group at an end of the row: its outer neighbour is the end pixel itself.
                    alignas(64) std::uint32_t around[kLanes + 2];
                    for (std::size_t j = 0; j < kLanes + 2; ++j) {
                        const std::size_t at = i + j == 0 ? 0 : i + j > w ? w - 1 : i + j - 1;
                        std::memcpy(&around[j], rows.centre + 4 * at, 4);
                    }
                    west = P::Load(around);
                    east = P::Load(around + 2);
                }
                const V north = Half<P>(P::Load(rows.upper + 4 * i), lowSevenBits);
                const V south = Half<P>(P::Load(rows.lower + 4 * i), lowSevenBits);
                const V self = P::Load(rows.centre + 4 * i);
                const V average =
                    P::Add32(Half<P>(P::Add32(Half<P>(P::Add32(north, south), lowSevenBits),
                                              Half<P>(P::Add32(Half<P>(west, lowSevenBits),
                                                               Half<P>(east, lowSevenBits)),
                                                      lowSevenBits)),
                                     lowSevenBits),
                             Half<P>(self, lowSevenBits));
                P::Store(pixels + i, P::Select(pick, average, self));
            });
        }
    };

    for (std::int32_t y = 0; y < height; ++y) {
        marks.SetCentreBorders(w);
        std::uint8_t* outMarks = maskRow(y);
        const std::uint8_t* mu = marks.upper;
        const std::uint8_t* ml = marks.lower;
        const std::uint8_t* mc = marks.centre;
        const RowsAround rows = rowsAround(y);
        SelectedRuns& result = runsOf(y);
        result.count = 0;
        // A saturating byte sum is below 128 exactly when the true sum is, and 0 exactly when
        // all five marks are; read as a signed byte, 1..127 are the only values above 0.
        auto selection = [&](std::size_t x) {
            V sum = P::AddSaturateU8(P::Load(mu + x), P::Load(ml + x));
            sum = P::AddSaturateU8(sum, P::Load(mc + x - 1));
            sum = P::AddSaturateU8(sum, P::Load(mc + x + 1));
            sum = P::AddSaturateU8(sum, P::Load(mc + x));
            return P::CmpGt8(sum, zero);
        };
        // Marks the selected pixels of count vectors of marks from x on and notes them as a run;
        // bits holds one bit per mark, set where the mark's pixel is selected. Unselected marks
        // are written back with the values the window holds, which are the row's own, unchanged
        // so far in this pass. The frame's lines around the selected pixels are asked for now,
        // to be averaged once the next row has been marked: they are few and scattered, and
        // each would otherwise keep the pass waiting.
        auto mark = [&](std::size_t x, const V* selected, std::size_t count, std::uint64_t bits) {
            for (std::size_t j = 0; j < count; ++j) {
                const std::size_t at = x + j * kMarkBytes;
                P::Store(outMarks + at, P::Select(selected[j], markedBytes, P::Load(mc + at)));
            }
            result.runs[result.count++] = {static_cast<std::uint32_t>(x), bits};
            ForEachGroup<kLanes>(bits, [&](std::size_t g, std::uint32_t) {
                const std::size_t at = 4 * (x + g);
                Prefetch(rows.upper + at);
                Prefetch(rows.centre + at);
                Prefetch(rows.lower + at);
            });
        };
        std::size_t x = 0;
        // One test per block of marks: most of a frame has nothing to smooth. Blocks away from
        // the edges of the marked area are passed over before any sum: those where every mark
        // of the block's three rows, and of its neighbours in the centre row, is 0, or where
        // every one is kHighMark or more.
        for (; x + kBlock <= w; x += kBlock) {
            const V before = P::Load(mc + x - 1), after = P::Load(mc + x + kBlock + 1 - kMarkBytes);
            // Most blocks that are passed over hold no mark at all: that test comes first, alone.
            V most = P::Or(before, after);
            for (std::size_t j = 0; j < kBlockVectors; ++j) {
                const std::size_t at = x + j * kMarkBytes;
                most =
                    P::Or(most, P::Or(P::Or(P::Load(mu + at), P::Load(ml + at)), P::Load(mc + at)));
            }
            if (P::ByteBits(P::AddSaturateU8(most, lowSevenBits)) == 0) continue;
            V least = P::MinU8(before, after);
            for (std::size_t j = 0; j < kBlockVectors; ++j) {
                const std::size_t at = x + j * kMarkBytes;
                least = P::MinU8(least, P::MinU8(P::MinU8(P::Load(mu + at), P::Load(ml + at)),
                                                 P::Load(mc + at)));
            }
            if (P::ByteBits(P::AddSaturateU8(least, highMarks)) == kAllMarkBits) continue;
            V selected[kBlockVectors];
            V any = P::Zero();
            for (std::size_t j = 0; j < kBlockVectors; ++j) {
                selected[j] = selection(x + j * kMarkBytes);
                any = P::Or(any, selected[j]);
            }
            if (P::ByteBits(any) != 0) {
                std::uint64_t bits = 0;
                for (std::size_t j = 0; j < kBlockVectors; ++j)
                    bits |= std::uint64_t{P::ByteBits(selected[j])} << (j * kMarkBytes);
                mark(x, selected, kBlockVectors, bits);
            }
        }
        auto markVector = [&](std::size_t at) {
            const V selected = selection(at);
            const std::uint64_t bits = P::ByteBits(selected);
            if (bits != 0) mark(at, &selected, 1, bits);
        };
        for (; x + kMarkBytes <= w; x += kMarkBytes)
            markVector(x);
        // The last vector may overlap the one before it: both read only what the pass began
        // with, and so compute the same marks and pixels where they meet.
        if (x < w) markVector(w - kMarkBytes);
        // Then the pixels of the row before, whose lines have had this row's marking to arrive;
        // the row before that has then been read for the last time.
        if (y > 0) averageRow(y - 1);
        if (y > 1) writeBack(y - 2);
        const bool nextRowExists = y + 2 < height;
        std::uint8_t* freedMarks = marks.Advance(nextRowExists);
        if (nextRowExists) std::memcpy(freedMarks, maskRow(y + 2), w);
    }
    averageRow(height - 1);
    if (height > 1) writeBack(height - 2);
    writeBack(height - 1);
}

// ---- The matte made visible ------------------------------------------------------------------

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

// The set of one instruction set's policy.
template <class P>
constexpr KernelSet MakeKernelSet(const char* name) {
    return {name,
            VectorKeyPlain<P>,
            VectorKeyWithEdgeMask<P>,
            VectorKeyMaskOnly<P>,
            VectorSmoothEdges<P>,
            VectorAlphaToGray<P>};
}

}  // namespace
