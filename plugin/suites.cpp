#include "plugin/suites.h"

namespace {

ErrorCode ReportSuiteFailure(const InData* in, OutData* out, const char* message) {
    out->outFlags |= kOutFlagShowMessage;
    in->utils->printText(out->returnMessage, message);
    return kErrSuiteUnavailable;
}

}  // namespace

ErrorCode AcquireHostSuite(const InData* in, OutData* out, const char* name, std::int32_t version,
                           const char* message, const void** suite) {
    if (in->suiteBroker != nullptr) {
        in->suiteBroker->acquireSuite(name, version, suite);
        if (*suite != nullptr) return kErrNone;
    }
    return ReportSuiteFailure(in, out, message != nullptr ? message : kSuiteAcquireFailedMessage);
}

ErrorCode ReleaseHostSuite(const InData* in, OutData* out, const char* name, std::int32_t version,
                           const char* message) {
    if (in->suiteBroker == nullptr)
        return ReportSuiteFailure(in, out,
                                  message != nullptr ? message : kSuiteReleaseFailedMessage);
    in->suiteBroker->releaseSuite(name, version);
    return kErrNone;
}
