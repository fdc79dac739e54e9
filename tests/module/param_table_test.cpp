// The parameter table against what the module derives from it: each row's texts in the string
// table, each row's definition as the module registers it, and each row's default as the host
// starts from it.
#include "setup/param_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup/string_table.h"
#include "tests/module/module_host.h"
#include "tests/support/params.h"

namespace {

constexpr char kKeyPrefix[] = "$$$/Vantor/KxFilters/KxChromaKey/";

std::string EntryText(const TableText& text) {
    return std::string(kKeyPrefix) + text.key + "=" + text.text;
}

// Each row's label, and a popup's choices, lie in the string table at the index the row gives,
// as key and default text; the table holds them, the name and the terminator, and nothing else.
TEST(ParamTable, StringTableHoldsEachRowsTexts) {
    const StringTableDescriptor& d = kStringTableDescriptor;
    std::vector<bool> claimed(static_cast<std::size_t>(d.entryCount), false);
    auto expectEntry = [&](const TableText& text) {
        SCOPED_TRACE(text.key);
        ASSERT_GE(text.index, 1) << "entry 0 is the effect's name";
        ASSERT_LT(text.index, d.entryCount - 1) << "the last entry is the terminator";
        EXPECT_STREQ(d.entries[text.index].text, EntryText(text).c_str());
        EXPECT_FALSE(claimed[static_cast<std::size_t>(text.index)]) << "claimed twice";
        claimed[static_cast<std::size_t>(text.index)] = true;
    };
    for (const ParamRow& row : kParamTable) {
        SCOPED_TRACE(row.label.text);
        expectEntry(row.label);
        if (row.type == kParamTypePopup) expectEntry(row.popup.choices);
    }
    for (std::size_t i = 1; i + 1 < claimed.size(); ++i)
        EXPECT_TRUE(claimed[i]) << "entry " << i << " belongs to no row";
}

// The module registers one definition per row, in the table's order, built from the row alone:
// the host's text for the row's label (by default the row's default text), the row's type and
// the fields of that type, each value at the row's default.
TEST(ParamTable, DefinitionsFollowEachRow) {
    auto h = LoadChromaKey();
    ASSERT_EQ(h->GlobalSetup(), 0);
    h->ClearLog();
    ASSERT_EQ(h->ParamsSetup(), 0);
    EXPECT_EQ(h->out().numParams, kNumParams);
    const std::vector<host::ParamDefinition> defs = h->Definitions();
    ASSERT_EQ(defs.size(), std::size(kParamTable));

    std::vector<std::string> wantIndices, gotIndices;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const ParamRow& row = kParamTable[i];
        SCOPED_TRACE(row.label.text);
        wantIndices.push_back(std::to_string(row.label.index));
        if (row.type == kParamTypePopup)
            wantIndices.push_back(std::to_string(row.popup.choices.index));
        const ParamDef& d = defs[i].def;
        EXPECT_EQ(d.paramId, row.paramId);
        EXPECT_EQ(d.paramType, row.type);
        EXPECT_EQ(defs[i].name, row.label.text);
        switch (row.type) {
            case kParamTypeColor:
                EXPECT_EQ(std::memcmp(&d.color.colorValue, &row.color, sizeof row.color), 0);
                EXPECT_EQ(std::memcmp(&d.color.colorDefault, &row.color, sizeof row.color), 0);
                break;
            case kParamTypeSlider:
                EXPECT_EQ(d.slider.sliderValue, row.slider.defaultValue);
                EXPECT_EQ(d.slider.sliderDefault, row.slider.defaultValue);
                EXPECT_EQ(d.slider.validMin, row.slider.validMin);
                EXPECT_EQ(d.slider.validMax, row.slider.validMax);
                EXPECT_EQ(d.slider.sliderMin, row.slider.sliderMin);
                EXPECT_EQ(d.slider.sliderMax, row.slider.sliderMax);
                EXPECT_EQ(d.slider.precision, row.slider.precision);
                EXPECT_EQ(d.slider.displayFlags, row.slider.displayFlags);
                break;
            case kParamTypePopup:
                EXPECT_EQ(d.popup.popupValue, row.popup.defaultChoice);
                EXPECT_EQ(d.popup.popupDefault, row.popup.defaultChoice);
                EXPECT_EQ(d.popup.numChoices, ChoiceCount(row.popup.choices.text));
                EXPECT_EQ(defs[i].choiceNames, row.popup.choices.text);
                break;
            case kParamTypeCheckbox:
                EXPECT_EQ(d.checkbox.checkboxValue, row.checkbox.defaultValue);
                EXPECT_EQ(d.checkbox.checkboxDefault, row.checkbox.defaultValue);
                EXPECT_EQ(defs[i].checkboxLabel, row.checkbox.label);
                break;
            default:
                ADD_FAILURE() << "a row of no known type";
        }
    }
    for (const host::HostCall& c : h->Calls("getString"))
        gotIndices.push_back(c.args.at(1));
    EXPECT_EQ(gotIndices, wantIndices) << "each row's texts, fetched in the table's order";
    EXPECT_TRUE(h->Problems().empty());
}

// The host's defaults come from the registered definitions; they are the table's defaults, each
// of its row's type at its row's paramId.
TEST(ParamTable, HostDefaultsAreEachRowsDefault) {
    auto h = LoadChromaKey();
    ASSERT_EQ(h->GlobalSetup(), 0);
    ASSERT_EQ(h->ParamsSetup(), 0);
    const host::ParamValues got = h->Defaults();
    const host::ParamValues want = TableDefaults();
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got[kParamInput].type, 0);
    for (const ParamRow& row : kParamTable) {
        SCOPED_TRACE(row.label.text);
        const auto i = static_cast<std::size_t>(row.paramId);
        EXPECT_EQ(got[i].type, row.type);
        EXPECT_EQ(got[i].type, want[i].type);
        EXPECT_EQ(std::memcmp(&got[i].color, &want[i].color, sizeof got[i].color), 0);
        EXPECT_EQ(got[i].slider, want[i].slider);
        EXPECT_EQ(got[i].popup, want[i].popup);
        EXPECT_EQ(got[i].checkbox, want[i].checkbox);
    }
}

}  // namespace
