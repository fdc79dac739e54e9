// The render driver through the real module: the module's frames equal the engine's, the
// smoothing modes, the output world, and the cases without a global block.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "keying/matte.h"
#include "tests/module/module_host.h"
#include "tests/support/frame.h"
#include "tests/support/params.h"
#include "tests/support/reference_render.h"

namespace {

struct Settings {
    const char* name;
    std::uint8_t red, green, blue;
    int similarity, blend, threshold, cutoff;  // slider values 0..100
    std::int32_t smoothing;                    // popup value
    bool maskOnly;
};

EffectValues ToParams(const Settings& s) {
    return EffectValues()
        .Color(s.red, s.green, s.blue)
        .Similarity(s.similarity)
        .Blend(s.blend)
        .Threshold(s.threshold)
        .Cutoff(s.cutoff)
        .Smoothing(s.smoothing)
        .MaskOnly(s.maskOnly ? 1 : 0);
}

// A green screen with a subject: noisy key colour around an ellipse of other colours, random
// alpha in places, so that every zone and plenty of edges occur.
void PaintScene(TestFrame& frame, std::uint32_t seed) {
    std::mt19937 rng(seed);
    auto byte = [&](int lo, int hi) {
        return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(lo, hi)(rng));
    };
    const double cx = frame.width() / 2.0, cy = frame.height() / 2.0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const double dx = (x - cx) / (frame.width() / 3.0);
            const double dy = (y - cy) / (frame.height() / 3.0);
            const bool subject = dx * dx + dy * dy < 1.0;
            Bgra px = subject ? Bgra{byte(0, 255), byte(0, 255), byte(0, 255), byte(0, 255)}
                              : Bgra{byte(0, 40), byte(200, 255), byte(0, 40), 255};
            if (byte(0, 9) == 0) px.a = byte(0, 255);
            frame.Set(x, y, px);
        }
}

bool SamePixels(const TestFrame& a, const TestFrame& b, std::string* where) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.At(x, y) == b.At(x, y))) {
                char text[96];
                std::snprintf(text, sizeof text, "first difference at (%d, %d)", x, y);
                *where = text;
                return false;
            }
    return true;
}

const Settings kSettings[] = {
    {"defaults (white key)", 255, 255, 255, 0, 0, 0, 0, 1, false},
    {"green, plain", 0, 255, 0, 20, 10, 0, 0, 1, false},
    {"green, luma ramp rising", 0, 255, 0, 60, 5, 40, 10, 1, false},
    {"green, luma ramp falling", 0, 255, 0, 60, 5, 10, 70, 1, false},
    {"green, smoothing low", 0, 255, 0, 20, 10, 0, 0, 2, false},
    {"green, smoothing high", 0, 255, 0, 20, 10, 0, 0, 3, false},
    {"green, high with luma ramp", 0, 255, 0, 40, 20, 30, 0, 3, false},
    {"green, no blend, high", 0, 255, 0, 30, 0, 0, 0, 3, false},
    {"mask only", 0, 255, 0, 20, 10, 0, 0, 1, true},
    {"mask only, smoothing low", 0, 255, 0, 20, 10, 0, 0, 2, true},
    {"mask only, smoothing high", 0, 255, 0, 20, 10, 50, 20, 3, true},
    // The screen's key-region pixels (luma 130..162) lie between cutoff 51 and threshold 178:
    // the matte differs from the grey of the keyed frame there.
    {"mask only, smoothing low, partial luma in the key region", 0, 255, 0, 20, 10, 70, 20, 2,
     true},
    {"blue key, high", 0, 0, 255, 50, 30, 0, 0, 3, false},
};

struct Layout {
    const char* name;
    int width, height, padding;
    bool bottomUp;
};

