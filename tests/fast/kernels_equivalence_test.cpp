// Each fast kernel against the reference, byte for byte, in both byte orders: every colour, random
// frames of every width up to 67 in every layout, a row wider than 32767 pixels, and settings and
// keys no render passes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "keying/edge_mask.h"
#include "keying/kernel_set.h"
#include "keying/key_arguments.h"
#include "keying/key_params.h"
#include "keying/vector_support.h"
#include "tests/fast/equivalence.h"
#include "tests/support/engine.h"
#include "tests/support/frame.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace {

struct ParamCase {
    const char* name;
    KeySettings settings;
    bool decidedLuma;  // some key-region colours are kept whole or cleared by the luma ramp
    bool partialLuma;  // some are turned black with a part of their alpha
};

void PrintTo(const ParamCase& c, std::ostream* os) {
    *os << c.name;
}

KeySettings Settings(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::int16_t similarity,
                     std::int16_t blend, std::int16_t threshold, std::int16_t cutoff) {
    KeySettings s;
    s.keyRed = r;
    s.keyGreen = g;
    s.keyBlue = b;
    s.similarity = similarity;
    s.blend = blend;
    s.threshold = threshold;
    s.cutoff = cutoff;
    return s;
}

// Between them: the key region with every luma outcome, pixels exactly on the radius, the soft
// band, both directions of the luma ramp, blend 0 and 1, similarity 0 and 100.
const ParamCase kParamCases[] = {
    {"typical green: similarity 30, blend 10, rising ramp 102/25",
     Settings(0, 255, 0, 30, 10, 102, 25), true, false},
    {"falling ramp 25/178, similarity 45, blend 20", Settings(30, 200, 60, 45, 20, 25, 178), true,
     true},
    {"rising ramp 178/51 on a dark green", Settings(20, 110, 30, 35, 15, 178, 51), true, true},
    {"blue key, blend 0, defaults of the ramp", Settings(0, 0, 255, 25, 0, 0, 0), true, false},
    {"blend 1, ramp level = luma everywhere", Settings(40, 200, 60, 12, 1, 255, 0), false, true},
    {"grey key, similarity 0, blend 100, step ramp", Settings(128, 128, 128, 0, 100, 127, 127),
     true, false},
    {"grey key, similarity 0, blend 0: the key's own chroma alone",
     Settings(128, 128, 128, 0, 0, 102, 25), true, true},
    {"magenta, similarity 100, blend 100, falling full ramp",
     Settings(255, 0, 255, 100, 100, 0, 255), false, true},
};

// The squared distance of a colour's chroma from the key's, from the tables directly.
std::int32_t KeyDistanceSquared(const Engine& e, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    const ColorTables& t = e.tables;
    const std::int32_t du = t.uFromRed[r] + t.uFromGreen[g] + t.uFromBlue[b] - e.params.keyU;
    const std::int32_t dv = t.vFromRed[r] + t.vFromGreen[g] + t.vFromBlue[b] - e.params.keyV;
    return du * du + dv * dv;
}

// How many pixels of a frame fall into each zone, from the tables directly.
struct ZoneCounts {
    std::int64_t onRadius = 0, keyCleared = 0, keyKept = 0, keyPartial = 0, band = 0, beyond = 0;
};

ZoneCounts CountZones(const Engine& e, const std::vector<std::uint8_t>& frame) {
    ZoneCounts z;
    const ColorTables& t = e.tables;
    const std::int32_t s = e.params.similarity, blend = e.params.blend;
    for (std::size_t i = 0; i < frame.size(); i += 4) {
        const std::uint8_t b = frame[i], g = frame[i + 1], r = frame[i + 2];
        const std::int32_t d2 = KeyDistanceSquared(e, b, g, r);
        if (d2 <= s * s) {
            z.onRadius += d2 == s * s;
            const std::uint8_t f =
                e.lumaRamp.entries[t.yFromRed[r] + t.yFromGreen[g] + t.yFromBlue[b]].inverse;
            (f == 0 ? z.keyCleared : f == 255 ? z.keyKept : z.keyPartial) += 1;
        } else if (blend > 0 && d2 < (s + blend + 1) * (s + blend + 1)) {
            ++z.band;
        } else {
            ++z.beyond;
        }
    }
    return z;
}

