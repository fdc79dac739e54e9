// What the processor this code runs on can execute, asked of the processor itself.
#pragma once

struct CpuFeatures {
    bool sse2 = false;
    // AVX2 instructions, and an operating system that saves the 256-bit registers across
    // context switches.
    bool avx2 = false;
};

// Asks the processor (cpuid, and xgetbv for the operating system's register saving); outside
// x86-64 every feature is false. Each call asks afresh, which under a hypervisor takes
// microseconds.
CpuFeatures DetectCpuFeatures();
