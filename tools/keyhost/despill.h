// --despill: keyhost's own step after the effect, not one of the effect's parameters. The light
// a green (or blue) screen throws onto the subject leaves a green rim on hair and edges; despill
// takes the screen's channel of every pixel down to the larger of the other two, where it is
// above them, and leaves every other pixel as it is. Which channel is the screen's comes from the
// key colour. Integer and exact.
#pragma once

#include <optional>

#include "plugin/host_interface.h"
#include "tools/keyhost/image.h"

namespace keyhost {

enum class Screen { kGreen, kBlue };

// The screen a key colour belongs to: green or blue when that channel is above both others;
// nothing for another colour (red, grey, white), for which there is no spill to take out.
std::optional<Screen> ScreenOf(const ParamColor& key);

Bgra Despill(Bgra pixel, Screen screen);
void Despill(Image* image, Screen screen);

}  // namespace keyhost
