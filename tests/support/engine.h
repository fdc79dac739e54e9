// Runs the keying engine on test frames with given settings.
#pragma once

#include <cstdint>
#include <vector>

#include "keying/kernel_set.h"
#include "keying/key_arguments.h"
#include "keying/key_params.h"
#include "keying/pixel_order.h"
#include "setup/color_tables.h"
#include "tests/support/frame.h"

struct KeySettings {
    std::uint8_t keyRed = 0, keyGreen = 255, keyBlue = 0;
    std::int16_t similarity = 20;
    std::int16_t blend = 10;
    std::int16_t threshold = 0;  // luma scale 0..255
    std::int16_t cutoff = 0;
};

struct Engine {
    ColorTables tables{};
    LumaRamp lumaRamp{};
    BlendRamp blendRamp{};
    KeyParams params{};

    explicit Engine(const KeySettings& s) {
        BuildColorTables(&tables);
        params.keyRed = s.keyRed;
        params.keyGreen = s.keyGreen;
        params.keyBlue = s.keyBlue;
        params.similarity = s.similarity;
        params.blend = s.blend;
        params.threshold = s.threshold;
        params.cutoff = s.cutoff;
        ComputeKeyChroma(tables, &params);
        BuildLumaRamp(s.threshold, s.cutoff, &lumaRamp);
        BuildBlendRamp(s.blend, &blendRamp);
    }

    // A kernel's arguments for a frame given by its first pixel and rowBytes, with these
    // settings.
    KeyArguments Arguments(const std::uint8_t* in, std::uint8_t* out, std::int32_t rowBytes,
                           std::int32_t width, std::int32_t height,
                           std::uint8_t* edgeMask = nullptr,
                           PixelOrder order = PixelOrder::kBgra) const {
        return ArgumentsFor({in, out, rowBytes, width, height, order}, params, lumaRamp, blendRamp,
                            tables, edgeMask);
    }

    // Keys in into out (same geometry) with the reference; returns the edge mask for
    // KeyWithEdgeMask.
    std::vector<std::uint8_t> Run(KeyKernel kernel, TestFrame& in, TestFrame& out) const {
        std::vector<std::uint8_t> edgeMask;
        if (kernel == KeyKernel::kKeyWithEdgeMask)
            edgeMask.assign(static_cast<std::size_t>(in.width()) * std::size_t(in.height()), 0xEE);
        RunKernel(kScalarKernels, kernel,
                  Arguments(in.data(), out.data(), in.rowBytes(), in.width(), in.height(),
                            edgeMask.data()));
        return edgeMask;
    }

    // One pixel through one kernel. The output pixel starts with bytes that no kernel writes for
    // these tests' pixels, so that a byte the kernel leaves unwritten shows.
    Bgra KeyOne(KeyKernel kernel, Bgra px, std::uint8_t* edgeMaskByte = nullptr) const {
        TestFrame in(1, 1), out(1, 1);
        in.Set(0, 0, px);
        out.Set(0, 0, {0xEE, 0xEE, 0xEE, 0xEE});
        const std::vector<std::uint8_t> edgeMask = Run(kernel, in, out);
        if (edgeMaskByte != nullptr && !edgeMask.empty()) *edgeMaskByte = edgeMask[0];
        return out.At(0, 0);
    }
};
