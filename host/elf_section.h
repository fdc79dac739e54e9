// Reading one named section out of an ELF64 little-endian file image, without loading or
// running anything: how the host finds a Linux module's registration resource on disk. Every
// offset and size in the file is checked against the image before it is used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace registration {

class ElfFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The section found is larger than the caller takes; nothing of it was read.
class ElfSectionTooLarge : public ElfFileError {
  public:
    ElfSectionTooLarge(const std::string& what, std::uint64_t size)
        : ElfFileError(what), size_(size) {}
    std::uint64_t size() const { return size_; }

  private:
    std::uint64_t size_;
};

// The section's bytes, or nothing when the file has no section of that name. Throws
// ElfFileError when the image is not a well-formed ELF64 little-endian file, and
// ElfSectionTooLarge when the section holds more than maxSize bytes: its size comes from the
// file, and the memory for it is taken only once it is known to be within the caller's limit.
std::optional<std::vector<std::uint8_t>> ReadElfSection(std::span<const std::uint8_t> image,
                                                        std::string_view name,
                                                        std::uint64_t maxSize);

// Reads only what it needs from the file: its headers, its section names and the section found,
// however large the file. Throws ElfFileError when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadElfSection(const std::filesystem::path& file,
                                                        std::string_view name,
                                                        std::uint64_t maxSize);

}  // namespace registration
