// keyhost's options for the effect's parameters, read from the module's parameter table: their
// names, what each takes and where its value goes.
#include "tools/keyhost/param_options.h"

#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace keyhost::testing {
namespace {

// The names are keyhost's command line: scripts name them, so a label that changed them would
// show here.
TEST(KeyhostParams, OptionNamesComeFromTheLabels) {
    std::vector<std::string> names;
    for (const ParamRow& row : kParamTable)
        names.push_back(OptionName(row));
    EXPECT_EQ(names, (std::vector<std::string>{"--color", "--similarity", "--blend", "--threshold",
                                               "--cutoff", "--smoothing", "--mask-only"}));
    ParamRow row = kParamTable[0];
    row.label.text = "Edge Glow Width";
    EXPECT_EQ(OptionName(row), "--edge-glow-width");
}

// Each row's option, given a value of the row's form, stores it at the row's paramId as a value
// of the row's type, and nowhere else.
TEST(KeyhostParams, EachRowsOptionSetsItsParameter) {
    struct Case {
        const char* name;
        std::int32_t paramId;
        std::string args;
        host::ParamValue want;
    };
    const Case cases[] = {
        {"a colour", kParamColor, "--color #102030", host::ColorValue({255, 0x10, 0x20, 0x30})},
        {"a slider, decimals kept", kParamSimilarity, "--similarity 37.5",
         host::SliderValue(37 * 65536 + 32768)},
        {"a slider at the top of its range", kParamCutoff, "--cutoff 100",
         host::SliderValue(100 << 16)},
        {"a popup choice in any case", kParamSmoothing, "--smoothing HIGH", host::PopupValue(3)},
        {"a popup's first choice", kParamSmoothing, "--smoothing none", host::PopupValue(1)},
        {"a switch", kParamMaskOnly, "--mask-only", host::CheckboxValue(1)},
        {"a switch turned off", kParamMaskOnly, "--mask-only=off", host::CheckboxValue(0)},
        {"the last of a switch given twice", kParamMaskOnly, "--mask-only=no --mask-only",
         host::CheckboxValue(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLI::App app;
        KeyValues values;
        AddParamOptions(&app, &values, CLI::Validator());
        ASSERT_NO_THROW(app.parse(c.args));
        ASSERT_EQ(values.size(), static_cast<std::size_t>(kNumParams));
        for (const ParamRow& row : kParamTable) {
            SCOPED_TRACE(row.label.text);
            const host::ParamValue& got = values[static_cast<std::size_t>(row.paramId)];
            if (row.paramId != c.paramId) {
                EXPECT_EQ(got.type, 0) << "a parameter not given has no value";
                continue;
            }
            EXPECT_EQ(got.type, row.type);
            EXPECT_EQ(std::memcmp(&got.color, &c.want.color, sizeof got.color), 0);
            EXPECT_EQ(got.slider, c.want.slider);
            EXPECT_EQ(got.popup, c.want.popup);
            EXPECT_EQ(got.checkbox, c.want.checkbox);
        }
    }
}

// A value outside its row's form is refused in the option's name, with what the row allows.
TEST(KeyhostParams, ValuesOutsideTheRowAreRefused) {
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"--similarity 100.5", "--similarity: 100.5 is outside 0 to 100"},
        {"--blend -1", "--blend: -1 is outside 0 to 100"},
        {"--threshold 4x", "--threshold: '4x' is not a number"},
        {"--smoothing medium", "--smoothing: 'medium' is not none|low|high"},
        {"--color 12345", "--color: '12345' is not RRGGBB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CLI::App app;
        KeyValues values;
        AddParamOptions(&app, &values, CLI::Validator());
        try {
            app.parse(c.args);
            ADD_FAILURE() << "accepted";
        } catch (const CLI::ParseError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The caller hears of each option as it is added, in the table's order, so that an option of its
// own can follow one of them; a switch is checked with the caller's check.
TEST(KeyhostParams, OptionsAreAddedInTheTablesOrder) {
    CLI::App app;
    KeyValues values;
    std::vector<std::int32_t> followed;
    const CLI::Validator refuseAll([](std::string& text) { return "refused " + text; }, "", "");
    AddParamOptions(&app, &values, refuseAll, [&](std::int32_t paramId, CLI::Option* option) {
        followed.push_back(paramId);
        EXPECT_EQ(option->get_name(), OptionName(ParamRowOf(paramId)));
    });
    EXPECT_EQ(followed, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_THROW(app.parse("--mask-only=yes"), CLI::ValidationError);
}

// A parameter keyhost has no words for is described by its label and its row's default.
TEST(KeyhostParams, HelpWithoutKeyhostsWordsNamesTheDefault) {
    struct Case {
        const char* name;
        ParamRow row;
        std::string want;
    };
    ParamRow slider = ParamRowOf(kParamBlend);
    slider.paramId = 40;
    slider.label.text = "Gain";
    slider.slider.defaultValue = 25 * 65536 + 32768;
    ParamRow popup = ParamRowOf(kParamSmoothing);
    popup.paramId = 41;
    popup.label.text = "Mode";
    popup.popup.defaultChoice = 2;
    ParamRow color = ParamRowOf(kParamColor);
    color.paramId = 42;
    color.label.text = "Tint";
    color.color = {255, 0x12, 0xAB, 0x00};
    ParamRow checkbox = ParamRowOf(kParamMaskOnly);
    checkbox.paramId = 43;
    checkbox.label.text = "Invert";
    const Case cases[] = {
        {"a slider", slider, "Gain (default 25.5)"},
        {"a popup", popup, "Mode (default low)"},
        {"a colour", color, "Tint (default 12AB00)"},
        {"a checkbox", checkbox, "Invert (default off)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OptionHelp(c.row), c.want);
    }
    EXPECT_EQ(OptionHelp(ParamRowOf(kParamSmoothing)),
              "Edge smoothing: none, low or high (default none)");
}

}  // namespace
}  // namespace keyhost::testing
