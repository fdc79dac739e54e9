/*
 * Holds the registry of benchmarks, the frame buffers they work on and the run that turns
 * measurements into tables. Entries are added before RunAndReport; each benchmark then takes its
 * group's pool, loads a frame and leaves two counters in its state. The reporter collects those
 * counters by benchmark name while the runs go on, and Finalize joins them to the entries by the
 * same name. Counter names and entry names are therefore the links between the parts and must
 * agree on both sides.
 */
#include "bench/bench.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include <regex.h>

namespace {

// Built on first use, so registration does not depend on the order of static initialisation.
// Insertion order is also the row order of the tables.
std::vector<Entry>& Entries() {
    static std::vector<Entry> entries;
    return entries;
}

std::size_t LastLevelCacheBytes() {
    long bytes = 0;
#if defined(_SC_LEVEL3_CACHE_SIZE)
    bytes = sysconf(_SC_LEVEL3_CACHE_SIZE);
#endif
    // sysconf gives 0 or -1 when it does not know the size, and bytes stays 0 where the constant
    // is not defined; each case falls back to 32 MiB.
    return bytes > 0 ? std::size_t(bytes) : std::size_t{32} << 20;
}

}  // namespace

FramePool& FramePool::For(const Group& group) {
    static std::map<std::string, std::unique_ptr<FramePool>> pools;
    // The name alone identifies a pool: two groups with equal names would share the buffers of
    // whichever came first. Pools live until the program ends, so a benchmark finds the outputs
    // and masks as the previous one left them.
    std::unique_ptr<FramePool>& pool = pools[group.name];
    if (!pool) pool.reset(new FramePool(group));
    return *pool;
}

FramePool::FramePool(const Group& group) : width_(group.width), height_(group.height) {
    const std::size_t pairBytes = 2 * frameBytes();
    std::size_t pairs = 1;
    // The + 1 makes up for the division rounding down. With a 32 MiB cache, a 1080p pair is
    // 16,588,800 bytes, 134,217,728 / 16,588,800 gives 8, and 9 pairs are made; in 4K it is 2 + 1
    // = 3. At least two pairs are kept so that there is something to rotate through.
    if (group.fromMemory)
        pairs = std::max<std::size_t>(2, 4 * LastLevelCacheBytes() / pairBytes + 1);
    for (std::size_t i = 0; i < pairs; ++i) {
        inputs_.emplace_back(frameBytes());
        outputs_.emplace_back(frameBytes());
        masks_.emplace_back(std::size_t(width_) * std::size_t(height_));
    }
}

void FramePool::Load(FrameKind kind, PixelOrder order) {
    // loaded_ starts at -1, which equals no kind, so the first call fills the buffers. Skipping
    // later calls relies on benchmarks never writing to the inputs.
    if (loaded_ == int(kind) && loadedOrder_ == order) return;
    std::vector<std::uint8_t> frame = MakeFrame(kind, width_, height_);
    if (order == PixelOrder::kRgba)
        for (std::size_t i = 0; i < frame.size(); i += 4)
            std::swap(frame[i], frame[i + 2]);
    for (AlignedBuffer& in : inputs_)
        std::memcpy(in.data(), frame.data(), frame.size());
    loaded_ = int(kind);
    loadedOrder_ = order;
}

void AddEntry(Entry entry) {
    Entries().push_back(std::move(entry));
}

void SetPixelCounters(benchmark::State& state, const FramePool& pool) {
    const double pixels = double(pool.width()) * pool.height();
    state.counters["pixels"] = pixels;
    // kIsRate divides the total by the elapsed time when the run is reported. The plain pixel
    // count beside it lets the reporter turn the rate into frames per second.
    state.counters["pixels_per_second"] =
        benchmark::Counter(pixels * double(state.iterations()), benchmark::Counter::kIsRate);
}

namespace {

struct Result {
    double nsPerPixel;
    double fps;
};

// Collects every run and prints one table per group when all have run.
class TableReporter : public benchmark::BenchmarkReporter {
  public:
    bool ReportContext(const Context& context) override {
        std::printf("%d CPUs at %.0f MHz; caches:", context.cpu_info.num_cpus,
                    context.cpu_info.cycles_per_second / 1e6);
        for (const auto& cache : context.cpu_info.caches)
            std::printf(" L%d %s %d KiB,", cache.level, cache.type.c_str(), cache.size / 1024);
        std::printf(" one thread\n");
        return true;
    }

