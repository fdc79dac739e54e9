// What the benchmark programs share: frame groups, the buffers they rotate through, a registry of
// what each benchmark measures, and the table printed at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/frames.h"
#include "keying/pixel_order.h"

// A frame size and where its pixels come from.
struct Group {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    bool fromMemory;  // rotate through buffers larger than the last-level cache
};

inline constexpr Group kHdInCache = {"1080p in cache", 1920, 1080, false};
inline constexpr Group kHdFromMemory = {"1080p from memory", 1920, 1080, true};
inline constexpr Group kUhdFromMemory = {"4K from memory", 3840, 2160, true};
inline constexpr Group kGroups[] = {kHdInCache, kHdFromMemory, kUhdFromMemory};

// A zeroed buffer whose first byte lies on a 64-byte boundary, as hosts commonly allocate their
// frames: vectors that straddle cache lines would otherwise be measured too.
class AlignedBuffer {
  public:
    explicit AlignedBuffer(std::size_t size)
        : storage_(new std::uint8_t[size + kAlignment - 1]()),
          data_(storage_.get() +
                (kAlignment - reinterpret_cast<std::uintptr_t>(storage_.get()) % kAlignment) %
                    kAlignment) {}
    std::uint8_t* data() { return data_; }

  private:
    static constexpr std::size_t kAlignment = 64;
    std::unique_ptr<std::uint8_t[]> storage_;
    std::uint8_t* data_;
};

// Input and output frames (and an edge mask per pair) of one group: a single pair in cache, or as
// many pairs as it takes to exceed the last-level cache several times over.
class FramePool {
  public:
    static FramePool& For(const Group& group);

    // Copies the frame of this kind into every input, its pixels in this order.
    void Load(FrameKind kind, PixelOrder order = PixelOrder::kBgra);
    std::size_t pairs() const { return inputs_.size(); }
    std::uint8_t* in(std::size_t i) { return inputs_[i].data(); }
    std::uint8_t* out(std::size_t i) { return outputs_[i].data(); }
    std::uint8_t* mask(std::size_t i) { return masks_[i].data(); }
    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    std::int32_t rowBytes() const { return 4 * width_; }
    std::size_t frameBytes() const { return std::size_t(rowBytes()) * std::size_t(height_); }

  private:
    FramePool(const Group& group);
    std::int32_t width_, height_;
    int loaded_ = -1;
    PixelOrder loadedOrder_ = PixelOrder::kBgra;
    std::vector<AlignedBuffer> inputs_, outputs_, masks_;
};

// What one benchmark measured, for the table: its group, what it is beside the memcpy of the
// same group (the baseline) and the scalar run of the same work (the reference).
struct Entry {
    std::string name;   // the benchmark's registered name
    std::string group;  // kGroups[].name
    std::string work;   // row label without the kernel set
    std::string set;    // "scalar", "sse2", "avx2", "avx512", or "" for memcpy
    bool baseline = false;
};

void AddEntry(Entry entry);

// Registers a benchmark under the entry's name, timed in real time, and adds the entry.
template <class Function, class... Args>
void Register(Entry entry, Function function, Args... args) {
    benchmark::RegisterBenchmark(entry.name.c_str(), function, args...)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    AddEntry(std::move(entry));
}

// The counters the table reads: the frame's pixels, and pixels per second of the timed runs.
void SetPixelCounters(benchmark::State& state, const FramePool& pool);

// Register the benchmarks of kernels_bench.cpp and render_bench.cpp, with their entries.
void RegisterKernelBenchmarks();
void RegisterRenderBenchmarks();

// Runs the registered benchmarks and prints the table; the JSON of every run goes where
// --benchmark_out says.
int RunAndReport(int argc, char** argv);
