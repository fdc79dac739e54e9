// The per-pixel work of a frame, in one implementation per instruction set. Every set gives
// exactly the bytes of the reference functions of kernels.h and smoothing.h for every input; the
// fast ones only get there sooner. Render takes the set that SelectKernelSet names.
#pragma once

#include <cstdint>

#include "keying/cpu_features.h"
#include "keying/fixed_point.h"
#include "keying/key_params.h"
#include "keying/scratch.h"
#include "setup/color_tables.h"

using KeyFunction = void (*)(const std::uint8_t* in, std::uint8_t* out, std::int32_t rowBytes,
                             std::int32_t width, std::int32_t height, std::int16_t keyU,
                             std::int16_t keyV, std::int16_t blend, std::int16_t similarity,
                             const LumaRamp& lumaRamp, const BlendRamp& blendRamp,
                             const ColorTables& tables);

using KeyWithEdgeMaskFunction = void (*)(const std::uint8_t* in, std::uint8_t* out,
                                         std::int32_t rowBytes, std::int32_t width,
                                         std::int32_t height, std::int16_t keyU, std::int16_t keyV,
                                         std::int16_t blend, std::int16_t similarity,
                                         const LumaRamp& lumaRamp, const BlendRamp& blendRamp,
                                         const ColorTables& tables, std::uint8_t* edgeMask);

using AlphaToGrayFunction = void (*)(std::uint8_t* frame, std::int32_t width, std::int32_t height,
                                     std::int32_t rowBytes);

using SmoothEdgesFunction = void (*)(std::uint8_t* frame, std::int32_t rowBytes, std::int32_t width,
                                     std::int32_t height, std::uint8_t* edgeMask,
                                     const ScratchAllocator& allocator);

struct KernelSet {
    const char* name;  // what CHROMAKEY_KERNELS selects it by
    KeyFunction keyPlain;
    KeyWithEdgeMaskFunction keyWithEdgeMask;
    KeyFunction keyMaskOnly;
    SmoothEdgesFunction smoothEdges;
    AlphaToGrayFunction alphaToGray;
};

// The reference functions themselves.
extern const KernelSet kScalarKernels;

#if defined(__x86_64__) || defined(_M_X64)
// In kernels_sse2.cpp, kernels_avx2.cpp and kernels_avx512.cpp, each built for its instruction
// set only; run them only where AvailableKernelSets lists them.
extern const KernelSet kSse2Kernels;
extern const KernelSet kAvx2Kernels;
extern const KernelSet kAvx512Kernels;
#endif

// The environment variable that forces a set by name, for A/B runs: "scalar", "sse2", "avx2",
// "avx512".
inline constexpr const char* kKernelsEnvironmentVariable = "CHROMAKEY_KERNELS";

// Every set this processor can run, best first; the last is always kScalarKernels. The
// processor's features are asked when the module is loaded, so this must not be called from
// another file's static initialisers, which may run before that.
struct KernelSetList {
    static constexpr int kCapacity = 4;
    const KernelSet* sets[kCapacity];
    int count;

    const KernelSet* const* begin() const { return sets; }
    const KernelSet* const* end() const { return sets + count; }
};
KernelSetList AvailableKernelSets();

// The sets a processor with these features runs, best first. Only the list for this processor's
// own features (the function above) may be run.
KernelSetList AvailableKernelSets(const CpuFeatures& features);

// The set named by CHROMAKEY_KERNELS when this processor can run it, otherwise the best
// available. The variable is read at each call (a getenv), so that a test can switch sets
// between frames.
const KernelSet& SelectKernelSet();

// The fast sets compute the colour tables' entries by the multipliers of fixed_point.h instead
// of reading them; they hand a frame to the reference when the tables they are given are not the
// ones those multipliers reproduce.
bool TablesMatchMultipliers(const ColorTables& tables);

// Whether the fast sets key a frame with these settings. They compute the tables' entries with
// the multipliers of fixed_point.h, and take similarity in 0..32767, blend in 0..255 (the blend
// ramp's size) and a key whose squared distances from every colour lie below
// kVectorDistanceLimit, where every difference, square, root and index fits its lane. Anything else
// (never what a render passes) is keyed by the reference. Defined here, for the baseline
// instruction set, as is everything the vector files call that is not their own.
bool VectorsApply(const ColorTables& tables, std::int16_t keyU, std::int16_t keyV,
                  std::int16_t blend, std::int16_t similarity);

// The size of output from which the fast KeyPlain writes pixels with streaming stores, which do
// not read each line of the output into the cache before writing it: a 4K frame (33 MB) and
// larger, not a 1080p one (8 MB). Ordinary stores move three frames' worth of memory for such a
// frame (the input read, the output read and written back), streaming stores two; and a frame
// this large is mostly out of the cache by the time anything reads it again.
constexpr std::int64_t kStreamingBytes = std::int64_t{1} << 24;

// Whether the fast KeyPlain writes this frame's pixels with streaming stores: 4 * width * height
// bytes at least kStreamingBytes, with out and rowBytes multiples of the stores' vectorBytes,
// which such stores need (the rows' ends are written as before). width and height are positive.
bool StreamsOutput(const std::uint8_t* out, std::int32_t rowBytes, std::int32_t width,
                   std::int32_t height, std::int32_t vectorBytes);

// Whether the fast smoothing passes take a frame: rows at least a row's width apart (a frame of
// one row has no other row to overlap) and at least one vector of marks, markBytes, wide.
// Overlapping rows (no host lays a frame out so), where writing one row changes pixels of the
// next, and narrower rows, which have nothing to gain, are smoothed by the reference.
bool SmoothingVectorsApply(std::int32_t rowBytes, std::int32_t width, std::int32_t height,
                           std::int32_t markBytes);

// The differences B - G and R - G that a colour whose chroma is (u, v) may have (fixed_point.h).
ChromaDifferences DifferencesOfChroma(std::int32_t u, std::int32_t v);