const Layout kLayouts[] = {
    {"1 x 1", 1, 1, 0, false},
    {"1 x 7", 1, 7, 4, false},
    {"9 x 1", 9, 1, 0, true},
    {"33 x 17 packed", 33, 17, 0, false},
    {"33 x 17 padded", 33, 17, 12, false},
    {"40 x 23 bottom-up padded", 40, 23, 20, true},
};

TEST(Render, ModuleEqualsEngine) {
    for (const char* id : {"VdMx", "XYZw"}) {
        host::HostOptions o;
        o.applicationId = AppId(id);
        auto h = LoadChromaKey(o);
        ASSERT_EQ(h->GlobalSetup(), 0);
        ASSERT_EQ(h->ParamsSetup(), 0);
        std::uint32_t seed = 1;
        for (const Layout& l : kLayouts)
            for (const Settings& s : kSettings) {
                SCOPED_TRACE(std::string(id) + ", " + l.name + ", " + s.name);
                TestFrame input(l.width, l.height, l.padding, l.bottomUp);
                PaintScene(input, seed++);
                TestFrame output(l.width, l.height, l.padding, l.bottomUp);
                output.Fill({9, 8, 7, 6});
                const TestFrame inputCopy = input;
                const EffectValues p = ToParams(s);
                const TestFrame want = ReferenceRender(
                    input, output, h->MakeParamList(WorldOf(input), p)->list.data());

                const host::RenderResult r = h->Render(WorldOf(input), WorldOf(output), p);

                EXPECT_EQ(r.code, 0);
                std::string where;
                EXPECT_TRUE(SamePixels(output, want, &where)) << where;
                EXPECT_TRUE(output.PaddingIntact());
                EXPECT_TRUE(input.PaddingIntact());
                EXPECT_TRUE(SamePixels(input, inputCopy, &where)) << "input changed, " << where;
            }
        EXPECT_TRUE(h->Problems().empty());
        EXPECT_EQ(h->OutstandingSuites(), 0);
    }
}

