/*
 * Borrows the host's pixel-format suite for the length of one call, either to declare a format or
 * to check the output's. Both functions acquire the suite, use it and release it before returning,
 * so no suite pointer outlives a call.
 */
#include "plugin/pixel_format.h"

#include "plugin/suites.h"

namespace {

const PixelFormatSuite* AcquirePixelFormatSuite(const InData* in, OutData* out, ErrorCode* result) {
    // Starts null so that an acquire that stores nothing yields null, which is what both callers
    // test.
    const void* suite = nullptr;
    *result =
        AcquireHostSuite(in, out, kPixelFormatSuiteName, kPixelFormatSuiteVersion, nullptr, &suite);
    return static_cast<const PixelFormatSuite*>(suite);
}

ErrorCode ReleasePixelFormatSuite(const InData* in, OutData* out) {
    return ReleaseHostSuite(in, out, kPixelFormatSuiteName, kPixelFormatSuiteVersion, nullptr);
}

}  // namespace

ErrorCode DeclarePixelFormat(const InData* in, OutData* out) {
    ErrorCode acquired = kErrNone;
    const PixelFormatSuite* suite = AcquirePixelFormatSuite(in, out, &acquired);
    // Every acquire failure becomes this one code, whereas CheckOutputPixelFormat passes the
    // acquire's own code on.
    if (suite == nullptr) return kErrNoPixelFormatSuite;
    // Cleared first, so that BGRA is the one format declared.
    suite->clearFormats(in->effectRef);
    suite->addFormat(in->effectRef, kPixelFormatBgra8);
    ReleasePixelFormatSuite(in, out);
    return kErrNone;
}

ErrorCode CheckOutputPixelFormat(const InData* in, OutData* out, const PixelWorld* output) {
    ErrorCode acquired = kErrNone;
    const PixelFormatSuite* suite = AcquirePixelFormatSuite(in, out, &acquired);
    if (suite == nullptr) return acquired;
    // A host that writes nothing leaves this value, which counts as a wrong format.
    std::uint32_t format = kPixelFormatUnqueried;
    suite->getFormat(output, &format);
    if (format != kPixelFormatBgra8) {
        ReleasePixelFormatSuite(in, out);
        return kErrWrongPixelFormat;
    }
    // With the right format, the release's result becomes the answer; a wrong format is reported
    // whatever the release returns.
    return ReleasePixelFormatSuite(in, out);
}
