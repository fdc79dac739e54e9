/*
 * Checks ReadElfSection, which finds a section by name in an image held in memory or in a file on
 * disk. MakeElf builds a small valid image, and the tests for bad input take the one from
 * GoodImage, overwrite a field with Put and expect an ElfFileError whose text names the damage. A
 * section that is absent gives std::nullopt instead of an error, and one above the caller's limit
 * gives ElfSectionTooLarge. The offsets and indexes used by the bad cases follow from the layout
 * of GoodImage, so its sections cannot be reordered or resized freely.
 */
#include "host/elf_section.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace registration {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The largest 64-bit value, so the size limit plays no part in tests about something else.
constexpr std::uint64_t kAnySize = ~std::uint64_t{0};

// Stores the low bytes of v, lowest first, as a little-endian file needs: Put(b, 0x3c, 5, 2)
// writes 5 and then 0. It neither grows the image nor checks the range, so the bytes must already
// exist.
void Put(Bytes& b, std::size_t at, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

// For type 8 the contents just supply the size written to the header; their bytes do not enter the
// image.
struct Section {
    std::string name;
    std::uint32_t type;  // 1 program data, 3 string table, 8 no bits
    Bytes contents;
};

// A minimal ELF64 little-endian image: header, section contents, name table, section headers
// (the null section first, the name table last).
Bytes MakeElf(const std::vector<Section>& sections) {
    // Room for the ELF header comes first as zeros. Its table offset and counts are filled in at
    // the end, once the layout is known.
    Bytes image(64, 0);
    image[0] = 0x7f, image[1] = 'E', image[2] = 'L', image[3] = 'F';
    // Class 2 is 64-bit, data encoding 1 is little-endian, and the last 1 is the format version.
    image[4] = 2, image[5] = 1, image[6] = 1;
    std::vector<std::uint64_t> offsets;
    for (const Section& s : sections) {
        offsets.push_back(image.size());
        if (s.type != 8) image.insert(image.end(), s.contents.begin(), s.contents.end());
    }
    // The leading zero byte makes offset 0 an empty name, which is what the zeroed null section
    // refers to. In GoodImage the names then start at 1, 7, 13 and 18, and the table is 28 bytes
    // long.
    Bytes names(1, 0);
    std::vector<std::uint32_t> nameAt;
    for (const Section& s : sections) {
        nameAt.push_back(static_cast<std::uint32_t>(names.size()));
        names.insert(names.end(), s.name.begin(), s.name.end());
        names.push_back(0);
    }
    const std::uint32_t tableNameAt = static_cast<std::uint32_t>(names.size());
    for (const char c : std::string(".shstrtab"))
        names.push_back(static_cast<std::uint8_t>(c));
    names.push_back(0);
    const std::uint64_t namesAt = image.size();
    image.insert(image.end(), names.begin(), names.end());
    // Section headers are aligned to 8 bytes. In GoodImage the contents end at 64 + 40 + 7 = 111
    // and the names at 139, so the headers start at 144 and the image ends at 144 + 5 * 64 = 464.
    while (image.size() % 8)
        image.push_back(0);

    const std::uint64_t shoff = image.size();
    const std::size_t count = sections.size() + 2;
    image.resize(image.size() + 64 * count, 0);
    // Fills name, type, offset and size of header i; the other fields keep the zeros from the
    // resize above, which must therefore come first.
    auto header = [&](std::size_t i, std::uint32_t name, std::uint32_t type, std::uint64_t offset,
                      std::uint64_t size) {
        const std::size_t h = static_cast<std::size_t>(shoff) + 64 * i;
        Put(image, h + 0, name, 4);
        Put(image, h + 4, type, 4);
        Put(image, h + 24, offset, 8);
        Put(image, h + 32, size, 8);
    };
    // Section i gets header i + 1 because header 0 belongs to the null section.
    for (std::size_t i = 0; i < sections.size(); ++i)
        header(i + 1, nameAt[i], sections[i].type, offsets[i], sections[i].contents.size());
    header(count - 1, tableNameAt, 3, namesAt, names.size());
    Put(image, 0x28, shoff, 8);
    // The size of one header, their number, and the index of the name table, which is the last of
    // them.
    Put(image, 0x3a, 64, 2);
    Put(image, 0x3c, count, 2);
    Put(image, 0x3e, count - 1, 2);
    return image;
}

// Seven bytes long; the messages expected by the size limit test quote that length.
const Bytes kPayload = {1, 2, 3, 4, 5, 6, 7};

// The header indexes are 1 for .text, 2 for .pipl, 3 for .bss and 4 for the name table, five
// headers in all. The spoiled cases address the headers by these numbers.
Bytes GoodImage() {
    return MakeElf({{".text", 1, Bytes(40, 0x90)}, {".pipl", 1, kPayload}, {".bss", 8, Bytes(64)}});
}

// Reads the table offset back from the highest byte down, since the lowest one is stored first.
std::uint64_t ShOff(const Bytes& b) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | b[0x28 + static_cast<std::size_t>(i)];
    return v;
}

