// Pictures for people: the preview sheet and the matte, and the comparison with a true matte.
#pragma once

#include <cstdint>

#include "tools/keyhost/image.h"

namespace keyhost {

// The image over a grey checkerboard, as image editors show transparency; opaque.
Image OverCheckerboard(const Image& image);

// The alpha channel as an opaque grey picture.
Image MatteOf(const Image& image);

// Side by side: the input, the result's matte and the result over a checkerboard (over the
// background, when one is given, of the result's size), with a thin dark gap between them. A
// width > 0 scales the sheet down to that many pixels across (area average), never up; and a
// sheet wider than kMaxFrameSide, which keyhost itself would not read, is scaled down to that
// width.
Image PreviewSheet(const Image& input, const Image& result, std::int32_t width = 0,
                   const Image* background = nullptr);

// The width of the sheet of an input of this width, as PreviewSheet makes it.
std::int32_t PreviewSheetWidth(std::int32_t inputWidth, std::int32_t width = 0);

// The width of the sheet at full size: the three panels and the gaps between them.
std::int64_t FullSheetWidth(std::int32_t inputWidth);

// Area-average scaling to the given size (each side at most the source's).
Image ScaleDown(const Image& image, std::int32_t width, std::int32_t height);

struct AlphaError {
    double meanAbsolute;  // mean |alpha - truth| as a share of full scale, 0..1
    double shareOff10;    // share of pixels with |alpha - truth| above 10 % of full scale
};

// The truth image's alpha is its alpha channel where it has one that is not fully opaque, and
// otherwise its grey level (red channel). Both images must have the same size.
AlphaError CompareAlpha(const Image& result, const Image& truth);

}  // namespace keyhost
