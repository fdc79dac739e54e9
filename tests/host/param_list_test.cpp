// The stand-in host's side of the parameters: the definitions it copies, the values it starts
// from, and the list a render hands them to the module in.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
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

// Registers the definitions of a test, one record each as listed.
struct Defined {
    std::int32_t paramId;
    std::int32_t paramType;
    std::function<void(ParamDef&)> fill = {};
};

std::unique_ptr<host::Host> HostDefining(std::vector<Defined> defined) {
    return MakeHost([defined](std::int32_t command, InData* in, OutData*, ParamDef**, PixelWorld*) {
        if (command != kCmdParamsSetup) return 0;
        for (const Defined& d : defined) {
            ParamDef def{};
            def.paramId = d.paramId;
            def.paramType = d.paramType;
            if (d.fill) d.fill(def);
            in->registerParam(in->effectRef, -1, &def);
        }
        return 0;
    });
}

// The two values hold the same type and the same value of that type.
testing::AssertionResult SameValue(const host::ParamValue& got, const host::ParamValue& want) {
    const bool same = got.type == want.type &&
                      (want.type != kParamTypeColor ||
                       std::memcmp(&got.color, &want.color, sizeof got.color) == 0) &&
                      (want.type != kParamTypeSlider || got.slider == want.slider) &&
                      (want.type != kParamTypePopup || got.popup == want.popup) &&
                      (want.type != kParamTypeCheckbox || got.checkbox == want.checkbox);
    if (same) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "type " << got.type << " (want " << want.type << "), slider " << got.slider
           << ", popup " << got.popup << ", checkbox " << got.checkbox;
}

