// The frame key: everything a frame's pixels are keyed with, laid out for the vectors and built
// once per call from the settings and the ramps.
#pragma once

#include <cstdint>

#include "keying/edge_mask.h"
#include "keying/fixed_point.h"
#include "keying/key_arguments.h"
#include "keying/key_params.h"
#include "keying/pixel_order.h"
#include "keying/vector_policy.h"
#include "keying/vector_support.h"

namespace {  // NOLINT: internal linkage per instruction set, see vector_policy.h

// Everything a frame's pixels are keyed with, laid out for the vectors. Built once per call.
template <class P>
struct FrameKey {
    using V = typename P::V;
    // Channel pairs in the 16-bit halves of each lane: (blue, red) and (green, alpha) straight
    // from the pixel, (red, blue) and (green, green) rearranged. So for BGRA; for RGBA, whose
    // bytes 0 and 2 hold red and blue, the halves of the pairs below are exchanged
    // (PairInOrder), and the chroma comes out as (V, U).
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
    V edgeMarked;
    V full;
    // The luma ramp is constant up to lumaLowEnd and from lumaHighStart on; between them it is
    // computed (see lumaByMultiplier) or looked up.
    V lumaLowEndPlusOne;
    V lumaHighStartMinusOne;
    V lumaLowKept;
    V lumaHighKept;
    // Where both constant parts of the ramp keep a pixel whole or clear it, a key-region pixel
    // is its input ANDed with one of these, and its edge-mask byte is one of these.
    V lumaLowKeepBytes;
    V lumaHighKeepBytes;
    V lumaLowEdgeMask;
    V lumaHighEdgeMask;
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
    // For RGBA, red's range takes byte 1 (G - R) and blue's byte 2 (B - G).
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
    // less the scaled key; their squared distance, and the luma estimate. For RGBA the weights of
    // red and blue trade bytes, and the luma estimate is RGBA's own.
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

// The two orders differ only in bytes 0 and 2 of a lane: blue and red in BGRA, red and blue in
// RGBA. Every step of the vectors after the chroma and the luma treats the colour bytes alike, so
// the frame key alone tells the orders apart, and an RGBA frame runs the same instructions.

// A pair of 16-bit halves given for a BGRA lane's (blue, red): for RGBA, whose (byte 0, byte 2)
// hold (red, blue), the same halves exchanged. The exact chroma then holds (V, U) in place of
// (U, V), and the squared distance from the key, exchanged likewise, is the same.
std::uint32_t PairInOrder(PixelOrder order, std::int32_t low, std::int32_t high) {
    return order == PixelOrder::kRgba ? PairOf16(high, low) : PairOf16(low, high);
}

// Of two values, one for blue and one for red: the one for the channel in byte 0 and the one for
// the channel in byte 2 of a pixel in this order.
struct OuterBytes {
    std::int32_t byte0, byte2;
};
OuterBytes InBytes(PixelOrder order, std::int32_t blue, std::int32_t red) {
    return order == PixelOrder::kRgba ? OuterBytes{red, blue} : OuterBytes{blue, red};
}

// The chroma part of a frame key: the multipliers that compute U and V, the key, the radii of
// the key region and the band, and the differences of the key's chroma.
template <class P>
void MakeChromaKey(const KeyArguments& a, FrameKey<P>* k) {
    const PixelOrder order = a.order;
    k->lowBytes = Set32<P>(0x00FF00FFu);
    k->positiveMultipliers = Set32<P>(PairInOrder(order, kUMultipliers.blue, kVMultipliers.red));
    k->negativeMultipliers = Set32<P>(PairInOrder(order, kUMultipliers.red, kVMultipliers.blue));
    k->greenMultipliers = Set32<P>(PairInOrder(order, kUMultipliers.green, kVMultipliers.green));
    k->lumaMultipliers = Set32<P>(PairInOrder(order, kYMultipliers.blue, kYMultipliers.red));
    k->lumaGreenMultiplier = Set32<P>(PairOf16(kYMultipliers.green, 0));
    k->ones16 = Set32<P>(PairOf16(1, 1));
    k->key = Set32<P>(PairInOrder(order, a.keyU, a.keyV));
    const std::int32_t s = a.similarity;
    k->radiusSquaredPlusOne = P::Set32(s * s + 1);
    k->hasBand = a.blend != 0;
    k->keyOnly = s == 0 && !k->hasBand;
    const ChromaDifferences key = DifferencesOfChroma(a.keyU, a.keyV);
    const DifferenceRange first = order == PixelOrder::kRgba ? key.red : key.blue;
    const DifferenceRange last = order == PixelOrder::kRgba ? key.blue : key.red;
    // The widths are at most kBlueDifferenceWidth and kRedDifferenceWidth, below 255.
    k->differenceOffsets = Set32<P>(FourBytes(0, -first.high, last.low, 0));
    k->differenceWidths =
        Set32<P>(FourBytes(255, first.high - first.low, last.high - last.low, 255));
    const std::int32_t outerRadius = s + a.blend + 1;
    k->bandLimit = P::Set32(k->hasBand ? outerRadius * outerRadius : 0);
    k->beyondLimitMinusOne = P::Set32(k->hasBand ? outerRadius * outerRadius - 1 : s * s);
    k->similarity = P::Set32(s);
    k->colourBytes = Set32<P>(0x00FFFFFFu);
    k->divide255 = Set32<P>(PairOf16(kDivide255Multiplier, 0));
    k->edgeMarked = P::Set32(kEdgeMarked);
    k->full = P::Set32(255);
}

// Where the luma ramp stops being constant: it keeps one value up to lowEnd and another from
// highStart on.
struct LumaRampEnds {
    std::int32_t lowEnd, highStart;
};

// Between its constant parts the ramp spans highStart - lowEnd lumas, or one more when it ends
// at 255, beyond the largest luma (its high part then seems to begin at kHighestY); both spans
// are tried, and whichever m is taken is checked against every entry between. The products stay
// below 2^32: (luma - lowEnd) < span and m <= 255 * 2^24 / span + 1.
template <class P>
void FindLumaMultiplier(LumaRampEnds ends, FrameKey<P>* k) {
    const std::int32_t shortestSpan = ends.highStart - ends.lowEnd;
    const std::int32_t longestSpan = ends.highStart == kHighestY ? 255 - ends.lowEnd : shortestSpan;
    k->lumaByMultiplier = false;
    k->lumaRampRises = false;
    k->lumaMultiplier = P::Zero();
    for (std::int32_t span = shortestSpan; span >= 2 && span <= longestSpan && !k->lumaByMultiplier;
         ++span) {
        const std::uint32_t m = static_cast<std::uint32_t>(
            ((std::uint64_t{255} << 24) + std::uint64_t(span) - 1) / std::uint64_t(span));
        for (int direction = 0; direction < 2; ++direction) {
            const bool rises = direction == 0;
            bool exact = true;
            for (std::int32_t y = ends.lowEnd + 1; y < ends.highStart && exact; ++y) {
                const auto q =
                    static_cast<std::int32_t>((std::uint32_t(y - ends.lowEnd) * m) >> 24);
                exact = k->lumaKept[y] == (rises ? 255 - q : q);
            }
            if (!exact) continue;
            k->lumaByMultiplier = true;
            k->lumaRampRises = rises;
            k->lumaMultiplier = Set32<P>(m);
            break;
        }
    }
}

// The luma part of a frame key: the ramp's factors by luma, its constant parts and what they do
// to a key-region pixel.
template <class P>
LumaRampEnds MakeLumaKey(const LumaRamp& ramp, FrameKey<P>* k) {
    for (std::int32_t y = 0; y <= kHighestY; ++y)
        k->lumaKept[y] = ramp.entries[y].inverse;
    for (std::int32_t y = kHighestY + 1; y < 256; ++y)
        k->lumaKept[y] = 0;
    LumaRampEnds ends{0, kHighestY};
    while (ends.lowEnd < kHighestY && k->lumaKept[ends.lowEnd + 1] == k->lumaKept[0])
        ++ends.lowEnd;
    while (ends.highStart > 0 && k->lumaKept[ends.highStart - 1] == k->lumaKept[kHighestY])
        --ends.highStart;
    const std::int32_t lowKept = k->lumaKept[0], highKept = k->lumaKept[kHighestY];
    k->lumaLowEndPlusOne = P::Set32(ends.lowEnd + 1);
    k->lumaHighStartMinusOne = P::Set32(ends.highStart - 1);
    k->lumaLowKept = P::Set32(lowKept);
    k->lumaHighKept = P::Set32(highKept);
    auto decided = [](std::int32_t f) { return f == 0 || f == 255; };
    k->lumaEndsDecided = decided(lowKept) && decided(highKept);
    k->lumaConstant = ends.lowEnd == kHighestY;
    k->lumaLowKeepBytes = Set32<P>(lowKept == 255 ? 0xFFFFFFFFu : 0x00FFFFFFu);
    k->lumaHighKeepBytes = Set32<P>(highKept == 255 ? 0xFFFFFFFFu : 0x00FFFFFFu);
    k->lumaLowEdgeMask = P::Set32(decided(lowKept) ? 0 : kEdgeMarked);
    k->lumaHighEdgeMask = P::Set32(decided(highKept) ? 0 : kEdgeMarked);
    k->lumaLowEnd = P::Set32(ends.lowEnd);
    FindLumaMultiplier(ends, k);
    return ends;
}

// The luma estimate of each order (fixed_point.h), copied here so that the vectors read constants
// of this file's own.
struct LumaEstimate {
    std::int32_t scale;
    ChannelWeights weights;
    EstimateError error;
};
constexpr LumaEstimate kBgraLumaEstimate = {kLumaEstimateScale, kYEstimateWeights, kYEstimateError};
constexpr LumaEstimate kRgbaLumaEstimate = {kRgbaLumaEstimateScale, kRgbaYEstimateWeights,
                                            kRgbaYEstimateError};

// The estimates' part of a frame key. A lane's estimated squared distance e2 (in scaled units) is
// within reach of the exact one: scale * sqrt(d2) <= sqrt(e2) + reach, and the other way round.
// So e2 <= (scale * similarity - reach)^2 puts the lane inside the key region, and
// e2 >= (scale * beyondRadius + reach)^2 puts it at or beyond beyondRadius, the least distance
// beyond the band (similarity + blend + 1, or similarity + 1 without a band). The luma part must
// be made first.
template <class P>
void MakeEstimateKey(const KeyArguments& a, LumaRampEnds ends, FrameKey<P>* k) {
    constexpr std::int32_t kScale = kChromaEstimateScale;
    const std::int32_t u = kScale * a.keyU - kUEstimateCentre;
    const std::int32_t v = kScale * a.keyV - kVEstimateCentre;
    k->estimates = kUEstimateRange.high - u <= 32767 && u - kUEstimateRange.low <= 32767 &&
                   kVEstimateRange.high - v <= 32767 && v - kVEstimateRange.low <= 32767;
    const OuterBytes uWeights = InBytes(a.order, kUEstimateWeights.blue, kUEstimateWeights.red);
    const OuterBytes vWeights = InBytes(a.order, kVEstimateWeights.blue, kVEstimateWeights.red);
    k->chromaFromBytes =
        Set32<P>(FourBytes(uWeights.byte0, kUEstimateWeights.green, vWeights.byte2, 0));
    k->chromaFromSwapped =
        Set32<P>(FourBytes(uWeights.byte2, 0, vWeights.byte0, kVEstimateWeights.green));
    k->estimateKey = Set32<P>(PairOf16(u, v));
    // Estimated squares are at most 2 * 32767^2, below the largest lane value; a limit clamped
    // to that value decides every lane or none, as the limit itself would.
    auto clamped = [](std::int64_t x) {
        constexpr std::int64_t kLargest = 0x7FFFFFFF;
        return static_cast<std::int32_t>(x < kLargest ? x : kLargest);
    };
    const std::int32_t similarity = a.similarity;
    const std::int32_t beyondRadius = similarity + a.blend + 1;
    const std::int64_t inner = std::int64_t{kScale} * similarity - kChromaEstimateReach;
    k->surelyInsidePlusOne = P::Set32(inner < 0 ? 0 : clamped(inner * inner + 1));
    const std::int64_t outer = std::int64_t{kScale} * beyondRadius + kChromaEstimateReach;
    k->surelyBeyondMinusOne = P::Set32(clamped(outer * outer - 1));

    const LumaEstimate& luma = a.order == PixelOrder::kRgba ? kRgbaLumaEstimate : kBgraLumaEstimate;
    const OuterBytes yWeights = InBytes(a.order, luma.weights.blue, luma.weights.red);
    k->lumaFromBytes = Set32<P>(FourBytes(yWeights.byte0, luma.weights.green, yWeights.byte2, 0));
    // scale * luma >= estimate + error.low, and <= estimate + error.high. Every lane counts as
    // high when the ramp is constant (both parts are the same), none when the ramp's ends do not
    // both keep whole or clear.
    k->surelyHighMinusOne =
        P::Set32(!k->lumaEndsDecided ? 0x7FFFFFFF
                 : k->lumaConstant   ? -1
                                     : luma.scale * ends.highStart - luma.error.low - 1);
    k->surelyLowPlusOne = P::Set32(luma.scale * ends.lowEnd - luma.error.high + 1);
}

// The band part of a frame key: the blend ramp's levels, and the steps of a band lane's root.
template <class P>
void MakeBandKey(std::int32_t blend, const BlendRamp& ramp, FrameKey<P>* k) {
    // Only the entries the reference reads: 0..blend, and none when blend is 0.
    for (std::int32_t i = 0; i < 256; ++i)
        k->bandLevel[i] = k->hasBand && i <= blend ? ramp.entries[i].level : 0;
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

template <class P>
void MakeFrameKey(const KeyArguments& a, FrameKey<P>* k) {
    MakeChromaKey(a, k);
    const LumaRampEnds ends = MakeLumaKey(a.lumaRamp, k);
    MakeEstimateKey(a, ends, k);
    MakeBandKey(a.blend, a.blendRamp, k);
}

}  // namespace
