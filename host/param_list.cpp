// The host's side of the parameters: the definitions a module registers, the values a render is
// for, and the parameter list that carries both to the module.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_state.h"

namespace host {

namespace internal {

ErrorCode RegisterParam(void* effectRef, std::int32_t index, const ParamDef* def) {
    Host::State& s = Current();
    const HostOptions& o = s.owner.options();
    std::unique_lock<std::mutex> guard(s.lock);
    const int place = ++s.registerCalls;
    const std::string ref = s.Name(effectRef);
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
    if (result != 0) return result;

    // The host copies the record and its texts before it returns.
    ParamDefinition copy{};
    std::memcpy(&copy.def, def, sizeof(ParamDef));
    const std::size_t nameLength = strnlen(def->name, kParamNameCapacity);
    copy.nameTerminated = nameLength < kParamNameCapacity;
    copy.name.assign(def->name, nameLength);
    if (!copy.nameTerminated) s.Problem("registerParam with an unterminated name");
    if (def->paramType == kParamTypePopup) {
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

Fixed16 ToFixed16(double value) {
    const double scaled = value * 65536.0;
    // Outside the 32-bit range the rounded value would wrap to one of the other sign.
    if (std::isnan(scaled)) return 0;
    if (scaled <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (scaled >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<Fixed16>(std::lround(scaled));
}

std::unique_ptr<Host::ParamList> Host::MakeParamList(const PixelWorld& input,
                                                     const RenderParams& params) const {
    auto list = std::make_unique<ParamList>();
    std::memset(list->defs, 0, sizeof list->defs);
    const std::vector<ParamDefinition> defined = Definitions();
    for (std::int32_t i = 0; i < kNumParams; ++i) {
        ParamDef& d = list->defs[i];
        d.paramId = i;
        list->list[i] = &d;
    }
    // The types the effect defines; a host that skipped parameter setup still knows them.
    list->defs[kParamColor].paramType = kParamTypeColor;
    for (std::int32_t i : {kParamSimilarity, kParamBlend, kParamThreshold, kParamCutoff})
        list->defs[i].paramType = kParamTypeSlider;
    list->defs[kParamSmoothing].paramType = kParamTypePopup;
    list->defs[kParamMaskOnly].paramType = kParamTypeCheckbox;
    for (const ParamDefinition& d : defined) {
        if (d.def.paramId > 0 && d.def.paramId < kNumParams) {
            ParamDef& target = list->defs[d.def.paramId];
            // The text pointers in d.def were cleared when the host copied the definition.
            std::memcpy(&target, &d.def, sizeof(ParamDef));
        }
    }
    list->defs[kParamInput].layer = input;
    list->defs[kParamColor].color.colorValue = params.color;
    list->defs[kParamSimilarity].slider.sliderValue = params.similarity;
    list->defs[kParamBlend].slider.sliderValue = params.blend;
    list->defs[kParamThreshold].slider.sliderValue = params.threshold;
    list->defs[kParamCutoff].slider.sliderValue = params.cutoff;
    list->defs[kParamSmoothing].popup.popupValue = params.smoothing;
    list->defs[kParamMaskOnly].checkbox.checkboxValue = params.maskOnly;
    return list;
}

std::vector<ParamDefinition> Host::Definitions() const {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->definitions;
}

RenderParams Host::Defaults() const {
    RenderParams p;
    for (const ParamDefinition& d : Definitions()) {
        const ParamDef& def = d.def;
        switch (def.paramId) {
            case kParamColor:
                p.color = def.color.colorDefault;
                break;
            case kParamSimilarity:
                p.similarity = def.slider.sliderDefault;
                break;
            case kParamBlend:
                p.blend = def.slider.sliderDefault;
                break;
            case kParamThreshold:
                p.threshold = def.slider.sliderDefault;
                break;
            case kParamCutoff:
                p.cutoff = def.slider.sliderDefault;
                break;
            case kParamSmoothing:
                p.smoothing = def.popup.popupDefault;
                break;
            case kParamMaskOnly:
                p.maskOnly = def.checkbox.checkboxDefault;
                break;
            default:
                break;
        }
    }
    return p;
}

}  // namespace host