// The values a host starts from are the definitions' defaults, each of its definition's type at
// its paramId; the list has a place for the input layer and one per definition registered, and a
// place no definition takes (or a definition of a type the host does not know) has no value.
TEST(Host, DefaultsComeFromTheDefinitions) {
    const host::ParamValue none;
    struct Case {
        const char* name;
        std::vector<Defined> defined;
        host::ParamValues want;
    };
    const Case cases[] = {
        {"one of each type",
         {{1, kParamTypeColor,
           [](ParamDef& d) {
               d.color.colorDefault = ParamColor{1, 2, 3, 4};
           }},
          {2, kParamTypeSlider, [](ParamDef& d) { d.slider.sliderDefault = 5 << 16; }},
          {3, kParamTypePopup, [](ParamDef& d) { d.popup.popupDefault = 3; }},
          {4, kParamTypeCheckbox, [](ParamDef& d) { d.checkbox.checkboxDefault = 1; }}},
         {none, host::ColorValue({1, 2, 3, 4}), host::SliderValue(5 << 16), host::PopupValue(3),
          host::CheckboxValue(1)}},
        {"the default, not the value",
         {{1, kParamTypeSlider, [](ParamDef& d) { d.slider.sliderValue = 9 << 16; }}},
         {none, host::SliderValue(0)}},
        {"a place no definition takes",
         {{2, kParamTypeSlider, [](ParamDef& d) { d.slider.sliderDefault = 7; }},
          {0, kParamTypeCheckbox, [](ParamDef& d) { d.checkbox.checkboxDefault = 1; }}},
         {none, none, host::SliderValue(7)}},
        {"a paramId beyond the definitions registered",
         {{1, kParamTypePopup, [](ParamDef& d) { d.popup.popupDefault = 2; }},
          {5, kParamTypeSlider}},
         {none, host::PopupValue(2), none}},
        {"a type the host does not know", {{1, 99}}, {none, none}},
        {"nothing defined", {}, {none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = HostDefining(c.defined);
        h->ParamsSetup();
        const host::ParamValues got = h->Defaults();
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_TRUE(SameValue(got[i], c.want[i])) << "at " << i;
    }
}

// A render's list without definitions: a cleared record for each value, of the value's own type,
// holding it; the input layer at 0. Only the field of the value's type is written.
TEST(Host, ParamListWithoutDefinitionsTakesTheValuesTypes) {
    auto h = MakeHost(nullptr);
    std::uint8_t pixel[4] = {};
    const PixelWorld input = {pixel, 4, 1, 1};
    const host::ParamValues values = {host::SliderValue(1 << 16),  // at the input layer: ignored
                                      host::ColorValue({9, 8, 7, 6}),
                                      host::SliderValue(7 << 16),
                                      host::PopupValue(2),
                                      host::CheckboxValue(1),
                                      {}};
    const auto list = h->MakeParamList(input, values);
    ASSERT_EQ(list->defs.size(), values.size());
    ASSERT_EQ(list->list.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list->list[i], &list->defs[i]);
        EXPECT_EQ(list->defs[i].paramId, static_cast<std::int32_t>(i));
        EXPECT_STREQ(list->defs[i].name, "");
    }
    const std::vector<ParamDef>& d = list->defs;
    EXPECT_EQ(d[0].paramType, 0);
    EXPECT_EQ(d[0].layer.data, pixel);
    EXPECT_EQ(d[0].layer.width, 1);
    EXPECT_EQ(d[1].paramType, kParamTypeColor);
    EXPECT_EQ(d[1].color.colorValue.alpha, 9);
    EXPECT_EQ(d[1].color.colorValue.blue, 6);
    EXPECT_EQ(d[1].color.colorDefault.alpha, 0) << "only the value is written";
    EXPECT_EQ(d[2].paramType, kParamTypeSlider);
    EXPECT_EQ(d[2].slider.sliderValue, 7 << 16);
    EXPECT_EQ(d[2].slider.sliderMax, 0);
    EXPECT_EQ(d[3].paramType, kParamTypePopup);
    EXPECT_EQ(d[3].popup.popupValue, 2);
    EXPECT_EQ(d[4].paramType, kParamTypeCheckbox);
    EXPECT_EQ(d[4].checkbox.checkboxValue, 1);
    EXPECT_EQ(d[5].paramType, 0) << "no value, no type";
    EXPECT_EQ(d[5].slider.sliderValue, 0);
}

// The parameter list of a render carries each definition as the module made it, with the value
// the render is for; it has a place for every definition even where the values stop short.
TEST(Host, ParamListCarriesTheDefinitions) {
    const auto mix = [](ParamDef& d) {
        std::strcpy(d.name, "Mix");
        d.slider.sliderMax = 50 << 16;
        d.slider.sliderValue = 3 << 16;
    };
    auto h =
        HostDefining({{1, kParamTypeCheckbox}, {2, kParamTypePopup}, {3, kParamTypeSlider, mix}});
    std::uint8_t pixel[4] = {};
    const PixelWorld input = {pixel, 4, 1, 1};
    const host::ParamValues values = {{}, {}, host::PopupValue(2), host::SliderValue(7 << 16)};
    for (const bool defined : {false, true}) {
        SCOPED_TRACE(defined ? "after parameter setup" : "without parameter setup");
        if (defined) h->ParamsSetup();
        const auto list = h->MakeParamList(input, values);
        ASSERT_EQ(list->defs.size(), 4u);
        const std::vector<ParamDef>& d = list->defs;
        EXPECT_EQ(d[0].layer.data, pixel);
        EXPECT_EQ(d[1].paramType, defined ? kParamTypeCheckbox : 0) << "defined, without a value";
        EXPECT_EQ(d[2].paramType, kParamTypePopup);
        EXPECT_EQ(d[2].popup.popupValue, 2);
        EXPECT_EQ(d[3].paramType, kParamTypeSlider);
        EXPECT_EQ(d[3].slider.sliderValue, 7 << 16) << "the render's value, not the registered one";
        EXPECT_STREQ(d[3].name, defined ? "Mix" : "");
        EXPECT_EQ(d[3].slider.sliderMax, defined ? 50 << 16 : 0);
    }
    // Fewer values than definitions: the list still has every definition's place.
    EXPECT_EQ(h->MakeParamList(input, {})->defs.size(), 4u);
}

// A value goes into the field of its own type and nowhere else, while a record keeps the type
// its definition gave it: a host hands over what it holds, and the module reads by the definition.
TEST(Host, StoreValueWritesTheFieldOfTheValuesType) {
    struct Case {
        const char* name;
        std::int32_t recordType;
        host::ParamValue value;
        std::function<void(ParamDef&)> change;  // what the value makes of the record
    };
    const Case cases[] = {
        {"a slider into an untyped record", 0, host::SliderValue(4 << 16),
         [](ParamDef& d) {
             d.paramType = kParamTypeSlider;
             d.slider.sliderValue = 4 << 16;
         }},
        {"a colour into a colour", kParamTypeColor, host::ColorValue({1, 2, 3, 4}),
         [](ParamDef& d) {
             d.color.colorValue = ParamColor{1, 2, 3, 4};
         }},
        {"a popup into a popup", kParamTypePopup, host::PopupValue(3),
         [](ParamDef& d) { d.popup.popupValue = 3; }},
        {"a checkbox into a slider's record", kParamTypeSlider, host::CheckboxValue(5),
         [](ParamDef& d) { d.checkbox.checkboxValue = 5; }},
        {"no value", kParamTypePopup, {}, [](ParamDef&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParamDef def;
        std::memset(&def, 0x5A, sizeof def);  // every byte a value could wrongly reach
        def.paramType = c.recordType;
        ParamDef want;
        std::memcpy(&want, &def, sizeof def);
        c.change(want);
        host::StoreValue(c.value, &def);
        EXPECT_EQ(std::memcmp(&def, &want, sizeof def), 0);
    }
}

}  // namespace
