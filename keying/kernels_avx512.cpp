// The keying kernels on 512-bit vectors, sixteen pixels at a time, and the smoothing pass on
// 256-bit ones, as AVX2's set has it. This file alone is compiled for AVX-512 (with GCC and clang
// the foundation, byte and word, and doubleword and quadword instructions; MSVC's /arch:AVX512
// adds the conflict detection and vector length ones); nothing here runs unless the processor
// and the operating system support all five.
#if defined(__x86_64__) || defined(_M_X64)

#include "keying/avx2_policy.h"
#include "keying/avx512_policy.h"
#include "keying/vector_kernel_set.h"

const KernelSet kAvx512Kernels = MakeKernelSet<Avx512, Avx2>("avx512");

#endif
