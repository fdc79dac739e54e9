// WebP files through libwebp: lossy and lossless, with or without alpha; animated files are
// refused. Written lossless, so that a keyed frame keeps its bytes; WebP holds at most 16383
// pixels a side.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/keyhost/image.h"
#include "tools/keyhost/still_io.h"

namespace keyhost {

inline constexpr std::int32_t kMaxWebpSide = 16383;

// Failure, naming the file, for a file libwebp cannot decode (damaged or cut short), an
// animation, and an image of more than maxPixels pixels, refused from its header.
Image DecodeWebp(std::span<const std::uint8_t> file, const std::string& name, StillInfo* info,
                 std::int64_t maxPixels);

// UsageError for a frame wider or taller than kMaxWebpSide.
std::vector<std::uint8_t> EncodeWebp(const Image& image, StillLayout layout);

}  // namespace keyhost
