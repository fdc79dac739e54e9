// A stand-in effect module for keyhost's tests, built seven times with a different
// FIXTURE_BEHAVIOUR: it fails its global setup, fails every render, renders (copying the input)
// while it shows a message, renders (copying) and never gives back the handle it takes at
// global setup, renders (copying) while it shows where the frames' first pixels lie, renders
// (copying) and writes a byte past the end of the output's first row, or defines every
// parameter but the last. Each failure comes with a message the way the real module reports
// one: kOutFlagShowMessage and a text in OutData.returnMessage. The two that fail leak that handle too, so that keyhost's
// failure is seen to stay one line.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "plugin/host_interface.h"
#include "plugin/resources/registration_resource.h"
#include "setup/param_table.h"

#define FIXTURE_FAILS_SETUP 1
#define FIXTURE_FAILS_RENDER 2
#define FIXTURE_WARNS_AT_RENDER 3
#define FIXTURE_LEAKS 4
#define FIXTURE_SHOWS_ALIGNMENT 5
#define FIXTURE_WRITES_PADDING 6
#define FIXTURE_LACKS_A_PARAMETER 7

namespace {

ErrorCode Report(const InData* in, OutData* out, const char* message, ErrorCode code) {
    out->outFlags |= kOutFlagShowMessage;
    in->utils->copyText(out->returnMessage, message);
    return code;
}

// The effect's parameters as the module's table gives them, in short: each row's id, type, label,
// slider range, popup choices and checkbox label.
ErrorCode DefineParams(InData* in, OutData* out) {
    const std::size_t rows = std::size(kParamTable);
    const std::size_t count = FIXTURE_BEHAVIOUR == FIXTURE_LACKS_A_PARAMETER ? rows - 1 : rows;
    for (std::size_t i = 0; i < count; ++i) {
        const ParamRow& row = kParamTable[i];
        ParamDef def;
        std::memset(&def, 0, sizeof def);
        def.paramId = row.paramId;
        def.paramType = row.type;
        in->utils->copyText(def.name, row.label.text);
        if (def.paramType == kParamTypeSlider) {
            def.slider.validMax = row.slider.validMax;
            def.slider.sliderMax = row.slider.sliderMax;
        }
        if (def.paramType == kParamTypePopup) {
            def.popup.popupValue = def.popup.popupDefault = row.popup.defaultChoice;
            def.popup.numChoices = ChoiceCount(row.popup.choices.text);
            def.popup.choiceNames = row.popup.choices.text;
        }
        if (def.paramType == kParamTypeCheckbox) def.checkbox.checkboxLabel = row.checkbox.label;
        if (const ErrorCode code = in->registerParam(in->effectRef, -1, &def)) return code;
    }
    out->numParams = kNumParams;
    return 0;
}

ErrorCode Render(InData* in, OutData* out, ParamDef* params[], PixelWorld* output) {
    if (FIXTURE_BEHAVIOUR == FIXTURE_FAILS_RENDER)
        return Report(in, out, "Fixture cannot render this frame.", kErrSuiteUnavailable);
    const PixelWorld& input = params[kParamInput]->layer;
    for (std::int32_t y = 0; y < input.height; ++y)
        std::memcpy(output->data + std::ptrdiff_t(y) * input.rowBytes,
                    input.data + std::ptrdiff_t(y) * input.rowBytes, 4 * std::size_t(input.width));
    if (FIXTURE_BEHAVIOUR == FIXTURE_LEAKS) return 0;
    if (FIXTURE_BEHAVIOUR == FIXTURE_WRITES_PADDING) {
        output->data[4 * std::size_t(output->width)] = 0;  // padding when rows are padded
        return 0;
    }
    if (FIXTURE_BEHAVIOUR == FIXTURE_SHOWS_ALIGNMENT) {
        auto past = [](const std::uint8_t* p) {
            return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) % 64);
        };
        char text[96];
        std::snprintf(text, sizeof text,
                      "Pixel (0, 0) lies %u bytes past a 64-byte boundary in the input, %u in the "
                      "output.",
                      past(input.data), past(output->data));
        return Report(in, out, text, 0);
    }
    return Report(in, out, "Fixture copied the frame unkeyed.", 0);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ErrorCode EffectMain(
    std::int32_t command, InData* in, OutData* out, ParamDef* params[], PixelWorld* output) {
    switch (command) {
        case kCmdGlobalSetup:
            if (FIXTURE_BEHAVIOUR != FIXTURE_WARNS_AT_RENDER &&
                FIXTURE_BEHAVIOUR != FIXTURE_SHOWS_ALIGNMENT &&
                FIXTURE_BEHAVIOUR != FIXTURE_WRITES_PADDING &&
                FIXTURE_BEHAVIOUR != FIXTURE_LACKS_A_PARAMETER)
                in->utils->allocHandle(16);
            if (FIXTURE_BEHAVIOUR == FIXTURE_FAILS_SETUP)
                return Report(in, out, "Fixture refuses to start.", kErrOutOfMemory);
            out->version = kEffectVersion;
            return 0;
        case kCmdParamsSetup: return DefineParams(in, out);
        case kCmdRender: return Render(in, out, params, output);
        default: return 0;
    }
}
