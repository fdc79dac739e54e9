// The threads frei0r hosts call the plug-in from. ffmpeg and GStreamer call one instance from
// one thread; MLT with real_time=-N makes one instance per render thread; MLT with the filter
// property threads=0 makes one instance with the height of a horizontal strip and calls it from
// many threads at once, one strip each, setting the values from another thread between frames.
// Every call keys as if it were the only one; a strip is smoothed as a frame of its own, which
// changes the rows within Smoothing's passes of the strip's inner borders and no others.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/frei0r/frames.h"
#include "tests/frei0r/plugin_loader.h"

namespace {

const Frei0rPlugin& Plugin() {
    static const Frei0rPlugin plugin(CHROMAKEY_FREI0R_PLUGIN_PATH);
    return plugin;
}

constexpr std::int32_t kWidth = 203;
constexpr std::int32_t kStripRows = 17;
constexpr std::int32_t kStrips = 8;
constexpr std::int32_t kHeight = kStripRows * kStrips;
constexpr std::size_t kStripBytes = std::size_t{4} * kWidth * kStripRows;

struct Mode {
    const char* name;
    double smoothing;
    double maskOnly;
    std::int32_t passes;
};
const Mode kModes[] = {
    {"None", 0, 0, 0},   {"Low", 0.5, 0, 1},          {"High", 1, 0, 2},
    {"matte", 0, 1, 0},  {"matte, High", 1, 1, 2},
};

void SetKey(const Frei0rInstance& instance, const Mode& mode) {
    instance.SetColor(68.0F / 255, 176.0F / 255, 90.0F / 255);
    instance.Set(1, 0.22);
    instance.Set(2, 0.36);
    instance.Set(5, mode.smoothing);
    instance.Set(6, mode.maskOnly);
}

// The RGBA scene the tests key: a green screen with a subject whose edge crosses every strip.
Pixels Scene() {
    return SwapRedAndBlue(PaintScene(kWidth, kHeight, {68, 176, 90}, 7));
}

void UpdateStrip(const Frei0rInstance& instance, const Pixels& in, Pixels& out, int strip) {
    const std::size_t at = kStripBytes * std::size_t(strip);
    Plugin().update(instance.get(), 0.0, reinterpret_cast<const std::uint32_t*>(in.data() + at),
                    reinterpret_cast<std::uint32_t*>(out.data() + at));
}

// Every strip keyed on a thread of its own, all at once, as MLT's threads=0 does, several
// frames in a row.
void UpdateStripsAtOnce(const Frei0rInstance& instance, const Pixels& in, Pixels& out,
                        int frames) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int s = 0; s < kStrips; ++s)
        threads.emplace_back([&, s] {
            while (!go.load()) std::this_thread::yield();
            for (int f = 0; f < frames; ++f) UpdateStrip(instance, in, out, s);
        });
    go.store(true);
    for (std::thread& t : threads) t.join();
}

TEST(Frei0rConcurrency, StripsKeyedAtOnceAreEachStripKeyedAlone) {
    const Pixels in = Scene();
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        const Frei0rInstance instance(Plugin(), kWidth, kStripRows);
        SetKey(instance, m);
        Pixels want(in.size(), 0xEE);
        for (int s = 0; s < kStrips; ++s) UpdateStrip(instance, in, want, s);
        Pixels got(in.size(), 0xEE);
        UpdateStripsAtOnce(instance, in, got, 4);
        EXPECT_EQ(FirstDifference(in, want, got, kWidth), "");
    }
}

TEST(Frei0rConcurrency, InstancesOnThreadsOfTheirOwnKeyTheWholeFrame) {
    const Pixels in = Scene();
    const Mode& high = kModes[2];
    const Frei0rInstance reference(Plugin(), kWidth, kHeight);
    SetKey(reference, high);
    Pixels want(in.size(), 0xEE);
    Plugin().update(reference.get(), 0.0, reinterpret_cast<const std::uint32_t*>(in.data()),
                    reinterpret_cast<std::uint32_t*>(want.data()));
    constexpr int kThreads = 6;
    std::vector<Pixels> outs(kThreads, Pixels(in.size(), 0xEE));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const Frei0rInstance instance(Plugin(), kWidth, kHeight);
            SetKey(instance, high);
            for (int f = 0; f < 3; ++f)
                Plugin().update(instance.get(), f * 0.04,
                                reinterpret_cast<const std::uint32_t*>(in.data()),
                                reinterpret_cast<std::uint32_t*>(outs[std::size_t(t)].data()));
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(FirstDifference(in, want, outs[std::size_t(t)], kWidth), "") << "thread " << t;
}

