// The vector kernels are written once, over a small set of vector operations that each
// instruction set's policy supplies (sse2_policy.h, avx2_policy.h, avx512_policy.h); this header
// states that contract. They give exactly the bytes of the reference functions in kernels.cpp,
// smoothing.cpp and matte.cpp.
//
// Only the vector files include the vector headers (vector_*.h and the policies), and everything
// in them has internal linkage on purpose: each file is compiled for its own instruction set, and
// a function with external linkage (an inline function, or a template instantiated with shared
// types) could be merged by the linker with a copy compiled for another instruction set, and run
// AVX2 instructions on a processor without them. For the same reason these headers use no inline
// functions or templates of the standard library, and call the baseline code they need
// (vector_support.h, the reference kernels) out of line.
#pragma once

#include <concepts>
#include <cstdint>

namespace {  // NOLINT: internal linkage per instruction set, see above

// What a policy P supplies, for a vector V of P::kLanes 32-bit lanes (one pixel per lane), and
// a mask M: a vector of lanes of all ones or all zeros, or the processor's mask of a bit per lane.
template <class P>
concept KeyingPolicy = requires(typename P::V v, typename P::M m, const void* from, void* to,
                                std::uint8_t* bytes, const std::int32_t* table, std::int32_t n) {
    requires P::kLanes * 4 == sizeof(typename P::V);
    // Load and Store unaligned; StoreStreaming to an address on a vector's boundary, past the
    // cache, and FenceStreaming, which orders those stores before every later one.
    { P::Load(from) } -> std::same_as<typename P::V>;
    P::Store(to, v);
    P::StoreStreaming(to, v);
    P::FenceStreaming();
    { P::Set32(n) } -> std::same_as<typename P::V>;
    { P::Zero() } -> std::same_as<typename P::V>;
    // AndNot(a, b) = ~a & b. On two masks, or on a mask and a vector: the vector's lanes where
    // the mask is set (And), or clear (AndNot).
    { P::And(v, v) } -> std::same_as<typename P::V>;
    { P::Or(v, v) } -> std::same_as<typename P::V>;
    { P::AndNot(v, v) } -> std::same_as<typename P::V>;
    { P::And(m, m) } -> std::same_as<typename P::M>;
    { P::Or(m, m) } -> std::same_as<typename P::M>;
    { P::AndNot(m, m) } -> std::same_as<typename P::M>;
    { P::And(m, v) } -> std::same_as<typename P::V>;
    { P::And(v, m) } -> std::same_as<typename P::V>;
    { P::AndNot(m, v) } -> std::same_as<typename P::V>;
    // On 16-bit halves: MulHi16 the unsigned high half of the product, MAdd16 pairs of signed
    // products summed into 32 bits, SwapHalves16 the two halves of each lane exchanged,
    // CopyLowHalf16 the low half of each lane in both.
    { P::Add16(v, v) } -> std::same_as<typename P::V>;
    { P::Sub16(v, v) } -> std::same_as<typename P::V>;
    { P::MulHi16(v, v) } -> std::same_as<typename P::V>;
    { P::MulLo16(v, v) } -> std::same_as<typename P::V>;
    { P::MAdd16(v, v) } -> std::same_as<typename P::V>;
    { P::SwapHalves16(v) } -> std::same_as<typename P::V>;
    { P::CopyLowHalf16(v) } -> std::same_as<typename P::V>;
    { P::template ShiftRight16<1>(v) } -> std::same_as<typename P::V>;
    // On 32-bit lanes; the comparisons are signed. Select(mask, a, b) takes a where the mask is
    // set. ShiftRight32By shifts by a count in a register. LaneBits has bit i for lane i.
    { P::Add32(v, v) } -> std::same_as<typename P::V>;
    { P::Sub32(v, v) } -> std::same_as<typename P::V>;
    { P::MulLo32(v, v) } -> std::same_as<typename P::V>;
    { P::CmpGt32(v, v) } -> std::same_as<typename P::M>;
    { P::CmpEq32(v, v) } -> std::same_as<typename P::M>;
    { P::Select(m, v, v) } -> std::same_as<typename P::V>;
    { P::template ShiftRight32<1>(v) } -> std::same_as<typename P::V>;
    { P::template ShiftLeft32<1>(v) } -> std::same_as<typename P::V>;
    { P::ShiftRight32By(v, n) } -> std::same_as<typename P::V>;
    { P::LaneBits(m) } -> std::same_as<int>;
    { P::Gather32(table, v) } -> std::same_as<typename P::V>;
    // The edge mask of kLanes pixels, the low byte of each lane: kLanes bytes, or 4 * kLanes for
    // four vectors whose lanes hold values below 128.
    P::StoreEdgeMask(bytes, v);
    P::StoreEdgeMask4(bytes, v, v, v, v);
    // On the vector taken as 4 * kLanes bytes, for the keys' chroma: SubSaturateU8 unsigned.
    { P::Sub8(v, v) } -> std::same_as<typename P::V>;
    { P::SubSaturateU8(v, v) } -> std::same_as<typename P::V>;
    // For the matte view: each lane's top byte copied into its other three.
    { P::AlphaEverywhere(v) } -> std::same_as<typename P::V>;
    // Whether P has MAddBytes, for the estimates of fixed_point.h.
    requires std::same_as<decltype(P::kHasByteMultiplyAdd), const bool>;
};

// MAddBytes: unsigned bytes times signed bytes, pairs summed into signed 16-bit words with
// saturation.
template <class P>
concept ByteMultiplyAdd = requires(typename P::V v) {
    { P::MAddBytes(v, v) } -> std::same_as<typename P::V>;
};

// A policy for the keying kernels, with MAddBytes exactly where it says so.
template <class P>
concept VectorPolicy = KeyingPolicy<P> && P::kHasByteMultiplyAdd == ByteMultiplyAdd<P>;

// The operations of the smoothing pass, on vectors that hold P::kEdgeMaskBytes = 4 * kLanes bytes
// of the edge mask. ByteBits has bit i for the top bit of byte i; MinU8 is unsigned, CmpGt8
// signed.
template <class P>
concept SmoothingOperations = requires(typename P::V v) {
    requires P::kEdgeMaskBytes == 4 * P::kLanes;
    { P::AddSaturateU8(v, v) } -> std::same_as<typename P::V>;
    { P::MinU8(v, v) } -> std::same_as<typename P::V>;
    { P::CmpGt8(v, v) } -> std::same_as<typename P::V>;
    { P::CmpEq8(v, v) } -> std::same_as<typename P::V>;
    { P::ByteBits(v) } -> std::same_as<std::uint32_t>;
};

// A policy for the smoothing pass too, whose masks are vectors, so that a comparison of bytes
// selects bytes.
template <class P>
concept SmoothingPolicy =
    VectorPolicy<P> && std::same_as<typename P::M, typename P::V> && SmoothingOperations<P>;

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

}  // namespace
