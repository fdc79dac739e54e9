// Reading a module's registration resource, as the host does before it loads the module: every
// field is validated and a malformed resource is refused with a message that names the offset
// and what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/resources/registration_format.h"

namespace registration {

// The most bytes the host takes as a module's registration resource. A resource lists a dozen
// short properties (the effect's own is a few hundred bytes); a file that declares more is
// refused before memory is taken for it.
inline constexpr std::size_t kMaxRegistrationResourceSize = std::size_t{1} << 20;

class RegistrationResourceError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Property {
    std::uint32_t key = 0;
    ValueForm form = ValueForm::kNumber32;
    std::size_t offset = 0;    // of the property in the resource
    std::uint32_t length = 0;  // as stored
    std::uint32_t number = 0;  // numbers and four-character codes
    std::string text;          // texts, without count byte, terminator or fill
};

// The validated resource: every known key exactly once, properties in stored order.
struct RegistrationInfo {
    std::vector<Property> properties;

    std::uint32_t kind = 0;
    std::string name;
    std::string category;
    std::string entryPoint;
    std::uint32_t interfaceVersion = 0;
    std::uint32_t supportVersion = 0;
    std::uint32_t effectVersion = 0;
    std::uint16_t infoFlags = 0;
    std::uint32_t globalFlags = 0;
    std::string matchName;
    std::uint32_t extraFlags = 0;
};

// Throws RegistrationResourceError for a truncated, mis-counted, mis-filled or otherwise
// malformed resource, and for one that lacks or repeats a key.
RegistrationInfo ReadRegistrationResource(std::span<const std::uint8_t> resource);

// "kind", or "\x01abc" for a code with unprintable characters.
std::string FourCharCodeText(std::uint32_t code);

}  // namespace registration
