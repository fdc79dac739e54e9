// The string table the effect hands to the host: every text a parameter definition shows. The
// host resolves an entry by its index (localising its key) and returns the text to display.
#pragma once

#include <cstdint>

#include "plugin/host_interface.h"
#include "setup/param_table.h"

// Entry 0: the effect's name and a notice, which no parameter reads. The parameters' texts lie
// at the indices their rows give them.
inline constexpr std::int32_t kStrName = 0;

// The name, each row's texts, and the terminator.
inline constexpr std::int64_t kStringTableEntryCount = 1 + ParamTextCount() + 1;

// Constant data of the module, handed to the host by address.
extern const StringTableDescriptor kStringTableDescriptor;