// All 2^24 colours in one 4096 x 4096 frame, pixel (x, y) holding colour y * 4096 + x; one test
// per parameter case, so that they run side by side.
class EveryColour : public testing::TestWithParam<ParamCase> {};

TEST_P(EveryColour, GivesTheReferenceBytes) {
    const std::vector<const KernelSet*> fast = FastKernelSets();
    if (fast.empty()) GTEST_SKIP() << "this processor runs only the reference";
    constexpr std::int32_t kSide = 4096;
    constexpr std::int32_t kRowBytes = 4 * kSide;
    constexpr std::size_t kBytes = std::size_t{kRowBytes} * kSide;
    std::vector<std::uint8_t> in(kBytes), want(kBytes), got(kBytes);
    std::vector<std::uint8_t> wantMask(std::size_t{kSide} * kSide), gotMask(wantMask.size());
    for (std::size_t c = 0; c < std::size_t{1} << 24; ++c) {
        in[4 * c] = static_cast<std::uint8_t>(c);
        in[4 * c + 1] = static_cast<std::uint8_t>(c >> 8);
        in[4 * c + 2] = static_cast<std::uint8_t>(c >> 16);
    }
    {
        const ParamCase& pc = GetParam();
        SCOPED_TRACE(pc.name);
        const Engine engine(pc.settings);
        const ZoneCounts zones = CountZones(engine, in);
        EXPECT_GT(zones.onRadius, 0);
        EXPECT_EQ(zones.keyCleared + zones.keyKept > 0, pc.decidedLuma);
        EXPECT_EQ(zones.keyPartial > 0, pc.partialLuma);
        EXPECT_GT(zones.beyond, 0);
        if (pc.settings.blend > 0) {
            EXPECT_GT(zones.band, 0);
        }
        // Read as RGBA the frame holds every colour too, at other places.
        for (const std::uint8_t alpha : {255, 128, 1})
            for (const OrderCase& order : kPixelOrders) {
                SCOPED_TRACE(testing::Message() << "alpha " << int(alpha) << ", " << order.name);
                for (std::size_t i = 3; i < kBytes; i += 4)
                    in[i] = alpha;
                for (const KeyKernel kernel : kKeyKernels) {
                    SCOPED_TRACE(KeyKernelName(kernel));
                    RunKernel(kScalarKernels, kernel,
                              engine.Arguments(in.data(), want.data(), kRowBytes, kSide, kSide,
                                               wantMask.data(), order.order));
                    for (const KernelSet* set : fast) {
                        SCOPED_TRACE(set->name);
                        RunKernel(*set, kernel,
                                  engine.Arguments(in.data(), got.data(), kRowBytes, kSide, kSide,
                                                   gotMask.data(), order.order));
                        ASSERT_EQ(FirstPixelDifference(in.data(), want.data(), got.data(),
                                                       kRowBytes, kSide, kSide, set->name),
                                  "");
                        if (kernel == KeyKernel::kKeyWithEdgeMask) {
                            ASSERT_EQ(FirstEdgeMaskDifference(wantMask, gotMask, kSide, set->name),
                                      "");
                        }
                    }
                }
            }
    }
}

