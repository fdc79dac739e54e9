// The per-vector step of the keying kernels: one vector of pixels keyed, by the estimates where
// they decide it and by the exact arithmetic where they do not.
#pragma once

#include <cstdint>

#include "keying/fixed_point.h"
#include "keying/key_arguments.h"
#include "keying/vector_frame_key.h"
#include "keying/vector_policy.h"

namespace {  // NOLINT: internal linkage per instruction set, see vector_policy.h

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
// lowPlusOne), sets *out and the edge mask and returns true.
template <class P, KeyKernel kKernel>
CHROMAKEY_VECTOR_STEP bool KeyByRampEnds(const FrameKey<P>& k, typename P::V px, typename P::V luma,
                                         typename P::V highMinusOne, typename P::V lowPlusOne,
                                         typename P::V* out, typename P::V* edgeMask) {
    using M = typename P::M;
    constexpr int kAllLanes = (1 << P::kLanes) - 1;
    const M high = P::CmpGt32(luma, highMinusOne);
    const int highLanes = P::LaneBits(high);
    if (highLanes == kAllLanes) {
        if constexpr (kKernel == KeyKernel::kKeyWithEdgeMask) *edgeMask = k.lumaHighEdgeMask;
        *out = P::And(px, k.lumaHighKeepBytes);
        return true;
    }
    const M low = P::CmpGt32(lowPlusOne, luma);
    if ((P::LaneBits(low) | highLanes) != kAllLanes) return false;
    if constexpr (kKernel == KeyKernel::kKeyWithEdgeMask)
        *edgeMask = P::Select(low, k.lumaLowEdgeMask, k.lumaHighEdgeMask);
    *out = P::And(px, P::Select(low, k.lumaLowKeepBytes, k.lumaHighKeepBytes));
    return true;
}

// A vector wholly in the key region: sets *out and the edge mask and returns true when no lane
// has a partial luma factor that needs the general path.
template <class P, KeyKernel kKernel, class Luma>
CHROMAKEY_VECTOR_STEP bool KeyWholeVector(const FrameKey<P>& k, typename P::V px, Luma luma,
                                          typename P::V highMinusOne, typename P::V lowPlusOne,
                                          typename P::V* out, typename P::V* edgeMask) {
    if constexpr (kKernel == KeyKernel::kKeyMaskOnly) {
        *out = P::Zero();
        return true;
    }
    if (!k.lumaEndsDecided) return false;
    if (k.lumaConstant) {
        if constexpr (kKernel == KeyKernel::kKeyWithEdgeMask) *edgeMask = k.lumaLowEdgeMask;
        *out = P::And(px, k.lumaLowKeepBytes);
        return true;
    }
    return KeyByRampEnds<P, kKernel>(k, px, luma(), highMinusOne, lowPlusOne, out, edgeMask);
}

// A vector wholly beyond the band.
template <class P, KeyKernel kKernel>
CHROMAKEY_VECTOR_STEP typename P::V KeyBeyondBand(const FrameKey<P>& k, typename P::V px,
                                                  typename P::V* edgeMask) {
    if constexpr (kKernel == KeyKernel::kKeyWithEdgeMask) *edgeMask = k.edgeMarked;
    return kKernel == KeyKernel::kKeyMaskOnly ? P::Or(px, k.colourBytes) : px;
}

// Whole vectors of the common cases first, by the estimates: all in the key region with luma
// values where the ramp is constant and decided, or all beyond the band, or each lane in one of
// the two (at the subject's edges). Returns false for any other vector. The most common case of
// all, in the key region and in the ramp's high part (or a constant ramp), takes one test.
template <class P, KeyKernel kKernel>
CHROMAKEY_VECTOR_STEP bool KeyVectorByEstimates(const FrameKey<P>& k, typename P::V px,
                                                typename P::V* out, typename P::V* edgeMask) {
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
    if constexpr (kKernel == KeyKernel::kKeyMaskOnly) {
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
            if constexpr (kKernel == KeyKernel::kKeyWithEdgeMask) *edgeMask = k.lumaHighEdgeMask;
            *out = P::And(px, k.lumaHighKeepBytes);
            return true;
        }
    }
    const M beyond = P::CmpGt32(distanceSquared, k.surelyBeyondMinusOne);
    const int beyondLanes = P::LaneBits(beyond);
    if (beyondLanes == kAllLanes) {
        *out = KeyBeyondBand<P, kKernel>(k, px, edgeMask);
        return true;
    }
    if ((beyondLanes | P::LaneBits(keyed)) == kAllLanes) {
        if constexpr (kKernel == KeyKernel::kKeyMaskOnly) {
            *out = P::AndNot(keyed, P::Or(px, k.colourBytes));
        } else {
            if constexpr (kKernel == KeyKernel::kKeyWithEdgeMask)
                *edgeMask = P::Select(keyed, k.lumaHighEdgeMask, k.edgeMarked);
            *out = P::Select(keyed, P::And(px, k.lumaHighKeepBytes), px);
        }
        return true;
    }
    return P::LaneBits(inside) == kAllLanes &&
           KeyWholeVector<P, kKernel>(k, px, luma, k.surelyHighMinusOne, k.surelyLowPlusOne, out,
                                      edgeMask);
}

