#include "keying/render.h"

#include <cstdint>

#include "keying/decode_params.h"
#include "keying/engine.h"
#include "plugin/pixel_format.h"
#include "setup/color_tables.h"
#include "setup/global_data.h"
#include "setup/param_table.h"

namespace {

// The frame is written with the input layer's geometry, so the output world must be laid out
// the same way and be at least as large: rows the same rowBytes apart, at least width pixels
// and height rows. Anything else would put bytes outside the rows the host described.
bool OutputHoldsInput(const PixelWorld& input, const PixelWorld& output) {
    if (input.width <= 0 || input.height <= 0) return true;  // nothing is written
    return output.data != nullptr && input.data != nullptr && output.rowBytes == input.rowBytes &&
           output.width >= input.width && output.height >= input.height;
}

const ColorTables* TablesOf(const OutData* out) {
    const GlobalData* block = GlobalBlock(out->globalData);
    if (block == nullptr || block->colorTables == nullptr) return nullptr;
    return static_cast<const ColorTables*>(*block->colorTables);
}

}  // namespace

ErrorCode Render(InData* in, OutData* out, ParamDef* params[], PixelWorld* output) {
    // Without an output world there is nothing to write to, and no world to ask the host about.
    if (output == nullptr) return kErrWrongPixelFormat;
    ErrorCode result = kErrNone;
    if (IsVideoEditingHost(in->applicationId)) {
        result = CheckOutputPixelFormat(in, out, output);
        if (result == kErrWrongPixelFormat) return result;
    }
    if (params == nullptr || params[kParamInput] == nullptr) return kErrWrongPixelFormat;
    for (const ParamRow& row : kParamTable)
        if (params[row.paramId] == nullptr) return kErrWrongPixelFormat;
    const PixelWorld& layer = params[kParamInput]->layer;
    if (!OutputHoldsInput(layer, *output)) return kErrWrongPixelFormat;

    const KeyParams p = DecodeKeyParams(params);
    const FramePair frame = {layer.data, output->data, layer.rowBytes, layer.width, layer.height};
    if (const ColorTables* tables = TablesOf(out)) {
        if (KeyFrame(frame, p, *tables) == KeyStatus::kOutOfMemory) return kErrOutOfMemory;
    } else if (p.maskOnly) {
        GrayFromAlpha(frame.out, frame.rowBytes, frame.width, frame.height);
    }
    return result;
}