std::string CaseName(const testing::TestParamInfo<ParamCase>& info) {
    return "Case" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(FastKernels, EveryColour, testing::ValuesIn(kParamCases), CaseName);

// Random pixels, most of them near the key so that every zone is met, with random alpha.
void FillNearKey(TestFrame& frame, const KeySettings& s, std::mt19937& rng) {
    std::uniform_int_distribution<int> byte(0, 255), kind(0, 3), near(-40, 40), close(-6, 6);
    auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (std::int32_t y = 0; y < frame.height(); ++y)
        for (std::int32_t x = 0; x < frame.width(); ++x) {
            const int k = kind(rng);
            Bgra px{};
            if (k == 0) {
                px = {clamp(byte(rng)), clamp(byte(rng)), clamp(byte(rng)), 0};
            } else {
                std::uniform_int_distribution<int>& d = k == 1 ? near : close;
                px = {clamp(s.keyBlue + d(rng)), clamp(s.keyGreen + d(rng)),
                      clamp(s.keyRed + d(rng)), 0};
            }
            px.a = static_cast<std::uint8_t>(byte(rng));
            frame.Set(x, y, px);
        }
}

// Keys a frame in one byte order with the reference and with every fast set, and compares pixels,
// edge masks and the untouched padding.
void ExpectSameAsReference(const Engine& engine, const TestFrame& in, PixelOrder order) {
    const std::int32_t width = in.width(), height = in.height();
    const std::size_t maskBytes = std::size_t(width) * std::size_t(height);
    for (const KeyKernel kernel : kKeyKernels) {
        SCOPED_TRACE(KeyKernelName(kernel));
        // The two outputs start different, so that a byte either kernel leaves unwritten shows.
        // Copies of the input keep its layout and its padding's canary.
        TestFrame want = in;
        want.Fill({0x11, 0x11, 0x11, 0x11});
        std::vector<std::uint8_t> wantMask(maskBytes, 0xEE);
        RunKernel(kScalarKernels, kernel,
                  engine.Arguments(in.data(), want.data(), in.rowBytes(), width, height,
                                   wantMask.data(), order));
        for (const KernelSet* set : FastKernelSets()) {
            SCOPED_TRACE(set->name);
            TestFrame got = in;
            got.Fill({0xEE, 0xEE, 0xEE, 0xEE});
            std::vector<std::uint8_t> gotMask(maskBytes,
                                              kernel == KeyKernel::kKeyWithEdgeMask ? 0xDD : 0xEE);
            RunKernel(*set, kernel,
                      engine.Arguments(in.data(), got.data(), in.rowBytes(), width, height,
                                       gotMask.data(), order));
            ASSERT_EQ(FirstPixelDifference(in.data(), want.data(), got.data(), in.rowBytes(), width,
                                           height, set->name),
                      "");
            ASSERT_TRUE(got.PaddingIntact());
            ASSERT_TRUE(in.PaddingIntact());
            ASSERT_EQ(FirstEdgeMaskDifference(wantMask, gotMask, width, set->name), "");
        }
    }
}

// The same in both byte orders, the frame's BGRA pixels keyed in RGBA with red and blue exchanged.
void ExpectSameAsReference(const Engine& engine, const TestFrame& bgra) {
    for (const OrderCase& order : kPixelOrders) {
        SCOPED_TRACE(order.name);
        TestFrame in = bgra;
        if (order.order == PixelOrder::kRgba) in.ExchangeRedAndBlue();
        ExpectSameAsReference(engine, in, order.order);
    }
}

// The same on one random frame.
void ExpectSameAsReference(const Engine& engine, const ParamCase& pc, const Layout& layout,
                           std::int32_t width, std::int32_t height, std::mt19937& rng) {
    TestFrame in(width, height, layout.padding, layout.bottomUp);
    FillNearKey(in, pc.settings, rng);
    ExpectSameAsReference(engine, in);
}

void ExpectSameAsReference(const ParamCase& pc, const Layout& layout, std::int32_t width,
                           std::int32_t height, std::mt19937& rng) {
    ExpectSameAsReference(Engine(pc.settings), pc, layout, width, height, rng);
}

TEST(FastKernels, RandomFramesOfEveryWidthAndLayout) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    std::mt19937 rng(20261231);
    for (const ParamCase& pc : kParamCases) {
        SCOPED_TRACE(pc.name);
        for (const Layout& layout : kLayouts) {
            SCOPED_TRACE(layout.name);
            for (std::int32_t width = 1; width <= 67; ++width) {
                SCOPED_TRACE(testing::Message() << "width " << width);
                ExpectSameAsReference(pc, layout, width, 3, rng);
            }
        }
    }
}

