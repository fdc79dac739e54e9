// Runs the keying engine on test frames with given settings.
#pragma once

#include <cstdint>
#include <vector>

#include "keying/kernels.h"
#include "keying/key_params.h"
#include "setup/color_tables.h"
#include "tests/support/frame.h"

struct KeySettings {
    std::uint8_t keyRed = 0, keyGreen = 255, keyBlue = 0;
    std::int16_t similarity = 20;
    std::int16_t blend = 10;
    std::int16_t threshold = 0;  // luma scale 0..255
    std::int16_t cutoff = 0;
};

enum class Kernel { kPlain, kWithEdgeMask, kMaskOnly };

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

    // Keys in into out (same geometry); returns the edge mask for kWithEdgeMask.
    std::vector<std::uint8_t> Run(Kernel kernel, TestFrame& in, TestFrame& out) const {
        std::vector<std::uint8_t> mask;
        const KeyParams& p = params;
        switch (kernel) {
            case Kernel::kPlain:
                KeyPlain(in.data(), out.data(), in.rowBytes(), in.width(), in.height(), p.keyU,
                         p.keyV, p.blend, p.similarity, lumaRamp, blendRamp, tables);
                break;
            case Kernel::kWithEdgeMask:
                mask.assign(static_cast<std::size_t>(in.width()) * std::size_t(in.height()), 0xEE);
                KeyWithEdgeMask(in.data(), out.data(), in.rowBytes(), in.width(), in.height(),
                                p.keyU, p.keyV, p.blend, p.similarity, lumaRamp, blendRamp, tables,
                                mask.data());
                break;
            case Kernel::kMaskOnly:
                KeyMaskOnly(in.data(), out.data(), in.rowBytes(), in.width(), in.height(), p.keyU,
                            p.keyV, p.blend, p.similarity, lumaRamp, blendRamp, tables);
                break;
        }
        return mask;
    }

    // One pixel through one kernel. The output pixel starts with bytes that no kernel writes for
    // these tests' pixels, so that a byte the kernel leaves unwritten shows.
    Bgra KeyOne(Kernel kernel, Bgra px, std::uint8_t* mark = nullptr) const {
        TestFrame in(1, 1), out(1, 1);
        in.Set(0, 0, px);
        out.Set(0, 0, {0xEE, 0xEE, 0xEE, 0xEE});
        const std::vector<std::uint8_t> mask = Run(kernel, in, out);
        if (mark != nullptr && !mask.empty()) *mark = mask[0];
        return out.At(0, 0);
    }
};
