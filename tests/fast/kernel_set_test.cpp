#include "keying/kernel_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "keying/cpu_features.h"
#include "tests/fast/equivalence.h"

namespace {

TEST(KernelSet, ReferenceIsLastAndEverySetIsComplete) {
    const KernelSetList sets = AvailableKernelSets();
    ASSERT_GE(sets.count, 1);
    EXPECT_EQ(sets.sets[sets.count - 1], &kScalarKernels);
    std::set<std::string> names;
    for (const KernelSet* set : sets) {
        SCOPED_TRACE(set->name);
        EXPECT_TRUE(names.insert(set->name).second);
        EXPECT_NE(set->keyPlain, nullptr);
        EXPECT_NE(set->keyWithEdgeMask, nullptr);
        EXPECT_NE(set->keyMaskOnly, nullptr);
        EXPECT_NE(set->smoothEdges, nullptr);
        EXPECT_NE(set->alphaToGray, nullptr);
        EXPECT_NE(set->remarkEdgeMask, nullptr);
    }
}

TEST(KernelSet, ListsWhatTheProcessorRuns) {
    std::set<std::string> names;
    for (const KernelSet* set : AvailableKernelSets())
        names.insert(set->name);
#if defined(__x86_64__) || defined(_M_X64)
    const CpuFeatures cpu = DetectCpuFeatures();
    EXPECT_TRUE(cpu.sse2);  // part of x86-64
    // The compiler's own probe, which also asks whether the system saves the vector registers.
    __builtin_cpu_init();
    EXPECT_EQ(cpu.avx2, __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(cpu.avx512, __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                              __builtin_cpu_supports("avx512dq") &&
                              __builtin_cpu_supports("avx512cd") &&
                              __builtin_cpu_supports("avx512vl"));
    EXPECT_EQ(names.count("sse2"), 1u);
    EXPECT_EQ(names.count("avx2"), cpu.avx2 ? 1u : 0u);
    EXPECT_EQ(names.count("avx512"), cpu.avx512 ? 1u : 0u);
    if (cpu.avx2) {
        EXPECT_STREQ(AvailableKernelSets().sets[0]->name, cpu.avx512 ? "avx512" : "avx2");
    }
#else
    const CpuFeatures cpu = DetectCpuFeatures();
    EXPECT_FALSE(cpu.sse2);
    EXPECT_FALSE(cpu.avx2);
    EXPECT_FALSE(cpu.avx512);
    EXPECT_EQ(names, std::set<std::string>{"scalar"});
#endif
}

// The sets each kind of processor gets, best first: AVX2 and AVX-512 only where they run.
TEST(KernelSet, SetsForEachProcessor) {
    struct Case {
        const char* name;
        CpuFeatures features;
        std::vector<std::string> sets;
    };
#if defined(__x86_64__) || defined(_M_X64)
    const Case cases[] = {
        {"SSE2, AVX2 and AVX-512", {true, true, true}, {"avx512", "avx2", "sse2", "scalar"}},
        {"SSE2 and AVX2", {true, true, false}, {"avx2", "sse2", "scalar"}},
        {"SSE2 only", {true, false, false}, {"sse2", "scalar"}},
        {"nothing", {false, false, false}, {"scalar"}},
    };
#else
    const Case cases[] = {
        {"SSE2, AVX2 and AVX-512 (not this architecture's)", {true, true, true}, {"scalar"}},
        {"nothing", {false, false, false}, {"scalar"}},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> names;
        for (const KernelSet* set : AvailableKernelSets(c.features))
            names.push_back(set->name);
        EXPECT_EQ(names, c.sets);
    }
}

// AVX2 needs the processor's AVX and AVX2, and an operating system that saves both the XMM
// registers and the upper halves of the YMM ones (reported by OSXSAVE, then bits 1 and 2 of
// XCR0). AVX-512 needs all of that, the processor's foundation, byte and word, doubleword and
// quadword, conflict detection and vector length instructions, and an operating system that also
// saves the mask registers, the upper halves of ZMM0-15 and ZMM16-31 (bits 5, 6 and 7). The
// processor at hand gives one set of answers, so the others are made up here.
TEST(KernelSet, AvxNeedsTheProcessorAndTheOperatingSystem) {
    constexpr unsigned kSse2 = 1u << 26, kOsxsave = 1u << 27, kAvx = 1u << 28, kAvx2 = 1u << 5;
    constexpr unsigned kAvx512F = 1u << 16, kAvx512Dq = 1u << 17, kAvx512Cd = 1u << 28,
                       kAvx512Bw = 1u << 30, kAvx512Vl = 1u << 31;
    constexpr unsigned kAvx512 = kAvx512F | kAvx512Dq | kAvx512Cd | kAvx512Bw | kAvx512Vl;
    struct Case {
        const char* name;
        CpuidAnswers answers;
        bool sse2, avx2, avx512;
    };
    const Case cases[] = {
        {"everything", {kOsxsave | kAvx, kSse2, 0xE6, kAvx2 | kAvx512}, true, true, true},
        {"everything but AVX-512", {kOsxsave | kAvx, kSse2, 0x6, kAvx2}, true, true, false},
        {"every other bit as well", {~0u, ~0u, ~0ull, ~0u}, true, true, true},
        {"no OSXSAVE", {~kOsxsave, ~0u, ~0ull, ~0u}, true, false, false},
        {"upper YMM halves not saved", {~0u, ~0u, ~0x4ull, ~0u}, true, false, false},
        {"XMM registers not saved", {~0u, ~0u, ~0x2ull, ~0u}, true, false, false},
        {"mask registers not saved", {~0u, ~0u, ~0x20ull, ~0u}, true, true, false},
        {"upper ZMM halves not saved", {~0u, ~0u, ~0x40ull, ~0u}, true, true, false},
        {"ZMM16-31 not saved", {~0u, ~0u, ~0x80ull, ~0u}, true, true, false},
        {"no AVX", {~kAvx, ~0u, ~0ull, ~0u}, true, false, false},
        {"no AVX2", {~0u, ~0u, ~0ull, ~kAvx2}, true, false, false},
        {"no AVX-512 foundation", {~0u, ~0u, ~0ull, ~kAvx512F}, true, true, false},
        {"no AVX-512 doublewords and quadwords", {~0u, ~0u, ~0ull, ~kAvx512Dq}, true, true, false},
        {"no AVX-512 bytes and words", {~0u, ~0u, ~0ull, ~kAvx512Bw}, true, true, false},
        {"no AVX-512 conflict detection", {~0u, ~0u, ~0ull, ~kAvx512Cd}, true, true, false},
        {"no AVX-512 vector lengths", {~0u, ~0u, ~0ull, ~kAvx512Vl}, true, true, false},
        {"no SSE2", {~0u, ~kSse2, ~0ull, ~0u}, false, true, true},
        {"nothing", {}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CpuFeatures f = FeaturesFromAnswers(c.answers);
        EXPECT_EQ(f.sse2, c.sse2);
        EXPECT_EQ(f.avx2, c.avx2);
        EXPECT_EQ(f.avx512, c.avx512);
    }
}

#if defined(__linux__) && defined(__x86_64__)
// Linux lists avx2 and avx512f, avx512bw, avx512dq, avx512cd and avx512vl among the processor's
// flags only when the processor has them and the kernel saves the registers they need, the two
// things the probe asks of cpuid and xgetbv itself.
TEST(KernelSet, ProbeAgreesWithTheFlagsLinuxLists) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::set<std::string> flags;
    for (std::string line; flags.empty() && std::getline(cpuinfo, line);) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string word; words >> word;)
            flags.insert(word);
    }
    if (flags.empty()) GTEST_SKIP() << "no flags in /proc/cpuinfo";
    const CpuFeatures cpu = DetectCpuFeatures();
    EXPECT_EQ(cpu.sse2, flags.count("sse2") == 1);
    EXPECT_EQ(cpu.avx2, flags.count("avx2") == 1);
    EXPECT_EQ(cpu.avx512, flags.count("avx512f") == 1 && flags.count("avx512bw") == 1 &&
                              flags.count("avx512dq") == 1 && flags.count("avx512cd") == 1 &&
                              flags.count("avx512vl") == 1);
}
#endif

TEST(KernelSet, EnvironmentForcesAnAvailableSet) {
    const KernelSet* best = AvailableKernelSets().sets[0];
    {
        ForcedKernels none(nullptr);
        EXPECT_EQ(&SelectKernelSet(), best);
    }
    for (const KernelSet* set : AvailableKernelSets()) {
        SCOPED_TRACE(set->name);
        ForcedKernels forced(set->name);
        EXPECT_EQ(&SelectKernelSet(), set);
    }
    // A name this processor cannot run, or no set's name at all (a set's name with more or
    // less to it included), leaves the best one.
    std::vector<const char*> refused = {"no such set", "", "AVX2", "avx-512", "scalar ", "sse"};
    for (const char* name : {"sse2", "avx2", "avx512"}) {
        bool runs = false;
        for (const KernelSet* set : AvailableKernelSets())
            runs = runs || std::strcmp(set->name, name) == 0;
        if (!runs) refused.push_back(name);
    }
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        ForcedKernels forced(name);
        EXPECT_EQ(&SelectKernelSet(), best);
    }
}

}  // namespace
