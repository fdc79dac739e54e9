// The stand-in host's suite broker in each of its modes, and the pixel-format suite it hands out.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/host/fake_module.h"

namespace {

using namespace host_testing;

// Each mode runs one render call in which the module asks for the suite and uses it if a pointer
// was stored. The captured variables carry what it saw out to the expectations.
TEST(Host, SuiteBrokerModes) {
    struct Case {
        const char* name;
        host::BrokerMode mode;
        // broker says whether the module is given a broker at all, stored whether acquireSuite
        // writes a suite pointer. The two differ for "no suite" and "refuses".
        bool broker, stored;
        ErrorCode code;
    };
    const Case cases[] = {
        {"suites", host::BrokerMode::kSuites, true, true, 0},
        {"no broker", host::BrokerMode::kNoBroker, false, false, 0},
        {"no suite", host::BrokerMode::kNoSuite, true, false, 0},
        {"refuses", host::BrokerMode::kRefuses, true, false, host::kBrokerErrorCode},
        {"error but stores", host::BrokerMode::kErrorButStores, true, true, host::kBrokerErrorCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::HostOptions o;
        o.broker = c.mode;
        o.outputFormat = 0x11223344;
        bool hadBroker = false;
        const void* suite = nullptr;
        // -1 is none of the codes in the table, so it shows that acquireSuite was never called
        // when there is no broker.
        ErrorCode code = -1;
        std::uint32_t format = 0;
        auto h = MakeHost(
            [&](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld* world) {
                hadBroker = in->suiteBroker != nullptr;
                if (!hadBroker) return 0;
                code = in->suiteBroker->acquireSuite(kPixelFormatSuiteName, 1, &suite);
                // The test goes by the pointer and not by the code, because "no suite" returns 0
                // with nothing stored and "error but stores" returns an error with a usable suite
                // that has to be released.
                if (suite != nullptr) {
                    auto* s = static_cast<const PixelFormatSuite*>(suite);
                    s->getFormat(world, &format);
                    // A world of the module's own, not the one passed to the call; the log must
                    // tell them apart as "output" and "another world".
                    PixelWorld other{};
                    std::uint32_t otherFormat = 0;
                    s->getFormat(&other, &otherFormat);
                    in->suiteBroker->releaseSuite(kPixelFormatSuiteName, 1);
                }
                return 0;
            },
            o);
        PixelWorld world{};
        h->Call(kCmdRender, nullptr, &world);
        EXPECT_EQ(hadBroker, c.broker);
        EXPECT_EQ(suite != nullptr, c.stored);
        EXPECT_EQ(code, c.broker ? c.code : -1);
        EXPECT_EQ(format, c.stored ? 0x11223344u : 0u);
        std::vector<std::vector<std::string>> asked;
        for (const host::HostCall& call : h->Calls("PixelFormatSuite.getFormat"))
            asked.push_back(call.args);
        using Asked = std::vector<std::vector<std::string>>;
        const Asked wantAsked = c.stored ? Asked{{"output"}, {"another world"}} : Asked{};
        EXPECT_EQ(asked, wantAsked);
        // Zero in every mode: the module releases exactly when a suite was stored, even if the
        // acquire reported an error.
        EXPECT_EQ(h->OutstandingSuites(), 0);
        EXPECT_TRUE(h->Problems().empty());
    }
}

// The declared formats are the ones added since the last clearFormats, in order.
TEST(Host, ClearFormatsEmptiesTheDeclaredList) {
    auto h = MakeHost([](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
        const void* suite = nullptr;
        in->suiteBroker->acquireSuite(kPixelFormatSuiteName, kPixelFormatSuiteVersion, &suite);
        const auto* formats = static_cast<const PixelFormatSuite*>(suite);
        formats->addFormat(in->effectRef, 0x11111111);
        formats->clearFormats(in->effectRef);
        // Added after the clear, these two are the ones that must remain, in this order;
        // 0x11111111 was added before it and must be gone.
        formats->addFormat(in->effectRef, 0x22222222);
        formats->addFormat(in->effectRef, 0x33333333);
        in->suiteBroker->releaseSuite(kPixelFormatSuiteName, kPixelFormatSuiteVersion);
        return 0;
    });
    h->Call(kCmdGlobalSetup, nullptr, nullptr);
    EXPECT_EQ(h->DeclaredFormats(), (std::vector<std::uint32_t>{0x22222222, 0x33333333}));
    EXPECT_EQ(h->OutstandingSuites(), 0);
    EXPECT_TRUE(h->Problems().empty());
}

// A host whose suite calls report an error has still done what was asked.
TEST(Host, SuiteCallsReportTheGivenError) {
    host::HostOptions o;
    // The error applies to the suite's functions and to releaseSuite, but not to acquireSuite,
    // which still returns 0 in the expected codes.
    o.suiteCallsError = 44;
    std::vector<ErrorCode> codes;
    std::uint32_t format = 0;
    auto h = MakeHost(
        [&](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld* world) {
            // The code below uses this pointer without a null check, which relies on the default
            // broker mode handing out the suite.
            const void* suite = nullptr;
            codes.push_back(in->suiteBroker->acquireSuite(kPixelFormatSuiteName, 1, &suite));
            const auto* formats = static_cast<const PixelFormatSuite*>(suite);
            codes.push_back(formats->clearFormats(in->effectRef));
            codes.push_back(formats->addFormat(in->effectRef, kPixelFormatBgra8));
            codes.push_back(formats->getFormat(world, &format));
            codes.push_back(in->suiteBroker->releaseSuite(kPixelFormatSuiteName, 1));
            return 0;
        },
        o);
    PixelWorld world{};
    h->Call(kCmdRender, nullptr, &world);
    EXPECT_EQ(codes, (std::vector<ErrorCode>{0, 44, 44, 44, 44}));
    // No output format is set in the options, so this is the host's default. It is written
    // although getFormat returned 44.
    EXPECT_EQ(format, kPixelFormatBgra8);
    EXPECT_EQ(h->DeclaredFormats(), std::vector<std::uint32_t>{kPixelFormatBgra8});
    // The release counts too, despite its 44; otherwise one suite would remain outstanding.
    EXPECT_EQ(h->OutstandingSuites(), 0);
    std::vector<std::string> results;
    // The log begins with the call of the module itself, so six results stand against five codes.
    // Calls that hand something back show it after the code, as in "0, suite".
    for (const host::HostCall& c : h->Log())
        results.push_back(c.result);
    EXPECT_EQ(results,
              (std::vector<std::string>{"0", "0, suite", "44", "44", "44, 0x61726762", "44"}));
}

TEST(Host, UnknownSuitesAndUnbalancedReleases) {
    auto h = MakeHost([](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
        const void* suite = nullptr;
        // The known name with version 2 is refused: a suite is found by name and version together,
        // and the pointer stays null.
        EXPECT_EQ(in->suiteBroker->acquireSuite("PF Pixel Format Suite", 2, &suite),
                  host::kBrokerErrorCode);
        EXPECT_EQ(suite, nullptr);
        in->suiteBroker->acquireSuite(kPixelFormatSuiteName, 1, &suite);
        EXPECT_NE(suite, nullptr);
        // This names a suite that was never acquired, so it must be reported and must not lower
        // the count of the one still held.
        in->suiteBroker->releaseSuite("Another Suite", 1);
        return 0;
    });
    h->Call(kCmdRender, nullptr, nullptr);
    // The pixel-format suite is left unreleased on purpose, which gives the count of 1.
    EXPECT_EQ(h->OutstandingSuites(), 1);
    EXPECT_EQ(h->Problems(),
              std::vector<std::string>{"releaseSuite of \"Another Suite\", which is not acquired"});
}

}  // namespace
