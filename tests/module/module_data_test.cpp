// The module writes no data of its own during a call: everything a call needs comes from the
// records and the host's handles, so frames can be rendered in parallel without locks. Checked
// by comparing the module's writable segment before its first call and after a session of
// every command and render mode. The host loads modules with every symbol bound at once, so the
// dynamic linker writes nothing there after loading either.
#include <link.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "keying/kernel_set.h"
#include "tests/module/module_host.h"
#include "tests/support/render_params.h"

namespace {

struct Segment {
    std::uintptr_t start = 0;
    std::size_t size = 0;
};

// The writable loaded segments of the module at path.
std::vector<Segment> WritableSegments(const std::filesystem::path& path) {
    struct Search {
        std::filesystem::path path;
        std::vector<Segment> segments;
    } search{path, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            std::error_code error;
            if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0' ||
                !std::filesystem::equivalent(info->dlpi_name, s->path, error))
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& p = info->dlpi_phdr[i];
                if (p.p_type == PT_LOAD && (p.p_flags & PF_W) != 0)
                    s->segments.push_back({info->dlpi_addr + p.p_vaddr, p.p_memsz});
            }
            return 1;
        },
        &search);
    return search.segments;
}

// Read byte by byte, and past AddressSanitizer's checks: a segment also holds the redzones that
// it places between a module's variables.
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize("address")))
#endif
std::vector<std::uint8_t>
Contents(const std::vector<Segment>& segments) {
    std::vector<std::uint8_t> bytes;
    for (const Segment& s : segments)
        for (std::size_t i = 0; i < s.size; ++i) {
            const std::uint8_t byte = *reinterpret_cast<const volatile std::uint8_t*>(s.start + i);
            bytes.push_back(byte);
        }
    return bytes;
}

TEST(ModuleData, NoCallWritesTheModulesOwnData) {
    std::unique_ptr<host::Host> h = LoadChromaKey();
    const std::vector<Segment> segments = WritableSegments(CHROMAKEY_MODULE_PATH);
    ASSERT_FALSE(segments.empty()) << "the loaded module was not found";
    const std::vector<std::uint8_t> before = Contents(segments);

    ASSERT_EQ(h->GlobalSetup(), 0);
    ASSERT_EQ(h->ParamsSetup(), 0);
    TestFrame input(37, 9, 8, false), output(37, 9, 8, false);
    for (std::int32_t i = 0; i < 37 * 9; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 7);
        input.Set(i % 37, i / 37, {v, static_cast<std::uint8_t>(200 - v / 4), 60, 255});
    }
    // Each kernel set this processor has, and the reference.
    for (const char* set : {"avx512", "avx2", "sse2", "scalar"}) {
        setenv(kKernelsEnvironmentVariable, set, 1);
        for (std::int32_t smoothing : {1, 2, 3})
            for (std::int32_t maskOnly : {0, 1})
                EXPECT_EQ(
                    h->Render(WorldOf(input), WorldOf(output), KeyingParams(smoothing, maskOnly))
                        .code,
                    0);
    }
    unsetenv(kKernelsEnvironmentVariable);
    EXPECT_EQ(h->GlobalSetdown(), 0);

    const std::vector<std::uint8_t> after = Contents(segments);
    ASSERT_EQ(after.size(), before.size());
    std::size_t changed = 0, first = 0;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (after[i] != before[i] && changed++ == 0) first = i;
    EXPECT_EQ(changed, 0u) << "bytes changed, the first at offset " << first
                           << " of the writable segments";
}

}  // namespace
