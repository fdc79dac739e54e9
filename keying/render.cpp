#include "keying/render.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "keying/edge_mask.h"
#include "keying/kernels.h"
#include "keying/key_params.h"
#include "keying/matte.h"
#include "keying/smoothing.h"
#include "plugin/pixel_format.h"
#include "setup/color_tables.h"
#include "setup/global_data.h"

namespace {

struct Geometry {
    const std::uint8_t* in;
    std::uint8_t* out;
    std::int32_t rowBytes;
    std::int32_t width;
    std::int32_t height;
};

// The frame is written with the input layer's geometry, so the output world must be laid out
// the same way and be at least as large: rows the same rowBytes apart, at least width pixels
// and height rows. Anything else would put bytes outside the rows the host described.
bool OutputHoldsInput(const PixelWorld& input, const PixelWorld* output) {
    if (input.width <= 0 || input.height <= 0) return true;  // nothing is written
    return output != nullptr && output->data != nullptr && input.data != nullptr &&
           output->rowBytes == input.rowBytes && output->width >= input.width &&
           output->height >= input.height;
}

const ColorTables* TablesOf(const OutData* out) {
    const GlobalData* block = GlobalBlock(out->globalData);
    if (block == nullptr || block->colorTables == nullptr) return nullptr;
    return static_cast<const ColorTables*>(*block->colorTables);
}

// For the matte view with smoothing: the marks KeyWithEdgeMask would write for the frame, made
// one row at a time into a scratch row so that the output (which may be the input) is not
// touched. The smoothing passes then see the same edges as in the keyed frame.
bool MarkEdges(const Geometry& g, const KeyParams& p, const LumaRamp& lumaRamp,
               const BlendRamp& blendRamp, const ColorTables& tables, std::uint8_t* edgeMask) {
    const auto width = static_cast<std::size_t>(g.width);
    const std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[4 * width]);
    if (row == nullptr) return false;
    for (std::int32_t y = 0; y < g.height; ++y) {
        KeyWithEdgeMask(g.in + std::ptrdiff_t{y} * g.rowBytes, row.get(), g.rowBytes, g.width, 1,
                        p.keyU, p.keyV, p.blend, p.similarity, lumaRamp, blendRamp, tables,
                        edgeMask + static_cast<std::size_t>(y) * width);
    }
    return true;
}

}  // namespace

ErrorCode Render(InData* in, OutData* out, ParamDef* params[], PixelWorld* output) {
    ErrorCode result = kErrNone;
    if (IsVideoEditingHost(in->applicationId)) {
        result = CheckOutputPixelFormat(in, out, output);
        if (result == kErrWrongPixelFormat) return result;
    }
    if (params == nullptr || params[kParamInput] == nullptr) return kErrWrongPixelFormat;
    for (std::int32_t i = kParamColor; i < kNumParams; ++i)
        if (params[i] == nullptr) return kErrWrongPixelFormat;
    const PixelWorld& layer = params[kParamInput]->layer;
    if (!OutputHoldsInput(layer, output)) return kErrWrongPixelFormat;

    KeyParams p = DecodeKeyParams(params);
    const Geometry g = {layer.data, output->data, layer.rowBytes, layer.width, layer.height};

    LumaRamp lumaRamp;
    BlendRamp blendRamp;
    BuildLumaRamp(p.threshold, p.cutoff, &lumaRamp);
    BuildBlendRamp(p.blend, &blendRamp);

    std::unique_ptr<std::uint8_t[]> edgeMask;
    const ColorTables* tables = TablesOf(out);
    if (tables != nullptr && g.width > 0 && g.height > 0) {
        ComputeKeyChroma(*tables, &p);
        if (p.smoothingPasses > 0) {
            const std::size_t pixels =
                static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height);
            edgeMask.reset(new (std::nothrow) std::uint8_t[pixels]);
            // A frame without the smoothing asked for is not passed off as a good one.
            if (edgeMask == nullptr) return kErrOutOfMemory;
        }
        if (p.maskOnly) {
            if (edgeMask != nullptr &&
                !MarkEdges(g, p, lumaRamp, blendRamp, *tables, edgeMask.get()))
                return kErrOutOfMemory;
            KeyMaskOnly(g.in, g.out, g.rowBytes, g.width, g.height, p.keyU, p.keyV, p.blend,
                        p.similarity, lumaRamp, blendRamp, *tables);
        } else if (edgeMask != nullptr) {
            KeyWithEdgeMask(g.in, g.out, g.rowBytes, g.width, g.height, p.keyU, p.keyV, p.blend,
                            p.similarity, lumaRamp, blendRamp, *tables, edgeMask.get());
        } else {
            KeyPlain(g.in, g.out, g.rowBytes, g.width, g.height, p.keyU, p.keyV, p.blend,
                     p.similarity, lumaRamp, blendRamp, *tables);
        }
    }

    if (p.maskOnly) AlphaToGray(g.out, g.width, g.height, g.rowBytes);

    if (edgeMask != nullptr) {
        for (std::int32_t pass = 0; pass < p.smoothingPasses; ++pass) {
            SmoothEdges(g.out, g.rowBytes, g.width, g.height, edgeMask.get());
            // The next pass smooths the border of the grown marked area. (Remarking with any
            // value that is never in the mask would erase every mark and make it a no-op.)
            if (pass + 1 < p.smoothingPasses)
                RemarkEdgeMask(edgeMask.get(), g.width, g.height, kEdgeMarked);
        }
    }
    return result;
}