// Two passes smooth more than one: the second pass works on the border of the grown marked area.
TEST(Render, HighSmoothsMoreThanLow) {
    auto h = LoadChromaKey();
    ASSERT_EQ(h->GlobalSetup(), 0);
    TestFrame input(16, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            input.Set(x, y, x < 8 ? Bgra{0, 255, 0, 255} : Bgra{200, 40, 90, 255});
    Settings s = {"edge", 0, 255, 0, 20, 10, 0, 0, 2, false};
    TestFrame low(16, 12), high(16, 12), plain(16, 12);
    ASSERT_EQ(h->Render(WorldOf(input), WorldOf(low), ToParams(s)).code, 0);
    s.smoothing = 3;
    ASSERT_EQ(h->Render(WorldOf(input), WorldOf(high), ToParams(s)).code, 0);
    s.smoothing = 1;
    ASSERT_EQ(h->Render(WorldOf(input), WorldOf(plain), ToParams(s)).code, 0);
    std::string where;
    EXPECT_FALSE(SamePixels(low, plain, &where));
    EXPECT_FALSE(SamePixels(high, low, &where));
    // The edge lies between columns 7 (keyed) and 8. The first pass smooths both and marks 7; the
    // second smooths the border of the grown area, columns 6 and 7, while 8 is now surrounded.
    int lowChanged = 0, highChanged = 0;
    for (int x = 0; x < 16; ++x) {
        lowChanged += !(low.At(x, 5) == plain.At(x, 5));
        highChanged += !(high.At(x, 5) == plain.At(x, 5));
    }
    EXPECT_EQ(lowChanged, 2);
    EXPECT_EQ(highChanged, 3);
    EXPECT_FALSE(high.At(6, 5) == plain.At(6, 5));
}

TEST(Render, WithoutGlobalBlock) {
    struct Case {
        const char* name;
        bool maskOnly;
        std::int32_t smoothing;
    };
    const Case cases[] = {{"plain", false, 1},
                          {"smoothing high", false, 3},
                          {"mask only", true, 1},
                          {"mask only, high", true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = LoadChromaKey(OtherHost());  // no setup at all
        TestFrame input(5, 4, 4), output(5, 4, 4);
        input.Fill({0, 255, 0, 255});
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                output.Set(x, y, {10, 20, 30, static_cast<std::uint8_t>(40 + x)});
        TestFrame want = output;
        if (c.maskOnly) AlphaToGray(want.data(), 5, 4, want.rowBytes());
        const EffectValues p = EffectValues().MaskOnly(c.maskOnly).Smoothing(c.smoothing);
        EXPECT_EQ(h->Render(WorldOf(input), WorldOf(output), p).code, 0);
        std::string where;
        EXPECT_TRUE(SamePixels(output, want, &where)) << where;
        EXPECT_TRUE(output.PaddingIntact());
    }
}

// Without colour tables (setup returned 512) the frame is not keyed either.
TEST(Render, WithoutColorTables) {
    host::HostOptions o = OtherHost();
    o.failAllocHandleAt = 2;
    auto h = LoadChromaKey(o);
    ASSERT_EQ(h->GlobalSetup(), kErrTablesUnavailable);
    TestFrame input(3, 3), output(3, 3);
    input.Fill({0, 255, 0, 255});
    output.Fill({1, 2, 3, 4});
    const TestFrame want = output;
    EXPECT_EQ(h->Render(WorldOf(input), WorldOf(output), EffectValues().Smoothing(3)).code, 0);
    std::string where;
    EXPECT_TRUE(SamePixels(output, want, &where)) << where;
}

// The output is written with the input's geometry: an output world that cannot hold it is
// refused with nothing written; a larger one of the same layout is keyed where the input is.
TEST(Render, OutputWorldMustHoldTheInput) {
    auto h = LoadChromaKey();
    ASSERT_EQ(h->GlobalSetup(), 0);
    TestFrame input(6, 5, 8);
    PaintScene(input, 7);
    struct Case {
        const char* name;
        int dWidth, dHeight, dRowBytes;
        bool nullData;
        ErrorCode code;
    };
    const Case cases[] = {
        {"same geometry", 0, 0, 0, false, 0},
        {"wider and higher, same rows", 2, 3, 0, false, 0},
        {"one pixel narrower", -1, 0, 0, false, kErrWrongPixelFormat},
        {"one row lower", 0, -1, 0, false, kErrWrongPixelFormat},
        {"rows further apart", 0, 0, 4, false, kErrWrongPixelFormat},
        {"rows closer together", 0, 0, -4, false, kErrWrongPixelFormat},
        {"no pixels", 0, 0, 0, true, kErrWrongPixelFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output buffer is as large as the world the host describes.
        TestFrame output(6, 5 + std::max(c.dHeight, 0), 8);
        output.Fill({1, 2, 3, 4});
        const TestFrame before = output;
        PixelWorld world = WorldOf(output);
        world.width += c.dWidth;
        world.height += c.dHeight;
        world.rowBytes += c.dRowBytes;
        if (c.nullData) world.data = nullptr;
        for (const std::int32_t smoothing : {1, 3}) {
            const EffectValues p =
                EffectValues().Color(0, 255, 0).Similarity(20).Smoothing(smoothing);
            // Accepted: the input's rows keyed, the rows below them as they were.
            const TestFrame keyed =
                ReferenceRender(input, before, h->MakeParamList(WorldOf(input), p)->list.data());
            const host::RenderResult r = h->Render(WorldOf(input), world, p);
            EXPECT_EQ(r.code, c.code);
            EXPECT_FALSE(r.ShowsMessage());
            std::string where;
            EXPECT_TRUE(SamePixels(output, c.code == 0 ? keyed : before, &where)) << where;
            EXPECT_TRUE(output.PaddingIntact());
            // Rows beyond the input's height are never written.
            for (int y = 5; y < output.height(); ++y)
                for (int x = 0; x < 6; ++x)
                    EXPECT_EQ(output.At(x, y), (Bgra{1, 2, 3, 4}));
        }
        EXPECT_EQ(h->OutstandingSuites(), 0);
    }
}

// A layer without pixels is accepted and nothing is done for it: no address is formed from its
// data, whatever its rowBytes and however many rows it claims (AddressSanitizer and
// UndefinedBehaviorSanitizer watch for the arithmetic on null).
TEST(Render, ALayerWithoutPixelsIsLeftAlone) {
    auto h = LoadChromaKey();
    ASSERT_EQ(h->GlobalSetup(), 0);
    const struct {
        const char* name;
        PixelWorld layer;
    } cases[] = {
        {"width 0, null data, rows going upwards", {nullptr, -64, 0, 4}},
        {"width 0, the most rows there can be", {nullptr, 0, 0, 2147483647}},
        {"height 0, null data", {nullptr, 64, 16, 0}},
        {"negative size", {nullptr, -4, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::int32_t smoothing : {1, 3}) {
            const EffectValues p =
                EffectValues().Color(0, 255, 0).Similarity(20).MaskOnly(1).Smoothing(smoothing);
            const host::RenderResult r = h->Render(c.layer, c.layer, p);
            EXPECT_EQ(r.code, 0);
            EXPECT_FALSE(r.ShowsMessage());
        }
    }
}

// A list that is missing, or has any entry missing, is refused before a pixel is written.
TEST(Render, MissingParameterListWritesNothing) {
    auto h = LoadChromaKey();
    ASSERT_EQ(h->GlobalSetup(), 0);
    ASSERT_EQ(h->ParamsSetup(), 0);
    TestFrame input(2, 2), output(2, 2);
    input.Fill({0, 255, 0, 255});
    output.Fill({5, 5, 5, 5});
    PixelWorld world = WorldOf(output);
    EXPECT_EQ(h->Call(kCmdRender, nullptr, &world), kErrWrongPixelFormat);
    EXPECT_EQ(output.At(1, 1), (Bgra{5, 5, 5, 5}));
    const EffectValues p = EffectValues().Smoothing(2).MaskOnly(1);
    for (std::int32_t missing = 0; missing < kNumParams; ++missing) {
        SCOPED_TRACE(testing::Message() << "parameter " << missing << " missing");
        const auto list = h->MakeParamList(WorldOf(input), p);
        list->list[missing] = nullptr;
        EXPECT_EQ(h->Call(kCmdRender, list->list.data(), &world), kErrWrongPixelFormat);
        EXPECT_EQ(output.At(1, 1), (Bgra{5, 5, 5, 5}));
    }
    EXPECT_EQ(h->OutstandingSuites(), 0);
}

// Without an output world there is nowhere to write, whatever the input layer's size, in every
// mode and in every host.
TEST(Render, MissingOutputWorldIsRefused) {
    std::uint8_t pixel[4] = {0, 255, 0, 255};
    struct Case {
        const char* name;
        PixelWorld layer;
    };
    const Case cases[] = {
        {"one pixel", {pixel, 4, 1, 1}},
        {"no columns", {pixel, 4, 0, 1}},
        {"no rows", {pixel, 4, 1, 0}},
        {"nothing at all", {nullptr, 0, 0, 0}},
    };
    for (const char* id : {"VdMx", "XYZw"}) {
        host::HostOptions o;
        o.applicationId = AppId(id);
        auto h = LoadChromaKey(o);
        ASSERT_EQ(h->GlobalSetup(), 0);
        for (const Case& c : cases)
            for (const bool maskOnly : {false, true}) {
                SCOPED_TRACE(std::string(id) + ", " + c.name + (maskOnly ? ", mask only" : ""));
                const auto list = h->MakeParamList(
                    c.layer, EffectValues().MaskOnly(maskOnly ? 1 : 0).Smoothing(3));
                EXPECT_EQ(h->Call(kCmdRender, list->list.data(), nullptr), kErrWrongPixelFormat);
                EXPECT_EQ(pixel[0], 0);
                EXPECT_EQ(pixel[3], 255);
                // Nor is the host asked about the format of a world that is not there.
                for (const host::HostCall& call : LastCommandCalls(*h))
                    EXPECT_FALSE(call.function == "PixelFormatSuite.getFormat" &&
                                 call.args == std::vector<std::string>{"null"})
                        << call.ToString();
            }
        EXPECT_EQ(h->OutstandingSuites(), 0);
    }
}

// Frames rendered on many threads at once through one loaded module are the frames of one
// thread.
TEST(Render, ManyThreadsAtOnce) {
    auto h = LoadChromaKey();
    ASSERT_EQ(h->GlobalSetup(), 0);
    ASSERT_EQ(h->ParamsSetup(), 0);
    constexpr int kThreads = 8;
    constexpr int kFramesEach = 6;
    std::vector<TestFrame> inputs, wants, outputs;
    for (int i = 0; i < kThreads * kFramesEach; ++i) {
        inputs.emplace_back(37, 21, 4, i % 2 == 1);
        PaintScene(inputs.back(), 100 + i);
        outputs.emplace_back(37, 21, 4, i % 2 == 1);
        const auto list =
            h->MakeParamList(WorldOf(inputs.back()), ToParams(kSettings[i % std::size(kSettings)]));
        wants.push_back(ReferenceRender(inputs.back(), outputs.back(), list->list.data()));
    }
    std::vector<ErrorCode> codes(inputs.size(), -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int f = 0; f < kFramesEach; ++f) {
                const int i = t * kFramesEach + f;
                codes[i] = h->Render(WorldOf(inputs[i]), WorldOf(outputs[i]),
                                     ToParams(kSettings[i % std::size(kSettings)]))
                               .code;
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(codes[i], 0);
        std::string where;
        EXPECT_TRUE(SamePixels(outputs[i], wants[i], &where)) << where;
    }
    EXPECT_EQ(h->OutstandingSuites(), 0);
    EXPECT_TRUE(h->Problems().empty());
}

// Sanitizer runtimes reserve far more address space than the limit below allows; Windows has
// no address-space limit for a process, and qemu's user-mode emulator accepts the limit without
// applying it.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(_WIN32) && \
    !defined(CHROMAKEY_USER_MODE_EMULATOR)
// In the child: the bytes of address space the process holds now, the first number of statm.
rlim_t AddressSpaceHeld() {
    unsigned long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) _exit(7);
    std::fclose(statm);
    return rlim_t{pages} * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Runs in the child: renders a frame whose declared size is width x height (its buffers are
// small) with Smoothing Low, and Mask Only as asked, in an address space of limitBytes. Exits 0
// when the render returned kErrOutOfMemory and wrote nothing: going on without the memory would
// write, and read the input far beyond its buffer.
[[noreturn]] void RenderOutOfMemory(std::int32_t width, std::int32_t height, rlim_t limitBytes,
                                    bool maskOnly) {
    auto h = LoadChromaKey(OtherHost());
    if (h->GlobalSetup() != 0) _exit(3);
    std::vector<std::uint8_t> in(64, 0), out(64, 0x5A);
    const PixelWorld input = {in.data(), 4 * width, width, height};
    const PixelWorld output = {out.data(), 4 * width, width, height};
    const rlimit limit = {limitBytes, limitBytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
    const EffectValues p = EffectValues().Smoothing(2).MaskOnly(maskOnly ? 1 : 0);
    const ErrorCode code = h->Render(input, output, p).code;
    for (const std::uint8_t b : out)
        if (b != 0x5A) _exit(5);
    _exit(code == kErrOutOfMemory ? 0 : 6);
}

// An edge mask that cannot be allocated ends the render with kErrOutOfMemory before a pixel is
// written: a frame of 30000 x 30000 needs a mask of 900 MB, in 256 MiB of address space.
TEST(RenderDeathTest, EdgeMaskOutOfMemoryWritesNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RenderOutOfMemory(30000, 30000, rlim_t{256} << 20, false),
                ::testing::ExitedWithCode(0), "");
}

// The matte view with smoothing makes its marks in scratch rows besides the edge mask. With one
// row of 64 Mi pixels, and 160 MiB of address space beyond what the process holds, the mask
// (64 MiB) fits and the scratch row (256 MiB) does not.
[[noreturn]] void MatteWithoutMemoryForTheMarks() {
    const rlim_t held = AddressSpaceHeld();
    RenderOutOfMemory(64 << 20, 1, held + (rlim_t{160} << 20), true);
}

TEST(RenderDeathTest, MatteMarksOutOfMemoryWritesNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(MatteWithoutMemoryForTheMarks(), ::testing::ExitedWithCode(0), "");
}

// Runs in the child: keys a frame of 16 Mi pixels in place, with 8 MiB of address space left, so
// that its edge mask (16 MiB) cannot be had. Smoothing None makes no mask, in the keyed view and
// in the matte view alike, and is keyed; Smoothing Low, which needs the mask, is refused, which
// shows that the limit holds. Exits 0 when all three do as they should.
[[noreturn]] void RenderWithoutSmoothingNeedsNoMask() {
    auto h = LoadChromaKey(OtherHost());
    if (h->GlobalSetup() != 0) _exit(3);
    constexpr std::int32_t kSide = 4096;
    TestFrame frame(kSide, kSide);
    const rlim_t held = AddressSpaceHeld();
    const rlim_t limitBytes = held + (rlim_t{8} << 20);
    const rlimit limit = {limitBytes, limitBytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(4);
    EffectValues p = EffectValues().Color(0, 255, 0).Similarity(20);
    for (const std::int32_t maskOnly : {0, 1}) {
        // The key colour, cleared by the keyed view, black in the matte.
        frame.Set(kSide - 1, kSide - 1, {0, 255, 0, 255});
        p.MaskOnly(maskOnly).Smoothing(1);
        if (h->Render(WorldOf(frame), WorldOf(frame), p).code != 0) _exit(10 + 2 * maskOnly);
        const Bgra want = maskOnly != 0 ? Bgra{0, 0, 0, 0} : Bgra{0, 255, 0, 0};
        if (!(frame.At(kSide - 1, kSide - 1) == want)) _exit(11 + 2 * maskOnly);
    }
    p.MaskOnly(0).Smoothing(2);
    _exit(h->Render(WorldOf(frame), WorldOf(frame), p).code == kErrOutOfMemory ? 0 : 9);
}

TEST(RenderDeathTest, WithoutSmoothingNoEdgeMaskIsMade) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RenderWithoutSmoothingNeedsNoMask(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace

namespace {

// A host may hand the input's own buffer as the output: every mode gives the frame it gives
// into a separate buffer.
TEST(Render, InPlaceEqualsSeparateBuffers) {
    auto h = LoadChromaKey();
    ASSERT_EQ(h->GlobalSetup(), 0);
    for (const Settings& s : kSettings) {
        SCOPED_TRACE(s.name);
        TestFrame frame(29, 13, 8, true);
        PaintScene(frame, 55);
        TestFrame separate(29, 13, 8, true);
        ASSERT_EQ(h->Render(WorldOf(frame), WorldOf(separate), ToParams(s)).code, 0);
        ASSERT_EQ(h->Render(WorldOf(frame), WorldOf(frame), ToParams(s)).code, 0);
        std::string where;
        EXPECT_TRUE(SamePixels(frame, separate, &where)) << where;
        EXPECT_TRUE(frame.PaddingIntact());
    }
}

}  // namespace