// U and V in the two halves of each lane, from the pixels' (blue, red) and (green, alpha), by
// the tables' multipliers: less than 2048 from keyU and keyV either way (VectorsApply).
template <class P>
CHROMAKEY_VECTOR_STEP typename P::V ExactChroma(const FrameKey<P>& k, typename P::V blueRed,
                                                typename P::V greenAlpha) {
    using V = typename P::V;
    const V positive = P::MulHi16(blueRed, k.positiveMultipliers);
    const V negative = P::Add16(P::MulHi16(P::SwapHalves16(blueRed), k.negativeMultipliers),
                                P::MulHi16(P::CopyLowHalf16(greenAlpha), k.greenMultipliers));
    return P::Sub16(positive, negative);
}

// Y in each lane, likewise.
template <class P>
CHROMAKEY_VECTOR_STEP typename P::V ExactLuma(const FrameKey<P>& k, typename P::V blueRed,
                                              typename P::V greenAlpha) {
    return P::MAdd16(P::Add16(P::MulHi16(blueRed, k.lumaMultipliers),
                              P::MulHi16(greenAlpha, k.lumaGreenMultiplier)),
                     k.ones16);
}

// The lanes of the soft band, band, in place of those of out.
template <class P, KeyKernel kKernel>
CHROMAKEY_VECTOR_STEP typename P::V KeyBandLanes(const FrameKey<P>& k, typename P::V px,
                                                 typename P::V distanceSquared, typename P::M band,
                                                 typename P::V out) {
    using V = typename P::V;
    // In the band sqrt(d2) - similarity lies in 0..blend; elsewhere entry 0 is read.
    const V index = P::And(BandBeyond(k, distanceSquared), band);
    const V level =
        k.bandLevelByMultiplier
            ? P::ShiftRight32By(P::MAdd16(index, k.bandLevelMultiplier), k.bandLevelShift)
            : P::Gather32(k.bandLevel, index);
    const V alpha =
        P::template ShiftLeft32<24>(ScaleByte(k, level, P::template ShiftRight32<24>(px)));
    V bandOut;
    if constexpr (kKernel == KeyKernel::kKeyMaskOnly) {
        const V grey =
            P::Or(P::MulLo16(level, P::Set32(0x0101)), P::template ShiftLeft32<16>(level));
        bandOut = P::Or(grey, alpha);
    } else {
        bandOut = P::Or(P::And(px, k.colourBytes), alpha);
    }
    return P::Select(band, bandOut, out);
}

// The luma ramp's factor for each lane's luma, where keyLanes (a bit per lane) asks for one.
template <class P>
CHROMAKEY_VECTOR_STEP typename P::V LumaKept(const FrameKey<P>& k, typename P::V luma,
                                             int keyLanes) {
    using V = typename P::V;
    using M = typename P::M;
    constexpr int kAllLanes = (1 << P::kLanes) - 1;
    const M low = P::CmpGt32(k.lumaLowEndPlusOne, luma);
    const M high = P::CmpGt32(luma, k.lumaHighStartMinusOne);
    if (((P::LaneBits(P::Or(low, high)) | ~keyLanes) & kAllLanes) == kAllLanes)
        return P::Select(low, k.lumaLowKept, k.lumaHighKept);
    if (!k.lumaByMultiplier) return P::Gather32(k.lumaKept, luma);
    const V q =
        P::template ShiftRight32<24>(P::MulLo32(P::Sub32(luma, k.lumaLowEnd), k.lumaMultiplier));
    const V between = k.lumaRampRises ? P::Sub32(k.full, q) : q;
    return P::Select(low, k.lumaLowKept, P::Select(high, k.lumaHighKept, between));
}

// The lanes of the key region, inKey (keyLanes a bit per lane), in place of those of out; luma
// gives the lanes' lumas.
template <class P, KeyKernel kKernel, class Luma>
CHROMAKEY_VECTOR_STEP typename P::V KeyRegionLanes(const FrameKey<P>& k, typename P::V px,
                                                   Luma luma, typename P::M inKey, int keyLanes,
                                                   typename P::V out, typename P::V* edgeMask) {
    using V = typename P::V;
    using M = typename P::M;
    if constexpr (kKernel == KeyKernel::kKeyMaskOnly) {
        return P::AndNot(inKey, out);
    } else {
        const V kept = LumaKept(k, luma(), keyLanes);
        // Kept whole (255) or cleared (0), the colour stays; in between it goes black.
        const M decided = P::Or(P::CmpEq32(kept, P::Zero()), P::CmpEq32(kept, k.full));
        const V alpha =
            P::template ShiftLeft32<24>(ScaleByte(k, kept, P::template ShiftRight32<24>(px)));
        const V keyOut = P::Or(P::And(px, P::And(decided, k.colourBytes)), alpha);
        if constexpr (kKernel == KeyKernel::kKeyWithEdgeMask)
            *edgeMask = P::Select(inKey, P::AndNot(decided, k.edgeMarked), k.edgeMarked);
        return P::Select(inKey, keyOut, out);
    }
}

