// AcquireHostSuite and ReleaseHostSuite on records of the test's own, for the failures that no
// command of the module can reach (the module releases only after a successful acquire, and
// always passes the default message).
#include <gtest/gtest.h>

#include <cstring>

#include "plugin/suites.h"

namespace {

void CopyInto(char* destination, const char* text) {
    std::strcpy(destination, text);
}

struct Records {
    UtilCallbacks utils{nullptr, nullptr, CopyInto, CopyInto};
    InData in{};
    OutData out{};
    Records() {
        in.utils = &utils;
        out.outFlags = 0x2;
    }
};

TEST(SuiteAccess, ReleaseWithoutBrokerShowsTheReleaseMessage) {
    Records r;
    EXPECT_EQ(ReleaseHostSuite(&r.in, &r.out, kPixelFormatSuiteName, 1, nullptr),
              kErrSuiteUnavailable);
    EXPECT_EQ(r.out.outFlags, 0x2 | kOutFlagShowMessage);
    EXPECT_STREQ(r.out.returnMessage, "Not able to release KxFX Suite.");
}

TEST(SuiteAccess, CallersMessageReplacesTheDefault) {
    Records r;
    const void* suite = nullptr;
    EXPECT_EQ(AcquireHostSuite(&r.in, &r.out, "Some Suite", 3, "No suite today.", &suite),
              kErrSuiteUnavailable);
    EXPECT_EQ(suite, nullptr);
    EXPECT_STREQ(r.out.returnMessage, "No suite today.");
    EXPECT_EQ(ReleaseHostSuite(&r.in, &r.out, "Some Suite", 3, "Cannot give it back."),
              kErrSuiteUnavailable);
    EXPECT_STREQ(r.out.returnMessage, "Cannot give it back.");
}

}  // namespace
