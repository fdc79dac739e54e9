/*
 * Finds a section by name in an ELF64 little-endian image and returns a copy of its bytes. Both
 * public functions wrap their input in a Source and hand it to FindSection, which does not know
 * where the bytes come from. It works through the file header, the section header table and the
 * name table in that order, because each gives the bounds for the next step. A Source does not
 * check ranges itself, so offsets and sizes taken from the image are tested before Get is called
 * with them. The path-based function also puts the file's name into the errors.
 */
#include "host/elf_section.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>

namespace registration {
namespace {

// Field offsets of the ELF64 file header and section header.
constexpr std::size_t kFileHeaderSize = 64;
constexpr std::size_t kSectionHeaderSize = 64;
constexpr std::size_t kClassAt = 4, kDataAt = 5;
constexpr std::size_t kShOffAt = 0x28, kShEntSizeAt = 0x3a, kShNumAt = 0x3c, kShStrNdxAt = 0x3e;
// These are offsets within one section header; the two lines above give offsets within the file
// header.
constexpr std::size_t kNameAt = 0, kTypeAt = 4, kOffsetAt = 24, kSizeAt = 32, kLinkAt = 40;
constexpr std::uint8_t kClass64 = 2, kLittleEndian = 1;
constexpr std::uint32_t kTypeNoBits = 8;
constexpr std::uint32_t kIndexInSectionZero = 0xffff;  // SHN_XINDEX

using Header = std::array<std::uint8_t, 64>;

[[noreturn]] void Fail(const std::string& what) {
    throw ElfFileError("ELF file " + what);
}

// Builds an unsigned little-endian number by starting at its highest byte and shifting each lower
// one in: the bytes 34 12 give 0x12, then 0x1234. Nothing is tested here, so the caller keeps the
// field within b and bytes at 8 or less.
std::uint64_t Read(std::span<const std::uint8_t> b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b[at + static_cast<std::size_t>(i)];
    return v;
}

// True when [offset, offset + size) lies inside an image of imageSize bytes.
bool Inside(std::uint64_t offset, std::uint64_t size, std::uint64_t imageSize) {
    // Adding offset and size could wrap round: 0xFFFFFFFFFFFFFFF0 plus 0x20 comes to 0x10 and
    // would seem to fit. Testing offset first keeps the subtraction from wrapping as well. An
    // empty range at the very end passes.
    return offset <= imageSize && size <= imageSize - offset;
}

// Where the bytes of an image come from: memory, or a file read piece by piece, so that a file
// costs no more than its headers, its section names and the section asked for, however large
// it is.
class Source {
  public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    // The bytes at [offset, offset + into.size()), which the caller checked lie inside.
    virtual void Get(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
};

// Holds a view and not a copy, so the caller's image must outlive it.
class MemorySource final : public Source {
  public:
    explicit MemorySource(std::span<const std::uint8_t> image) : image_(image) {}
    std::uint64_t size() const override { return image_.size(); }
    void Get(std::uint64_t offset, std::span<std::uint8_t> into) override {
        std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(offset), into.size(),
                    into.begin());
    }

  private:
    std::span<const std::uint8_t> image_;
};

// A read that failed; the file's reader names the file.
struct CannotRead {};

class FileSource final : public Source {
  public:
    // Takes the size once, from the stream's position at its end, and later ranges are judged by
    // that figure. The stream is kept by reference and must outlive this object.
    explicit FileSource(std::ifstream& in) : in_(in) {
        in_.seekg(0, std::ios::end);
        const std::streamoff end = in_.tellg();
        // tellg reports failure as -1, which would turn into an enormous size in the cast below.
        if (!in_ || end < 0) throw CannotRead{};
        size_ = static_cast<std::uint64_t>(end);
    }
    std::uint64_t size() const override { return size_; }
    void Get(std::uint64_t offset, std::span<std::uint8_t> into) override {
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
        if (!in_) throw CannotRead{};  // a file that shrank meanwhile as well
    }

  private:
    std::ifstream& in_;
    std::uint64_t size_ = 0;
};

// Whether the text at offset up to its terminator is name; nullopt when no terminator lies
// within limit bytes. Read in pieces and compared as it comes, so that a name without end costs
// no memory.
std::optional<bool> NameIs(Source& image, std::uint64_t offset, std::uint64_t limit,
                           std::string_view name) {
    std::array<std::uint8_t, 256> piece;
    // A mismatch only clears this flag and the scan goes on, because a name without a terminator
    // has to be reported even when its first bytes already differ.
    bool equal = true;
    for (std::uint64_t done = 0; done < limit;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), limit - done));
        image.Get(offset + done, std::span(piece.data(), n));
        for (std::size_t k = 0; k < n; ++k, ++done) {
            // The length counts as well as the content: when .pipl is wanted, a stored .pip ends
            // with done at 4 instead of 5 and is no match.
            if (piece[k] == 0) return equal && done == name.size();
            if (done >= name.size() || name[done] != static_cast<char>(piece[k])) equal = false;
        }
    }
    return std::nullopt;
}

