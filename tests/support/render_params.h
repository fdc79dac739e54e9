// Render settings for tests that send whole renders through the module: a pure green key with a
// key region, a soft band and a luma ramp, so that every zone occurs and the edge mask holds
// both marked and unmarked pixels.
#pragma once

#include <cstdint>

#include "tests/support/params.h"

inline EffectValues KeyingParams(std::int32_t smoothing, std::int32_t maskOnly) {
    return EffectValues()
        .Color(0, 255, 0)
        .Similarity(30)
        .Blend(20)
        .Threshold(40)
        .Cutoff(10)
        .Smoothing(smoothing)
        .MaskOnly(maskOnly);
}
