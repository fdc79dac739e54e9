// The string table the effect hands to the host: every text a parameter definition shows. The
// host resolves an entry by its index (localising its key) and returns the text to display.
#pragma once

#include <cstdint>

#include "plugin/host_interface.h"

// Entry indices: the entry's place in the table, which is not the parameter's number.
inline constexpr std::int32_t kStrName = 0;  // never requested
inline constexpr std::int32_t kStrColorLabelText = 1;
inline constexpr std::int32_t kStrSimilarityLabelText = 2;
inline constexpr std::int32_t kStrBlendLabelText = 3;
inline constexpr std::int32_t kStrThresholdLabelText = 4;
inline constexpr std::int32_t kStrCutoffLabelText = 5;
inline constexpr std::int32_t kStrMaskOnlyLabelText = 6;
inline constexpr std::int32_t kStrSmoothingLabelText = 7;
inline constexpr std::int32_t kStrSmoothingPopupText = 8;

// Nine text entries and the terminator.
inline constexpr std::int64_t kStringTableEntryCount = 10;

// Constant data of the module, handed to the host by address.
extern const StringTableDescriptor kStringTableDescriptor;
