// The host's side of the registration resource: what it reads from a module file before loading
// it. The input is either a resource itself or, when it starts like one, an ELF file whose
// ".pipl" section holds the resource. A malformed input must be refused with the readers' own
// errors, never with a crash, a read out of bounds or another exception; a resource the reader
// accepts must be exactly the bytes the builder makes from what was read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "host/elf_section.h"
#include "host/registration_resource.h"
#include "plugin/resources/property_list.h"

namespace {

std::vector<std::uint8_t> Rebuild(const registration::RegistrationInfo& info) {
    using registration::ValueForm;
    registration::PropertyListBuilder builder;
    for (const registration::Property& p : info.properties) {
        switch (p.form) {
            case ValueForm::kNumber32:
                builder.Number32(p.key, p.number);
                break;
            case ValueForm::kNumber16:
                builder.Number16(p.key, static_cast<std::uint16_t>(p.number));
                break;
            case ValueForm::kFourCharCode:
                builder.FourCharCode(p.key, p.number);
                break;
            case ValueForm::kLengthPrefixedText:
                builder.LengthPrefixedText(p.key, p.text);
                break;
            case ValueForm::kZeroTerminatedText:
                builder.ZeroTerminatedText(p.key, p.text);
                break;
        }
    }
    return builder.Build();
}

void CheckResource(std::span<const std::uint8_t> resource) {
    registration::RegistrationInfo info;
    try {
        info = registration::ReadRegistrationResource(resource);
    } catch (const registration::RegistrationResourceError&) {
        return;  // refused, as it should be
    }
    const std::vector<std::uint8_t> rebuilt = Rebuild(info);
    FUZZ_CHECK(rebuilt.size() == resource.size() &&
                   std::equal(rebuilt.begin(), rebuilt.end(), resource.begin()),
               "accepted a resource of %zu bytes that the builder makes as %zu other bytes",
               resource.size(), rebuilt.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    if (size >= 4 && data[0] == 0x7F && data[1] == 'E' && data[2] == 'L' && data[3] == 'F') {
        std::optional<std::vector<std::uint8_t>> section;
        try {
            section = registration::ReadElfSection(input, registration::kElfSectionName,
                                                   registration::kMaxRegistrationResourceSize);
        } catch (const registration::ElfFileError&) {
            return 0;
        }
        if (section) CheckResource(*section);
        return 0;
    }
    CheckResource(input);
    return 0;
}
