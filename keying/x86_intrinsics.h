// The intrinsics of x86-64's vector instructions, for the policies of AVX2 and AVX-512.
#pragma once

// GCC 12's AVX-512 intrinsics start some results from a deliberately undefined value, which its
// own warnings then report as uninitialised at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
