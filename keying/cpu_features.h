// What the processor this code runs on can execute, asked of the processor itself.
#pragma once

struct CpuFeatures {
    bool sse2 = false;
    // AVX2 instructions, and an operating system that saves the 256-bit registers across
    // context switches.
    bool avx2 = false;
    // AVX-512's foundation, byte and word, doubleword and quadword, conflict detection and vector
    // length instructions, and an operating system that saves the mask registers and all 512 bits
    // of all 32 vector registers.
    bool avx512 = false;
};

// Asks the processor (cpuid, and xgetbv for the operating system's register saving); outside
// x86-64 every feature is false. Each call asks afresh, which under a hypervisor takes
// microseconds.
CpuFeatures DetectCpuFeatures();

// What an x86-64 processor answers: cpuid leaf 1 (ecx, edx), the register-state bits the
// operating system enabled in XCR0 (asked only when leaf 1 reports OSXSAVE, since xgetbv faults
// otherwise; 0 then), and leaf 7's ebx.
struct CpuidAnswers {
    unsigned leaf1Ecx = 0;
    unsigned leaf1Edx = 0;
    unsigned long long xcr0 = 0;
    unsigned leaf7Ebx = 0;
};

// The features those answers give, as DetectCpuFeatures decides them; on every architecture, so
// that the decisions can be tried with answers no processor at hand gives.
CpuFeatures FeaturesFromAnswers(const CpuidAnswers& answers);