TEST(FastKernels, RowWiderThan32767Pixels) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    std::mt19937 rng(7);
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        ExpectSameAsReference(kParamCases[0], layout, 33001, 2, rng);
    }
}

// A frame large enough for KeyPlain's streaming stores, with rows padded to 64 bytes, top-down
// and bottom-up; the width leaves each row a few pixels beyond its last whole vector.
TEST(FastKernels, FramesLargeEnoughForStreamingStores) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    constexpr std::int32_t kWidth = 2053, kHeight = 2050, kPadding = 64 - 4 * kWidth % 64;
    std::mt19937 rng(2027);
    for (const bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
        TestFrame in(kWidth, kHeight, kPadding, bottomUp);
        ASSERT_TRUE(StreamsOutput(in.data(), in.rowBytes(), kWidth, kHeight, 64));
        FillNearKey(in, kParamCases[0].settings, rng);
        ExpectSameAsReference(Engine(kParamCases[0].settings), in);
    }
}

// The estimates decide whole vectors: all in the key region with lumas where the luma ramp keeps
// whole or clears, or all beyond the band. Here every vector holds one colour, from runs of 16
// pixels: the key colour with every grey added or taken away, and a little chroma either way,
// each run among runs of a colour beyond the band (as on a real frame, so that the estimates stay
// in use on every row). The lumas next to the ends of the ramp's constant parts must be told
// apart exactly. Besides the usual settings, ramps whose low part is luma 0 alone: the estimates'
// limit of that part is then below 0, below every luma, and a comparison that took it as unsigned
// would put every lane in it.
TEST(FastKernels, VectorsOfOneColourAtEveryLuma) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    constexpr std::int32_t kRun = 16;  // a whole vector or two in every set
    constexpr std::int32_t kRunsPerRow = 50;
    constexpr std::int32_t kEveryNth = 5;  // one near run, then four far ones
    const int chroma[][3] = {{0, 0, 0},  {8, 0, 0}, {-8, 0, 0}, {0, 8, 0},
                             {0, -8, 0}, {0, 0, 8}, {0, 0, -8}};
    auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    std::vector<ParamCase> cases(std::begin(kParamCases), std::end(kParamCases));
    cases.push_back({"rising ramp 102/0, luma 0 alone kept whole",
                     Settings(20, 110, 30, 35, 15, 102, 0), true, true});
    cases.push_back({"falling ramp 0/178, luma 0 alone cleared",
                     Settings(20, 110, 30, 35, 15, 0, 178), true, true});
    for (const ParamCase& pc : cases) {
        SCOPED_TRACE(pc.name);
        const Engine engine(pc.settings);
        const KeySettings& s = pc.settings;
        std::vector<Bgra> near;
        for (int grey = -255; grey <= 255; ++grey)
            for (const auto& c : chroma)
                near.push_back({clamp(s.keyBlue + c[2] + grey), clamp(s.keyGreen + c[1] + grey),
                                clamp(s.keyRed + c[0] + grey),
                                static_cast<std::uint8_t>(255 - near.size() % 3 * 100)});
        // Whichever of green and magenta lies farther from the key is beyond the band.
        auto distanceSquared = [&](Bgra px) {
            return KeyDistanceSquared(engine, px.b, px.g, px.r);
        };
        const Bgra green{0, 255, 0, 255}, magenta{255, 0, 255, 255};
        const Bgra far = distanceSquared(green) > distanceSquared(magenta) ? green : magenta;
        const int outer = s.similarity + s.blend + 1;
        ASSERT_GE(distanceSquared(far), outer * outer);

        const std::int32_t nearPerRow = kRunsPerRow / kEveryNth;
        const auto rows = static_cast<std::int32_t>((near.size() + nearPerRow - 1) / nearPerRow);
        TestFrame in(kRunsPerRow * kRun, rows);
        std::size_t next = 0;
        for (std::int32_t y = 0; y < rows; ++y)
            for (std::int32_t run = 0; run < kRunsPerRow; ++run) {
                const Bgra px = run % kEveryNth == 0 && next < near.size() ? near[next++] : far;
                for (std::int32_t x = run * kRun; x < (run + 1) * kRun; ++x)
                    in.Set(x, y, px);
            }
        ExpectSameAsReference(engine, in);
    }
}

