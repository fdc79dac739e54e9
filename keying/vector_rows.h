// The rows of a frame through the per-vector step, and the keying kernels' entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "keying/kernel_set.h"
#include "keying/key_arguments.h"
#include "keying/vector_frame_key.h"
#include "keying/vector_policy.h"
#include "keying/vector_step.h"
#include "keying/vector_support.h"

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
template <class P, KeyKernel kKernel, bool kStreaming, bool kByEstimates, bool kKeyOnly>
CHROMAKEY_VECTOR_STEP std::int32_t KeyRow(const FrameKey<P>& k, const std::uint8_t* src,
                                          std::uint8_t* dst, std::ptrdiff_t w,
                                          std::uint8_t* rowEdgeMask) {
    using V = typename P::V;
    constexpr std::ptrdiff_t kLanes = P::kLanes;
    std::int32_t missed = 0;
    V edgeMask = P::Zero();
    std::ptrdiff_t x = 0;
    if constexpr (kKernel == KeyKernel::kKeyWithEdgeMask) {
        // Four vectors' edge masks are packed into one store.
        for (; x + 4 * kLanes <= w; x += 4 * kLanes) {
            V m0, m1, m2, m3;
            const std::uint8_t* s = src + 4 * x;
            std::uint8_t* d = dst + 4 * x;
            StorePixels<P, kStreaming>(
                d, KeyVector<P, kKernel, kByEstimates, kKeyOnly>(k, P::Load(s), &m0, &missed));
            StorePixels<P, kStreaming>(d + 4 * kLanes,
                                       KeyVector<P, kKernel, kByEstimates, kKeyOnly>(
                                           k, P::Load(s + 4 * kLanes), &m1, &missed));
            StorePixels<P, kStreaming>(d + 8 * kLanes,
                                       KeyVector<P, kKernel, kByEstimates, kKeyOnly>(
                                           k, P::Load(s + 8 * kLanes), &m2, &missed));
            StorePixels<P, kStreaming>(d + 12 * kLanes,
                                       KeyVector<P, kKernel, kByEstimates, kKeyOnly>(
                                           k, P::Load(s + 12 * kLanes), &m3, &missed));
            P::StoreEdgeMask4(rowEdgeMask + x, m0, m1, m2, m3);
        }
    }
    if constexpr (kKernel != KeyKernel::kKeyWithEdgeMask) {
        for (; x + 2 * kLanes <= w; x += 2 * kLanes) {
            const V a = P::Load(src + 4 * x);
            const V b = P::Load(src + 4 * (x + kLanes));
            StorePixels<P, kStreaming>(dst + 4 * x, KeyVector<P, kKernel, kByEstimates, kKeyOnly>(
                                                        k, a, &edgeMask, &missed));
            StorePixels<P, kStreaming>(
                dst + 4 * (x + kLanes),
                KeyVector<P, kKernel, kByEstimates, kKeyOnly>(k, b, &edgeMask, &missed));
        }
    }
    for (; x + kLanes <= w; x += kLanes) {
        const V result = KeyVector<P, kKernel, kByEstimates, kKeyOnly>(k, P::Load(src + 4 * x),
                                                                       &edgeMask, &missed);
        StorePixels<P, kStreaming>(dst + 4 * x, result);
        if constexpr (kKernel == KeyKernel::kKeyWithEdgeMask)
            P::StoreEdgeMask(rowEdgeMask + x, edgeMask);
    }
    if (x < w) {
        // The last pixels of the row, fewer than a vector, go through the same vector code in a
        // copy, so that no byte beyond the row is read or written.
        const auto rest = static_cast<std::size_t>(w - x);
        alignas(64) std::uint8_t pixels[4 * kLanes] = {};
        alignas(64) std::uint8_t restEdgeMask[kLanes] = {};
        std::memcpy(pixels, src + 4 * x, 4 * rest);
        P::Store(pixels, KeyVector<P, kKernel, kByEstimates, kKeyOnly>(k, P::Load(pixels),
                                                                       &edgeMask, &missed));
        std::memcpy(dst + 4 * x, pixels, 4 * rest);
        if constexpr (kKernel == KeyKernel::kKeyWithEdgeMask) {
            P::StoreEdgeMask(restEdgeMask, edgeMask);
            std::memcpy(rowEdgeMask + x, restEdgeMask, rest);
        }
    }
    return missed;
}

