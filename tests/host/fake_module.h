// The module under test in the stand-in host's own tests: an entry point that forwards every
// command to the behaviour the test installed, and a small string table of the module's own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/host.h"

namespace host_testing {

using Behaviour =
    std::function<ErrorCode(std::int32_t, InData*, OutData*, ParamDef**, PixelWorld*)>;

// The commands the module was sent since the last MakeHost.
extern std::vector<std::int32_t> gCommands;

ErrorCode FakeMain(std::int32_t command, InData* in, OutData* out, ParamDef* params[],
                   PixelWorld* output);

// A host around the fake module, which behaves as b until the next MakeHost.
std::unique_ptr<host::Host> MakeHost(Behaviour b, host::HostOptions o = {});

// Two entries, "Zero" and "One=1", and the terminator.
extern const StringTableDescriptor kTable;

// Opens kTable through the host; its result in *code when asked.
StringTableHandle OpenTable(InData* in, ErrorCode* code = nullptr);

}  // namespace host_testing
