// keyhost's own steps after the effect, for results anyone can view: the keyed frame over a
// background (--background), and the background fitted to the frame. Straight (unassociated)
// alpha throughout, as the effect writes it; integer arithmetic, exact to the rounding stated.
#pragma once

#include <cstdint>

#include "plugin/host_interface.h"
#include "tools/keyhost/image.h"

namespace keyhost {

// One pixel of front over back, both with straight alpha (Porter and Duff's "over"): the
// result's alpha is af + ab (1 - af), and its colour the sum of cf af and cb ab (1 - af) over
// that alpha, each rounded to the nearest level (halves up). Over an opaque back it is the
// plain mix (cf af + cb (255 - af)) / 255, and opaque.
Bgra Over(Bgra front, Bgra back);

// front over back, pixel by pixel; both of one size.
Image Over(const Image& front, const Image& back);

// Whether every pixel is opaque.
bool Opaque(const Image& image);

// A frame of one opaque colour.
Image Flat(std::int32_t width, std::int32_t height, const ParamColor& colour);

// Whether a background covers a frame of this size: it is at least as wide and as tall.
bool FitsUnder(const Image& background, std::int32_t width, std::int32_t height);

// A background that FitsUnder the frame, cut to the frame's shape at its centre and scaled down
// to its size (an area average), as a picture is fitted to fill a frame; the same image when it
// has that size already.
Image FitBackground(const Image& background, std::int32_t width, std::int32_t height);

}  // namespace keyhost
