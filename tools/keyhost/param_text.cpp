/*
 * Converts parameter values to text and back by the row's type, for callers that do not go through
 * CLI11. RowOfKey finds the row for a key, ParseParamText reads a value for it and FormatParamText
 * writes one. Parsing uses the same ParseColor, ParseNumber and ParseChoice as the command-line
 * options, so a change to those functions reaches both. Refused text gives nullopt, not an
 * exception, and RefusalOf then words the message.
 */
#include "tools/keyhost/param_text.h"

#include <cctype>
#include <cstdio>

#include "tools/keyhost/param_options.h"
#include "tools/keyhost/values.h"

namespace keyhost {
namespace {

std::string Lower(std::string_view text) {
    std::string out;
    for (const char c : text) out += char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The spellings of a switch that the command line takes too.
struct SwitchSpelling {
    const char* text;
    bool on;
};
// Entries must be in lower case, because ParseParamText lowers the text before comparing it with
// them.
constexpr SwitchSpelling kSwitchSpellings[] = {
    {"true", true}, {"false", false}, {"1", true},     {"0", false},       {"yes", true},
    {"no", false},  {"on", true},     {"off", false},  {"enable", true},   {"disable", false}};

}  // namespace

std::string ParamKey(const ParamRow& row) {
    const std::string name = OptionName(row);
    return std::string(name.begin() + 2, name.end());  // without its "--"
}

// The key must match exactly and without its dashes: "mask-only" finds its row, "Mask-Only" and
// "--mask-only" do not. The pointer is into kParamTable, so the caller does not own it.
const ParamRow* RowOfKey(std::string_view key) {
    for (const ParamRow& row : kParamTable)
        if (ParamKey(row) == key) return &row;
    return nullptr;
}

std::optional<host::ParamValue> ParseParamText(const ParamRow& row, std::string_view text) {
    switch (row.type) {
        case kParamTypeColor: {
            const std::optional<ParamColor> color = ParseColor(std::string(text));
            if (!color) return std::nullopt;
            return host::ColorValue(*color);
        }
        case kParamTypeSlider: {
            // As the command line reads it (values.h): every number in the range is taken, one
            // too small for a double's usual range too.
            const std::optional<double> value = ParseNumber(std::string(text));
            // The range is judged before rounding to 16.16: with a maximum of 100, the text
            // 100.000001 is refused although it would round to 100. The negated comparison refuses
            // a NaN as well.
            if (!value || !(*value >= FromFixed16(row.slider.validMin) &&
                            *value <= FromFixed16(row.slider.validMax)))
                return std::nullopt;
            return host::SliderValue(host::ToFixed16(*value));
        }
        case kParamTypePopup: {
            const std::optional<std::int32_t> choice =
                ParseChoice(std::string(text), row.popup.choices.text);
            if (!choice) return std::nullopt;
            return host::PopupValue(*choice);
        }
        default: {
            // The whole text has to match a spelling, so an empty text or one with spaces around
            // it is refused.
            const std::string lower = Lower(text);
            for (const SwitchSpelling& spelling : kSwitchSpellings)
                if (lower == spelling.text) return host::CheckboxValue(spelling.on ? 1 : 0);
            return std::nullopt;
        }
    }
}

std::string FormatParamText(const ParamRow& row, const host::ParamValue& value) {
    switch (row.type) {
        case kParamTypeColor:
            return FormatColor(value.color);
        case kParamTypeSlider:
            // Ten decimals always read back to the value: a 16.16 step is 1.5e-5.
            for (int decimals = 0; decimals <= 10; ++decimals) {
                // Room enough: the longest 16.16 number with ten decimals, such as
                // -32768.0000000000, has 17 characters.
                char buffer[48];
                std::snprintf(buffer, sizeof buffer, "%.*f", decimals, FromFixed16(value.slider));
                const std::optional<double> back = ParseNumber(buffer);
                // Stops at the fewest decimals that give the same stored value. For example, 0.1
                // is stored as 6554 steps of 1/65536, about 0.100006: no decimals gives "0", which
                // reads back as 0, and one decimal gives "0.1", which rounds to 6554 again.
                if (back && host::ToFixed16(*back) == value.slider) return buffer;
            }
            return FormatNumber(FromFixed16(value.slider));
        case kParamTypePopup: {
            const std::vector<std::string> choices = SplitChoices(row.popup.choices.text);
            // Choices count from 1. A value of 0 turns into a huge index here, so the size test
            // below catches it along with values past the last choice, and the bare number is
            // written instead.
            const auto index = static_cast<std::size_t>(value.popup - 1);
            return index < choices.size() ? Lower(choices[index]) : std::to_string(value.popup);
        }
        default:
            return value.checkbox != 0 ? "on" : "off";
    }
}

// Does not check text itself; it is meant to be called once ParseParamText has returned nullopt
// for the same row and text.
std::string RefusalOf(const ParamRow& row, std::string_view text) {
    std::string quoted(1, '\'');
    quoted.append(text).push_back('\'');
    switch (row.type) {
        case kParamTypeColor:
            return quoted + " is not a colour (RRGGBB)";
        case kParamTypeSlider:
            return quoted + " is not a number from " + FormatNumber(FromFixed16(row.slider.validMin)) +
                   " to " + FormatNumber(FromFixed16(row.slider.validMax));
        case kParamTypePopup:
            return quoted + " is not one of " + OptionForm(row);
        default:
            return quoted + " is not on or off";
    }
}

}  // namespace keyhost
