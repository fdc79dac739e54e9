// The seven parameter definitions the host shows as the effect's controls.
#pragma once

#include "plugin/host_interface.h"

// Fetches each label from the registered string table, copies it at once, and registers the
// seven definitions in the order of paramId 1..7; then sets OutData.numParams to kNumParams.
// A refused definition stops the setup and its code is returned; numParams is then not written.
// Without a global block (before GlobalSetup, after one that failed before making the block, or
// after GlobalSetdown) nothing is defined and the call returns kErrTablesUnavailable.
ErrorCode ParamsSetup(InData* in, OutData* out, ParamDef* params[], PixelWorld* output);
