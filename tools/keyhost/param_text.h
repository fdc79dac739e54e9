// A parameter's value as text, and back, in the form keyhost's option for the row takes it: the
// key colour as RRGGBB, a slider's number, a popup's choice in lower case, a switch as on or off.
// The preset file, tune's requests and the command lines tune offers all speak it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "setup/param_table.h"

namespace keyhost {

// The row's option name without its "--": "similarity", "mask-only".
std::string ParamKey(const ParamRow& row);

// The row whose key this is; nullptr for none.
const ParamRow* RowOfKey(std::string_view key);

// The value text gives the row, as its option would take it: a colour as ParseColor reads it, a
// finite number within the slider's valid range (rounded to 16.16 as a host does), a choice in
// any case, a switch as true, false, 1, 0, yes, no, on, off, enable or disable. nullopt for
// anything else.
std::optional<host::ParamValue> ParseParamText(const ParamRow& row, std::string_view text);

// The value as ParseParamText reads it back to the same value: "44B05A", "22.5", "low", "on". A
// slider's number is the shortest decimal that gives the same 16.16 value.
std::string FormatParamText(const ParamRow& row, const host::ParamValue& value);

// What ParseParamText refuses text with, for a message: "'abc' is not a number from 0 to 100".
std::string RefusalOf(const ParamRow& row, std::string_view text);

}  // namespace keyhost
