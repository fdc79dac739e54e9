// The bundled green-screen sample: a person with flyaway hair, a sheer scarf and a ball in
// motion blur, shot against an unevenly lit green screen, with spill on the edges and sensor
// noise. Everything is computed from a fixed seed, so every build makes the same frame, together
// with the true alpha it was composited with.
#pragma once

#include "tools/keyhost/image.h"

namespace keyhost {

inline constexpr std::int32_t kSampleWidth = 640;
inline constexpr std::int32_t kSampleHeight = 360;

struct Sample {
    Image frame;      // opaque
    Image trueAlpha;  // grey: each pixel's grey level is the subject's true alpha
};

Sample MakeSample();

}  // namespace keyhost
