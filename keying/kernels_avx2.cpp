// The kernels on 256-bit vectors, eight pixels at a time. This file alone is compiled with
// -mavx2; nothing here runs unless the processor and the operating system support AVX2.
#if defined(__x86_64__) || defined(_M_X64)

#include "keying/avx2_policy.h"
#include "keying/vector_kernel_set.h"

const KernelSet kAvx2Kernels = MakeKernelSet<Avx2, Avx2>("avx2");

#endif