    // With --benchmark_repetitions the table shows each benchmark's median run.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                std::fprintf(stderr, "  %s FAILED: %s\n", run.run_name.function_name.c_str(),
                             run.error_message.c_str());
                failed_.push_back(run.run_name.function_name);
                continue;
            }
            // Aggregates are reported after the runs they summarise, so the median overwrites the
            // single results stored under the same name. Mean, deviation and other aggregates are
            // passed over.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const auto rate = run.counters.find("pixels_per_second");
            const auto pixels = run.counters.find("pixels");
            if (rate == run.counters.end() || pixels == run.counters.end()) continue;
            const double pps = rate->second.value;
            // At 2e9 pixels per second this stores 0.5 ns per pixel and, for the 2,073,600 pixels
            // of a 1080p frame, about 964.5 fps. The key carries no "/real_time" suffix and so
            // equals Entry::name.
            results_[run.run_name.function_name] = {1e9 / pps, pps / pixels->second.value};
            if (run.run_type == Run::RT_Iteration)
                std::fprintf(stderr, "  %-90s %8.3f ns/px\n", run.run_name.function_name.c_str(),
                             1e9 / pps);
        }
    }

    void Finalize() override {
        for (const Group& group : kGroups) {
            const Entry* baseline = nullptr;
            bool any = false;
            // A first pass finds the baseline and whether the group has any result, since both are
            // needed before its heading is printed. Groups that the filter left out print nothing.
            for (const Entry& e : Entries()) {
                if (e.group != group.name || !results_.count(e.name)) continue;
                any = true;
                if (e.baseline) baseline = &e;
            }
            if (!any) continue;
            std::printf("\n%s, %d x %d", group.name, group.width, group.height);
            const double base = baseline ? results_[baseline->name].nsPerPixel : 0.0;
            if (baseline) std::printf(": memcpy of the frame %.3f ns per pixel", base);
            std::printf("\n%-62s %-7s %9s %9s %9s %9s\n", "work", "set", "ns/pixel", "fps",
                        "x memcpy", "x scalar");
            for (const Entry& e : Entries()) {
                if (e.group != group.name || !results_.count(e.name) || e.baseline) continue;
                const Result r = results_[e.name];
                std::printf("%-62s %-7s %9.3f %9.1f", e.work.c_str(), e.set.c_str(), r.nsPerPixel,
                            r.fps);
                // base is 0 when the group's memcpy has no result; a dash then keeps the columns
                // aligned.
                if (base > 0)
                    std::printf(" %9.2f", r.nsPerPixel / base);
                else
                    std::printf(" %9s", "-");
                const Result* scalar = Scalar(e);
                // The ratio is a speedup: 4 ns scalar against 0.5 ns prints 8.0. The other column
                // is a slowdown against memcpy, where lower is better.
                if (scalar != nullptr && e.set != "scalar")
                    std::printf(" %9.1f", scalar->nsPerPixel / r.nsPerPixel);
                std::printf("\n");
            }
        }
        if (!failed_.empty()) std::printf("\n");
        for (const std::string& name : failed_)
            std::printf("FAILED: %s\n", name.c_str());
    }

    bool failed() const { return !failed_.empty(); }

  private:
    // Pairs rows by group and work, so every kernel set must register the same work text. Returns
    // null when the scalar run was filtered out or failed; the pointer stays valid because map
    // elements do not move.
    const Result* Scalar(const Entry& e) {
        for (const Entry& other : Entries())
            if (other.group == e.group && other.work == e.work && other.set == "scalar" &&
                results_.count(other.name))
                return &results_[other.name];
        return nullptr;
    }

    std::map<std::string, Result> results_;
    std::vector<std::string> failed_;
};

// The filter, widened by the memcpy of every group that one of its benchmarks belongs to: the
// table's ratios need their baseline measured in the same run. Matched as Google Benchmark
// matches, a POSIX extended expression searched in the name; a negative filter is left as it is.
std::string WithBaselines(const std::string& filter) {
    if (filter.empty() || filter == "all" || filter[0] == '-') return filter;
    regex_t compiled;
    if (regcomp(&compiled, filter.c_str(), REG_EXTENDED | REG_NOSUB) != 0)
        return filter;  // Google Benchmark says what is wrong with it
    // Takes over only after regcomp has succeeded, since regfree may be called only on a compiled
    // pattern.
    const std::unique_ptr<regex_t, void (*)(regex_t*)> pattern(&compiled, regfree);
    std::string baselines;
    for (const Group& group : kGroups) {
        bool wanted = false, measured = false;
        for (const Entry& e : Entries()) {
            if (e.group != group.name) continue;
            // Every benchmark is timed in real time, which its full name says.
            const std::string name = e.name + "/real_time";
            const bool selected = regexec(pattern.get(), name.c_str(), 0, nullptr, 0) == 0;
            (e.baseline ? measured : wanted) |= selected;
        }
        // For the filter "cache/green" the result is "(cache/green)|^1080p in cache/memcpy/". The
        // group name goes in unescaped, so it must hold no characters special to a regular
        // expression.
        if (wanted && !measured) baselines += "|^" + std::string(group.name) + "/memcpy/";
    }
    return baselines.empty() ? filter : "(" + filter + ")" + baselines;
}

}  // namespace

int RunAndReport(int argc, char** argv) {
    // Must come first: it takes the library's own flags out of argv, so whatever is left is
    // unrecognised and ends the run with 2. It also sets the filter that is widened below, which
    // in turn needs the entries to be registered already.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    TableReporter table;
    const std::size_t ran =
        benchmark::RunSpecifiedBenchmarks(&table, WithBaselines(benchmark::GetBenchmarkFilter()));
    benchmark::Shutdown();
    // A filter that matches nothing, or a benchmark that failed, fails the run.
    return ran == 0 || table.failed() ? 1 : 0;
}
