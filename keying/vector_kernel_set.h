// The kernel set of an instruction set's policies.
#pragma once

#include "keying/kernel_set.h"
#include "keying/vector_matte.h"
#include "keying/vector_policy.h"
#include "keying/vector_rows.h"
#include "keying/vector_smoothing.h"

namespace {  // NOLINT: internal linkage per instruction set, see vector_policy.h

// The set of an instruction set: the keying kernels and the matte view on the vectors of one
// policy, the smoothing pass and the re-marking between passes on those of another (the same, or
// narrower ones where they serve it better).
template <VectorPolicy Keying, SmoothingPolicy Smoothing>
constexpr KernelSet MakeKernelSet(const char* name) {
    return {name,
            VectorKeyPlain<Keying>,
            VectorKeyWithEdgeMask<Keying>,
            VectorKeyMaskOnly<Keying>,
            VectorSmoothEdges<Smoothing>,
            VectorAlphaToGray<Keying>,
            VectorRemarkEdgeMask<Smoothing>};
}

}  // namespace
