// What a render must leave in the output, worked out from the scalar engine alone: the oracle for
// tests and fuzzers that render through the module.
//
// It follows the render driver: the kernel that the parameters select (the matte, the keyed frame
// with its edge mask, or the plain keyed frame), the grey matte for Mask Only, then the smoothing
// passes, re-marking kEdgeMarked bytes between two passes. With Mask Only and smoothing the passes
// run on the grey matte, guided by the edge mask KeyWithEdgeMask gives for the same input. Without
// colour tables (a failed global setup) the frame is not keyed, and only the grey matte
// conversion, if asked for, changes the output as the host handed it over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "keying/decode_params.h"
#include "keying/edge_mask.h"
#include "keying/kernels.h"
#include "keying/key_arguments.h"
#include "keying/key_params.h"
#include "keying/matte.h"
#include "keying/smoothing.h"
#include "plugin/host_interface.h"
#include "setup/color_tables.h"
#include "tests/support/frame.h"

struct ReferenceFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * 4 bytes a row, top row first, no padding

    std::uint8_t* Row(std::int32_t y) {
        return pixels.data() + std::size_t(y) * 4 * std::size_t(width);
    }
    const std::uint8_t* Row(std::int32_t y) const {
        return pixels.data() + std::size_t(y) * 4 * std::size_t(width);
    }
    std::int32_t RowBytes() const { return 4 * width; }
};

// Copies the rows of a world (any rowBytes) into a compact frame.
inline ReferenceFrame CompactCopy(const std::uint8_t* data, std::int32_t rowBytes,
                                  std::int32_t width, std::int32_t height) {
    ReferenceFrame f;
    if (width <= 0 || height <= 0) return f;
    f.width = width;
    f.height = height;
    f.pixels.resize(std::size_t(width) * std::size_t(height) * 4);
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* src = data + std::ptrdiff_t{y} * rowBytes;
        std::copy(src, src + 4 * std::size_t(width), f.Row(y));
    }
    return f;
}

// The output a render gives for this input, these parameter values and this output as the host
// handed it over; withTables false: the global block holds no colour tables.
inline ReferenceFrame ReferenceRender(const ReferenceFrame& input, const ReferenceFrame& output,
                                      const ParamDef* const params[], bool withTables) {
    ReferenceFrame out = output;
    if (input.width <= 0 || input.height <= 0) return out;
    const KeyParams decoded = DecodeKeyParams(params);
    const std::int32_t w = input.width, h = input.height, rb = input.RowBytes();
    std::vector<std::uint8_t> mask;
    if (withTables) {
        ColorTables tables{};
        BuildColorTables(&tables);
        KeyParams p = decoded;
        ComputeKeyChroma(tables, &p);
        LumaRamp luma{};
        BlendRamp blend{};
        BuildLumaRamp(p.threshold, p.cutoff, &luma);
        BuildBlendRamp(p.blend, &blend);
        const KeyArguments frame = ArgumentsFor({input.pixels.data(), out.pixels.data(), rb, w, h},
                                                p, luma, blend, tables);
        if (p.smoothingPasses > 0) {
            mask.assign(std::size_t(w) * std::size_t(h), 0);
            ReferenceFrame keyed = input;
            KeyArguments withEdgeMask = frame;
            withEdgeMask.out = keyed.pixels.data();
            withEdgeMask.edgeMask = mask.data();
            CallKernel(KeyWithEdgeMask, withEdgeMask);
            if (!p.maskOnly) out = keyed;
        }
        if (p.maskOnly) {
            CallKernel(KeyMaskOnly, frame);
        } else if (p.smoothingPasses == 0) {
            CallKernel(KeyPlain, frame);
        }
    }
    if (decoded.maskOnly) AlphaToGray(out.pixels.data(), w, h, rb);
    for (std::int32_t pass = 0; pass < decoded.smoothingPasses && !mask.empty(); ++pass) {
        if (pass > 0) RemarkEdgeMask(mask.data(), w, h, kEdgeMarked);
        SmoothEdges(out.pixels.data(), rb, w, h, mask.data());
    }
    return out;
}

// The same for test frames: a copy of the output as the host handed it over (its padding and row
// order kept) holding the reference's pixels.
inline TestFrame ReferenceRender(const TestFrame& input, const TestFrame& output,
                                 const ParamDef* const params[], bool withTables = true) {
    const ReferenceFrame want = ReferenceRender(
        CompactCopy(input.data(), input.rowBytes(), input.width(), input.height()),
        CompactCopy(output.data(), output.rowBytes(), output.width(), output.height()), params,
        withTables);
    TestFrame frame = output;
    for (std::int32_t y = 0; y < want.height; ++y)
        std::copy(want.Row(y), want.Row(y) + want.RowBytes(),
                  frame.data() + std::ptrdiff_t{y} * frame.rowBytes());
    return frame;
}
