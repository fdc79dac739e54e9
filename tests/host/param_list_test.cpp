// The stand-in host's side of the parameters: the definitions it copies, the values it starts
// from, and the list a render hands them to the module in.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/host/fake_module.h"

namespace {

using namespace host_testing;

// The host copies each definition it takes, refuses the one refuseParamAt names, and logs each
// call with its result. Each parameter setup replaces the definitions of the one before and counts
// the registrations afresh.
TEST(Host, RegisterParamCopiesAndRefuses) {
    host::HostOptions o;
    o.refuseParamAt = 2;
    o.refuseParamCode = 33;
    std::vector<ErrorCode> codes;
    auto h = MakeHost(
        [&](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
            for (std::int32_t id = 1; id <= 3; ++id) {
                ParamDef def{};
                def.paramId = id;
                def.paramType = kParamTypePopup;
                std::string choices = "A|B|" + std::to_string(id);
                def.popup.choiceNames = choices.c_str();
                std::strcpy(def.name, "P");
                codes.push_back(in->registerParam(in->effectRef, -1, &def));
                choices.assign(choices.size(), 'x');  // the host must have copied it
            }
            return 0;
        },
        o);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        codes.clear();
        h->ParamsSetup();
        EXPECT_EQ(codes, (std::vector<ErrorCode>{0, 33, 0}));
        const std::vector<host::HostCall> calls = h->Calls("registerParam");
        ASSERT_EQ(calls.size(), 3u * (round + 1));
        std::vector<std::string> logged;
        for (std::size_t i = calls.size() - 3; i < calls.size(); ++i)
            logged.push_back(calls[i].ToString());
        EXPECT_EQ(logged, (std::vector<std::string>{
                              "registerParam(effectRef, -1, paramId=1, paramType=7) -> 0",
                              "registerParam(effectRef, -1, paramId=2, paramType=7) -> 33",
                              "registerParam(effectRef, -1, paramId=3, paramType=7) -> 0"}));
        const std::vector<host::ParamDefinition> defs = h->Definitions();
        ASSERT_EQ(defs.size(), 2u);
        EXPECT_EQ(defs[0].def.paramId, 1);
        EXPECT_EQ(defs[0].choiceNames, "A|B|1");
        EXPECT_EQ(defs[1].def.paramId, 3);
        EXPECT_EQ(defs[1].choiceNames, "A|B|3");
    }
}

// A definition whose text pointers are null is recorded without texts, not with empty ones, so
// a module that passes null where a text belongs is seen to.
TEST(Host, NullTextsOfADefinitionAreRecordedAsMissing) {
    auto h = MakeHost([](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
        ParamDef popup{};
        popup.paramId = 1;
        popup.paramType = kParamTypePopup;
        in->registerParam(in->effectRef, -1, &popup);
        ParamDef checkbox{};
        checkbox.paramId = 2;
        checkbox.paramType = kParamTypeCheckbox;
        in->registerParam(in->effectRef, -1, &checkbox);
        checkbox.checkbox.checkboxLabel = "";
        in->registerParam(in->effectRef, -1, &checkbox);
        return 0;
    });
    h->ParamsSetup();
    const std::vector<host::ParamDefinition> defs = h->Definitions();
    ASSERT_EQ(defs.size(), 3u);
    EXPECT_EQ(defs[0].choiceNames, std::nullopt);
    EXPECT_EQ(defs[1].checkboxLabel, std::nullopt);
    EXPECT_EQ(defs[2].checkboxLabel, "");
    EXPECT_EQ(defs[2].def.checkbox.checkboxLabel, nullptr) << "the copy keeps no pointer";
}

TEST(Host, ToFixed16RoundsToTheNearestStep) {
    EXPECT_EQ(host::ToFixed16(0), 0);
    EXPECT_EQ(host::ToFixed16(100), 0x640000);
    EXPECT_EQ(host::ToFixed16(37.5), 37 * 65536 + 32768);
    EXPECT_EQ(host::ToFixed16(1.0 / 65536 * 0.6), 1);
}

