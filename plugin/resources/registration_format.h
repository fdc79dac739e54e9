// The layout of the registration resource: the typed property list that the host reads from the
// module file to learn the module's kind, names, entry point, versions and flags before it loads
// the module. Shared by the builder (plugin/resources) and the reader (host/).
//
// All numbers are little-endian. A four-character code is a 32-bit number whose most
// significant byte is the first character, so its characters are stored in reverse order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin/host_interface.h"

namespace registration {

// Resource type (a name, not a number) and id of the resource in the Windows module.
inline constexpr char kResourceTypeName[] = "PIPL";
inline constexpr std::int32_t kRegistrationResourceId = 16000;
// Name of the section that holds the resource in the Linux module.
inline constexpr char kElfSectionName[] = ".pipl";

// Header: 16-bit kHeaderVersion, 32-bit 0, 32-bit number of properties.
inline constexpr std::size_t kHeaderSize = 10;
inline constexpr std::uint16_t kHeaderVersion = 1;
inline constexpr std::size_t kCountOffset = 6;

// Property: vendor code, key, 32-bit id (0), 32-bit value length, then the value zero-filled to
// a multiple of 4 bytes counted from the value's own start.
inline constexpr std::size_t kPropertyHeaderSize = 16;
inline constexpr std::uint32_t kVendorCode = FourCharCode("9QKV");
inline constexpr std::uint32_t kPropertyId = 0;

constexpr std::size_t FilledSize(std::size_t length) {
    return (length + 3) / 4 * 4;
}

enum class ValueForm : std::uint8_t {
    kNumber32,            // length 4
    kNumber16,            // length 2, followed by 2 zero bytes the length does not count
    kFourCharCode,        // length 4, characters reversed
    kLengthPrefixedText,  // count byte, characters, fill; the length counts all three
    kZeroTerminatedText,  // characters, terminator, fill; the length counts all three
};

inline constexpr std::uint32_t kKeyKind = FourCharCode("kind");
inline constexpr std::uint32_t kKeyName = FourCharCode("name");
inline constexpr std::uint32_t kKeyCategory = FourCharCode("catg");
inline constexpr std::uint32_t kKeyEntryPointX64 = FourCharCode("8664");
inline constexpr std::uint32_t kKeyInterfaceVersion = FourCharCode("ePVR");
inline constexpr std::uint32_t kKeySupportVersion = FourCharCode("eSVR");
inline constexpr std::uint32_t kKeyEffectVersion = FourCharCode("eVER");
inline constexpr std::uint32_t kKeyInfoFlags = FourCharCode("eINF");
inline constexpr std::uint32_t kKeyGlobalFlags = FourCharCode("eGLO");
inline constexpr std::uint32_t kKeyMatchName = FourCharCode("eMNA");
inline constexpr std::uint32_t kKeyExtraFlags = FourCharCode("kxFL");

struct KeyForm {
    std::uint32_t key;
    ValueForm form;
};

// Every key the resource may hold, with the form of its value, in the order of the resource.
inline constexpr KeyForm kKnownKeys[] = {
    {kKeyKind, ValueForm::kFourCharCode},
    {kKeyName, ValueForm::kLengthPrefixedText},
    {kKeyCategory, ValueForm::kLengthPrefixedText},
    {kKeyEntryPointX64, ValueForm::kZeroTerminatedText},
    {kKeyInterfaceVersion, ValueForm::kNumber32},
    {kKeySupportVersion, ValueForm::kNumber32},
    {kKeyEffectVersion, ValueForm::kNumber32},
    {kKeyInfoFlags, ValueForm::kNumber16},
    {kKeyGlobalFlags, ValueForm::kNumber32},
    {kKeyMatchName, ValueForm::kLengthPrefixedText},
    {kKeyExtraFlags, ValueForm::kNumber32},
};

}  // namespace registration
