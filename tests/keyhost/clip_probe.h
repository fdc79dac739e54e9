// The probe of the clip the end-to-end video tests make: 8 frames of 64x48 at 10 a second,
// FFV1 in 4:2:0 without colour tags, square pixels, one PCM track.
#pragma once

#include "tools/keyhost/probe.h"

namespace keyhost::testing {

inline Probe ClipProbe() {
    Probe p;
    p.width = 64;
    p.height = 48;
    p.codec = "ffv1";
    p.pixelFormat = "yuv420p";
    p.rate = {10, 1};
    p.frames = 8;
    p.audioCodecs = {"pcm_s16le"};
    p.matrix = p.primaries = p.transfer = "unknown";
    p.pixelAspect = {1, 1};
    return p;
}

}  // namespace keyhost::testing
