// The pixel-format negotiation of the video-editing host: 8-bit BGRA is declared at global
// setup as the only format the effect accepts, and checked on the output at every render.
// Other hosts have no such negotiation; the callers test IsVideoEditingHost first.
#pragma once

#include <cstdint>

#include "plugin/host_interface.h"

constexpr bool IsVideoEditingHost(std::uint32_t applicationId) {
    return applicationId == kAppIdVideoEditor || applicationId == kAppIdVideoEditorAlt;
}

// Clears the host's list of formats and adds kPixelFormatBgra8. Returns 0, or
// kErrNoPixelFormatSuite when the suite cannot be had (the acquire message is then shown).
ErrorCode DeclarePixelFormat(const InData* in, OutData* out);

// Asks the host for the output world's format. Returns kErrWrongPixelFormat (no message) when it
// is not kPixelFormatBgra8 or the host does not say, kErrSuiteUnavailable when the suite cannot
// be had (with the acquire message), 0 otherwise. The suite is given back on every path.
ErrorCode CheckOutputPixelFormat(const InData* in, OutData* out, const PixelWorld* output);
