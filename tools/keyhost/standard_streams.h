// "-" for a single frame's input or output, as ffmpeg takes it: the standard input or output.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/keyhost/image.h"
#include "tools/keyhost/still_io.h"

namespace keyhost {

inline bool IsStandardStream(const std::string& name) { return name == "-"; }

// The name messages give a file: "standard input" (or output) for "-".
std::string ShownName(const std::string& name, bool output = false);

// All of the standard input; Failure when it cannot be read or holds more than maxBytes (it is
// not read beyond that). Into a plain vector, or into a raw frame's FrameBytes.
template <class Bytes = std::vector<std::uint8_t>>
Bytes ReadStandardInput(std::size_t maxBytes);
extern template std::vector<std::uint8_t> ReadStandardInput(std::size_t maxBytes);
extern template FrameBytes ReadStandardInput(std::size_t maxBytes);

// The whole of bytes to the standard output; Failure when it cannot take them.
void WriteStandardOutput(std::span<const std::uint8_t> bytes);

// A still frame from a file or, for "-", the standard input, in any format DecodeStill reads.
Image ReadStill(const std::string& name, StillInfo* info, std::int64_t maxPixels);

}  // namespace keyhost
