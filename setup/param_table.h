// The effect's parameters, each declared once, in the order of the host's list. The string table,
// the definitions parameter setup registers, the render's decoding and clamping, and the front
// ends' value lists and options are all read from these rows: a new parameter is a row here and
// its use in the engine.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

#include "plugin/host_interface.h"

// A text of the string table: its entry index (its place in the table, not a parameter number),
// its localisation key and its default text.
struct TableText {
    std::int32_t index;
    const char* key;
    const char* text;
};

struct SliderFields {
    Fixed16 validMin;  // the values the host accepts
    Fixed16 validMax;
    Fixed16 sliderMin;  // the values the slider shows
    Fixed16 sliderMax;
    Fixed16 defaultValue;
    std::int16_t precision;
    std::int16_t displayFlags;
};

struct PopupFields {
    TableText choices;           // one text, the choices separated by '|'
    std::int16_t defaultChoice;  // counted from 1
};

struct CheckboxFields {
    std::uint8_t defaultValue;
    const char* label;  // beside the box; the empty text for none, never null
};

struct ParamRow {
    std::int32_t paramId;  // its index in the host's list
    std::int32_t type;     // kParamTypeColor, kParamTypeSlider, kParamTypePopup, kParamTypeCheckbox
    TableText label;
    // The fields of the row's type; those of the other types stay zero.
    ParamColor color{};  // value and default
    SliderFields slider{};
    PopupFields popup{};
    CheckboxFields checkbox{};
};

// Index 0 of the host's list is the input layer (kParamInput); the parameters follow.
inline constexpr std::int32_t kParamColor = 1;
inline constexpr std::int32_t kParamSimilarity = 2;
inline constexpr std::int32_t kParamBlend = 3;
inline constexpr std::int32_t kParamThreshold = 4;
inline constexpr std::int32_t kParamCutoff = 5;
inline constexpr std::int32_t kParamSmoothing = 6;
inline constexpr std::int32_t kParamMaskOnly = 7;

inline constexpr Fixed16 kFixedOne = 1 << 16;  // 1.0 in 16.16

// The display flags every slider asks for: bit 0. The interface gives the bit no meaning of its
// own; how the host presents a slider with it (and with its precision) is the host's matter.
inline constexpr std::int16_t kSliderDisplayFlags = 1 << 0;

// The sliders: 0 to 100.0, for the values the host accepts and for the slider alike, starting at
// 0, shown with one decimal.
inline constexpr Fixed16 kSliderTop = 100 * kFixedOne;
inline constexpr SliderFields kZeroToHundredSlider = {.validMin = 0,
                                                      .validMax = kSliderTop,
                                                      .sliderMin = 0,
                                                      .sliderMax = kSliderTop,
                                                      .defaultValue = 0,
                                                      .precision = 1,
                                                      .displayFlags = kSliderDisplayFlags};

inline constexpr ParamColor kOpaqueWhite = {255, 255, 255, 255};

inline constexpr ParamRow kParamTable[] = {
    {.paramId = kParamColor,
     .type = kParamTypeColor,
     .label = {1, "kStrColorLabelText", "Color"},
     .color = kOpaqueWhite},
    {.paramId = kParamSimilarity,
     .type = kParamTypeSlider,
     .label = {2, "kStrSimilarityLabelText", "Similarity"},
     .slider = kZeroToHundredSlider},
    {.paramId = kParamBlend,
     .type = kParamTypeSlider,
     .label = {3, "kStrBlendLabelText", "Blend"},
     .slider = kZeroToHundredSlider},
    {.paramId = kParamThreshold,
     .type = kParamTypeSlider,
     .label = {4, "kStrThresholdLabelText", "Threshold"},
     .slider = kZeroToHundredSlider},
    {.paramId = kParamCutoff,
     .type = kParamTypeSlider,
     .label = {5, "kStrCutoffLabelText", "Cutoff"},
     .slider = kZeroToHundredSlider},
    {.paramId = kParamSmoothing,
     .type = kParamTypePopup,
     .label = {7, "kStrSmoothingLabelText", "Smoothing"},
     .popup = {.choices = {8, "kStrSmoothingPopupText", "None|Low|High"}, .defaultChoice = 1}},
    {.paramId = kParamMaskOnly,
     .type = kParamTypeCheckbox,
     .label = {6, "kStrMaskOnlyLabelText", "Mask Only"},
     .checkbox = {.defaultValue = 0, .label = ""}},
};

// The entries of the host's list: the input layer and one per row.
inline constexpr std::int32_t kNumParams = 1 + static_cast<std::int32_t>(std::size(kParamTable));

constexpr const ParamRow& ParamRowOf(std::int32_t paramId) {
    return kParamTable[paramId - 1];
}

// The integer part of a 16.16 value: its upper 16 bits, as a signed number.
constexpr std::int32_t IntegerPart(Fixed16 value) {
    return value >> 16;
}

// The number of choices in a popup's text: one more than its separators.
constexpr std::int16_t ChoiceCount(std::string_view choices) {
    std::int16_t count = 1;
    for (const char c : choices)
        if (c == '|') ++count;
    return count;
}

// The string-table texts the rows read: each label, and each popup's choices.
constexpr std::int32_t ParamTextCount() {
    std::int32_t count = 0;
    for (const ParamRow& row : kParamTable)
        count += row.type == kParamTypePopup ? 2 : 1;
    return count;
}

// What every row must hold for the definitions, the decoding and the front ends to agree: the
// row's place is its paramId, a known type, a default the host accepts, a slider range within
// the valid one, and no null text.
constexpr bool RowIsSound(const ParamRow& row, std::int32_t place) {
    if (row.paramId != place + 1 || row.label.key == nullptr || row.label.text == nullptr)
        return false;
    switch (row.type) {
        case kParamTypeColor:
            return true;
        case kParamTypeSlider: {
            const SliderFields& s = row.slider;
            return s.validMin <= s.sliderMin && s.sliderMin < s.sliderMax &&
                   s.sliderMax <= s.validMax && s.validMin <= s.defaultValue &&
                   s.defaultValue <= s.validMax &&
                   IntegerPart(s.validMin) < IntegerPart(s.validMax);
        }
        case kParamTypePopup:
            return row.popup.choices.key != nullptr && row.popup.choices.text != nullptr &&
                   row.popup.defaultChoice >= 1 &&
                   row.popup.defaultChoice <= ChoiceCount(row.popup.choices.text);
        case kParamTypeCheckbox:
            return row.checkbox.label != nullptr && row.checkbox.defaultValue <= 1;
        default:
            return false;
    }
}

constexpr bool TableIsSound() {
    std::int32_t place = 0;
    for (const ParamRow& row : kParamTable)
        if (!RowIsSound(row, place++)) return false;
    return true;
}
static_assert(TableIsSound(), "a row of the parameter table is out of place or inconsistent");
