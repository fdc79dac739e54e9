// A host may render frames in parallel on its own threads, all through one loaded module. The
// module keeps no state between calls, so every frame must come out byte for byte as it does when
// the frames are rendered one after another. Run under ThreadSanitizer by scripts/test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "plugin/host_interface.h"
#include "tests/support/frame.h"
#include "tests/support/params.h"

namespace {

struct Job {
    std::string name;
    TestFrame input;
    EffectValues params;
};

std::vector<Job> MakeJobs() {
    std::vector<Job> jobs;
    std::mt19937 rng(2024);
    for (int i = 0; i < 24; ++i) {
        const std::int32_t width = 1 + static_cast<std::int32_t>(rng() % 97);
        const std::int32_t height = 1 + static_cast<std::int32_t>(rng() % 41);
        const std::int32_t padding = 4 * static_cast<std::int32_t>(rng() % 3);
        const bool bottomUp = i % 3 == 1;
        Job job{"frame " + std::to_string(i) + " (" + std::to_string(width) + " x " +
                    std::to_string(height) + (bottomUp ? ", bottom-up" : "") + ")",
                TestFrame(width, height, padding, bottomUp),
                {}};
        for (std::int32_t y = 0; y < height; ++y)
            for (std::int32_t x = 0; x < width; ++x) {
                // Half the pixels near the green key, so every zone and many edges occur.
                const bool nearKey = rng() % 2 == 0;
                const auto b = [&] { return static_cast<std::uint8_t>(rng()); };
                job.input.Set(x, y,
                              nearKey ? Bgra{static_cast<std::uint8_t>(b() % 60),
                                             static_cast<std::uint8_t>(200 + b() % 56),
                                             static_cast<std::uint8_t>(b() % 60), b()}
                                      : Bgra{b(), b(), b(), b()});
            }
        job.params.Color(0, 255, 0)
            .Similarity(10 + i % 40)
            .Blend(i % 25)
            .Threshold(i % 7 * 10)
            .Cutoff(i % 5 * 5)
            .Smoothing(1 + i % 3)
            .MaskOnly(i % 4 == 3 ? 1 : 0);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

PixelWorld World(TestFrame& frame) {
    return {frame.data(), frame.rowBytes(), frame.width(), frame.height()};
}

// An output buffer laid out like the input: the module writes it with the input's rowBytes.
TestFrame OutputFor(const TestFrame& input) {
    const bool bottomUp = input.rowBytes() < 0;
    const std::int32_t stride = bottomUp ? -input.rowBytes() : input.rowBytes();
    return TestFrame(input.width(), input.height(), stride - 4 * input.width(), bottomUp);
}

// Each thread walks the frames from another starting point, so that different frames are in
// flight at the same moment.
std::size_t JobOf(int thread, std::size_t k, std::size_t jobCount) {
    return (k + static_cast<std::size_t>(thread) * 5) % jobCount;
}

class Concurrency : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(Concurrency, ParallelRendersEqualSequentialOnes) {
    host::HostOptions options;
    options.applicationId = GetParam();
    options.logCalls = false;
    host::Host h(host::LoadModule(CHROMAKEY_MODULE_PATH), options);
    ASSERT_EQ(h.GlobalSetup(), kErrNone);
    ASSERT_EQ(h.ParamsSetup(), kErrNone);

    std::vector<Job> jobs = MakeJobs();
    std::vector<TestFrame> sequential;
    for (Job& job : jobs) {
        TestFrame out = OutputFor(job.input);
        ASSERT_EQ(h.Render(World(job.input), World(out), job.params).code, kErrNone) << job.name;
        sequential.push_back(std::move(out));
    }

    // Every thread renders every frame a few times, each into its own output, all starting
    // together.
    constexpr int kThreads = 8;
    constexpr int kRounds = 3;
    const std::size_t perThread = kRounds * jobs.size();
    std::vector<std::vector<TestFrame>> outputs(kThreads);
    for (int t = 0; t < kThreads; ++t)
        for (std::size_t slot = 0; slot < perThread; ++slot)
            outputs[t].push_back(OutputFor(jobs[JobOf(t, slot, jobs.size())].input));
    std::atomic<int> failures{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (std::size_t slot = 0; slot < perThread; ++slot) {
                Job& job = jobs[JobOf(t, slot, jobs.size())];
                if (h.Render(World(job.input), World(outputs[t][slot]), job.params).code !=
                    kErrNone)
                    failures.fetch_add(1);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);

    for (int t = 0; t < kThreads; ++t)
        for (std::size_t slot = 0; slot < perThread; ++slot) {
            const std::size_t j = JobOf(t, slot, jobs.size());
            const TestFrame& got = outputs[t][slot];
            const TestFrame& want = sequential[j];
            SCOPED_TRACE("thread " + std::to_string(t) + ", " + jobs[j].name);
            [&] {
                for (std::int32_t y = 0; y < want.height(); ++y)
                    for (std::int32_t x = 0; x < want.width(); ++x)
                        ASSERT_EQ(got.At(x, y), want.At(x, y))
                            << "first difference at (" << x << ", " << y << ")";
            }();
            EXPECT_TRUE(got.PaddingIntact());
        }

    EXPECT_EQ(h.GlobalSetdown(), kErrNone);
    EXPECT_TRUE(h.Leaks().empty());
    EXPECT_EQ(h.OutstandingSuites(), 0);
    EXPECT_TRUE(h.Problems().empty());
}

INSTANTIATE_TEST_SUITE_P(Hosts, Concurrency,
                         ::testing::Values(kAppIdVideoEditor, FourCharCode("Othr")),
                         [](const auto& param) {
                             return param.param == kAppIdVideoEditor
                                        ? std::string("VideoEditingHost")
                                        : std::string("OtherHost");
                         });

}  // namespace
