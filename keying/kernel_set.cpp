#include "keying/kernel_set.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "keying/cpu_features.h"
#include "keying/kernels.h"
#include "keying/matte.h"
#include "keying/smoothing.h"

#if defined(__x86_64__) || defined(_M_X64)
#define CHROMAKEY_X86_KERNELS 1
#endif

const KernelSet kScalarKernels = {"scalar",    KeyPlain,    KeyWithEdgeMask, KeyMaskOnly,
                                  SmoothEdges, AlphaToGray, RemarkEdgeMask};

namespace {

bool Always(const CpuFeatures&) {
    return true;
}

#if defined(CHROMAKEY_X86_KERNELS)
bool HasAvx512(const CpuFeatures& f) {
    return f.avx512;
}
bool HasAvx2(const CpuFeatures& f) {
    return f.avx2;
}
bool HasSse2(const CpuFeatures& f) {
    return f.sse2;
}
#endif

struct KernelSetEntry {
    bool (*runsOn)(const CpuFeatures&);
    const KernelSet* set;
};

// Best first; the last entry is always available.
constexpr KernelSetEntry kKernelSets[] = {
#if defined(CHROMAKEY_X86_KERNELS)
    {HasAvx512, &kAvx512Kernels},
    {HasAvx2, &kAvx2Kernels},
    {HasSse2, &kSse2Kernels},
#endif
    {Always, &kScalarKernels},
};
static_assert(std::size(kKernelSets) <= KernelSetList::kCapacity);

// Asked of the processor once, while the module is loaded: under a hypervisor every cpuid traps
// and costs microseconds, as much as keying a small frame. Being set before any call reaches the
// module, it is never written or waited for during a call, and it describes the machine, not
// the module.
const CpuFeatures kCpuFeatures = DetectCpuFeatures();

}  // namespace

KernelSetList AvailableKernelSets() {
    return AvailableKernelSets(kCpuFeatures);
}

KernelSetList AvailableKernelSets(const CpuFeatures& features) {
    KernelSetList list{};
    for (const KernelSetEntry& entry : kKernelSets)
        if (entry.runsOn(features)) list.sets[list.count++] = entry.set;
    return list;
}

void RunKernel(const KernelSet& set, KeyKernel kernel, const KeyArguments& arguments) {
    switch (kernel) {
        case KeyKernel::kKeyPlain:
            CallKernel(set.keyPlain, arguments);
            return;
        case KeyKernel::kKeyWithEdgeMask:
            CallKernel(set.keyWithEdgeMask, arguments);
            return;
        case KeyKernel::kKeyMaskOnly:
            CallKernel(set.keyMaskOnly, arguments);
            return;
    }
}

const KernelSet& SelectKernelSet() {
    const KernelSetList available = AvailableKernelSets();
    if (const char* forced = std::getenv(kKernelsEnvironmentVariable)) {
        for (const KernelSet* set : available)
            if (std::strcmp(set->name, forced) == 0) return *set;
    }
    return *available.sets[0];
}
