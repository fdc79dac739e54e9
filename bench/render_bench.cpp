// The whole render of a frame through the module's EffectMain, as the stand-in host calls it,
// with each kernel set forced by CHROMAKEY_KERNELS.
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench.h"
#include "host/host.h"
#include "keying/kernel_set.h"
#include "tests/support/params.h"

namespace {

// One parameter combination to render; its name becomes part of the row label, so it must differ
// from the others.
struct Mode {
    const char* name;
    std::int32_t smoothing;  // popup value
    bool maskOnly;
};
constexpr Mode kModes[] = {
    {"Smoothing None", 1, false},
    {"Smoothing Low", 2, false},
    {"Smoothing High", 3, false},
    {"Mask Only", 1, true},
};

// One loaded module for every render benchmark, set up as a host does before its first frame.
host::Host& LoadedModule() {
    static const std::unique_ptr<host::Host> h = [] {
        host::HostOptions options;
        options.logCalls = false;
        auto loaded =
            std::make_unique<host::Host>(host::LoadModule(CHROMAKEY_MODULE_PATH), options);
        // Global setup comes before parameter setup, and a nonzero result from either ends the
        // program, as no render could be measured.
        if (loaded->GlobalSetup() != 0 || loaded->ParamsSetup() != 0) std::abort();
        return loaded;
    }();
    return *h;
}

// Takes only the colour from the settings. The sliders are in user units, so Threshold 40 and
// Cutoff 10 here correspond to 102 and 25 in TypicalSettings; change the two together.
EffectValues Params(const KeySettings& s, const Mode& mode) {
    return EffectValues()
        .Color(s.keyRed, s.keyGreen, s.keyBlue)
        .Similarity(30)
        .Blend(10)
        .Threshold(40)
        .Cutoff(10)
        .Smoothing(mode.smoothing)
        .MaskOnly(mode.maskOnly ? 1 : 0);
}

void RenderFrame(benchmark::State& state, Group group, Mode mode, const KernelSet* set) {
    FramePool& pool = FramePool::For(group);
    pool.Load(FrameKind::kGreenScreen);
    // Fetched before the timed loop so that loading and setup stay out of the measurement.
    host::Host& h = LoadedModule();
    // Affects the whole process and replaces any value already there, so it is removed again after
    // the loop.
    setenv(kKernelsEnvironmentVariable, set->name, 1);
    const EffectValues params = Params(TypicalSettings(), mode);
    std::size_t i = 0;
    for (auto _ : state) {
        const PixelWorld input = {pool.in(i), pool.rowBytes(), pool.width(), pool.height()};
        const PixelWorld output = {pool.out(i), pool.rowBytes(), pool.width(), pool.height()};
        if (h.Render(input, output, params).code != 0) {
            // The error reaches the reporter, which lists the benchmark as failed and makes the
            // exit code 1. Leaving by break rather than return still clears the variable below.
            state.SkipWithError("the render failed");
            break;
        }
        benchmark::ClobberMemory();
        i = (i + 1) % pool.pairs();
    }
    unsetenv(kKernelsEnvironmentVariable);
    SetPixelCounters(state, pool);
}

}  // namespace

void RegisterRenderBenchmarks() {
    for (const Group& group : kGroups)
        for (const Mode& mode : kModes)
            for (const KernelSet* set : AvailableKernelSets()) {
                Entry e;
                e.group = group.name;
                // The same text for every kernel set, because the table finds a row's scalar
                // reference by equal group and work; only the name also carries the set.
                e.work = std::string("green screen, typical: Render, ") + mode.name;
                e.set = set->name;
                e.name = e.group + "/" + e.work + "/" + e.set;
                Register(std::move(e), RenderFrame, group, mode, set);
            }
}
