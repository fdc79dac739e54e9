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

namespace {

constexpr unsigned kLeaf1EdxSse2 = 1u << 26;
constexpr unsigned kLeaf1EcxOsxsave = 1u << 27;
constexpr unsigned kLeaf1EcxAvx = 1u << 28;
constexpr unsigned kLeaf7EbxAvx2 = 1u << 5;
constexpr unsigned kLeaf7EbxAvx512F = 1u << 16;
constexpr unsigned kLeaf7EbxAvx512Dq = 1u << 17;
constexpr unsigned kLeaf7EbxAvx512Cd = 1u << 28;
constexpr unsigned kLeaf7EbxAvx512Bw = 1u << 30;
constexpr unsigned kLeaf7EbxAvx512Vl = 1u << 31;
// What the AVX-512 file may be compiled for: every processor with AVX-512's byte and word
// instructions has all five.
constexpr unsigned kLeaf7EbxAvx512 = kLeaf7EbxAvx512F | kLeaf7EbxAvx512Dq | kLeaf7EbxAvx512Cd |
                                     kLeaf7EbxAvx512Bw | kLeaf7EbxAvx512Vl;
constexpr unsigned long long kXcr0SseAndAvxState = 0x6;  // XMM and upper YMM halves
// The mask registers, the upper halves of ZMM0-15, and ZMM16-31.
constexpr unsigned long long kXcr0Avx512State = 0xE0;

}  // namespace

CpuFeatures FeaturesFromAnswers(const CpuidAnswers& answers) {
    CpuFeatures f;
    f.sse2 = (answers.leaf1Edx & kLeaf1EdxSse2) != 0;
    const bool osSavesAvx = (answers.leaf1Ecx & kLeaf1EcxOsxsave) != 0 &&
                            (answers.leaf1Ecx & kLeaf1EcxAvx) != 0 &&
                            (answers.xcr0 & kXcr0SseAndAvxState) == kXcr0SseAndAvxState;
    f.avx2 = osSavesAvx && (answers.leaf7Ebx & kLeaf7EbxAvx2) != 0;
    f.avx512 = f.avx2 && (answers.xcr0 & kXcr0Avx512State) == kXcr0Avx512State &&
               (answers.leaf7Ebx & kLeaf7EbxAvx512) == kLeaf7EbxAvx512;
    return f;
}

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

}  // namespace

CpuFeatures DetectCpuFeatures() {
    CpuidAnswers answers;
    const CpuidRegisters leaf1 = Cpuid(1, 0);
    answers.leaf1Ecx = leaf1.ecx;
    answers.leaf1Edx = leaf1.edx;
    if ((leaf1.ecx & kLeaf1EcxOsxsave) != 0) answers.xcr0 = EnabledRegisterState();
    answers.leaf7Ebx = Cpuid(7, 0).ebx;
    return FeaturesFromAnswers(answers);
}

#else

CpuFeatures DetectCpuFeatures() {
    return {};
}

#endif