// One vector of pixels through a kernel by the exact arithmetic. With KeyWithEdgeMask, *edgeMask
// receives each pixel's edge-mask byte in its lane. kKeyOnly, for a frame key with keyOnly set,
// leaves out the squared distance; without it such a frame key gives the same bytes.
template <class P, KeyKernel kKernel, bool kKeyOnly = false>
CHROMAKEY_VECTOR_STEP typename P::V KeyVectorExactly(const FrameKey<P>& k, typename P::V px,
                                                     typename P::V* edgeMask) {
    using V = typename P::V;
    using M = typename P::M;
    constexpr int kAllLanes = (1 << P::kLanes) - 1;
    const V blueRed = P::And(px, k.lowBytes);
    const V greenAlpha = P::template ShiftRight16<8>(px);
    const V chroma = ExactChroma(k, blueRed, greenAlpha);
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
    const auto luma = [&] { return ExactLuma(k, blueRed, greenAlpha); };

    // The same whole vectors as by the estimates; they give the bytes of the general path below.
    const int keyLanes = P::LaneBits(inKey);
    V out;
    if (keyLanes == kAllLanes) {
        if (KeyWholeVector<P, kKernel>(k, px, luma, k.lumaHighStartMinusOne, k.lumaLowEndPlusOne,
                                       &out, edgeMask))
            return out;
    } else if (keyLanes == 0 &&
               (!k.hasBand ||
                P::LaneBits(P::CmpGt32(distanceSquared, k.beyondLimitMinusOne)) == kAllLanes)) {
        // Without a band, every lane outside the key region is beyond it.
        return KeyBeyondBand<P, kKernel>(k, px, edgeMask);
    }

    // Every lane as if beyond the band, then the band's lanes and the key region's.
    out = KeyBeyondBand<P, kKernel>(k, px, edgeMask);
    if (keyLanes != kAllLanes && k.hasBand) {
        const M band = P::AndNot(inKey, P::CmpGt32(k.bandLimit, distanceSquared));
        if (P::LaneBits(band) != 0)
            out = KeyBandLanes<P, kKernel>(k, px, distanceSquared, band, out);
    }
    if (keyLanes != 0)
        out = KeyRegionLanes<P, kKernel>(k, px, luma, inKey, keyLanes, out, edgeMask);
    return out;
}

template <class P, KeyKernel kKernel, bool kKeyOnly = false>
CHROMAKEY_OUT_OF_LINE typename P::V KeyVectorExactlyOutOfLine(const FrameKey<P>& k,
                                                              typename P::V px,
                                                              typename P::V* edgeMask) {
    return KeyVectorExactly<P, kKernel, kKeyOnly>(k, px, edgeMask);
}

// For a frame key with keyOnly: false when no lane can have the key's chroma, as no lane's B - G
// and R - G lie in the key's ranges. Computed modulo 256, so a lane outside them may pass too.
template <class P>
CHROMAKEY_VECTOR_STEP bool MayHaveKeyChroma(const FrameKey<P>& k, typename P::V px) {
    using V = typename P::V;
    // Bytes 1 and 2 of each lane: G - B and R - G (G - R and B - G for RGBA).
    const V differences = P::Sub8(px, P::template ShiftLeft32<8>(px));
    const V beyond =
        P::SubSaturateU8(P::Sub8(differences, k.differenceOffsets), k.differenceWidths);
    return P::LaneBits(P::CmpEq32(beyond, P::Zero())) != 0;
}

// One vector of pixels through a kernel, by the estimates first (counting in *missed the vectors
// they leave to the exact arithmetic) or by the exact arithmetic alone. For a frame key with
// keyOnly, the key's differences stand in for the estimates, with or without MAddBytes. With
// KeyWithEdgeMask, *edgeMask receives each pixel's edge-mask byte in its lane.
template <class P, KeyKernel kKernel, bool kByEstimates, bool kKeyOnly>
CHROMAKEY_VECTOR_STEP typename P::V KeyVector(const FrameKey<P>& k, typename P::V px,
                                              typename P::V* edgeMask, std::int32_t* missed) {
    if constexpr (kByEstimates && kKeyOnly) {
        if (!MayHaveKeyChroma(k, px)) return KeyBeyondBand<P, kKernel>(k, px, edgeMask);
        ++*missed;
        return KeyVectorExactlyOutOfLine<P, kKernel, true>(k, px, edgeMask);
    } else if constexpr (kByEstimates && P::kHasByteMultiplyAdd) {
        typename P::V out;
        if (KeyVectorByEstimates<P, kKernel>(k, px, &out, edgeMask)) return out;
        ++*missed;
        return KeyVectorExactlyOutOfLine<P, kKernel>(k, px, edgeMask);
    } else {
        return KeyVectorExactly<P, kKernel, kKeyOnly>(k, px, edgeMask);
    }
}

}  // namespace
