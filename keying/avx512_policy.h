// The policy of the keying kernels on 512-bit vectors, sixteen pixels at a time. Included only by
// kernels_avx512.cpp; internal linkage, as the vector body's.
#pragma once

#include <cstdint>

#include "keying/vector_policy.h"
#include "keying/x86_intrinsics.h"

namespace {  // NOLINT: internal linkage per instruction set, see vector_policy.h

// Wraps 512-bit intrinsics as static, stateless operations on sixteen 32-bit lanes. Comparisons
// yield a bit mask rather than a vector, so the And, AndNot and Select overloads turn those bits
// back into lane choices. The byte and 16-bit operations need AVX-512BW beyond the foundation, and
// the byte shuffles and packs act within each 128-bit quarter. Streaming stores must be followed
// by FenceStreaming before another thread relies on the data.
struct Avx512 {
    using V = __m512i;
    using M = __mmask16;               // a bit per lane
    static constexpr int kLanes = 16;  // no kEdgeMaskBytes: the smoothing pass is AVX2's
    static constexpr bool kHasByteMultiplyAdd = true;

    static V Load(const void* p) { return _mm512_loadu_si512(p); }
    static void Store(void* p, V v) { _mm512_storeu_si512(p, v); }
    // p must be 64-byte aligned, or the store faults; Store takes any address.
    static void StoreStreaming(void* p, V v) { _mm512_stream_si512(static_cast<V*>(p), v); }
    static void FenceStreaming() { _mm_sfence(); }
    static V Set32(std::int32_t v) { return _mm512_set1_epi32(v); }
    static V Zero() { return _mm512_setzero_si512(); }
    static V And(V a, V b) { return _mm512_and_si512(a, b); }
    static V Or(V a, V b) { return _mm512_or_si512(a, b); }
    // The first operand is the complemented one: ~a & b, as in the mask overloads.
    static V AndNot(V a, V b) { return _mm512_andnot_si512(a, b); }
    static M And(M a, M b) { return _mm512_kand(a, b); }
    static M Or(M a, M b) { return _mm512_kor(a, b); }
    static M AndNot(M a, M b) { return _mm512_kandn(a, b); }
    static V And(M m, V v) { return _mm512_maskz_mov_epi32(m, v); }
    static V And(V v, M m) { return _mm512_maskz_mov_epi32(m, v); }
    static V AndNot(M m, V v) { return _mm512_maskz_mov_epi32(_mm512_knot(m), v); }
    static V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
    // Unsigned, since multipliers such as 0x8081 exceed the signed range: 65535 * 0x8081 has high
    // half 32896, and 32896 >> 7 is 257, which is 65535 / 255.
    static V MulHi16(V a, V b) { return _mm512_mulhi_epu16(a, b); }
    static V MulLo16(V a, V b) { return _mm512_mullo_epi16(a, b); }
    static V MAdd16(V a, V b) { return _mm512_madd_epi16(a, b); }
    // The operands are not interchangeable: bytes are read as unsigned, weights as signed, and
    // each pair's sum saturates at 16 bits.
    static V MAddBytes(V bytes, V weights) { return _mm512_maddubs_epi16(bytes, weights); }
    static V MulLo32(V a, V b) { return _mm512_mullo_epi32(a, b); }
    static V Add32(V a, V b) { return _mm512_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm512_sub_epi32(a, b); }
    static M CmpGt32(V a, V b) { return _mm512_cmpgt_epi32_mask(a, b); }
    static M CmpEq32(V a, V b) { return _mm512_cmpeq_epi32_mask(a, b); }
    // The blend takes its last operand where a bit is set, hence b before a: set lanes give a.
    static V Select(M mask, V a, V b) { return _mm512_mask_blend_epi32(mask, b, a); }
    template <int n>
    static V ShiftRight16(V v) {
        return _mm512_srli_epi16(v, n);
    }
    template <int n>
    static V ShiftRight32(V v) {
        return _mm512_srli_epi32(v, n);
    }
    template <int n>
    static V ShiftLeft32(V v) {
        return _mm512_slli_epi32(v, n);
    }
    static V ShiftRight32By(V v, int n) { return _mm512_srl_epi32(v, _mm_cvtsi32_si128(n)); }
    static V SwapHalves16(V v) { return _mm512_rol_epi32(v, 16); }
    static V CopyLowHalf16(V v) {
        return _mm512_shuffle_epi8(
            v, _mm512_set4_epi32(0x0D0C0D0C, 0x09080908, 0x05040504, 0x01000100));
    }
    static int LaneBits(M m) { return m; }
    static V Gather32(const std::int32_t* table, V index) {
        return _mm512_i32gather_epi32(index, table, 4);
    }
    // Keeps the low byte of each lane and writes exactly 16 bytes.
    static void StoreEdgeMask(std::uint8_t* dst, V edgeMask) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm512_cvtepi32_epi8(edgeMask));
    }
    static V AlphaEverywhere(V v) {
        return _mm512_shuffle_epi8(
            v, _mm512_set4_epi32(0x0F0F0F0F, 0x0B0B0B0B, 0x07070707, 0x03030303));
    }
    static V Sub8(V a, V b) { return _mm512_sub_epi8(a, b); }
    static V SubSaturateU8(V a, V b) { return _mm512_subs_epu8(a, b); }

    static void StoreEdgeMask4(std::uint8_t* dst, V m0, V m1, V m2, V m3) {
        // The packs work within 128-bit quarters: each quarter holds four lanes of m0, of m1, of
        // m2 and of m3 in turn; the permutation puts them back in order.
        const V bytes = _mm512_packus_epi16(_mm512_packs_epi32(m0, m1), _mm512_packs_epi32(m2, m3));
        // Pixel 5 of m0 sits in quarter 1, doubleword 4; index 4 in second place moves it to
        // output byte 5.
        Store(dst,
              _mm512_permutexvar_epi32(
                  _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), bytes));
    }
};

static_assert(VectorPolicy<Avx512>);

}  // namespace
