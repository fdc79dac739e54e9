// The render's parameter list read into the engine's key settings.
#pragma once

#include "keying/key_params.h"
#include "plugin/host_interface.h"

// Reads parameters 1..7 of a render call's parameter list. Every value is brought into the range
// the host's definitions allow (sliders 0..100, 0..2 smoothing passes), so that a damaged project
// can never index a ramp beyond its 256 entries. keyU and keyV are left 0.
KeyParams DecodeKeyParams(const ParamDef* const params[]);
