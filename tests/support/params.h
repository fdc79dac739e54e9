// The effect's parameter values as tests hand them over, read from the module's parameter table:
// every parameter at its row's default, set by name where a test needs another value.
#pragma once

#include <array>
#include <cstdint>

#include "host/host.h"
#include "plugin/host_interface.h"
#include "setup/param_table.h"

// A row's default as a host holds it: a value of the row's type.
inline host::ParamValue DefaultValueOf(const ParamRow& row) {
    switch (row.type) {
        case kParamTypeColor:
            return host::ColorValue(row.color);
        case kParamTypeSlider:
            return host::SliderValue(row.slider.defaultValue);
        case kParamTypePopup:
            return host::PopupValue(row.popup.defaultChoice);
        case kParamTypeCheckbox:
            return host::CheckboxValue(row.checkbox.defaultValue);
        default:
            return {};
    }
}

// Every row's default at its paramId; index 0, the input layer, holds no value.
inline host::ParamValues TableDefaults() {
    host::ParamValues values(kNumParams);
    for (const ParamRow& row : kParamTable)
        values[static_cast<std::size_t>(row.paramId)] = DefaultValueOf(row);
    return values;
}

// The values of a render: the table's defaults, set by name. Hands itself to the host as its
// list of values.
class EffectValues {
  public:
    EffectValues& Set(std::int32_t paramId, const host::ParamValue& value) {
        values_.at(static_cast<std::size_t>(paramId)) = value;
        return *this;
    }
    EffectValues& Color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
        return Set(kParamColor, host::ColorValue({a, r, g, b}));
    }
    // A slider value in the host's 16.16 fixed point, rounded to the nearest step.
    EffectValues& Slider(std::int32_t paramId, double value) {
        return Set(paramId, host::SliderValue(host::ToFixed16(value)));
    }
    EffectValues& Similarity(double v) { return Slider(kParamSimilarity, v); }
    EffectValues& Blend(double v) { return Slider(kParamBlend, v); }
    EffectValues& Threshold(double v) { return Slider(kParamThreshold, v); }
    EffectValues& Cutoff(double v) { return Slider(kParamCutoff, v); }
    EffectValues& Smoothing(std::int32_t popupValue) {
        return Set(kParamSmoothing, host::PopupValue(popupValue));
    }
    EffectValues& MaskOnly(std::int32_t checkboxValue) {
        return Set(kParamMaskOnly, host::CheckboxValue(checkboxValue));
    }

    const host::ParamValues& values() const { return values_; }
    operator const host::ParamValues&() const { return values_; }

  private:
    host::ParamValues values_ = TableDefaults();
};

// A render call's parameter list for these values, filled as a host fills it (index 0 the input
// layer, each value in its record by host::StoreValue), for calling the decoder or EffectMain
// without a host.
struct TestParams {
    std::array<ParamDef, kNumParams> defs{};
    std::array<ParamDef*, kNumParams> list{};

    explicit TestParams(const host::ParamValues& values = EffectValues()) {
        for (std::int32_t i = 0; i < kNumParams; ++i) {
            defs[i].paramId = i;
            list[i] = &defs[i];
            if (static_cast<std::size_t>(i) < values.size()) host::StoreValue(values[i], &defs[i]);
        }
    }
    TestParams(const TestParams&) = delete;
    TestParams& operator=(const TestParams&) = delete;

    ParamDef** data() { return list.data(); }
};
