#include "setup/global_setup.h"

#include "plugin/pixel_format.h"
#include "plugin/resources/registration_resource.h"
#include "setup/color_tables.h"
#include "setup/global_data.h"
#include "setup/string_table.h"

namespace {

// Nothing is left registered: a table the host handed back (or left behind while refusing) is
// closed.
ErrorCode FailSetup(InData* in, OutData* out, StringTableHandle table, ErrorCode code) {
    if (table != nullptr) in->closeStrings(&table);
    out->outFlags |= kOutFlagShowMessage;
    in->utils->copyText(out->returnMessage, kSetupFailedMessage);
    return code;
}

}  // namespace

ErrorCode GlobalSetup(InData* in, OutData* out, ParamDef* /*params*/[], PixelWorld* /*output*/) {
    // The host reads the descriptor through the variable and replaces it with its handle.
    void* table = const_cast<StringTableDescriptor*>(&kStringTableDescriptor);
    if (const ErrorCode refused = in->openStrings(&table, kStringTableTag); refused != kErrNone) {
        // A refusal that left the descriptor's address in the variable handed out no handle:
        // passing that address to closeStrings would make the host release something it never
        // made. After a success the variable holds the host's handle, whatever its value.
        if (table == &kStringTableDescriptor) table = nullptr;
        return FailSetup(in, out, table, refused);
    }

    const MemHandle global = in->utils->allocHandle(kGlobalDataSize);
    if (global == nullptr) return FailSetup(in, out, table, kErrOutOfMemory);
    GlobalData* block = GlobalBlock(global);
    block->colorTables = nullptr;
    block->stringTable = table;
    out->globalData = global;
    in->globalData = global;

    out->outFlags |= kGlobalOutFlags;
    out->version = kEffectVersion;

    if (IsVideoEditingHost(in->applicationId)) {
        if (const ErrorCode declared = DeclarePixelFormat(in, out); declared != kErrNone)
            return declared;
    }

    const MemHandle tables = in->utils->allocHandle(kColorTablesSize);
    GlobalBlock(out->globalData)->colorTables = tables;
    if (tables == nullptr) return kErrTablesUnavailable;
    BuildColorTables(static_cast<ColorTables*>(*tables));
    return kErrNone;
}

ErrorCode GlobalSetdown(InData* in, OutData* out) {
    if (in->globalData == nullptr) return kErrNone;
    // One block, reached through InData.globalData; the host hands the same handle in both.
    const MemHandle global = in->globalData;
    if (GlobalData* block = GlobalBlock(global); block != nullptr) {
        if (block->colorTables != nullptr) in->utils->freeHandle(block->colorTables);
        StringTableHandle table = block->stringTable;
        in->closeStrings(&table);
        block->stringTable = nullptr;
    }
    in->utils->freeHandle(global);
    out->globalData = nullptr;
    in->globalData = nullptr;
    return kErrNone;
}
