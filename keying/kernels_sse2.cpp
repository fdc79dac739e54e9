// The kernels on 128-bit vectors, four pixels at a time, with SSE2 only: every x86-64 processor
// runs them.
#if defined(__x86_64__) || defined(_M_X64)

#include "keying/sse2_policy.h"
#include "keying/vector_kernel_set.h"

const KernelSet kSse2Kernels = MakeKernelSet<Sse2, Sse2>("sse2");

#endif
