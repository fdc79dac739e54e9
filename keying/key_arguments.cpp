/*
 * Unpacks the argument record into the positional call a kernel takes; the kernel's type picks the
 * overload, and one alone passes edgeMask on.
 */
#include "keying/key_arguments.h"

void CallKernel(KeyFunction kernel, const KeyArguments& a) {
    kernel(a.in, a.out, a.rowBytes, a.width, a.height, a.order, a.keyU, a.keyV, a.blend,
           a.similarity, a.lumaRamp, a.blendRamp, a.tables);
}

void CallKernel(KeyWithEdgeMaskFunction kernel, const KeyArguments& a) {
    kernel(a.in, a.out, a.rowBytes, a.width, a.height, a.order, a.keyU, a.keyV, a.blend,
           a.similarity, a.lumaRamp, a.blendRamp, a.tables, a.edgeMask);
}