// Walks the headers in file order and returns the first section whose name matches, without
// looking at those after it. An empty section gives an empty vector, while nullopt means that no
// section has the name.
std::optional<std::vector<std::uint8_t>> FindSection(Source& image, std::string_view name,
                                                     std::uint64_t maxSize) {
    const std::uint64_t imageSize = image.size();
    if (imageSize < kFileHeaderSize)
        Fail("is " + std::to_string(imageSize) + " bytes long, shorter than its header");
    Header file;
    image.Get(0, file);
    if (file[0] != 0x7f || file[1] != 'E' || file[2] != 'L' || file[3] != 'F')
        Fail("does not start with the ELF magic number");
    if (file[kClassAt] != kClass64) Fail("is not a 64-bit file");
    if (file[kDataAt] != kLittleEndian) Fail("is not little-endian");

    const std::uint64_t shoff = Read(file, kShOffAt, 8);
    const std::uint64_t entsize = Read(file, kShEntSizeAt, 2);
    std::uint64_t shnum = Read(file, kShNumAt, 2);
    std::uint64_t shstrndx = Read(file, kShStrNdxAt, 2);
    if (shoff == 0) Fail("has no section header table");
    if (entsize != kSectionHeaderSize)
        Fail("has section headers of " + std::to_string(entsize) + " bytes, not 64");
    // Makes header 0 readable even when the file header gives a count of 0, and keeps imageSize -
    // shoff below from wrapping.
    if (!Inside(shoff, kSectionHeaderSize, imageSize))
        Fail("has its section header table at offset " + std::to_string(shoff) + ", past its end");
    // Checked against the image before it is read: the index comes from the file.
    auto header = [&](std::uint64_t index) {
        Header h;
        image.Get(shoff + index * kSectionHeaderSize, h);
        return h;
    };
    // Large counts live in section header 0.
    if (shnum == 0 || shstrndx == kIndexInSectionZero) {
        const Header first = header(0);
        // If the count in header 0 is 0 too, no index can be below it, and the name table test
        // further down refuses the file.
        if (shnum == 0) shnum = Read(first, kSizeAt, 8);
        if (shstrndx == kIndexInSectionZero) shstrndx = Read(first, kLinkAt, 4);
    }
    // Dividing the room left avoids the overflow that multiplying a 64-bit count by 64 could
    // bring. With an image of 1000 bytes and the table at 800, 200 / 64 allows 3 headers. After
    // this test, header may be called with any index below shnum.
    if (shnum > (imageSize - shoff) / kSectionHeaderSize)
        Fail("has " + std::to_string(shnum) + " section headers at offset " +
             std::to_string(shoff) + ", which run past its end");
    if (shstrndx >= shnum)
        Fail("names section " + std::to_string(shstrndx) + " as its section name table, but has " +
             std::to_string(shnum) + " sections");

    struct Extent {
        std::uint64_t offset = 0, size = 0;
    };
    auto contents = [&](std::uint64_t index, const Header& h) {
        const std::uint64_t offset = Read(h, kOffsetAt, 8);
        const std::uint64_t size = Read(h, kSizeAt, 8);
        // Such a section takes no room in the file, so its offset and size are not held against
        // the image. If it is the name table, the empty extent makes the first name lookup below
        // fail.
        if (Read(h, kTypeAt, 4) == kTypeNoBits) return Extent{};
        if (!Inside(offset, size, imageSize))
            Fail("has section " + std::to_string(index) + " at offset " + std::to_string(offset) +
                 " with " + std::to_string(size) + " bytes, past its end");
        return Extent{offset, size};
    };

    const Extent names = contents(shstrndx, header(shstrndx));
    for (std::uint64_t i = 0; i < shnum; ++i) {
        const Header h = header(i);
        const std::uint64_t at = Read(h, kNameAt, 4);
        // Leaves names.size - at at 1 or more, so NameIs stays within the rest of the table and
        // has at least one byte to look at.
        if (at >= names.size)
            Fail("names section " + std::to_string(i) + " at offset " + std::to_string(at) +
                 " of a name table of " + std::to_string(names.size) + " bytes");
        const std::optional<bool> found = NameIs(image, names.offset + at, names.size - at, name);
        if (!found) Fail("has an unterminated name for section " + std::to_string(i));
        if (!*found) continue;
        // Tested before contents is called, which would return an empty extent and make this look
        // like a section of 0 bytes.
        if (Read(h, kTypeAt, 4) == kTypeNoBits)
            Fail("has a section " + std::string(name) + " without contents");
        const Extent section = contents(i, h);
        if (section.size > maxSize)
            throw ElfSectionTooLarge("ELF file has a section " + std::string(name) + " of " +
                                         std::to_string(section.size) + " bytes, more than the " +
                                         std::to_string(maxSize) + " asked for",
                                     section.size);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(section.size));
        image.Get(section.offset, bytes);
        return bytes;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadElfSection(std::span<const std::uint8_t> image,
                                                        std::string_view name,
                                                        std::uint64_t maxSize) {
    MemorySource source(image);
    return FindSection(source, name, maxSize);
}

std::optional<std::vector<std::uint8_t>> ReadElfSection(const std::filesystem::path& file,
                                                        std::string_view name,
                                                        std::uint64_t maxSize) {
    std::ifstream in(file, std::ios::binary);
    if (!in) Fail(file.string() + " cannot be opened: " + std::strerror(errno));
    // FindSection does not know the path, so the handlers add it, as in "<path>: ELF file is not a
    // 64-bit file". What one handler throws is not caught by those beside it, so the path is added
    // only once.
    try {
        FileSource source(in);
        return FindSection(source, name, maxSize);
    } catch (const CannotRead&) {
        Fail(file.string() + " cannot be read");
    } catch (const ElfSectionTooLarge& e) {
        // This handler has to stand before the one for ElfFileError, the base class, which would
        // otherwise catch the exception and lose its type and size.
        throw ElfSectionTooLarge(file.string() + ": " + e.what(), e.size());
    } catch (const ElfFileError& e) {
        throw ElfFileError(file.string() + ": " + e.what());
    }
}

}  // namespace registration
