/*
 * Turns host values into the engine's integers. Each conversion goes through ClampUnit first, so
 * an infinite or NaN input cannot reach lround or overflow the narrower result types.
 */
#include "frei0r/params.h"

#include <algorithm>
#include <cmath>

namespace frei0r {

namespace {

// The module's sliders: 0 to 100, held by the host in 16.16 fixed point.
constexpr std::int32_t kSliderMax = 100;
constexpr int kFixedShift = 16;
constexpr double kFixedOne = 1 << kFixedShift;
constexpr std::int32_t kLumaMax = 255;
constexpr double kColorMax = 255.0;

}  // namespace

double ClampUnit(double value) {
    if (!(value > 0.0)) return 0.0;  // NaN too
    return value < 1.0 ? value : 1.0;
}

std::uint8_t ColorByte(double component) {
    return static_cast<std::uint8_t>(std::lround(ClampUnit(component) * kColorMax));
}

std::int16_t SliderSteps(double value) {
    // Rounding before the shift matters: 0.29 comes out just under 1900544, which is 29 * 65536,
    // and cutting off the fraction would leave 28.
    const long fixed = std::lround(ClampUnit(value) * kSliderMax * kFixedOne);
    return static_cast<std::int16_t>(fixed >> kFixedShift);
}

std::int32_t SmoothingPasses(double value) {
    return static_cast<std::int32_t>(std::lround(ClampUnit(value) * kMaxSmoothingPasses));
}

KeyParams DecodeValues(const ParamValues& values) {
    const auto luma = [](double value) {
        // Multiplied before dividing, to keep the fraction until the end: 0.5 is 50 steps, and
        // 12750 / 100 truncates to 127.
        return static_cast<std::int16_t>(SliderSteps(value) * kLumaMax / kSliderMax);
    };
    KeyParams p{};
    p.maskOnly = ClampUnit(values.maskOnly) >= 0.5;
    p.smoothingPasses = SmoothingPasses(values.smoothing);
    p.keyRed = ColorByte(values.color.r);
    p.keyGreen = ColorByte(values.color.g);
    p.keyBlue = ColorByte(values.color.b);
    p.threshold = luma(values.threshold);
    p.cutoff = luma(values.cutoff);
    p.similarity = SliderSteps(values.similarity);
    p.blend = SliderSteps(values.blend);
    return p;
}

}  // namespace frei0r
