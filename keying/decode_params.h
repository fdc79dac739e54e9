// The render's parameter list read into the engine's key settings.
#pragma once

#include "keying/key_params.h"
#include "plugin/host_interface.h"

// Reads the parameters of a render call's parameter list at the indices of the module's
// parameter table. Every value is brought into the range its row lets the host accept (sliders
// to their valid range, a popup to its choices), so that a damaged project can never index a
// ramp beyond its 256 entries. keyU and keyV are left 0.
KeyParams DecodeKeyParams(const ParamDef* const params[]);