// Names must match as a whole: neither the shorter .pip nor the longer .pipl2 may find .pipl.
TEST(ReadElfSection, FindsASectionByName) {
    const Bytes image = GoodImage();
    EXPECT_EQ(ReadElfSection(image, ".pipl", kAnySize), kPayload);
    EXPECT_EQ(ReadElfSection(image, ".text", kAnySize), Bytes(40, 0x90));
    EXPECT_EQ(ReadElfSection(image, ".pip", kAnySize), std::nullopt);
    EXPECT_EQ(ReadElfSection(image, ".pipl2", kAnySize), std::nullopt);
    EXPECT_EQ(ReadElfSection(MakeElf({{".text", 1, Bytes(8, 1)}}), ".pipl", kAnySize),
              std::nullopt);
    // The counts of a file with very many sections, kept in section header 0.
    Bytes many = GoodImage();
    const std::size_t first = static_cast<std::size_t>(ShOff(many));
    Put(many, first + 32, 5, 8);  // the number of sections
    // A count of 0 here sends the reader to the size field of header 0, and a name table index of
    // 0xffff sends it to that header's link field.
    Put(many, 0x3c, 0, 2);
    Put(many, first + 40, 4, 4);  // the index of the name table
    Put(many, 0x3e, 0xffff, 2);
    EXPECT_EQ(ReadElfSection(many, ".pipl", kAnySize), kPayload);
}

// Each case spoils a fresh good image, then feeds it in from memory and from a file. Both must
// fail with the same text, so the two ways of reading cannot drift apart in what they refuse.
TEST(ReadElfSection, RefusesMalformedImages) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
        const char* error;
    };
    // Several cases sit right at a limit. Six headers need 144 + 6 * 64 = 528 of 464 bytes, and
    // index 5 is one past the last header. The overflowing table offset is 2^64 - 9: adding 320
    // bytes of headers wraps to 311, which would look valid to a check that just adds and
    // compares.
    const Case kCases[] = {
        {"empty", [](Bytes& b) { b.clear(); }, "0 bytes long, shorter than its header"},
        {"not ELF", [](Bytes& b) { b[1] = 'X'; }, "does not start with the ELF magic number"},
        {"32-bit", [](Bytes& b) { b[4] = 1; }, "is not a 64-bit file"},
        {"big-endian", [](Bytes& b) { b[5] = 2; }, "is not little-endian"},
        {"no section headers", [](Bytes& b) { Put(b, 0x28, 0, 8); }, "has no section header table"},
        {"odd header size", [](Bytes& b) { Put(b, 0x3a, 40, 2); },
         "has section headers of 40 bytes, not 64"},
        {"table past the end", [](Bytes& b) { Put(b, 0x28, b.size() - 10, 8); }, "past its end"},
        {"table offset overflowing", [](Bytes& b) { Put(b, 0x28, ~std::uint64_t{0} - 8, 8); },
         "past its end"},
        {"table past the end, its count in header 0",
         [](Bytes& b) {
             // The table now starts where the image ends, so even header 0 is out of reach. The
             // reader must notice that before it fetches the count from there.
             Put(b, 0x28, b.size(), 8);
             Put(b, 0x3c, 0, 2);
         },
         "has its section header table at offset"},
        {"too many headers", [](Bytes& b) { Put(b, 0x3c, 6, 2); }, "which run past its end"},
        {"truncated headers", [](Bytes& b) { b.pop_back(); }, "which run past its end"},
        {"name table index out of range", [](Bytes& b) { Put(b, 0x3e, 5, 2); },
         "names section 5 as its section name table, but has 5 sections"},
        {"name table past the end",
         [](Bytes& b) { Put(b, static_cast<std::size_t>(ShOff(b)) + 4 * 64 + 24, b.size(), 8); },
         "past its end"},
        {"section size overflowing",
         [](Bytes& b) {
             // The contents of .pipl start at 104, so offset plus size wraps to 103 and would pass
             // a plain check of the sum against the image length.
             Put(b, static_cast<std::size_t>(ShOff(b)) + 2 * 64 + 32, ~std::uint64_t{0}, 8);
         },
         "has section 2 at offset"},
        {"name offset past the name table",
         [](Bytes& b) { Put(b, static_cast<std::size_t>(ShOff(b)) + 1 * 64, 1000, 4); },
         "names section 1 at offset 1000 of a name table of"},
        {"section without contents",
         [](Bytes& b) { Put(b, static_cast<std::size_t>(ShOff(b)) + 2 * 64 + 4, 8, 4); },
         "has a section .pipl without contents"},
    };
    // The same from a file, which is read piece by piece, with the file's name in front.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("elf-section-test-" + std::to_string(std::random_device{}()) + ".so");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Bytes b = GoodImage();
        c.spoil(b);
        try {
            ReadElfSection(b, ".pipl", kAnySize);
            ADD_FAILURE() << "accepted";
        } catch (const ElfFileError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.error));
        }
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read below. Opening it again truncates what the previous case
        // wrote.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        try {
            ReadElfSection(file, ".pipl", kAnySize);
            ADD_FAILURE() << "accepted from a file";
        } catch (const ElfFileError& e) {
            EXPECT_THAT(e.what(), testing::StartsWith(file.string() + ": ELF file "));
            EXPECT_THAT(e.what(), testing::HasSubstr(c.error));
        }
    }
    std::filesystem::remove(file);
}

