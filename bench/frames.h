// Frames for the benchmarks, made procedurally so that every run measures the same pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/engine.h"

enum class FrameKind {
    kGreenScreen,  // a subject with soft edges, noise and spill before an unevenly lit screen
    kSoftBand,     // every pixel in the soft band of the typical settings
    kPartialLuma,  // every pixel in the key region with a partial luma factor
    kRandom,       // uniformly random colours
};

const char* FrameKindName(FrameKind kind);

// The screen colour of the green-screen frame, which the typical settings key.
inline constexpr std::uint8_t kScreenRed = 45, kScreenGreen = 200, kScreenBlue = 70;

// The settings a user would pick for the green-screen frame: the screen colour, Similarity 30,
// Blend 10, Threshold 40 and Cutoff 10 (luma 102 and 25).
KeySettings TypicalSettings();

// The parameters' defaults: white key, every slider at 0.
KeySettings DefaultSettings();

// 8-bit BGRA, rows of 4 * width bytes.
std::vector<std::uint8_t> MakeFrame(FrameKind kind, std::int32_t width, std::int32_t height);
