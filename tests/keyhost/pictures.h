// Pictures and clips the keyhost tests key: small enough to see every pixel, made so that each
// frame and each zone can be told apart after keying.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/keyhost/run.h"
#include "tools/keyhost/image.h"
#include "tools/keyhost/png_io.h"

namespace keyhost::testing {

inline constexpr Bgra kGreen = {0, 255, 0, 255};
inline constexpr Bgra kRed = {0, 0, 255, 255};

// Columns 0..3 the key colour, 4..7 red, far from it.
inline Image HalfGreenHalfRed() {
    Image image(8, 4);
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 8; ++x)
            image.Set(x, y, x < 4 ? kGreen : kRed);
    return image;
}

inline constexpr std::int32_t kClipWidth = 64, kClipHeight = 48, kClipFrames = 8;

// Frame i of the clip: the key green everywhere but an opaque red bar at columns 6i..6i+5, so
// that each frame can be told from every other one after keying.
inline Image NumberedFrame(std::int32_t i) {
    Image image(kClipWidth, kClipHeight);
    for (std::int32_t y = 0; y < kClipHeight; ++y)
        for (std::int32_t x = 0; x < kClipWidth; ++x)
            image.Set(x, y, x / 6 == i ? kRed : kGreen);
    return image;
}

// Writes the clip into dir as clip.mkv: the numbered frames at 10 a second, lossless (FFV1),
// with 0.8 s of PCM sound.
inline RunResult WriteNumberedClip(const std::filesystem::path& dir) {
    for (std::int32_t i = 0; i < kClipFrames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "in%05d.png", i);
        WriteBytes(dir / name, EncodePng(NumberedFrame(i), PngLayout::kRgb));
    }
    return RunProgram({"ffmpeg", "-v", "error", "-framerate", "10", "-i", dir / "in%05d.png", "-f",
                       "lavfi", "-i", "sine=frequency=440:duration=0.8", "-c:v", "ffv1", "-c:a",
                       "pcm_s16le", "-shortest", dir / "clip.mkv"});
}

}  // namespace keyhost::testing