// Ramps other than the ones BuildLumaRamp and BuildBlendRamp make (no render passes them): where
// no multiplier gives every level the vectors look the levels up, and a level that differs from
// the computed ones only in the last entry that is read still counts.
TEST(FastKernels, RampsOtherThanTheBuiltOnes) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    // Partial luma factors for lumas 52..79, around the key's luma of 74; a soft band 15 wide.
    const ParamCase pc = {"", Settings(20, 110, 30, 35, 15, 80, 51), true, true};
    struct Case {
        const char* name;
        void (*change)(Engine&);
    };
    const Case cases[] = {
        {"last level of the blend ramp 254",
         [](Engine& e) {
             e.blendRamp.entries[15] = {254, 1};
         }},
        {"last partial entry of the luma ramp one lower",
         [](Engine& e) {
             e.lumaRamp.entries[79] = {245, 10};
         }},
        {"random levels in both ramps",
         [](Engine& e) {
             std::mt19937 rng(14);
             std::uniform_int_distribution<int> byte(0, 255);
             auto entry = [&] {
                 const auto level = static_cast<std::uint8_t>(byte(rng));
                 return RampEntry{level, static_cast<std::uint8_t>(255 - level)};
             };
             for (RampEntry& r : e.lumaRamp.entries)
                 r = entry();
             for (int k = 0; k <= 15; ++k)
                 e.blendRamp.entries[k] = entry();
         }},
    };
    std::mt19937 rng(15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine(pc.settings);
        c.change(engine);
        for (const Layout& layout : kLayouts) {
            SCOPED_TRACE(layout.name);
            ExpectSameAsReference(engine, pc, layout, 67, 8, rng);
        }
    }
}

// Tables other than the ones the multipliers reproduce are keyed by the reference itself, in
// either order.
TEST(FastKernels, OtherTablesAreKeyedAsTheReferenceDoes) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    Engine engine(kParamCases[0].settings);
    for (std::int16_t& entry : engine.tables.uFromBlue)
        entry = static_cast<std::int16_t>(entry / 2);
    std::mt19937 rng(11);
    TestFrame in(37, 5);
    FillNearKey(in, kParamCases[0].settings, rng);
    for (const OrderCase& order : kPixelOrders)
        for (const KeyKernel kernel : kKeyKernels) {
            SCOPED_TRACE(testing::Message() << KeyKernelName(kernel) << ", " << order.name);
            TestFrame want(37, 5);
            std::vector<std::uint8_t> wantMask(37 * 5), gotMask(37 * 5);
            RunKernel(kScalarKernels, kernel,
                      engine.Arguments(in.data(), want.data(), in.rowBytes(), 37, 5,
                                       wantMask.data(), order.order));
            for (const KernelSet* set : FastKernelSets()) {
                SCOPED_TRACE(set->name);
                TestFrame got(37, 5);
                RunKernel(*set, kernel,
                          engine.Arguments(in.data(), got.data(), in.rowBytes(), 37, 5,
                                           gotMask.data(), order.order));
                EXPECT_EQ(FirstPixelDifference(in.data(), want.data(), got.data(), in.rowBytes(),
                                               37, 5, set->name),
                          "");
                if (kernel == KeyKernel::kKeyWithEdgeMask) {
                    EXPECT_EQ(FirstEdgeMaskDifference(wantMask, gotMask, 37, set->name), "");
                }
            }
        }
}

// Every blue and green, with red 0 and with red 255.
TestFrame EveryBlueAndGreen() {
    TestFrame in(256, 512);
    for (std::int32_t y = 0; y < in.height(); ++y)
        for (std::int32_t x = 0; x < in.width(); ++x)
            in.Set(
                x, y,
                {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                 static_cast<std::uint8_t>(y < 256 ? 0 : 255), static_cast<std::uint8_t>(x ^ y)});
    return in;
}

