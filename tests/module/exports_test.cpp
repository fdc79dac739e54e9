// The built module exports EffectMain and nothing else.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The names of the symbols the file's dynamic symbol table defines (a global or weak symbol
// with a section), every offset checked against the file's size.
std::vector<std::string> DefinedDynamicSymbols(const std::vector<char>& file) {
    auto fits = [&](std::size_t offset, std::size_t size) {
        return offset <= file.size() && size <= file.size() - offset;
    };
    Elf64_Ehdr header;
    if (!fits(0, sizeof header)) return {"<no ELF header>"};
    std::memcpy(&header, file.data(), sizeof header);
    EXPECT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!fits(header.e_shoff, sections.size() * sizeof(Elf64_Shdr))) return {"<bad sections>"};
    std::memcpy(sections.data(), file.data() + header.e_shoff,
                sections.size() * sizeof(Elf64_Shdr));

    std::vector<std::string> names;
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_type != SHT_DYNSYM) continue;
        if (s.sh_link >= sections.size()) return {"<bad string table link>"};
        const Elf64_Shdr& strings = sections[s.sh_link];
        if (!fits(s.sh_offset, s.sh_size) || !fits(strings.sh_offset, strings.sh_size))
            return {"<bad symbol table>"};
        for (std::size_t i = 0; i < s.sh_size / sizeof(Elf64_Sym); ++i) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + s.sh_offset + i * sizeof sym, sizeof sym);
            const unsigned bind = ELF64_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            if (sym.st_name >= strings.sh_size) return {"<bad symbol name>"};
            const char* name = file.data() + strings.sh_offset + sym.st_name;
            names.emplace_back(name, strnlen(name, strings.sh_size - sym.st_name));
        }
    }
    return names;
}

TEST(Exports, OnlyEffectMain) {
    std::ifstream in(CHROMAKEY_MODULE_PATH, std::ios::binary);
    ASSERT_TRUE(in) << CHROMAKEY_MODULE_PATH;
    const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(DefinedDynamicSymbols(file), std::vector<std::string>{"EffectMain"});
}

TEST(Exports, ModuleFileNameHasNoLibPrefix) {
    const std::string path = CHROMAKEY_MODULE_PATH;
    EXPECT_EQ(path.substr(path.find_last_of('/') + 1), "chromakey.so");
}

}  // namespace
