// The per-pixel work of a frame, in one implementation per instruction set. Every set gives
// exactly the bytes of the reference functions of kernels.h and smoothing.h for every input; the
// fast ones only get there sooner. Render takes the set that SelectKernelSet names.
#pragma once

#include <cstdint>

#include "keying/cpu_features.h"
#include "keying/key_arguments.h"
#include "keying/matte.h"
#include "keying/smoothing.h"

// The types of the reference functions, which every set's functions share.
using SmoothEdgesFunction = decltype(&SmoothEdges);
using AlphaToGrayFunction = decltype(&AlphaToGray);
using RemarkEdgeMaskFunction = decltype(&RemarkEdgeMask);

struct KernelSet {
    const char* name;  // what CHROMAKEY_KERNELS selects it by
    KeyFunction keyPlain;
    KeyWithEdgeMaskFunction keyWithEdgeMask;
    KeyFunction keyMaskOnly;
    SmoothEdgesFunction smoothEdges;
    AlphaToGrayFunction alphaToGray;
    RemarkEdgeMaskFunction remarkEdgeMask;
};

// Runs a set's keying kernel with the arguments of a record.
void RunKernel(const KernelSet& set, KeyKernel kernel, const KeyArguments& arguments);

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