// A section larger than the caller's limit is refused, from memory and from a file alike, with
// its size; one of exactly the limit is read.
TEST(ReadElfSection, RefusesASectionLargerThanTheLimit) {
    const Bytes image = GoodImage();
    EXPECT_EQ(ReadElfSection(image, ".pipl", kPayload.size()), kPayload);
    try {
        // Six bytes are allowed for a section of seven, one below the limit accepted above.
        ReadElfSection(image, ".pipl", kPayload.size() - 1);
        ADD_FAILURE() << "accepted";
    } catch (const ElfSectionTooLarge& e) {
        EXPECT_EQ(e.size(), kPayload.size());
        EXPECT_STREQ(e.what(),
                     "ELF file has a section .pipl of 7 bytes, more than the 6 asked for");
    }
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("elf-section-test-" + std::to_string(std::random_device{}()) + ".so");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    try {
        ReadElfSection(file, ".pipl", kPayload.size() - 1);
        ADD_FAILURE() << "accepted from a file";
    } catch (const ElfSectionTooLarge& e) {
        EXPECT_EQ(e.size(), kPayload.size());
        // The right side is a std::string, so EXPECT_EQ compares the text here, not two pointers.
        EXPECT_EQ(e.what(), file.string() + ": ELF file has a section .pipl of 7 bytes, more "
                                            "than the 6 asked for");
    }
    std::filesystem::remove(file);
}

TEST(ReadElfSection, RefusesAnUnterminatedName) {
    Bytes b = GoodImage();
    // Cut the name table just before the terminator of its own name.
    const std::size_t h = static_cast<std::size_t>(ShOff(b)) + 4 * 64;
    // Reads the size field of header 4, the name table's own entry, lowest byte first: 28 in this
    // image.
    std::uint64_t size = 0;
    for (int i = 7; i >= 0; --i)
        size = size << 8 | b[h + 32 + static_cast<std::size_t>(i)];
    Put(b, h + 32, size - 1, 8);
    try {
        // No section is called .none, so the search cannot end at an earlier match before it comes
        // to section 4.
        ReadElfSection(b, ".none", kAnySize);
        ADD_FAILURE() << "accepted";
    } catch (const ElfFileError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("has an unterminated name for section 4"));
    }
}

TEST(ReadElfSection, NamesTheFileItCannotRead) {
    const std::filesystem::path missing = std::filesystem::temp_directory_path() / "no-such.so";
    try {
        ReadElfSection(missing, ".pipl", kAnySize);
        ADD_FAILURE() << "accepted";
    } catch (const ElfFileError& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("no-such.so cannot be opened"));
    }
}

#if defined(__linux__)
// The running test program serves as a large real ELF file. It has code in .text and must report
// the absent .pipl as std::nullopt.
TEST(ReadElfSection, ReadsARealFile) {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const auto text = ReadElfSection(self, ".text", kAnySize);
    ASSERT_TRUE(text.has_value());
    EXPECT_GT(text->size(), 1000u);
    EXPECT_EQ(ReadElfSection(self, ".pipl", kAnySize), std::nullopt);
}
#endif

}  // namespace
}  // namespace registration
