/*
 * Records each command a host sends and passes it to a replaceable behaviour. MakeHost installs
 * that behaviour and clears the record, both of which are global, so an older host still alive
 * runs the newest behaviour. A null behaviour answers 0 to every command.
 */
#include "tests/host/fake_module.h"

#include <utility>

namespace host_testing {
namespace {

Behaviour gBehaviour;

constexpr StringTableEntry kEntries[] = {
    {"$$$/Test/zero=Zero", 0, 0, 0},
    {"$$$/Test/one=One=1", 0, 0, 0},
    {nullptr, -1, -1, 0},
};

}  // namespace

std::vector<std::int32_t> gCommands;

const StringTableDescriptor kTable = {"T", 3, kEntries, 0};

ErrorCode FakeMain(std::int32_t command, InData* in, OutData* out, ParamDef* params[],
                   PixelWorld* output) {
    gCommands.push_back(command);
    return gBehaviour ? gBehaviour(command, in, out, params, output) : 0;
}

std::unique_ptr<host::Host> MakeHost(Behaviour b, host::HostOptions o) {
    gBehaviour = std::move(b);
    gCommands.clear();
    return std::make_unique<host::Host>(host::WrapEntryPoint(FakeMain, "fake module"),
                                        std::move(o));
}

StringTableHandle OpenTable(InData* in, ErrorCode* code) {
    // The variable goes in holding the descriptor and comes back holding the handle.
    void* table = const_cast<StringTableDescriptor*>(&kTable);
    const ErrorCode result = in->openStrings(&table, kStringTableTag);
    if (code != nullptr) *code = result;
    return table;
}

}  // namespace host_testing
