// Work done once per module load, and its undoing before the module is unloaded.
#pragma once

#include "plugin/host_interface.h"

inline constexpr char kSetupFailedMessage[] = "ChromaKey could not be initialized.";

// The global flags the effect reports to the host, OR-ed into OutData.outFlags at global setup.
// The registration resource announces flags of its own (registration::kRegisteredGlobalFlags).
inline constexpr std::int32_t kGlobalOutFlags = 0x200040;

// Registers the string table, makes the GlobalData block (published in both globalData fields),
// reports the version and global flags, declares BGRA in the video-editing host, and builds the
// ColorTables. Reads and writes only InData and OutData.
//
// Failures: a refused string table (its code) and no global block (kErrOutOfMemory) leave
// nothing behind and show kSetupFailedMessage. No pixel-format suite (kErrNoPixelFormatSuite)
// and no tables block (kErrTablesUnavailable) leave the published block and the registered
// table for GlobalSetdown.
ErrorCode GlobalSetup(InData* in, OutData* out, ParamDef* params[], PixelWorld* output);

// Frees the tables and the global block and closes the string table; both globalData fields end
// null. Without a global block it does nothing. Always 0.
ErrorCode GlobalSetdown(InData* in, OutData* out);
