/*
 * Builds one CLI11 option for each row of kParamTable, so that a parameter's type, range, choices
 * and default come from the table. AddParamOptions walks the rows, and AddOption chooses by type
 * how the option's text becomes a host::ParamValue, which the option's callback stores through
 * GiveValue at the row's paramId. The callbacks keep the caller's values pointer and run when
 * CLI11 parses, after AddParamOptions has returned, so the values must outlive the parse.
 * OptionName, OptionForm and OptionHelp put a row into words for the command line and its
 * messages.
 */
#include "tools/keyhost/param_options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <optional>

#include "tools/keyhost/values.h"

namespace keyhost {
namespace {

// keyhost's words for the effect's options, followed by the row's default where withDefault
// says so; a parameter without them is described by its row.
struct OptionWords {
    std::int32_t paramId;
    const char* help;
    bool withDefault;
};
// Searched by paramId, so the order here is free. A row with no entry still gets an option,
// described by its label and default.
constexpr OptionWords kOptionWords[] = {
    {kParamColor,
     "Key colour: RRGGBB, #RRGGBB, 0xRRGGBB, a colour name (as ffmpeg's), or auto for the "
     "screen's colour found in the frame (default: the effect's, white)",
     false},
    {kParamSimilarity, "Radius of the key region around the key colour, decimals allowed", true},
    {kParamBlend, "Width of the soft band around the key region", true},
    {kParamThreshold, "Brightness ramp inside the key region, with --cutoff", true},
    {kParamCutoff, "Brightness ramp inside the key region, with --threshold", true},
    {kParamSmoothing, "Edge smoothing: none, low or high", true},
    {kParamMaskOnly, "Output the matte instead of the keyed frame", false},
};

std::string Lower(std::string text) {
    // tolower is undefined for a negative char, so a byte above 127 has to pass through unsigned
    // char first.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The row's default as its option would be given it.
std::string DefaultText(const ParamRow& row) {
    switch (row.type) {
        case kParamTypeColor:
            return FormatColor(row.color);
        case kParamTypeSlider:
            return FormatNumber(FromFixed16(row.slider.defaultValue));
        case kParamTypePopup:
            // Choices count from 1 and the split list from 0: default choice 2 of "None|Low|High"
            // is element 1, "low". A default outside the list makes at() throw instead of reading
            // past the end.
            return Lower(SplitChoices(row.popup.choices.text)
                             .at(static_cast<std::size_t>(row.popup.defaultChoice - 1)));
        default:
            return row.checkbox.defaultValue != 0 ? "on" : "off";
    }
}

// A slider's value: a finite number within the row's valid range, decimals allowed. Every
// number is judged by its value (ParseNumber), one too small or too large for a double too.
CLI::Validator SliderRange(const SliderFields& slider) {
    // The limits are copied into the validator, which CLI11 keeps and calls during the parse, so
    // it does not refer back to the row.
    const double low = FromFixed16(slider.validMin);
    const double high = FromFixed16(slider.validMax);
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            const std::optional<double> value = ParseNumber(text);
            if (!value) return "'" + text + "' is not a number";
            // Both limits are themselves allowed. The test is written as a negation because
            // comparisons with NaN are false, so a NaN would be refused here too.
            if (!(*value >= low && *value <= high))
                return text + " is outside " + FormatNumber(low) + " to " + FormatNumber(high);
            // An empty string is how a validator tells CLI11 that the text is accepted; other text
            // is the error message.
            return {};
        },
        FormatNumber(low) + ".." + FormatNumber(high), "slider");
}

// An option whose text parse turns into the row's value; a text it refuses is "not <form>".
template <typename Parse>
CLI::Option* AddParsed(CLI::App* app, const ParamRow& row, KeyValues* values, Parse parse) {
    // Name, form and paramId are locals so that the callback can copy them with [=] and needs
    // nothing of row when it runs.
    const std::string name = OptionName(row), form = OptionForm(row);
    const std::int32_t paramId = row.paramId;
    return app
        ->add_option_function<std::string>(
            name,
            [=](const std::string& text) {
                const std::optional<host::ParamValue> value = parse(text);
                // The form is part of the message: for choices none, low and high, the text abc
                // gives "'abc' is not none|low|high". The throw comes before GiveValue, so refused
                // text leaves the stored value as it was.
                if (!value) throw CLI::ValidationError(name, "'" + text + "' is not " + form);
                GiveValue(values, paramId, *value);
            },
            OptionHelp(row))
        ->type_name(form);
}

// Colours and popups are refused by their own parser inside the callback, sliders and switches by
// a check that CLI11 runs before the callback. Only the switch uses switchValue.
CLI::Option* AddOption(CLI::App* app, const ParamRow& row, KeyValues* values,
                       const CLI::Validator& switchValue) {
    const std::int32_t paramId = row.paramId;
    switch (row.type) {
        case kParamTypeColor:
            return AddParsed(app, row, values,
                             [](const std::string& text) -> std::optional<host::ParamValue> {
                                 const std::optional<ParamColor> color = ParseColor(text);
                                 if (!color) return std::nullopt;
                                 return host::ColorValue(*color);
                             });
        // Since the check comes first, ToFixed16 is given only numbers within the row's valid
        // range.
        case kParamTypeSlider:
            return app
                ->add_option_function<std::string>(
                    OptionName(row),
                    // SliderRange took the text: it is a number.
                    [values, paramId](const std::string& text) {
                        GiveValue(values, paramId,
                                  host::SliderValue(host::ToFixed16(ParseNumber(text).value())));
                    },
                    OptionHelp(row))
                ->check(SliderRange(row.slider))
                ->type_name(OptionForm(row));
        case kParamTypePopup: {
            // A string of its own, which the parser below captures by copy for use during the
            // parse.
            const std::string choices = row.popup.choices.text;
            return AddParsed(app, row, values,
                             [choices](const std::string& text) -> std::optional<host::ParamValue> {
                                 const std::optional<std::int32_t> choice =
                                     ParseChoice(text, choices);
                                 if (!choice) return std::nullopt;
                                 return host::PopupValue(*choice);
                             });
        }
        default:
            // On, or the value given with it; the last one given counts.
            return app
                ->add_flag_function(
                    OptionName(row),
                    [values, paramId](std::int64_t on) {
                        // A positive number is on; zero and negative numbers are off. With
                        // TakeLast, --mask-only followed by --mask-only=false ends as off.
                        GiveValue(values, paramId, host::CheckboxValue(on > 0 ? 1 : 0));
                    },
                    OptionHelp(row))
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                ->check(switchValue);
    }
}

}  // namespace

