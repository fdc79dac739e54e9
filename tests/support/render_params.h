// Render settings for tests that send whole renders through the module: a pure green key with a
// key region, a soft band and a luma ramp, so that every zone and every mark occurs.
#pragma once

#include <cstdint>

#include "host/host.h"

inline host::RenderParams KeyingParams(std::int32_t smoothing, std::int32_t maskOnly) {
    host::RenderParams p;
    p.color = {255, 0, 255, 0};
    p.similarity = host::ToFixed16(30);
    p.blend = host::ToFixed16(20);
    p.threshold = host::ToFixed16(40);
    p.cutoff = host::ToFixed16(10);
    p.smoothing = smoothing;
    p.maskOnly = maskOnly;
    return p;
}