// Rows of a strip that lie within passes rows of a border with another strip.
bool NearInnerBorder(std::int32_t y, std::int32_t passes) {
    const std::int32_t strip = y / kStripRows, row = y % kStripRows;
    return (strip > 0 && row < passes) || (strip < kStrips - 1 && row >= kStripRows - passes);
}

TEST(Frei0rConcurrency, StripsChangeOnlyTheRowsWithinSmoothingsPassesOfTheirBorders) {
    const Pixels in = Scene();
    const std::size_t rowBytes = std::size_t{4} * kWidth;
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        const Frei0rInstance whole(Plugin(), kWidth, kHeight);
        SetKey(whole, m);
        Pixels want(in.size(), 0xEE);
        Plugin().update(whole.get(), 0.0, reinterpret_cast<const std::uint32_t*>(in.data()),
                        reinterpret_cast<std::uint32_t*>(want.data()));
        const Frei0rInstance strips(Plugin(), kWidth, kStripRows);
        SetKey(strips, m);
        Pixels got(in.size(), 0xEE);
        UpdateStripsAtOnce(strips, in, got, 1);
        int rowsChanged = 0;
        for (std::int32_t y = 0; y < kHeight; ++y) {
            const auto row = [&](const Pixels& f) {
                return Pixels(f.begin() + std::ptrdiff_t(rowBytes * std::size_t(y)),
                              f.begin() + std::ptrdiff_t(rowBytes * std::size_t(y + 1)));
            };
            const Pixels inRow = row(in), wantRow = row(want), gotRow = row(got);
            if (NearInnerBorder(y, m.passes)) {
                rowsChanged += wantRow != gotRow;
                continue;
            }
            ASSERT_EQ(FirstDifference(inRow, wantRow, gotRow, kWidth), "") << "row " << y;
        }
        // With smoothing the strips' borders do show: the subject's edge crosses them.
        if (m.passes > 0) {
            EXPECT_GT(rowsChanged, 0);
        }
    }
}

TEST(Frei0rConcurrency, AValueSetWhileStripsAreKeyedIsReadWholeOncePerCall) {
    const Pixels in = Scene();
    const Mode& low = kModes[1];
    // The frames for each of the two values the setting thread alternates between.
    Pixels wants[2];
    const double similarities[2] = {0.15, 0.3};
    for (int v = 0; v < 2; ++v) {
        const Frei0rInstance instance(Plugin(), kWidth, kStripRows);
        SetKey(instance, low);
        instance.Set(1, similarities[v]);
        wants[v] = Pixels(in.size(), 0xEE);
        for (int s = 0; s < kStrips; ++s) UpdateStrip(instance, in, wants[v], s);
    }
    const Frei0rInstance instance(Plugin(), kWidth, kStripRows);
    SetKey(instance, low);
    instance.Set(1, similarities[0]);
    std::atomic<bool> done{false};
    std::thread setter([&] {
        for (int i = 0; !done.load(); ++i) instance.Set(1, similarities[i % 2]);
    });
    // Each strip keyed into a buffer of its own, on a thread of its own, and checked.
    std::vector<std::string> problems(kStrips);
    std::vector<std::thread> threads;
    for (int s = 0; s < kStrips; ++s)
        threads.emplace_back([&, s] {
            const std::size_t at = kStripBytes * std::size_t(s);
            const auto strip = [&](const Pixels& f) {
                return Pixels(f.begin() + std::ptrdiff_t(at),
                              f.begin() + std::ptrdiff_t(at + kStripBytes));
            };
            const Pixels stripIn = strip(in), want0 = strip(wants[0]), want1 = strip(wants[1]);
            Pixels out(kStripBytes);
            for (int f = 0; f < 20; ++f) {
                Plugin().update(instance.get(), 0.0,
                                reinterpret_cast<const std::uint32_t*>(stripIn.data()),
                                reinterpret_cast<std::uint32_t*>(out.data()));
                if (out != want0 && out != want1)
                    problems[std::size_t(s)] =
                        "frame " + std::to_string(f) + " is neither value's: " +
                        FirstDifference(stripIn, want0, out, kWidth);
            }
        });
    for (std::thread& t : threads) t.join();
    done.store(true);
    setter.join();
    for (int s = 0; s < kStrips; ++s) EXPECT_EQ(problems[std::size_t(s)], "") << "strip " << s;
}

}  // namespace
