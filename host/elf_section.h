// Reading one named section out of an ELF64 little-endian file image, without loading or
// running anything: how the host finds a Linux module's registration resource on disk. Every
// offset and size in the file is checked against the image before it is used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace registration {

class ElfFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The section's bytes, or nothing when the file has no section of that name. Throws
// ElfFileError when the image is not a well-formed ELF64 little-endian file.
std::optional<std::vector<std::uint8_t>> ReadElfSection(std::span<const std::uint8_t> image,
                                                        std::string_view name);

// Reads only what it needs from the file: its headers, its section names and the section found,
// however large the file. Throws ElfFileError when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadElfSection(const std::filesystem::path& file,
                                                        std::string_view name);

}  // namespace registration
