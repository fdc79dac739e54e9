// A render call's parameter list, built the way a host fills it.
#pragma once

#include <array>
#include <cstdint>

#include "plugin/host_interface.h"

struct TestParams {
    std::array<ParamDef, kNumParams> defs{};
    std::array<ParamDef*, kNumParams> list{};

    TestParams() {
        for (std::int32_t i = 0; i < kNumParams; ++i) {
            defs[i].paramId = i;
            list[i] = &defs[i];
        }
        defs[kParamColor].paramType = kParamTypeColor;
        defs[kParamSmoothing].paramType = kParamTypePopup;
        defs[kParamMaskOnly].paramType = kParamTypeCheckbox;
        for (std::int32_t i : {kParamSimilarity, kParamBlend, kParamThreshold, kParamCutoff})
            defs[i].paramType = kParamTypeSlider;
        Color(255, 255, 255);
        Smoothing(1);
    }

    // Slider values in the host's 16.16 fixed point.
    static Fixed16 Fixed(double value) { return static_cast<Fixed16>(value * 65536.0); }

    TestParams& Color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
        defs[kParamColor].color.colorValue = {a, r, g, b};
        return *this;
    }
    TestParams& Slider(std::int32_t index, double value) {
        defs[index].slider.sliderValue = Fixed(value);
        return *this;
    }
    TestParams& Similarity(double v) { return Slider(kParamSimilarity, v); }
    TestParams& Blend(double v) { return Slider(kParamBlend, v); }
    TestParams& Threshold(double v) { return Slider(kParamThreshold, v); }
    TestParams& Cutoff(double v) { return Slider(kParamCutoff, v); }
    TestParams& Smoothing(std::int32_t popupValue) {
        defs[kParamSmoothing].popup.popupValue = popupValue;
        return *this;
    }
    TestParams& MaskOnly(std::int32_t checkboxValue) {
        defs[kParamMaskOnly].checkbox.checkboxValue = checkboxValue;
        return *this;
    }

    ParamDef** data() { return list.data(); }
};
