// The policy of the kernels on 128-bit vectors, four pixels at a time, with SSE2 only: every
// x86-64 processor runs them. Included only by kernels_sse2.cpp; internal linkage, as the vector
// body's.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "keying/vector_policy.h"

namespace {  // NOLINT: internal linkage per instruction set, see vector_policy.h

struct Sse2 {
    using V = __m128i;
    using M = V;  // lanes of all ones or all zeros
    static constexpr int kLanes = 4;
    static constexpr int kEdgeMaskBytes = 16;
    static constexpr bool kHasByteMultiplyAdd = false;  // SSSE3 has it, SSE2 not

    static V Load(const void* p) { return _mm_loadu_si128(static_cast<const V*>(p)); }
    static void Store(void* p, V v) { _mm_storeu_si128(static_cast<V*>(p), v); }
    static void StoreStreaming(void* p, V v) { _mm_stream_si128(static_cast<V*>(p), v); }
    static void FenceStreaming() { _mm_sfence(); }
    static V Set32(std::int32_t v) { return _mm_set1_epi32(v); }
    static V Zero() { return _mm_setzero_si128(); }
    static V And(V a, V b) { return _mm_and_si128(a, b); }
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
    static V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V MulHi16(V a, V b) { return _mm_mulhi_epu16(a, b); }
    static V MulLo16(V a, V b) { return _mm_mullo_epi16(a, b); }
    static V MAdd16(V a, V b) { return _mm_madd_epi16(a, b); }
    // SSE2 multiplies only the even lanes to 64 bits; the odd ones are shifted into place.
    static V MulLo32(V a, V b) {
        const V even = _mm_mul_epu32(a, b);
        const V odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
        constexpr int kLowHalves = _MM_SHUFFLE(0, 0, 2, 0);
        return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, kLowHalves),
                                  _mm_shuffle_epi32(odd, kLowHalves));
    }
    static V Add32(V a, V b) { return _mm_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm_sub_epi32(a, b); }
    static V CmpGt32(V a, V b) { return _mm_cmpgt_epi32(a, b); }
    static V CmpEq32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
    static V Select(V mask, V a, V b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
    template <int n>
    static V ShiftRight16(V v) {
        return _mm_srli_epi16(v, n);
    }
    template <int n>
    static V ShiftRight32(V v) {
        return _mm_srli_epi32(v, n);
    }
    template <int n>
    static V ShiftLeft32(V v) {
        return _mm_slli_epi32(v, n);
    }
    static V ShiftRight32By(V v, int n) { return _mm_srl_epi32(v, _mm_cvtsi32_si128(n)); }
    static V SwapHalves16(V v) {
        constexpr int kSwap = _MM_SHUFFLE(2, 3, 0, 1);
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, kSwap), kSwap);
    }
    static V CopyLowHalf16(V v) {
        constexpr int kLow = _MM_SHUFFLE(2, 2, 0, 0);
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, kLow), kLow);
    }
    static int LaneBits(V v) { return _mm_movemask_ps(_mm_castsi128_ps(v)); }
    static V Gather32(const std::int32_t* table, V index) {
        alignas(16) std::int32_t i[4];
        _mm_store_si128(reinterpret_cast<V*>(i), index);
        return _mm_setr_epi32(table[i[0]], table[i[1]], table[i[2]], table[i[3]]);
    }
    static void StoreEdgeMask(std::uint8_t* dst, V edgeMask) {
        const V bytes = _mm_packus_epi16(_mm_packs_epi32(edgeMask, edgeMask), edgeMask);
        const std::int32_t four = _mm_cvtsi128_si32(bytes);
        std::memcpy(dst, &four, 4);
    }

    // The high bytes of each lane's halves, (green, alpha), times (0, 0x0101) and summed: alpha
    // in the two low bytes. With no byte shuffle in SSE2, the multiply takes the place of a
    // second shift, and shifts are the scarcer operations.
    static V AlphaEverywhere(V v) {
        const V two = _mm_madd_epi16(_mm_srli_epi16(v, 8), _mm_set1_epi32(0x01010000));
        return _mm_or_si128(two, _mm_slli_epi32(two, 16));
    }

    static void StoreEdgeMask4(std::uint8_t* dst, V m0, V m1, V m2, V m3) {
        Store(dst, _mm_packus_epi16(_mm_packs_epi32(m0, m1), _mm_packs_epi32(m2, m3)));
    }

    static V AddSaturateU8(V a, V b) { return _mm_adds_epu8(a, b); }
    static V Sub8(V a, V b) { return _mm_sub_epi8(a, b); }
    static V SubSaturateU8(V a, V b) { return _mm_subs_epu8(a, b); }
    static V MinU8(V a, V b) { return _mm_min_epu8(a, b); }
    static V CmpEq8(V a, V b) { return _mm_cmpeq_epi8(a, b); }
    static V CmpGt8(V a, V b) { return _mm_cmpgt_epi8(a, b); }
    static std::uint32_t ByteBits(V v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
};

static_assert(SmoothingPolicy<Sse2>);

}  // namespace
