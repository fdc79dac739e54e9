#include "setup/params_setup.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "setup/global_data.h"
#include "setup/string_table.h"

namespace {

constexpr Fixed16 kSliderMax = 100 << 16;  // 100.0 in 16.16
constexpr ParamColor kOpaqueWhite = {255, 255, 255, 255};
constexpr std::int16_t kSmoothingChoices = 3;  // None, Low, High
constexpr std::int16_t kDisplayFlagBit0 = 1;

// A label fetched from the host, copied into storage of the effect's own before the next
// getString. Labels are shortened to the record's name field.
struct Label {
    char text[kParamNameCapacity];
};

// Copies text into a field of capacity bytes, shortened to capacity - 1 bytes if it is longer
// (never in the middle of a UTF-8 sequence), always terminated. Reads no further into text than
// the field can hold.
void CopyShortened(char* field, std::size_t capacity, const char* text) {
    std::size_t length = 0;
    while (length < capacity && text[length] != '\0') ++length;
    if (length == capacity) {
        length = capacity - 1;
        // Back off over UTF-8 continuation bytes so that no character is cut in half.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(field, text, length);
    field[length] = '\0';
}

const char* FetchString(const InData* in, std::int32_t index) {
    const GlobalData* block = GlobalBlock(in->globalData);
    const char* text = in->getString(block->stringTable, index, 0, 0);
    return text != nullptr ? text : "";
}

Label FetchLabel(const InData* in, std::int32_t index) {
    Label label;
    CopyShortened(label.text, sizeof label.text, FetchString(in, index));
    return label;
}

// Starts a definition from a cleared record.
void BeginDefinition(const InData* in, ParamDef* def, std::int32_t type, const Label& label) {
    std::memset(def, 0, sizeof(ParamDef));
    def->paramType = type;
    in->utils->copyText(def->name, label.text);
}

ErrorCode Register(const InData* in, ParamDef* def, std::int32_t paramId) {
    def->paramId = paramId;
    return in->registerParam(in->effectRef, -1, def);
}

ErrorCode DefineColor(const InData* in, ParamDef* def) {
    BeginDefinition(in, def, kParamTypeColor, FetchLabel(in, kStrColorLabelText));
    def->color.colorValue = kOpaqueWhite;
    def->color.colorDefault = kOpaqueWhite;
    return Register(in, def, kParamColor);
}

// Value and default 0, both ranges 0 to 100.0, one decimal shown.
ErrorCode DefineSlider(const InData* in, ParamDef* def, std::int32_t paramId,
                       std::int32_t labelIndex) {
    BeginDefinition(in, def, kParamTypeSlider, FetchLabel(in, labelIndex));
    SliderParam& s = def->slider;
    s.validMax = kSliderMax;
    s.sliderMax = kSliderMax;
    s.precision = 1;
    s.displayFlags |= kDisplayFlagBit0;
    return Register(in, def, paramId);
}

ErrorCode DefineSmoothing(const InData* in, ParamDef* def) {
    const Label label = FetchLabel(in, kStrSmoothingLabelText);
    // The choices are one text, handed on unchanged; the copy lives until the host has copied
    // the definition.
    const char* fetched = FetchString(in, kStrSmoothingPopupText);
    const std::size_t length = std::strlen(fetched);
    const std::unique_ptr<char[]> choices(new (std::nothrow) char[length + 1]);
    if (choices == nullptr) return kErrOutOfMemory;
    std::memcpy(choices.get(), fetched, length + 1);

    BeginDefinition(in, def, kParamTypePopup, label);
    def->popup.popupValue = 1;
    def->popup.numChoices = kSmoothingChoices;
    def->popup.popupDefault = 1;
    def->popup.choiceNames = choices.get();
    return Register(in, def, kParamSmoothing);
}

ErrorCode DefineMaskOnly(const InData* in, ParamDef* def) {
    BeginDefinition(in, def, kParamTypeCheckbox, FetchLabel(in, kStrMaskOnlyLabelText));
    def->checkbox.checkboxLabel = "";
    return Register(in, def, kParamMaskOnly);
}

}  // namespace

ErrorCode ParamsSetup(InData* in, OutData* out, ParamDef* /*params*/[], PixelWorld* /*output*/) {
    if (GlobalBlock(in->globalData) == nullptr) return kErrTablesUnavailable;

    ParamDef def;
    ErrorCode result = DefineColor(in, &def);
    if (result == kErrNone)
        result = DefineSlider(in, &def, kParamSimilarity, kStrSimilarityLabelText);
    if (result == kErrNone) result = DefineSlider(in, &def, kParamBlend, kStrBlendLabelText);
    if (result == kErrNone)
        result = DefineSlider(in, &def, kParamThreshold, kStrThresholdLabelText);
    if (result == kErrNone) result = DefineSlider(in, &def, kParamCutoff, kStrCutoffLabelText);
    if (result == kErrNone) result = DefineSmoothing(in, &def);
    if (result == kErrNone) result = DefineMaskOnly(in, &def);
    if (result != kErrNone) return result;

    out->numParams = kNumParams;
    return kErrNone;
}
