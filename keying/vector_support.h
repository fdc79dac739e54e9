// What the vector kernel sets ask of code built for the baseline instruction set: whether they
// take a frame, whether they stream its output, and the differences a chroma allows. Defined in
// vector_support.cpp, out of line, so that no vector file shares inline code with another.
#pragma once

#include <cstdint>

#include "keying/fixed_point.h"
#include "setup/color_tables.h"

// The fast sets compute the colour tables' entries by the multipliers of fixed_point.h instead
// of reading them; they hand a frame to the reference when the tables they are given are not the
// ones those multipliers reproduce.
bool TablesMatchMultipliers(const ColorTables& tables);

// Whether the fast sets key a frame with these settings. They compute the tables' entries with
// the multipliers of fixed_point.h, and take similarity in 0..32767, blend in 0..255 (the blend
// ramp's size) and a key whose squared distances from every colour lie below
// kVectorDistanceLimit, where every difference, square, root and index fits its lane. Anything else
// (never what a render passes) is keyed by the reference.
bool VectorsApply(const ColorTables& tables, std::int16_t keyU, std::int16_t keyV,
                  std::int16_t blend, std::int16_t similarity);

// The size of output from which the fast KeyPlain writes pixels with streaming stores, which do
// not read each line of the output into the cache before writing it: a 4K frame (33 MB) and
// larger, not a 1080p one (8 MB). Ordinary stores move three frames' worth of memory for such a
// frame (the input read, the output read and written back), streaming stores two; and a frame
// this large is mostly out of the cache by the time anything reads it again.
constexpr std::int64_t kStreamingBytes = std::int64_t{1} << 24;

// Whether the fast KeyPlain writes this frame's pixels with streaming stores: 4 * width * height
// bytes at least kStreamingBytes, with out and rowBytes multiples of the stores' vectorBytes,
// which such stores need (the rows' ends are written as before). width and height are positive.
bool StreamsOutput(const std::uint8_t* out, std::int32_t rowBytes, std::int32_t width,
                   std::int32_t height, std::int32_t vectorBytes);

// Whether the fast smoothing passes take a frame: rows at least a row's width apart (a frame of
// one row has no other row to overlap) and at least one vector of the edge mask, edgeMaskBytes,
// wide.
// Overlapping rows (no host lays a frame out so), where writing one row changes pixels of the
// next, and narrower rows, which have nothing to gain, are smoothed by the reference.
bool SmoothingVectorsApply(std::int32_t rowBytes, std::int32_t width, std::int32_t height,
                           std::int32_t edgeMaskBytes);

// The differences B - G and R - G that a colour whose chroma is (u, v) may have (fixed_point.h).
ChromaDifferences DifferencesOfChroma(std::int32_t u, std::int32_t v);
