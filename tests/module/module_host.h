// The real built module, loaded by the stand-in host.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "tests/support/frame.h"

inline std::unique_ptr<host::Host> LoadChromaKey(host::HostOptions options = {}) {
    return std::make_unique<host::Host>(host::LoadModule(CHROMAKEY_MODULE_PATH),
                                        std::move(options));
}

// A four-character application id from the first four characters of text.
inline std::uint32_t AppId(const char* text) {
    std::uint32_t id = 0;
    for (int i = 0; i < 4; ++i)
        id = id << 8 | static_cast<unsigned char>(text[i]);
    return id;
}

inline host::HostOptions OtherHost() {
    host::HostOptions o;
    o.applicationId = FourCharCode("XYZw");
    return o;
}

inline PixelWorld WorldOf(TestFrame& frame) {
    return {frame.data(), frame.rowBytes(), frame.width(), frame.height()};
}

// The function names of logged calls, in order; EffectMain entries included.
inline std::vector<std::string> CallNames(const std::vector<host::HostCall>& log) {
    std::vector<std::string> names;
    for (const host::HostCall& call : log)
        names.push_back(call.function);
    return names;
}

// The calls the module made during the last command sent (after the last EffectMain entry).
inline std::vector<host::HostCall> LastCommandCalls(const host::Host& h) {
    const std::vector<host::HostCall> log = h.Log();
    std::size_t start = log.size();
    while (start > 0 && log[start - 1].function != "EffectMain")
        --start;
    return {log.begin() + static_cast<std::ptrdiff_t>(start), log.end()};
}
