// The module's registration resource: what the host learns from the module file before it
// loads it. The version word and the entry-point name come from the constants the module itself
// uses, so the resource cannot drift from what global setup reports and what the module exports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/host_interface.h"
#include "plugin/resources/property_list.h"
#include "plugin/resources/registration_format.h"

// The effect's version: the resource's version word, and what global setup reports in
// OutData.version.
inline constexpr std::int32_t kEffectVersion = 0x80000;

namespace registration {

// The texts are localisation keys with the default text behind the "=".
inline constexpr char kDisplayNameText[] = "$$$/Vantor/KxFilters/KxChromaKey/Name=Chroma Key";
inline constexpr char kCategoryText[] = "$$$/Vantor/FiltersAndEffects/Category/Obsolete=Obsolete";
inline constexpr char kMatchName[] = "VRNX Legacy Key Chroma";
inline constexpr std::uint32_t kKindEffect = FourCharCode("eFKT");
inline constexpr std::uint32_t kInterfaceVersion = 2;
inline constexpr std::uint32_t kSupportVersion = 13;
inline constexpr std::uint16_t kInfoFlags = 0;
// Independent of kGlobalOutFlags, which global setup reports to the host.
inline constexpr std::uint32_t kRegisteredGlobalFlags = 0x00008040;
inline constexpr std::uint32_t kExtraFlags = 8;

constexpr std::vector<std::uint8_t> BuildRegistrationResource() {
    return PropertyListBuilder{}
        .FourCharCode(kKeyKind, kKindEffect)
        .LengthPrefixedText(kKeyName, kDisplayNameText)
        .LengthPrefixedText(kKeyCategory, kCategoryText)
        .ZeroTerminatedText(kKeyEntryPointX64, kEffectMainName)
        .Number32(kKeyInterfaceVersion, kInterfaceVersion)
        .Number32(kKeySupportVersion, kSupportVersion)
        .Number32(kKeyEffectVersion, static_cast<std::uint32_t>(kEffectVersion))
        .Number16(kKeyInfoFlags, kInfoFlags)
        .Number32(kKeyGlobalFlags, kRegisteredGlobalFlags)
        .LengthPrefixedText(kKeyMatchName, kMatchName)
        .Number32(kKeyExtraFlags, kExtraFlags)
        .Build();
}

inline constexpr std::size_t kRegistrationResourceSize = BuildRegistrationResource().size();

// The resource as constant bytes, for the build step that writes it out.
inline constexpr std::array<std::uint8_t, kRegistrationResourceSize> kRegistrationResource = [] {
    std::array<std::uint8_t, kRegistrationResourceSize> out{};
    const std::vector<std::uint8_t> bytes = BuildRegistrationResource();
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = bytes[i];
    return out;
}();

}  // namespace registration