// The band's distance beyond the key region is searched bit by bit up to the blend's top bit:
// blends on both sides of each power of two, with radii from 0, so that the band's last
// entries are reached, for a grey and a green key.
TEST(FastKernels, BandsOnBothSidesOfEachPowerOfTwo) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    const TestFrame every = EveryBlueAndGreen();
    for (const ParamCase& pc : {kParamCases[5], kParamCases[0]})
        for (const std::int16_t similarity : {0, 1, 37, 90})
            for (const std::int16_t blend :
                 {1, 2, 3, 4, 7, 8, 15, 16, 31, 32, 63, 64, 127, 128, 255}) {
                SCOPED_TRACE(testing::Message()
                             << pc.name << "; similarity " << similarity << ", blend " << blend);
                Engine engine(pc.settings);
                engine.params.similarity = similarity;
                engine.params.blend = blend;
                BuildBlendRamp(blend, &engine.blendRamp);
                ExpectSameAsReference(engine, every);
            }
}

// Settings no render passes (the sliders stop at 100) are keyed as the reference keys them.
TEST(FastKernels, SettingsBeyondTheSliders) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    const ParamCase cases[] = {
        {"blend 255", Settings(0, 255, 0, 30, 255, 102, 25), true, true},
        {"similarity 32767: everything is in the key region", Settings(0, 255, 0, 32767, 10, 0, 0),
         true, false},
        {"similarity 300, blend 200", Settings(60, 190, 50, 300, 200, 25, 178), true, true},
        {"negative blend: no soft band", Settings(0, 255, 0, 30, -40, 102, 25), true, true},
        {"negative blend beyond twice the similarity", Settings(0, 255, 0, 30, -100, 102, 25), true,
         true},
        {"negative similarity", Settings(0, 255, 0, -20, 60, 0, 0), true, false},
    };
    std::mt19937 rng(12);
    for (const ParamCase& pc : cases) {
        SCOPED_TRACE(pc.name);
        for (const Layout& layout : kLayouts) {
            SCOPED_TRACE(layout.name);
            ExpectSameAsReference(pc, layout, 61, 4, rng);
        }
    }
    // Negative similarities far enough below 0 that the key region reaches colours far from the
    // key, and the band, where there is one, ends below 0 (similarity + blend + 1 < 0): on every
    // blue and green, whole vectors of them.
    const TestFrame every = EveryBlueAndGreen();
    for (const auto& [similarity, blend] : {std::pair<std::int16_t, std::int16_t>{-200, 10},
                                            std::pair<std::int16_t, std::int16_t>{-100, 0}}) {
        SCOPED_TRACE(testing::Message() << "similarity " << similarity << ", blend " << blend);
        ExpectSameAsReference(Engine(Settings(30, 200, 60, similarity, blend, 25, 178)), every);
    }
}

// Keys beyond the chroma of any colour, where the scaled key of the estimates no longer fits
// their lanes on one side, or (at 600) no longer fits a lane at all and would wrap around onto
// the chroma of real colours: the exact arithmetic alone decides.
TEST(FastKernels, KeysBeyondTheChromaOfAnyColour) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    const std::int16_t keys[][2] = {{150, 0},    {-150, 0}, {0, 200}, {0, -200},
                                    {130, -190}, {-600, 0}, {0, 600}};
    const TestFrame in = EveryBlueAndGreen();
    for (const auto& key : keys) {
        SCOPED_TRACE(testing::Message() << "key " << key[0] << ", " << key[1]);
        Engine engine(kParamCases[1].settings);
        engine.params.keyU = key[0];
        engine.params.keyV = key[1];
        ExpectSameAsReference(engine, in);
    }
}