// Beyond what 16.16 can hold a value is stored as the nearest one it can, never wrapped to one
// of the other sign.
TEST(Host, ToFixed16KeepsTheSignBeyondItsRange) {
    EXPECT_EQ(host::ToFixed16(32767.5), 32767 * 65536 + 32768);
    EXPECT_EQ(host::ToFixed16(-32768), INT32_MIN);
    EXPECT_EQ(host::ToFixed16(32768), INT32_MAX);
    EXPECT_EQ(host::ToFixed16(40000), INT32_MAX);
    EXPECT_EQ(host::ToFixed16(-40000), INT32_MIN);
    EXPECT_EQ(host::ToFixed16(1e300), INT32_MAX);
    EXPECT_EQ(host::ToFixed16(-std::numeric_limits<double>::infinity()), INT32_MIN);
    EXPECT_EQ(host::ToFixed16(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(Host, DefaultsComeFromTheDefinitions) {
    auto h = MakeHost([](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
        ParamDef color{};
        color.paramId = kParamColor;
        color.paramType = kParamTypeColor;
        color.color.colorDefault = {1, 2, 3, 4};
        in->registerParam(in->effectRef, -1, &color);
        ParamDef blend{};
        blend.paramId = kParamBlend;
        blend.paramType = kParamTypeSlider;
        blend.slider.sliderDefault = 5 << 16;
        in->registerParam(in->effectRef, -1, &blend);
        ParamDef smoothing{};
        smoothing.paramId = kParamSmoothing;
        smoothing.paramType = kParamTypePopup;
        smoothing.popup.popupDefault = 3;
        in->registerParam(in->effectRef, -1, &smoothing);
        ParamDef mask{};
        mask.paramId = kParamMaskOnly;
        mask.paramType = kParamTypeCheckbox;
        mask.checkbox.checkboxDefault = 1;
        in->registerParam(in->effectRef, -1, &mask);
        return 0;
    });
    h->ParamsSetup();
    const host::RenderParams p = h->Defaults();
    EXPECT_EQ(p.color.alpha, 1);
    EXPECT_EQ(p.color.blue, 4);
    EXPECT_EQ(p.blend, 5 << 16);
    EXPECT_EQ(p.similarity, 0);  // not defined: RenderParams{}
    EXPECT_EQ(p.smoothing, 3);
    EXPECT_EQ(p.maskOnly, 1);
}

// The parameter list of a render carries each definition as the module made it, with the value
// the render is for; a parameter that was not defined still has the type the effect gives it.
TEST(Host, ParamListCarriesTheDefinitions) {
    auto h = MakeHost([](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
        ParamDef def{};
        def.paramId = kParamBlend;
        def.paramType = kParamTypeSlider;
        std::strcpy(def.name, "Mix");
        def.slider.sliderMax = 50 << 16;
        in->registerParam(in->effectRef, -1, &def);
        return 0;
    });
    const std::int32_t types[kNumParams] = {0,
                                            kParamTypeColor,
                                            kParamTypeSlider,
                                            kParamTypeSlider,
                                            kParamTypeSlider,
                                            kParamTypeSlider,
                                            kParamTypePopup,
                                            kParamTypeCheckbox};
    std::uint8_t pixel[4] = {};
    const PixelWorld input = {pixel, 4, 1, 1};
    host::RenderParams values;
    values.blend = 7 << 16;
    for (const bool defined : {false, true}) {
        SCOPED_TRACE(defined ? "after parameter setup" : "without parameter setup");
        if (defined) h->ParamsSetup();
        const auto list = h->MakeParamList(input, values);
        for (std::int32_t i = 0; i < kNumParams; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list->list[i], &list->defs[i]);
            EXPECT_EQ(list->defs[i].paramId, i);
            EXPECT_EQ(list->defs[i].paramType, types[i]);
        }
        EXPECT_EQ(list->defs[kParamInput].layer.data, pixel);
        EXPECT_EQ(list->defs[kParamBlend].slider.sliderValue, 7 << 16);
        EXPECT_STREQ(list->defs[kParamBlend].name, defined ? "Mix" : "");
        EXPECT_EQ(list->defs[kParamBlend].slider.sliderMax, defined ? 50 << 16 : 0);
    }
}

}  // namespace
