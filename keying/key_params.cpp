#include "keying/key_params.h"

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

void BuildLumaRamp(std::int16_t threshold, std::int16_t cutoff, LumaRamp* ramp) {
    const std::int32_t t = threshold;
    const std::int32_t c = cutoff;
    RampEntry* entries = ramp->entries;
    if (t >= c) {
        // Rising: dark pixels (Y <= C) are kept, bright ones (Y >= T) removed.
        for (std::int32_t i = 0; i <= c; ++i)
            entries[i].level = 0;
        for (std::int32_t i = t; i <= 255; ++i)
            entries[i].level = 255;
        for (std::int32_t i = c + 1; i < t; ++i) {
            entries[i].level = static_cast<std::uint8_t>((i - c) * 255 / (t - c));
        }
    } else {
        // Falling: dark pixels (Y <= T) are removed, bright ones (Y >= C) kept. The stored byte
        // is the low byte of a quotient minus one, 255 - floor((i - T) * 255 / (C - T)), which
        // is not the mirror image of the rising case.
        for (std::int32_t i = 0; i <= t; ++i)
            entries[i].level = 255;
        for (std::int32_t i = c; i <= 255; ++i)
            entries[i].level = 0;
        for (std::int32_t i = t + 1; i < c; ++i) {
            entries[i].level = static_cast<std::uint8_t>((t - i) * 255 / (c - t) - 1);
        }
    }
    for (RampEntry& entry : ramp->entries) {
        entry.inverse = static_cast<std::uint8_t>(255 - entry.level);
    }
}

void BuildBlendRamp(std::int16_t blend, BlendRamp* ramp) {
    for (std::int32_t i = 0; blend > 0 && i <= blend; ++i) {
        const auto level = static_cast<std::uint8_t>(i * 255 / blend);
        ramp->entries[i] = {level, static_cast<std::uint8_t>(255 - level)};
    }
}

void ComputeKeyChroma(const ColorTables& tables, KeyParams* params) {
    params->keyU = static_cast<std::int16_t>(tables.uFromRed[params->keyRed] +
                                             tables.uFromGreen[params->keyGreen] +
                                             tables.uFromBlue[params->keyBlue]);
    params->keyV = static_cast<std::int16_t>(tables.vFromRed[params->keyRed] +
                                             tables.vFromGreen[params->keyGreen] +
                                             tables.vFromBlue[params->keyBlue]);
}
