#include "setup/params_setup.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "setup/global_data.h"
#include "setup/param_table.h"

namespace {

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

// A copy of a fetched text that lives until the host has copied the definition pointing at it;
// null when there is no memory for it.
std::unique_ptr<char[]> CopyOfString(const InData* in, std::int32_t index) {
    const char* fetched = FetchString(in, index);
    const std::size_t length = std::strlen(fetched);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
    if (copy != nullptr) std::memcpy(copy.get(), fetched, length + 1);
    return copy;
}

// The fields of the row's type, each value at the row's default. Set one by one into the cleared
// record, so that its padding stays zero.
void SetTypeFields(const ParamRow& row, const char* choices, ParamDef* def) {
    switch (row.type) {
        case kParamTypeColor:
            def->color.colorValue = row.color;
            def->color.colorDefault = row.color;
            break;
        case kParamTypeSlider: {
            SliderParam& s = def->slider;
            s.sliderValue = row.slider.defaultValue;
            s.validMin = row.slider.validMin;
            s.validMax = row.slider.validMax;
            s.sliderMin = row.slider.sliderMin;
            s.sliderMax = row.slider.sliderMax;
            s.sliderDefault = row.slider.defaultValue;
            s.precision = row.slider.precision;
            s.displayFlags |= row.slider.displayFlags;
            break;
        }
        case kParamTypePopup:
            def->popup.popupValue = row.popup.defaultChoice;
            def->popup.numChoices = ChoiceCount(row.popup.choices.text);
            def->popup.popupDefault = row.popup.defaultChoice;
            def->popup.choiceNames = choices;
            break;
        case kParamTypeCheckbox:
            def->checkbox.checkboxValue = row.checkbox.defaultValue;
            def->checkbox.checkboxDefault = row.checkbox.defaultValue;
            def->checkbox.checkboxLabel = row.checkbox.label;
            break;
        default:
            break;
    }
}

// Fetches the row's texts (the label first, then a popup's choices, each copied before the next
// fetch), builds its definition from a cleared record and registers it.
ErrorCode Define(const InData* in, const ParamRow& row, ParamDef* def) {
    const Label label = FetchLabel(in, row.label.index);
    // The choices are one text, handed on unchanged.
    std::unique_ptr<char[]> choices;
    if (row.type == kParamTypePopup) {
        choices = CopyOfString(in, row.popup.choices.index);
        if (choices == nullptr) return kErrOutOfMemory;
    }
    std::memset(def, 0, sizeof(ParamDef));
    def->paramType = row.type;
    in->utils->copyText(def->name, label.text);
    SetTypeFields(row, choices.get(), def);
    def->paramId = row.paramId;
    return in->registerParam(in->effectRef, -1, def);
}

}  // namespace

ErrorCode ParamsSetup(InData* in, OutData* out, ParamDef* /*params*/[], PixelWorld* /*output*/) {
    if (GlobalBlock(in->globalData) == nullptr) return kErrTablesUnavailable;

    ParamDef def;
    for (const ParamRow& row : kParamTable)
        if (const ErrorCode result = Define(in, row, &def); result != kErrNone) return result;

    out->numParams = kNumParams;
    return kErrNone;
}