// The rows of a frame. With kKeyOnly (for a frame key with keyOnly) the key's differences stand
// in for the estimates. With kStreaming, out and rowBytes lie on vectors' boundaries.
template <class P, KeyKernel kKernel, bool kStreaming, bool kKeyOnly>
CHROMAKEY_VECTOR_STEP void KeyRows(const FrameKey<P>& k, const KeyArguments& a) {
    const std::ptrdiff_t w = a.width;
    // The estimates pay where they decide most vectors, as on a real frame. On a frame of mostly
    // soft band or partial luma they decide few, and the rows are keyed by the exact arithmetic
    // alone, inline; every 16th row tries the estimates again.
    constexpr std::int32_t kRetryRows = 16;
    const std::ptrdiff_t vectors = (w + P::kLanes - 1) / P::kLanes;
    const bool estimates = kKeyOnly || (P::kHasByteMultiplyAdd && k.estimates);
    bool byEstimates = estimates;
    for (std::int32_t y = 0; y < a.height; ++y) {
        const std::ptrdiff_t offset = std::ptrdiff_t{y} * a.rowBytes;
        const std::uint8_t* src = a.in + offset;
        std::uint8_t* dst = a.out + offset;
        std::uint8_t* rowEdgeMask = a.edgeMask + (a.edgeMask != nullptr ? y * w : 0);
        if (byEstimates || (estimates && y % kRetryRows == 0)) {
            const std::int32_t missed =
                KeyRow<P, kKernel, kStreaming, true, kKeyOnly>(k, src, dst, w, rowEdgeMask);
            byEstimates = 4 * std::ptrdiff_t{missed} <= vectors;
        } else {
            KeyRow<P, kKernel, kStreaming, false, kKeyOnly>(k, src, dst, w, rowEdgeMask);
        }
    }
}

// Keys a frame by the vectors and returns true, or returns false and touches nothing where they
// do not apply. An empty frame is done at once. The arguments are taken by value, the frame's
// own as the frame key is: read through a reference to the caller's record, the same rows took a
// fifth longer with GCC 12.
template <class P, KeyKernel kKernel>
bool KeyFrameByVectors(const KeyArguments a) {
    if (a.width <= 0 || a.height <= 0) return true;
    if (!VectorsApply(a.tables, a.keyU, a.keyV, a.blend, a.similarity)) return false;
    FrameKey<P> k;
    MakeFrameKey<P>(a, &k);
    // Streaming stores for KeyPlain's output only: the other kernels' output is read again at
    // once, by the matte view's pass or the smoothing. And not for the rows of a key alone,
    // which few frames take, to keep the code small.
    if constexpr (kKernel == KeyKernel::kKeyPlain) {
        if (!k.keyOnly && StreamsOutput(a.out, a.rowBytes, a.width, a.height, 4 * P::kLanes)) {
            KeyRows<P, kKernel, true, false>(k, a);
            // Streaming stores are ordered by no other store: the frame is complete for whoever
            // reads it next, on this thread or another, only after the fence.
            P::FenceStreaming();
            return true;
        }
    }
    if (k.keyOnly)
        KeyRows<P, kKernel, false, true>(k, a);
    else
        KeyRows<P, kKernel, false, false>(k, a);
    return true;
}

// A kernel of the vectors: the frame keyed by them, or by the reference where they do not apply.
template <class P, KeyKernel kKernel>
void KeyByVectors(const KeyArguments& arguments) {
    if (!KeyFrameByVectors<P, kKernel>(arguments)) RunKernel(kScalarKernels, kKernel, arguments);
}

// A function of a reference kernel's type that hands its arguments, as they come, to a function
// of the record.
template <class Function, void (*kBody)(const KeyArguments&)>
struct EntryPoint;

template <class... Argument, void (*kBody)(const KeyArguments&)>
struct EntryPoint<void (*)(Argument...), kBody> {
    static void Call(Argument... arguments) { kBody(KeyArguments{arguments...}); }
};

template <class P>
constexpr KeyFunction VectorKeyPlain =
    EntryPoint<KeyFunction, KeyByVectors<P, KeyKernel::kKeyPlain>>::Call;

template <class P>
constexpr KeyWithEdgeMaskFunction VectorKeyWithEdgeMask =
    EntryPoint<KeyWithEdgeMaskFunction, KeyByVectors<P, KeyKernel::kKeyWithEdgeMask>>::Call;

template <class P>
constexpr KeyFunction VectorKeyMaskOnly =
    EntryPoint<KeyFunction, KeyByVectors<P, KeyKernel::kKeyMaskOnly>>::Call;

}  // namespace