// Grows values when paramId lies beyond its end: with 3 entries, paramId 5 makes 6, and entries 3
// and 4 stay without a value. A value given earlier for the same paramId is replaced. paramId must
// not be negative, as it is used as an index.
void GiveValue(KeyValues* values, std::int32_t paramId, const host::ParamValue& value) {
    const auto place = static_cast<std::size_t>(paramId);
    if (values->size() <= place) values->resize(place + 1);
    (*values)[place] = value;
}

// ParamKey cuts the first two characters off this name, so the prefix must stay two characters
// long. A change to the naming changes the keys RowOfKey finds as well.
std::string OptionName(const ParamRow& row) {
    std::string name = "--";
    for (const char c : std::string_view(row.label.text))
        name += c == ' ' ? '-' : char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Besides the help, AddParsed and RefusalOf put this text into their error messages.
std::string OptionForm(const ParamRow& row) {
    switch (row.type) {
        case kParamTypeColor:
            return "RRGGBB";
        case kParamTypeSlider:
            return "NUMBER";
        case kParamTypePopup:
            return Lower(row.popup.choices.text);
        default:
            return "";
    }
}

std::string OptionHelp(const ParamRow& row) {
    // Made for every row, even one whose help leaves the default out.
    const std::string byDefault = " (default " + DefaultText(row) + ")";
    for (const OptionWords& words : kOptionWords)
        if (words.paramId == row.paramId)
            return words.help + (words.withDefault ? byDefault : "");
    return std::string(row.label.text) + byDefault;
}

void AddParamOptions(CLI::App* app, KeyValues* values, const CLI::Validator& switchValue,
                     const std::function<void(std::int32_t, CLI::Option*)>& follow) {
    // Only ever grows the list, so entries the caller has already filled are kept.
    if (values->size() < static_cast<std::size_t>(kNumParams))
        values->resize(static_cast<std::size_t>(kNumParams));
    // The table's order is the order in which the options are added.
    for (const ParamRow& row : kParamTable) {
        CLI::Option* option = AddOption(app, row, values, switchValue);
        // follow is empty by default, and calling an empty std::function throws.
        if (follow) follow(row.paramId, option);
    }
}

}  // namespace keyhost
