// The rows of a frame through the per-vector step, and the keying kernels' entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "keying/kernels.h"
#include "keying/key_params.h"
#include "keying/vector_frame_key.h"
#include "keying/vector_policy.h"
#include "keying/vector_step.h"
#include "keying/vector_support.h"
#include "setup/color_tables.h"

namespace {  // NOLINT: internal linkage per instruction set, see vector_policy.h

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

}  // namespace
