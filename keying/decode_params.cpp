#include "keying/decode_params.h"

#include <algorithm>

namespace {

// The integer part of a 16.16 slider value, within the slider's range 0..100.
std::int16_t SliderInteger(const ParamDef* param) {
    const std::int32_t integer = param->slider.sliderValue >> 16;
    return static_cast<std::int16_t>(std::clamp(integer, 0, 100));
}

// 0..100 to the luma scale 0..255, truncating.
std::int16_t SliderLuma(const ParamDef* param) {
    return static_cast<std::int16_t>(SliderInteger(param) * 255 / 100);
}

}  // namespace

KeyParams DecodeKeyParams(const ParamDef* const params[]) {
    KeyParams p{};
    p.maskOnly = params[kParamMaskOnly]->checkbox.checkboxValue != 0;
    // Popup values count from 1 ("None"); anything beyond "High" is treated as "High".
    const std::int32_t popup = params[kParamSmoothing]->popup.popupValue;
    p.smoothingPasses = std::clamp(popup, 1, kMaxSmoothingPasses + 1) - 1;
    const ParamColor color = params[kParamColor]->color.colorValue;
    p.keyRed = color.red;
    p.keyGreen = color.green;
    p.keyBlue = color.blue;
    p.threshold = SliderLuma(params[kParamThreshold]);
    p.cutoff = SliderLuma(params[kParamCutoff]);
    p.similarity = SliderInteger(params[kParamSimilarity]);
    p.blend = SliderInteger(params[kParamBlend]);
    return p;
}
