// Parameter setup through the real module: the seven definitions, their labels from the host's
// string table, and a refused definition.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/module/module_host.h"

namespace {

std::unique_ptr<host::Host> SetUpHost(host::HostOptions o = {}) {
    auto h = LoadChromaKey(std::move(o));
    EXPECT_EQ(h->GlobalSetup(), 0);
    h->ClearLog();
    return h;
}

TEST(ParamsSetup, SevenDefinitions) {
    auto h = SetUpHost();
    h->out().numParams = 99;
    ASSERT_EQ(h->ParamsSetup(), 0);
    EXPECT_EQ(h->out().numParams, 8);

    const std::vector<host::HostCall> registered = h->Calls("registerParam");
    ASSERT_EQ(registered.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(registered[i].args.at(0), "effectRef");
        EXPECT_EQ(registered[i].args.at(1), "-1");
        EXPECT_EQ(registered[i].args.at(2), "paramId=" + std::to_string(i + 1));
    }
    std::vector<std::string> indices;
    for (const host::HostCall& c : h->Calls("getString")) {
        EXPECT_EQ(c.args.at(0), "t1");
        EXPECT_EQ(c.args.at(2), "0");
        EXPECT_EQ(c.args.at(3), "0");
        indices.push_back(c.args.at(1));
    }
    EXPECT_EQ(indices, (std::vector<std::string>{"1", "2", "3", "4", "5", "7", "8", "6"}));

    const std::vector<host::ParamDefinition> defs = h->Definitions();
    ASSERT_EQ(defs.size(), 7u);
    const char* labels[] = {"Color",  "Similarity", "Blend",    "Threshold",
                            "Cutoff", "Smoothing",  "Mask Only"};
    for (std::size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(labels[i]);
        EXPECT_EQ(defs[i].def.paramId, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(defs[i].name, labels[i]);
    }

    const ParamDef& color = defs[0].def;
    EXPECT_EQ(color.paramType, kParamTypeColor);
    for (const ParamColor c : {color.color.colorValue, color.color.colorDefault}) {
        EXPECT_EQ(c.alpha, 255);
        EXPECT_EQ(c.red, 255);
        EXPECT_EQ(c.green, 255);
        EXPECT_EQ(c.blue, 255);
    }
    for (std::size_t i = 1; i <= 4; ++i) {
        SCOPED_TRACE(labels[i]);
        const ParamDef& d = defs[i].def;
        EXPECT_EQ(d.paramType, kParamTypeSlider);
        EXPECT_EQ(d.slider.sliderValue, 0);
        EXPECT_EQ(d.slider.sliderDefault, 0);
        EXPECT_EQ(d.slider.validMin, 0);
        EXPECT_EQ(d.slider.validMax, 0x640000);
        EXPECT_EQ(d.slider.sliderMin, 0);
        EXPECT_EQ(d.slider.sliderMax, 0x640000);
        EXPECT_EQ(d.slider.precision, 1);
        EXPECT_EQ(d.slider.displayFlags, 1);
    }
    const ParamDef& smoothing = defs[5].def;
    EXPECT_EQ(smoothing.paramType, kParamTypePopup);
    EXPECT_EQ(smoothing.popup.popupValue, 1);
    EXPECT_EQ(smoothing.popup.numChoices, 3);
    EXPECT_EQ(smoothing.popup.popupDefault, 1);
    EXPECT_EQ(defs[5].choiceNames, "None|Low|High");
    const ParamDef& maskOnly = defs[6].def;
    EXPECT_EQ(maskOnly.paramType, kParamTypeCheckbox);
    EXPECT_EQ(maskOnly.checkbox.checkboxValue, 0);
    EXPECT_EQ(maskOnly.checkbox.checkboxDefault, 0);
    EXPECT_EQ(defs[6].checkboxLabel, "");  // the empty text, not null
    EXPECT_TRUE(h->Problems().empty()) << h->Problems().front();
}

// A host starts rendering from the defaults the module defined, one value of each definition's
// type at its paramId: white, the sliders at 0, Smoothing None, Mask Only off.
TEST(ParamsSetup, DefaultsAreTheDefinitionsDefaults) {
    auto h = SetUpHost();
    ASSERT_EQ(h->ParamsSetup(), 0);
    const host::ParamValues p = h->Defaults();
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0].type, 0) << "the input layer has no value";
    EXPECT_EQ(p[1].type, kParamTypeColor);
    EXPECT_EQ(p[1].color.alpha, 255);
    EXPECT_EQ(p[1].color.red, 255);
    EXPECT_EQ(p[1].color.green, 255);
    EXPECT_EQ(p[1].color.blue, 255);
    for (std::size_t i = 2; i <= 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p[i].type, kParamTypeSlider);
        EXPECT_EQ(p[i].slider, 0);
    }
    EXPECT_EQ(p[6].type, kParamTypePopup);
    EXPECT_EQ(p[6].popup, 1);
    EXPECT_EQ(p[7].type, kParamTypeCheckbox);
    EXPECT_EQ(p[7].checkbox, 0);
}

