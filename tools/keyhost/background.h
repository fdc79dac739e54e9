// --background COLOR|IMAGE|VIDEO: what the keyed result is put over (composite.h). A text that
// is a colour in any of --color's forms is that colour (name a file "red" as ./red); anything
// else names a file: for render a still image in any format keyhost reads, for video a still
// image or a video that ffmpeg reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "plugin/host_interface.h"
#include "tools/keyhost/image.h"

namespace keyhost {

struct Background {
    std::optional<ParamColor> colour;
    std::string file;  // when no colour

    bool Given() const { return colour || !file.empty(); }
};

Background ParseBackground(const std::string& text);

// The background of a still frame of width x height: the colour, or the image fitted to the
// frame (FitBackground). UsageError for an image smaller than the frame; Failure for one that
// cannot be read.
Image StillBackground(const Background& background, std::int32_t width, std::int32_t height,
                      std::int64_t maxPixels);

}  // namespace keyhost
