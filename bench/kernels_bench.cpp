// The keying kernels and the smoothing pass of every kernel set, and memcpy of the same frame as
// the baseline, on realistic and worst-case frames; the keying kernels on the green screen in
// RGBA too.
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "bench/bench.h"
#include "keying/kernel_set.h"
#include "keying/key_arguments.h"

namespace {

// What a benchmark times: a keying kernel, or one of the passes that follow it.
enum class Pass { kSmoothEdges, kAlphaToGray };
using Work = std::variant<KeyKernel, Pass>;

const char* WorkName(const Work& work) {
    if (const KeyKernel* kernel = std::get_if<KeyKernel>(&work)) return KeyKernelName(*kernel);
    return std::get<Pass>(work) == Pass::kSmoothEdges ? "SmoothEdges" : "AlphaToGray";
}

void Memcpy(benchmark::State& state, Group group) {
    FramePool& pool = FramePool::For(group);
    pool.Load(FrameKind::kGreenScreen);
    std::size_t i = 0;
    for (auto _ : state) {
        std::memcpy(pool.out(i), pool.in(i), pool.frameBytes());
        benchmark::ClobberMemory();
        i = (i + 1) % pool.pairs();
    }
    SetPixelCounters(state, pool);
}

void Kernel(benchmark::State& state, Group group, FrameKind kind, PixelOrder order,
            KeySettings settings, Work work, const KernelSet* set) {
    FramePool& pool = FramePool::For(group);
    pool.Load(kind, order);
    const Engine e(settings);
    const std::int32_t w = pool.width(), h = pool.height(), rb = pool.rowBytes();
    const std::size_t maskBytes = std::size_t(w) * std::size_t(h);
    // The smoothing pass runs over the keyed frames and their edge masks; each pass starts from
    // the same edge mask again (restored outside the timing), so every pass smooths the same
    // pixels.
    std::vector<std::vector<std::uint8_t>> edgeMasks;
    if (work == Work{Pass::kSmoothEdges}) {
        for (std::size_t i = 0; i < pool.pairs(); ++i) {
            CallKernel(kScalarKernels.keyWithEdgeMask,
                       e.Arguments(pool.in(i), pool.out(i), rb, w, h, pool.mask(i)));
            edgeMasks.emplace_back(pool.mask(i), pool.mask(i) + maskBytes);
        }
    }
    const KeyKernel* kernel = std::get_if<KeyKernel>(&work);
    std::size_t i = 0;
    for (auto _ : state) {
        if (kernel != nullptr) {
            RunKernel(*set, *kernel,
                      e.Arguments(pool.in(i), pool.out(i), rb, w, h, pool.mask(i), order));
        } else if (work == Work{Pass::kSmoothEdges}) {
            set->smoothEdges(pool.out(i), rb, w, h, pool.mask(i), kHeapAllocator);
            state.PauseTiming();
            std::memcpy(pool.mask(i), edgeMasks[i].data(), maskBytes);
            state.ResumeTiming();
        } else {
            // In place, as the render runs it on the matte; a second run changes nothing.
            set->alphaToGray(pool.out(i), w, h, rb);
        }
        benchmark::ClobberMemory();
        i = (i + 1) % pool.pairs();
    }
    SetPixelCounters(state, pool);
}

void RegisterKernel(const Group& group, FrameKind kind, const char* settingsName,
                    const KeySettings& settings, Work work, PixelOrder order = PixelOrder::kBgra) {
    for (const KernelSet* set : AvailableKernelSets()) {
        Entry e;
        e.group = group.name;
        e.work = std::string(FrameKindName(kind)) + (order == PixelOrder::kRgba ? " in RGBA" : "") +
                 ", " + settingsName + ": " + WorkName(work);
        e.set = set->name;
        e.name = e.group + "/" + e.work + "/" + e.set;
        Register(std::move(e), Kernel, group, kind, order, settings, work, set);
    }
}

}  // namespace

void RegisterKernelBenchmarks() {
    for (const Group& group : kGroups) {
        Entry e;
        e.group = group.name;
        e.work = "memcpy";
        e.baseline = true;
        e.name = e.group + "/memcpy";
        Register(std::move(e), Memcpy, group);
    }
    for (const Group& group : kGroups) {
        for (const Work work : {Work{KeyKernel::kKeyPlain}, Work{KeyKernel::kKeyWithEdgeMask},
                                Work{KeyKernel::kKeyMaskOnly}, Work{Pass::kSmoothEdges}}) {
            RegisterKernel(group, FrameKind::kGreenScreen, "typical", TypicalSettings(), work);
            RegisterKernel(group, FrameKind::kGreenScreen, "defaults", DefaultSettings(), work);
        }
        // The same frame in RGBA, its colours unchanged: the smoothing pass and the matte
        // view's conversion do not tell the orders apart.
        for (const KeyKernel kernel : kKeyKernels) {
            RegisterKernel(group, FrameKind::kGreenScreen, "typical", TypicalSettings(), kernel,
                           PixelOrder::kRgba);
            RegisterKernel(group, FrameKind::kGreenScreen, "defaults", DefaultSettings(), kernel,
                           PixelOrder::kRgba);
        }
        // The matte view's conversion, on whatever the output holds: the settings do not matter.
        RegisterKernel(group, FrameKind::kGreenScreen, "typical", TypicalSettings(),
                       Pass::kAlphaToGray);
        if (group.fromMemory && group.width < 3840) continue;
        for (FrameKind kind : {FrameKind::kSoftBand, FrameKind::kPartialLuma, FrameKind::kRandom})
            for (const KeyKernel kernel : kKeyKernels) {
                RegisterKernel(group, kind, "typical", TypicalSettings(), kernel);
                RegisterKernel(group, kind, "defaults", DefaultSettings(), kernel);
            }
    }
}

int main(int argc, char** argv) {
    // Registered here rather than by static initialisers: the kernel sets are known only once
    // the keying code's own initialisation has asked the processor.
    RegisterKernelBenchmarks();
    RegisterRenderBenchmarks();
    return RunAndReport(argc, argv);
}
