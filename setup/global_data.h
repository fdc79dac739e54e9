// The block that outlives a call: it lives in a host memory handle whose handle the host keeps in
// InData.globalData and OutData.globalData and hands back with every command.
#pragma once

#include "plugin/host_interface.h"

struct GlobalData {
    MemHandle colorTables;          // the ColorTables block, null until it is made
    StringTableHandle stringTable;  // the host's handle of the registered string table
};

inline constexpr std::size_t kGlobalDataSize = 16;
static_assert(sizeof(GlobalData) == kGlobalDataSize);

// The block behind a global handle, or null when there is no handle or no block.
inline GlobalData* GlobalBlock(MemHandle handle) {
    return handle == nullptr ? nullptr : static_cast<GlobalData*>(*handle);
}
