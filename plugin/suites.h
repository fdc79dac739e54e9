// Getting and giving back the host's suites, with the effect's failure messages.
#pragma once

#include <cstdint>

#include "plugin/host_interface.h"

inline constexpr char kSuiteAcquireFailedMessage[] = "Not able to acquire KxFX Suite.";
inline constexpr char kSuiteReleaseFailedMessage[] = "Not able to release KxFX Suite.";

// Stores the suite's table in *suite. The caller sets *suite to null first; after a failure it
// is still null, kOutFlagShowMessage is set and message (kSuiteAcquireFailedMessage when null)
// is in OutData.returnMessage. Returns 0 or kErrSuiteUnavailable. What the broker itself
// returns is not looked at: only whether it handed out a table counts.
ErrorCode AcquireHostSuite(const InData* in, OutData* out, const char* name, std::int32_t version,
                           const char* message, const void** suite);

// Gives a suite back. Fails, with message (kSuiteReleaseFailedMessage when null) shown, only
// when there is no broker. Returns 0 or kErrSuiteUnavailable.
ErrorCode ReleaseHostSuite(const InData* in, OutData* out, const char* name, std::int32_t version,
                           const char* message);
