#include "host/elf_section.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace registration {
namespace {

// Field offsets of the ELF64 file header and section header.
constexpr std::size_t kFileHeaderSize = 64;
constexpr std::size_t kSectionHeaderSize = 64;
constexpr std::size_t kClassAt = 4, kDataAt = 5;
constexpr std::size_t kShOffAt = 0x28, kShEntSizeAt = 0x3a, kShNumAt = 0x3c, kShStrNdxAt = 0x3e;
constexpr std::size_t kNameAt = 0, kTypeAt = 4, kOffsetAt = 24, kSizeAt = 32, kLinkAt = 40;
constexpr std::uint8_t kClass64 = 2, kLittleEndian = 1;
constexpr std::uint32_t kTypeNoBits = 8;
constexpr std::uint32_t kIndexInSectionZero = 0xffff;  // SHN_XINDEX

[[noreturn]] void Fail(const std::string& what) {
    throw ElfFileError("ELF file " + what);
}

std::uint64_t Read(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

// True when [offset, offset + size) lies inside an image of imageSize bytes.
bool Inside(std::uint64_t offset, std::uint64_t size, std::size_t imageSize) {
    return offset <= imageSize && size <= imageSize - offset;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadElfSection(std::span<const std::uint8_t> image,
                                                        std::string_view name) {
    if (image.size() < kFileHeaderSize)
        Fail("is " + std::to_string(image.size()) + " bytes long, shorter than its header");
    if (image[0] != 0x7f || image[1] != 'E' || image[2] != 'L' || image[3] != 'F')
        Fail("does not start with the ELF magic number");
    if (image[kClassAt] != kClass64) Fail("is not a 64-bit file");
    if (image[kDataAt] != kLittleEndian) Fail("is not little-endian");

    const std::uint64_t shoff = Read(image, kShOffAt, 8);
    const std::uint64_t entsize = Read(image, kShEntSizeAt, 2);
    std::uint64_t shnum = Read(image, kShNumAt, 2);
    std::uint64_t shstrndx = Read(image, kShStrNdxAt, 2);
    if (shoff == 0) Fail("has no section header table");
    if (entsize != kSectionHeaderSize)
        Fail("has section headers of " + std::to_string(entsize) + " bytes, not 64");
    if (!Inside(shoff, kSectionHeaderSize, image.size()))
        Fail("has its section header table at offset " + std::to_string(shoff) + ", past its end");
    // Large counts live in section header 0.
    if (shnum == 0) shnum = Read(image, static_cast<std::size_t>(shoff) + kSizeAt, 8);
    if (shstrndx == kIndexInSectionZero)
        shstrndx = Read(image, static_cast<std::size_t>(shoff) + kLinkAt, 4);
    if (shnum > (image.size() - shoff) / kSectionHeaderSize)
        Fail("has " + std::to_string(shnum) + " section headers at offset " +
             std::to_string(shoff) + ", which run past its end");
    if (shstrndx >= shnum)
        Fail("names section " + std::to_string(shstrndx) + " as its section name table, but has " +
             std::to_string(shnum) + " sections");

    auto header = [&](std::uint64_t index) {
        return static_cast<std::size_t>(shoff + index * kSectionHeaderSize);
    };
    auto contents = [&](std::uint64_t index) {
        const std::size_t h = header(index);
        const std::uint64_t offset = Read(image, h + kOffsetAt, 8);
        const std::uint64_t size = Read(image, h + kSizeAt, 8);
        if (Read(image, h + kTypeAt, 4) == kTypeNoBits) return std::span<const std::uint8_t>{};
        if (!Inside(offset, size, image.size()))
            Fail("has section " + std::to_string(index) + " at offset " + std::to_string(offset) +
                 " with " + std::to_string(size) + " bytes, past its end");
        return image.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    };

    const std::span<const std::uint8_t> names = contents(shstrndx);
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const std::uint64_t at = Read(image, header(i) + kNameAt, 4);
        if (at >= names.size())
            Fail("names section " + std::to_string(i) + " at offset " + std::to_string(at) +
                 " of a name table of " + std::to_string(names.size()) + " bytes");
        const auto first = names.begin() + static_cast<std::ptrdiff_t>(at);
        const auto last = std::find(first, names.end(), std::uint8_t{0});
        if (last == names.end()) Fail("has an unterminated name for section " + std::to_string(i));
        if (!std::equal(first, last, name.begin(), name.end())) continue;
        if (Read(image, header(i) + kTypeAt, 4) == kTypeNoBits)
            Fail("has a section " + std::string(name) + " without contents");
        const std::span<const std::uint8_t> section = contents(i);
        return std::vector<std::uint8_t>(section.begin(), section.end());
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ReadElfSection(const std::filesystem::path& file,
                                                        std::string_view name) {
    std::ifstream in(file, std::ios::binary);
    if (!in) Fail(file.string() + " cannot be opened: " + std::strerror(errno));
    std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) Fail(file.string() + " cannot be read");
    try {
        return ReadElfSection(image, name);
    } catch (const ElfFileError& e) {
        throw ElfFileError(file.string() + ": " + e.what());
    }
}

}  // namespace registration
