#include "keying/cpu_features.h"

#if defined(__x86_64__) || defined(_M_X64)
#if defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
#else
#include <cpuid.h>
#include <immintrin.h>
#endif
#endif

#if defined(__x86_64__) || defined(_M_X64)

namespace {

struct CpuidRegisters {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

CpuidRegisters Cpuid(unsigned leaf, unsigned subleaf) {
    CpuidRegisters r;
    // A leaf above the processor's highest (eax of leaf 0, or of 0x80000000 for the extended
    // leaves) would be answered with another leaf's registers; it reads as zeros here.
#if defined(_MSC_VER)
    int regs[4];
    __cpuid(regs, static_cast<int>(leaf & 0x80000000u));
    if (leaf > static_cast<unsigned>(regs[0])) return r;
    __cpuidex(regs, static_cast<int>(leaf), static_cast<int>(subleaf));
    r = {static_cast<unsigned>(regs[0]), static_cast<unsigned>(regs[1]),
         static_cast<unsigned>(regs[2]), static_cast<unsigned>(regs[3])};
#else
    // GCC declares the result unsigned, clang int.
    if (leaf > static_cast<unsigned>(__get_cpuid_max(leaf & 0x80000000u, nullptr))) return r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#endif
    return r;
}

// The register-state bits the operating system enabled in XCR0. Only called once cpuid has
// reported OSXSAVE, since xgetbv faults otherwise. GCC and clang (clang-cl too) let only a
// function built for xsave call _xgetbv; MSVC lets any function.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((target("xsave")))
#endif
unsigned long long
EnabledRegisterState() {
    return _xgetbv(0);
}

constexpr unsigned kLeaf1EdxSse2 = 1u << 26;
constexpr unsigned kLeaf1EcxOsxsave = 1u << 27;
constexpr unsigned kLeaf1EcxAvx = 1u << 28;
constexpr unsigned kLeaf7EbxAvx2 = 1u << 5;
constexpr unsigned long long kXcr0SseAndAvxState = 0x6;  // XMM and upper YMM halves

}  // namespace

CpuFeatures DetectCpuFeatures() {
    CpuFeatures f;
    const CpuidRegisters leaf1 = Cpuid(1, 0);
    f.sse2 = (leaf1.edx & kLeaf1EdxSse2) != 0;
    const bool osSavesAvx = (leaf1.ecx & kLeaf1EcxOsxsave) != 0 &&
                            (leaf1.ecx & kLeaf1EcxAvx) != 0 &&
                            (EnabledRegisterState() & kXcr0SseAndAvxState) == kXcr0SseAndAvxState;
    if (osSavesAvx) f.avx2 = (Cpuid(7, 0).ebx & kLeaf7EbxAvx2) != 0;
    return f;
}

#else

CpuFeatures DetectCpuFeatures() {
    return {};
}

#endif