// With similarity 0 and no band only the key's own chroma is keyed, and the vectors pass over the
// pixels whose B - G and R - G cannot give it, reckoned in bytes modulo 256. Keys at the corners
// of the colour cube, where those differences reach 255 either way and wrap, and a few between,
// each on every colour whose differences lie within 12 of the key's, with similarity 0 and with
// similarity 1, the least that keys more than the key's own chroma; keys no colour has; and keys
// whose V lies 256 from the V of colours of the same U, which are not keyed.
TEST(FastKernels, KeysOfOneChromaAlone) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    const Bgra keys[] = {{0, 0, 0, 0},     {255, 255, 255, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},
                         {0, 0, 255, 0},   {255, 255, 0, 0},   {255, 0, 255, 0}, {0, 255, 255, 0},
                         {70, 200, 45, 0}, {120, 30, 200, 0},  {3, 250, 9, 0}};
    for (const Bgra& key : keys) {
        SCOPED_TRACE(testing::Message() << "key " << Describe(&key.b));
        std::vector<Bgra> near;
        for (int g = 0; g < 256; ++g)
            for (int db = -12; db <= 12; ++db)
                for (int dr = -12; dr <= 12; ++dr) {
                    const int b = g + key.b - key.g + db, r = g + key.r - key.g + dr;
                    if (b < 0 || b > 255 || r < 0 || r > 255) continue;
                    near.push_back({static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                    static_cast<std::uint8_t>(r),
                                    static_cast<std::uint8_t>(near.size() * 7)});
                }
        constexpr std::int32_t kWidth = 61;
        TestFrame in(kWidth, static_cast<std::int32_t>(near.size() + kWidth - 1) / kWidth);
        for (std::size_t i = 0; i < near.size(); ++i)
            in.Set(static_cast<std::int32_t>(i % kWidth), static_cast<std::int32_t>(i / kWidth),
                   near[i]);
        for (const std::int16_t similarity : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "similarity " << similarity);
            const Engine engine(Settings(key.r, key.g, key.b, similarity, 0, 102, 25));
            std::int64_t onRadius = 0;
            for (const Bgra& px : near)
                onRadius += KeyDistanceSquared(engine, px.b, px.g, px.r) == similarity * similarity;
            EXPECT_GT(onRadius, 0);
            ExpectSameAsReference(engine, in);
        }
    }
    const TestFrame every = EveryBlueAndGreen();
    for (const std::int16_t keyU : {-150, 150}) {
        SCOPED_TRACE(testing::Message() << "key " << keyU << ", 0");
        Engine engine(Settings(0, 0, 0, 0, 0, 102, 25));
        engine.params.keyU = keyU;
        engine.params.keyV = 0;
        ExpectSameAsReference(engine, every);
    }
    // A bluish green and a red of the same U, their V 256 apart: each key's colours side by side
    // with the other's, in every vector.
    const Bgra aliased[] = {{40, 255, 0, 0}, {0, 66, 252, 0}};
    for (const Bgra& key : aliased) {
        SCOPED_TRACE(testing::Message() << "key " << Describe(&key.b));
        const Engine engine(Settings(key.r, key.g, key.b, 0, 0, 102, 25));
        const ColorTables& t = engine.tables;
        std::vector<Bgra> own, other;
        for (int r = 0; r < 256; ++r)
            for (int g = 0; g < 256; ++g)
                for (int b = 0; b < 256; ++b) {
                    const int du =
                        t.uFromRed[r] + t.uFromGreen[g] + t.uFromBlue[b] - engine.params.keyU;
                    const int dv =
                        t.vFromRed[r] + t.vFromGreen[g] + t.vFromBlue[b] - engine.params.keyV;
                    if (du != 0 || (dv != 0 && dv != 256 && dv != -256)) continue;
                    const Bgra px{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                  static_cast<std::uint8_t>(r),
                                  static_cast<std::uint8_t>(own.size() + other.size())};
                    (dv == 0 ? own : other).push_back(px);
                }
        ASSERT_FALSE(own.empty());
        ASSERT_FALSE(other.empty());
        constexpr std::int32_t kWidth = 37;
        const auto count = static_cast<std::int32_t>(2 * other.size());
        TestFrame in(kWidth, (count + kWidth - 1) / kWidth);
        for (std::int32_t i = 0; i < in.width() * in.height(); ++i)
            in.Set(i % kWidth, i / kWidth,
                   i % 2 ? other[std::size_t(i / 2) % other.size()]
                         : own[std::size_t(i / 2) % own.size()]);
        ExpectSameAsReference(engine, in);
    }
}

