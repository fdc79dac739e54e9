// The policy of the kernels on 256-bit vectors, eight pixels at a time. Included only by the files
// built for AVX2 or more (kernels_avx2.cpp, and kernels_avx512.cpp for its smoothing pass);
// internal linkage in each, as the vector body's.
#pragma once

#include <cstdint>

#include "keying/vector_policy.h"
#include "keying/x86_intrinsics.h"

namespace {  // NOLINT: internal linkage per instruction set, see vector_policy.h

struct Avx2 {
    using V = __m256i;
    using M = V;  // lanes of all ones or all zeros
    static constexpr int kLanes = 8;
    static constexpr int kEdgeMaskBytes = 32;
    static constexpr bool kHasByteMultiplyAdd = true;

    static V Load(const void* p) { return _mm256_loadu_si256(static_cast<const V*>(p)); }
    static void Store(void* p, V v) { _mm256_storeu_si256(static_cast<V*>(p), v); }
    static void StoreStreaming(void* p, V v) { _mm256_stream_si256(static_cast<V*>(p), v); }
    static void FenceStreaming() { _mm_sfence(); }
    static V Set32(std::int32_t v) { return _mm256_set1_epi32(v); }
    static V Zero() { return _mm256_setzero_si256(); }
    static V And(V a, V b) { return _mm256_and_si256(a, b); }
    static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V MulHi16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    static V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V MAdd16(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V MAddBytes(V bytes, V weights) { return _mm256_maddubs_epi16(bytes, weights); }
    static V MulLo32(V a, V b) { return _mm256_mullo_epi32(a, b); }
    static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V CmpGt32(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
    static V CmpEq32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
    static V Select(V mask, V a, V b) { return _mm256_blendv_epi8(b, a, mask); }
    template <int n>
    static V ShiftRight16(V v) {
        return _mm256_srli_epi16(v, n);
    }
    template <int n>
    static V ShiftRight32(V v) {
        return _mm256_srli_epi32(v, n);
    }
    template <int n>
    static V ShiftLeft32(V v) {
        return _mm256_slli_epi32(v, n);
    }
    static V ShiftRight32By(V v, int n) { return _mm256_srl_epi32(v, _mm_cvtsi32_si128(n)); }
    static V SwapHalves16(V v) {
        const V order = _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13,  //
                                         2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
        return _mm256_shuffle_epi8(v, order);
    }
    static V CopyLowHalf16(V v) {
        const V order = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13,  //
                                         0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
        return _mm256_shuffle_epi8(v, order);
    }
    static int LaneBits(V v) { return _mm256_movemask_ps(_mm256_castsi256_ps(v)); }
    static V Gather32(const std::int32_t* table, V index) {
        return _mm256_i32gather_epi32(table, index, 4);
    }
    static void StoreEdgeMask(std::uint8_t* dst, V edgeMask) {
        // The low byte of each lane to the low four bytes of each 128-bit half, then the halves
        // together.
        const V lowBytes =
            _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                             12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const V gathered = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(edgeMask, lowBytes),
                                                       _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(gathered));
    }

    static V AlphaEverywhere(V v) {
        const V alpha = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15,  //
                                         3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
        return _mm256_shuffle_epi8(v, alpha);
    }

    static void StoreEdgeMask4(std::uint8_t* dst, V m0, V m1, V m2, V m3) {
        // The packs work within 128-bit halves: bytes come out as 0-3 of m0, m1, m2, m3, then
        // 4-7 of each; the permutation puts them back in order.
        const V bytes = _mm256_packus_epi16(_mm256_packs_epi32(m0, m1), _mm256_packs_epi32(m2, m3));
        Store(dst, _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    }

    static V AddSaturateU8(V a, V b) { return _mm256_adds_epu8(a, b); }
    static V Sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
    static V SubSaturateU8(V a, V b) { return _mm256_subs_epu8(a, b); }
    static V MinU8(V a, V b) { return _mm256_min_epu8(a, b); }
    static V CmpEq8(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
    static V CmpGt8(V a, V b) { return _mm256_cmpgt_epi8(a, b); }
    static std::uint32_t ByteBits(V v) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
    }
};

static_assert(SmoothingPolicy<Avx2>);

}  // namespace