// Every field a definition does not set is zero, to the last byte of the record.
TEST(ParamsSetup, DefinitionsStartCleared) {
    auto h = SetUpHost();
    ASSERT_EQ(h->ParamsSetup(), 0);
    for (const host::ParamDefinition& d : h->Definitions()) {
        SCOPED_TRACE(d.name);
        ParamDef want;
        std::memset(&want, 0, sizeof want);
        want.paramId = d.def.paramId;
        want.paramType = d.def.paramType;
        std::memcpy(want.name, d.def.name, sizeof want.name);
        switch (d.def.paramType) {
            case kParamTypeColor:
                want.color = d.def.color;
                break;
            case kParamTypeSlider:
                want.slider.validMax = want.slider.sliderMax = 0x640000;
                want.slider.precision = want.slider.displayFlags = 1;
                break;
            case kParamTypePopup:
                want.popup.popupValue = want.popup.popupDefault = 1;
                want.popup.numChoices = 3;
                break;
            default:
                break;
        }
        EXPECT_EQ(std::memcmp(&want, &d.def, sizeof want), 0);
        // Bytes after the name's terminator are zero as well.
        const std::size_t length = d.name.size();
        for (std::size_t i = length; i < kParamNameCapacity; ++i)
            EXPECT_EQ(d.def.name[i], '\0');
    }
}

// The labels and the choices are the host's texts, copied, not the table's entries.
TEST(ParamsSetup, TextsComeFromTheHost) {
    host::HostOptions o;
    o.translations = {{1, "Farbe"},    {2, "Ähnlichkeit"},      {3, "Überblendung"},
                      {4, "Schwelle"}, {5, "Grenze"},           {6, "Nur Maske"},
                      {7, "Glättung"}, {8, "Keine|Wenig|Stark"}};
    auto h = SetUpHost(o);
    ASSERT_EQ(h->ParamsSetup(), 0);
    std::vector<std::string> names;
    for (const host::ParamDefinition& d : h->Definitions())
        names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Farbe", "Ähnlichkeit", "Überblendung", "Schwelle",
                                               "Grenze", "Glättung", "Nur Maske"}));
    EXPECT_EQ(h->Definitions().at(5).choiceNames, "Keine|Wenig|Stark");
}

// A label longer than the record's name field is shortened to fit and terminated; a character
// of several bytes is never cut in half.
TEST(ParamsSetup, LongLabelsAreShortened) {
    const std::string thirty(30, 'x');
    struct Case {
        const char* name;
        std::string label;
        std::string want;
    };
    const Case cases[] = {
        {"fits exactly", std::string(31, 'a'), std::string(31, 'a')},
        {"one too long", std::string(32, 'b'), std::string(31, 'b')},
        {"far too long", std::string(500, 'c'), std::string(31, 'c')},
        {"two-byte character across the end", thirty + "é", thirty},
        {"two-byte character at the end", std::string(29, 'y') + "é" + "z",
         std::string(29, 'y') + "é"},
        {"three-byte character across the end", std::string(29, 'w') + "€", std::string(29, 'w')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::HostOptions o;
        o.translations = {{1, c.label}, {7, c.label}};
        auto h = SetUpHost(o);
        ASSERT_EQ(h->ParamsSetup(), 0);
        const std::vector<host::ParamDefinition> defs = h->Definitions();
        ASSERT_EQ(defs.size(), 7u);
        for (const std::size_t i : {std::size_t{0}, std::size_t{5}}) {
            EXPECT_TRUE(defs[i].nameTerminated);
            EXPECT_EQ(defs[i].name, c.want);
        }
        EXPECT_TRUE(h->Problems().empty()) << h->Problems().front();
    }
}

TEST(ParamsSetup, RefusedDefinitionStopsTheSetup) {
    for (int refused = 1; refused <= 7; ++refused) {
        SCOPED_TRACE(refused);
        host::HostOptions o;
        o.refuseParamAt = refused;
        o.refuseParamCode = refused == 3 ? 7 : -refused;
        o.initialReturnMessage = "left by the host";
        auto h = SetUpHost(o);
        h->out().numParams = 42;
        EXPECT_EQ(h->ParamsSetup(), o.refuseParamCode);
        EXPECT_EQ(h->Calls("registerParam").size(), static_cast<std::size_t>(refused));
        EXPECT_EQ(h->Definitions().size(), static_cast<std::size_t>(refused - 1));
        EXPECT_EQ(h->out().numParams, 42);
        EXPECT_EQ(h->out().outFlags & kOutFlagShowMessage, 0);
        EXPECT_STREQ(h->out().returnMessage, "left by the host");
        EXPECT_TRUE(h->Problems().empty()) << h->Problems().front();
    }
}

// Without a global block there is no string table to read labels from: nothing is defined.
TEST(ParamsSetup, WithoutGlobalBlockDefinesNothing) {
    auto h = LoadChromaKey();
    EXPECT_EQ(h->ParamsSetup(), kErrTablesUnavailable);
    EXPECT_TRUE(h->Calls("registerParam").empty());
    EXPECT_TRUE(h->Calls("getString").empty());

    host::HostOptions o;
    o.openStringsError = 7;
    auto failed = LoadChromaKey(o);
    ASSERT_EQ(failed->GlobalSetup(), 7);
    EXPECT_EQ(failed->ParamsSetup(), kErrTablesUnavailable);
    EXPECT_TRUE(failed->Calls("registerParam").empty());
}

}  // namespace