// Keys so far from every colour's chroma that U - keyU or V - keyV leaves the 16-bit range, or
// that squared distances in the band reach kVectorDistanceLimit. The reference is defined
// there (each squared distance stays in 32 bits), and so are its bytes.
TEST(FastKernels, KeysFarBeyondTheChromaOfAnyColour) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    struct Case {
        const char* name;
        std::int16_t keyU, keyV, similarity, blend;
    };
    const Case cases[] = {
        {"U - keyU below -32768", 32767, 0, 32750, 0},
        {"U - keyU above 32767", -32768, 0, 32750, 0},
        {"V - keyV below -32768, with a band", 0, 32767, 32700, 100},
        {"squared distances in the band of 2^22 and more", 5000, 0, 4890, 255},
    };
    const TestFrame in = EveryBlueAndGreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine(kParamCases[1].settings);
        engine.params.keyU = c.keyU;
        engine.params.keyV = c.keyV;
        engine.params.similarity = c.similarity;
        engine.params.blend = c.blend;
        BuildBlendRamp(c.blend, &engine.blendRamp);
        ExpectSameAsReference(engine, in);
    }
}

TEST(FastKernels, EmptyFramesTouchNothing) {
    if (FastKernelSets().empty()) GTEST_SKIP() << "this processor runs only the reference";
    const Engine engine(kParamCases[0].settings);
    for (const KernelSet* set : FastKernelSets()) {
        SCOPED_TRACE(set->name);
        for (const auto& [w, h] : {std::pair{0, 3}, std::pair{3, 0}, std::pair{-2, 3}}) {
            std::vector<std::uint8_t> in(64, 1), out(64, 7), mask(16, 9);
            for (const OrderCase& order : kPixelOrders)
                for (const KeyKernel kernel : kKeyKernels)
                    RunKernel(*set, kernel,
                              engine.Arguments(in.data(), out.data(), 16, w, h, mask.data(),
                                               order.order));
            EXPECT_EQ(out, std::vector<std::uint8_t>(64, 7));
            EXPECT_EQ(mask, std::vector<std::uint8_t>(16, 9));
        }
    }
}

#if defined(__x86_64__) || defined(_M_X64)
// Keying is integer arithmetic only: no set raises a floating-point flag in the caller's MXCSR,
// and none traps where the host has unmasked the floating-point exceptions (a trap would end
// the test program here). Every kernel of every set, over frames near each key.
TEST(FastKernels, LeaveTheHostsFloatStateAsItWas) {
    constexpr std::uint32_t kFlags = 0x3F;
    const std::uint32_t saved = _mm_getcsr();
    const std::uint32_t clear = saved & ~kFlags;
    for (const std::uint32_t mxcsr :
         {clear | _MM_MASK_MASK, clear & ~std::uint32_t{_MM_MASK_MASK}}) {
        SCOPED_TRACE(testing::Message() << "MXCSR " << std::hex << mxcsr);
        for (const ParamCase& pc : kParamCases) {
            SCOPED_TRACE(pc.name);
            const Engine engine(pc.settings);
            std::mt19937 rng(7);
            TestFrame in(67, 5), out(67, 5);
            FillNearKey(in, pc.settings, rng);
            std::vector<std::uint8_t> mask(std::size_t{67} * 5);
            for (const KernelSet* set : AvailableKernelSets())
                for (const KeyKernel kernel : kKeyKernels) {
                    _mm_setcsr(mxcsr);
                    RunKernel(*set, kernel,
                              engine.Arguments(in.data(), out.data(), in.rowBytes(), in.width(),
                                               in.height(), mask.data()));
                    const std::uint32_t after = _mm_getcsr();
                    _mm_setcsr(saved);
                    EXPECT_EQ(after, mxcsr) << set->name << " " << KeyKernelName(kernel);
                }
        }
    }
}
#endif

}  // namespace
