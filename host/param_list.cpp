// The host's side of the parameters: the definitions a module registers, the values a render is
// for, and the parameter list that carries both to the module.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_state.h"

namespace host {

namespace internal {

// Logs the call, reports misuse and, unless the call is refused, stores a copy of the definition.
// A wrong effectRef or index is only reported: the result stays the same and the definition is
// still stored.
ErrorCode RegisterParam(void* effectRef, std::int32_t index, const ParamDef* def) {
    Host::State& s = Current();
    const HostOptions& o = s.owner.options();
    std::unique_lock<std::mutex> guard(s.lock);
    // Counts calls from 1, faulty and refused ones included. With refuseParamAt at 3 the third
    // call returns refuseParamCode; with 0 no call matches.
    const int place = ++s.registerCalls;
    const std::string ref = s.Name(effectRef);
    // Log and Problem lock the same mutex, so it must be free before they are called.
    guard.unlock();
    std::vector<std::string> args = {ref, std::to_string(index)};
    if (def != nullptr) {
        args.push_back("paramId=" + std::to_string(def->paramId));
        args.push_back("paramType=" + std::to_string(def->paramType));
    }
    const ErrorCode result = place == o.refuseParamAt ? o.refuseParamCode : 0;
    s.Log({"registerParam", args, std::to_string(result)});
    if (effectRef != s.effectRef()) s.Problem("registerParam with another effectRef");
    if (index != -1) s.Problem("registerParam with index " + std::to_string(index));
    if (def == nullptr) {
        s.Problem("registerParam with a null definition");
        return result;
    }
    // A refused definition is logged but not stored, so it takes no part in Defaults or
    // MakeParamList.
    if (result != 0) return result;

    // The host copies the record and its texts before it returns.
    ParamDefinition copy{};
    std::memcpy(&copy.def, def, sizeof(ParamDef));
    // The bounded search never reads past the name field. If it finds no terminator, the length
    // equals kParamNameCapacity, and the name keeps that many characters and is reported.
    const std::size_t nameLength = strnlen(def->name, kParamNameCapacity);
    copy.nameTerminated = nameLength < kParamNameCapacity;
    copy.name.assign(def->name, nameLength);
    if (!copy.nameTerminated) s.Problem("registerParam with an unterminated name");
    if (def->paramType == kParamTypePopup) {
        // A null pointer leaves the copied text empty. The pointer in the stored record is then
        // cleared, because the module's string need not outlive this call and MakeParamList later
        // copies the record byte for byte.
        if (def->popup.choiceNames != nullptr) copy.choiceNames = def->popup.choiceNames;
        copy.def.popup.choiceNames = nullptr;
    } else if (def->paramType == kParamTypeCheckbox) {
        if (def->checkbox.checkboxLabel != nullptr)
            copy.checkboxLabel = def->checkbox.checkboxLabel;
        copy.def.checkbox.checkboxLabel = nullptr;
    }
    guard.lock();
    s.definitions.push_back(std::move(copy));
    return result;
}

}  // namespace internal

// This and the three functions below set the type together with the matching field; StoreValue
// relies on the type to choose which field to read.
ParamValue ColorValue(ParamColor color) {
    ParamValue v;
    v.type = kParamTypeColor;
    v.color = color;
    return v;
}

ParamValue SliderValue(Fixed16 value) {
    ParamValue v;
    v.type = kParamTypeSlider;
    v.slider = value;
    return v;
}

ParamValue PopupValue(std::int32_t choice) {
    ParamValue v;
    v.type = kParamTypePopup;
    v.popup = choice;
    return v;
}

ParamValue CheckboxValue(std::int32_t state) {
    ParamValue v;
    v.type = kParamTypeCheckbox;
    v.checkbox = state;
    return v;
}

// Reads the default field that belongs to the definition's type. A type outside these four gives a
// value-initialised ParamValue.
ParamValue DefaultOf(const ParamDef& def) {
    switch (def.paramType) {
        case kParamTypeColor:
            return ColorValue(def.color.colorDefault);
        case kParamTypeSlider:
            return SliderValue(def.slider.sliderDefault);
        case kParamTypePopup:
            return PopupValue(def.popup.popupDefault);
        case kParamTypeCheckbox:
            return CheckboxValue(def.checkbox.checkboxDefault);
        default:
            return {};
    }
}

void StoreValue(const ParamValue& value, ParamDef* def) {
    // Type 0 means that no value was given, so whatever the definition holds stays in place.
    if (value.type == 0) return;
    // A place without a definition is all zero in MakeParamList's list, so it takes its type from
    // the value. A type already set is kept.
    if (def->paramType == 0) def->paramType = value.type;
    switch (value.type) {
        case kParamTypeColor:
            def->color.colorValue = value.color;
            break;
        case kParamTypeSlider:
            def->slider.sliderValue = value.slider;
            break;
        case kParamTypePopup:
            def->popup.popupValue = value.popup;
            break;
        case kParamTypeCheckbox:
            def->checkbox.checkboxValue = value.checkbox;
            break;
        default:
            break;
    }
}

Fixed16 ToFixed16(double value) {
    const double scaled = value * 65536.0;
    // Outside the 32-bit range the rounded value would wrap to one of the other sign.
    if (std::isnan(scaled)) return 0;
    // Clamping before lround also keeps the result within a 32-bit long. For example, 40000.0
    // scales to 2621440000 and is stored as 2147483647.
    if (scaled <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (scaled >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<Fixed16>(std::lround(scaled));
}

// Returns a copy made under the lock, so callers can walk the list without holding it.
std::vector<ParamDefinition> Host::Definitions() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->definitions;
}

namespace {

// The place of a definition in a list of size entries, or 0 (the input layer's) when its paramId
// is none of the parameters' places.
std::size_t PlaceIn(const ParamDef& def, std::size_t size) {
    // With size 4 the places 1 to 3 are accepted, while a paramId of -1, 0 or 4 gives 0, which
    // callers take as "skip this definition".
    const bool inside = def.paramId > 0 && static_cast<std::size_t>(def.paramId) < size;
    return inside ? static_cast<std::size_t>(def.paramId) : 0;
}

}  // namespace

ParamValues Host::Defaults() const {
    const std::vector<ParamDefinition> defined = Definitions();
    // One entry more than the definitions, since place 0 belongs to the input layer: three
    // definitions give places 0 to 3. If two definitions share a paramId, the later one wins.
    ParamValues values(defined.size() + 1);
    for (const ParamDefinition& d : defined)
        if (const std::size_t place = PlaceIn(d.def, values.size()); place != 0)
            values[place] = DefaultOf(d.def);
    return values;
}

std::unique_ptr<Host::ParamList> Host::MakeParamList(const PixelWorld& input,
                                                     const ParamValues& values) const {
    const std::vector<ParamDefinition> defined = Definitions();
    // Covers whichever is longer: two definitions with five values make five entries, and three
    // definitions with no values make four.
    const std::size_t size = std::max(values.size(), defined.size() + 1);
    auto list = std::make_unique<ParamList>();
    list->defs.resize(size);
    // Leaves paramType 0 in places that no definition fills, which StoreValue depends on.
    std::memset(list->defs.data(), 0, size * sizeof(ParamDef));
    for (std::size_t i = 0; i < size; ++i)
        list->defs[i].paramId = static_cast<std::int32_t>(i);
    for (const ParamDefinition& d : defined) {
        // The text pointers in d.def were cleared when the host copied the definition.
        if (const std::size_t place = PlaceIn(d.def, size); place != 0)
            std::memcpy(&list->defs[place], &d.def, sizeof(ParamDef));
    }
    list->defs[kParamInput].layer = input;
    // Runs after the definitions are copied in, which would otherwise overwrite the values. It
    // starts at 1 because place 0 is the input layer's, so values[0] is ignored.
    for (std::size_t i = 1; i < values.size(); ++i)
        StoreValue(values[i], &list->defs[i]);
    // These pointers lead into defs, so defs must not grow or be reallocated once they are taken.
    // They stay valid as long as the returned ParamList lives.
    for (ParamDef& d : list->defs)
        list->list.push_back(&d);
    return list;
}

}  // namespace host
