#include "keying/decode_params.h"

#include <algorithm>

#include "setup/param_table.h"

namespace {

// The top of the luma scale the luma sliders are read onto.
constexpr std::int32_t kLumaTop = 255;

// The integer part of a slider's 16.16 value, within the range its row lets the host accept.
template <std::int32_t paramId>
std::int16_t SliderInteger(const ParamDef* const params[]) {
    constexpr SliderFields slider = ParamRowOf(paramId).slider;
    static_assert(ParamRowOf(paramId).type == kParamTypeSlider);
    const std::int32_t integer = IntegerPart(params[paramId]->slider.sliderValue);
    return static_cast<std::int16_t>(
        std::clamp(integer, IntegerPart(slider.validMin), IntegerPart(slider.validMax)));
}

// A slider's valid range onto the luma scale 0..255, truncating.
template <std::int32_t paramId>
std::int16_t SliderLuma(const ParamDef* const params[]) {
    constexpr SliderFields slider = ParamRowOf(paramId).slider;
    const std::int32_t low = IntegerPart(slider.validMin);
    const std::int32_t range = IntegerPart(slider.validMax) - low;
    return static_cast<std::int16_t>((SliderInteger<paramId>(params) - low) * kLumaTop / range);
}

// A popup's value counted from 1, within its choices: anything beyond the last is the last.
template <std::int32_t paramId>
std::int32_t PopupChoice(const ParamDef* const params[]) {
    static_assert(ParamRowOf(paramId).type == kParamTypePopup);
    constexpr std::int32_t choices = ChoiceCount(ParamRowOf(paramId).popup.choices.text);
    return std::clamp(params[paramId]->popup.popupValue, 1, choices);
}

// Smoothing's choices are None and one choice per pass.
static_assert(ChoiceCount(ParamRowOf(kParamSmoothing).popup.choices.text) ==
              kMaxSmoothingPasses + 1);
static_assert(ParamRowOf(kParamColor).type == kParamTypeColor);
static_assert(ParamRowOf(kParamMaskOnly).type == kParamTypeCheckbox);

}  // namespace

KeyParams DecodeKeyParams(const ParamDef* const params[]) {
    KeyParams p{};
    p.maskOnly = params[kParamMaskOnly]->checkbox.checkboxValue != 0;
    p.smoothingPasses = PopupChoice<kParamSmoothing>(params) - 1;  // "None" is no pass
    const ParamColor color = params[kParamColor]->color.colorValue;
    p.keyRed = color.red;
    p.keyGreen = color.green;
    p.keyBlue = color.blue;
    p.threshold = SliderLuma<kParamThreshold>(params);
    p.cutoff = SliderLuma<kParamCutoff>(params);
    p.similarity = SliderInteger<kParamSimilarity>(params);
    p.blend = SliderInteger<kParamBlend>(params);
    return p;
}
