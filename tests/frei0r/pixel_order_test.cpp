// The plug-in's RGBA instances key a frame to the bytes its BGRA instances give for the same
// colours, with red and blue swapped: the engine is handed the order and the host's colour as they
// are. On random frames, for named values and for random ones, with every kernel set this
// processor runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "frei0r/instance.h"
#include "frei0r/params.h"
#include "keying/kernel_set.h"
#include "keying/pixel_order.h"
#include "tests/frei0r/frames.h"
#include "tests/support/environment.h"

namespace {

// frei0r's values: the colour as bytes, the rest as the host hands them (0..1).
struct Values {
    Colour key;
    double similarity, blend, threshold, cutoff, smoothing;
    bool maskOnly;
};

std::unique_ptr<frei0r::Instance> MakeInstance(std::int32_t width, std::int32_t height,
                                               PixelOrder order, const Values& v) {
    std::unique_ptr<frei0r::Instance> instance = frei0r::Instance::Create(
        static_cast<unsigned>(width), static_cast<unsigned>(height), order);
    if (instance == nullptr) return instance;
    const f0r_param_color_t color = {v.key.red / 255.0F, v.key.green / 255.0F, v.key.blue / 255.0F};
    instance->SetValue(&color, frei0r::kColor);
    const double maskOnly = v.maskOnly ? 1.0 : 0.0;
    const struct {
        frei0r::ParamIndex index;
        const double* value;
    } kNumbers[] = {{frei0r::kSimilarity, &v.similarity}, {frei0r::kBlend, &v.blend},
                    {frei0r::kThreshold, &v.threshold},   {frei0r::kCutoff, &v.cutoff},
                    {frei0r::kSmoothing, &v.smoothing},   {frei0r::kMaskOnly, &maskOnly}};
    for (const auto& number : kNumbers)
        instance->SetValue(number.value, number.index);
    return instance;
}

// Keys a BGRA frame with a BGRA instance and its RGBA twin with an RGBA one; "" when the RGBA
// result is the BGRA one swapped.
std::string CompareOrders(const Pixels& bgra, std::int32_t width, std::int32_t height,
                          const Values& values) {
    const auto bgraInstance = MakeInstance(width, height, PixelOrder::kBgra, values);
    const auto rgbaInstance = MakeInstance(width, height, PixelOrder::kRgba, values);
    if (bgraInstance == nullptr || rgbaInstance == nullptr) return "an instance was not made";
    const Pixels rgba = SwapRedAndBlue(bgra);
    Pixels bgraOut(bgra.size(), 0xEE), rgbaOut(rgba.size(), 0xEE);
    if (bgraInstance->Update(bgra.data(), bgraOut.data()) != frei0r::UpdateResult::kKeyed ||
        rgbaInstance->Update(rgba.data(), rgbaOut.data()) != frei0r::UpdateResult::kKeyed)
        return "a frame was not keyed";
    return FirstDifference(bgra, bgraOut, SwapRedAndBlue(rgbaOut), width);
}

// Sets CHROMAKEY_KERNELS for the life of the object, then removes it.
class ForcedKernelSet {
  public:
    explicit ForcedKernelSet(const char* name) {
        SetEnvironment(kKernelsEnvironmentVariable, name);
    }
    ~ForcedKernelSet() { SetEnvironment(kKernelsEnvironmentVariable, nullptr); }
    ForcedKernelSet(const ForcedKernelSet&) = delete;
    ForcedKernelSet& operator=(const ForcedKernelSet&) = delete;
};

TEST(Frei0rPixelOrder, RgbaKeyIsTheBgraKeySwappedForNamedSettings) {
    struct Case {
        const char* name;
        Values values;
    };
    const Colour green = {68, 176, 90}, orange = {230, 120, 20}, blue = {20, 60, 220};
    const Case kCases[] = {
        {"green, region and band", {green, 0.22, 0.36, 0, 0, 0, false}},
        {"green, rising luma ramp, Low", {green, 0.30, 0.20, 0.55, 0.40, 0.5, false}},
        {"green, falling luma ramp, High", {green, 0.30, 0.20, 0.40, 0.55, 1, false}},
        {"orange, red and blue far apart, High", {orange, 0.25, 0.15, 0.24, 0.12, 1, false}},
        {"blue screen, Low", {blue, 0.20, 0.40, 0, 0, 0.5, false}},
        {"the key's own chroma alone", {orange, 0, 0, 0.40, 0.10, 0, false}},
        {"matte", {green, 0.22, 0.36, 0, 0, 0, true}},
        {"matte, orange, High", {orange, 0.25, 0.15, 0, 0, 1, true}},
        {"no band, a hard edge, High", {orange, 0.40, 0, 0, 0, 1, false}},
        {"everything at the top of its range", {blue, 1, 1, 1, 1, 1, false}},
    };
    struct Size {
        std::int32_t width, height;
    };
    const Size kSizes[] = {{101, 51}, {67, 9}, {1, 1}, {3, 40}};
    std::uint32_t seed = 1;
    for (const KernelSet* set : AvailableKernelSets()) {
        SCOPED_TRACE(set->name);
        ForcedKernelSet forced(set->name);
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.name);
            for (const Size& s : kSizes) {
                SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
                const Pixels bgra = PaintScene(s.width, s.height, c.values.key, seed++);
                EXPECT_EQ(CompareOrders(bgra, s.width, s.height, c.values), "");
            }
        }
    }
}

TEST(Frei0rPixelOrder, RgbaKeyIsTheBgraKeySwappedForRandomSettings) {
    std::mt19937 rng(2718);
    std::uniform_int_distribution<int> byte(0, 255), step(0, 100), passes(0, 2), coin(0, 1);
    for (const KernelSet* set : AvailableKernelSets()) {
        SCOPED_TRACE(set->name);
        ForcedKernelSet forced(set->name);
        for (int i = 0; i < 150; ++i) {
            const Colour key = {static_cast<std::uint8_t>(byte(rng)),
                                static_cast<std::uint8_t>(byte(rng)),
                                static_cast<std::uint8_t>(byte(rng))};
            const auto slider = [&] { return step(rng) / 100.0; };
            // A braced list is evaluated in order, so the draws are the same on every compiler.
            const Values values = {.key = key,
                                   .similarity = slider(),
                                   .blend = slider(),
                                   .threshold = slider(),
                                   .cutoff = slider(),
                                   .smoothing = passes(rng) / 2.0,
                                   .maskOnly = coin(rng) == 1};
            SCOPED_TRACE("random values " + std::to_string(i));
            const Pixels bgra = PaintScene(37, 13, key, rng());
            ASSERT_EQ(CompareOrders(bgra, 37, 13, values), "");
        }
    }
}

}  // namespace
