// --color auto: the colour of the green or blue screen in a frame, found from its pixels alone.
//
// A pixel belongs to a screen when green or blue exceeds both other channels by at least
// kScreenMargin levels and it is at least half opaque. Those pixels are counted in a histogram
// of 16 levels a channel; the busiest cell (the lowest one of a tie) and its 26 neighbours hold
// the screen, whose colour is the mean of their pixels, rounded. Fewer than kMinScreenShare of
// the frame's pixels there is no screen. Integer throughout: the same frame gives the same
// colour on every machine.
#pragma once

#include <cstdint>
#include <optional>

#include "plugin/host_interface.h"
#include "tools/keyhost/image.h"

namespace keyhost {

inline constexpr int kScreenMargin = 32;
inline constexpr int kMinScreenPercent = 5;  // of the frame's pixels

std::optional<ParamColor> FindScreenColour(const Image& frame);

// Whether the key left every pixel of the input as opaque as it was, of an input with something
// to see: nothing near the key colour. (A frame clear all over has nothing to key.)
bool KeyedNothing(const Image& input, const Image& keyed);

}  // namespace keyhost
