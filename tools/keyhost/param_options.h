// keyhost's options for the effect's parameters: one per row of the module's parameter table,
// named after the row's label ("Mask Only" is --mask-only), of the row's type (a colour, a number
// within the slider's valid range, one of the popup's choices, a switch), and described in
// keyhost's words.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "host/host.h"
#include "setup/param_table.h"

namespace CLI {
class App;
class Option;
class Validator;
}  // namespace CLI

namespace keyhost {

// The values given on the command line, by paramId; a parameter given none (type 0) takes the
// module's own default (Effect::Resolve).
using KeyValues = host::ParamValues;

// Gives the parameter at paramId a value, as the command line does.
void GiveValue(KeyValues* values, std::int32_t paramId, const host::ParamValue& value);

// "--" and the row's label in lower case, its words joined by '-'.
std::string OptionName(const ParamRow& row);

// What the row's option takes, as the help and the messages name it: "RRGGBB", "NUMBER", the
// popup's choices in lower case ("none|low|high"), or "" for a switch.
std::string OptionForm(const ParamRow& row);

// The help of the row's option: keyhost's words where it has them (they name keyhost's syntax and
// fellow options), otherwise the label and the row's default.
std::string OptionHelp(const ParamRow& row);

// Adds each row's option to app, and gives values an entry per paramId of the table; a value
// given is stored at the row's paramId, of the row's type. Switches are checked with switchValue,
// as every switch of the command line is. follow(paramId, option) is called right after each option
// is added, so that an option of the caller's that belongs to it follows it in the help.
void AddParamOptions(CLI::App* app, KeyValues* values, const CLI::Validator& switchValue,
                     const std::function<void(std::int32_t, CLI::Option*)>& follow = {});

}  // namespace keyhost
