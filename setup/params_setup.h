// The definitions the host shows as the effect's controls, one per row of the parameter table.
#pragma once

#include "plugin/host_interface.h"

// Fetches each row's label from the registered string table, copies it at once, and registers
// one definition per row in the order of the table (paramId 1, 2, ...); then sets
// OutData.numParams to kNumParams. A refused definition stops the setup and its code is
// returned; numParams is then not written. Without a global block (before GlobalSetup, after one
// that failed before making the block, or after GlobalSetdown) nothing is defined and the call
// returns kErrTablesUnavailable.
ErrorCode ParamsSetup(InData* in, OutData* out, ParamDef* params[], PixelWorld* output);
