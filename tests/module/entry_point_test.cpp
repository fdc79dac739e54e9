// EffectMain's dispatch, and the host's order of commands through the real module.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "setup/global_setup.h"
#include "tests/module/module_host.h"
#include "tests/support/params.h"

namespace {

template <typename Record>
std::vector<unsigned char> BytesOf(const Record& r) {
    std::vector<unsigned char> bytes(sizeof r);
    std::memcpy(bytes.data(), &r, sizeof r);
    return bytes;
}

TEST(EffectMain, UnhandledCommandsTouchNothing) {
    auto h = LoadChromaKey();
    ASSERT_EQ(h->GlobalSetup(), 0);
    ASSERT_EQ(h->ParamsSetup(), 0);
    TestFrame input(5, 3, 8), output(5, 3, 8);
    input.Fill({0, 255, 0, 255});
    output.Fill({1, 2, 3, 4});
    TestParams params(EffectValues().Similarity(50).Smoothing(3).MaskOnly(1));
    params.defs[kParamInput].layer = WorldOf(input);
    // Compared byte for byte below, so its padding must hold defined bytes too.
    PixelWorld world;
    std::memset(&world, 0, sizeof world);
    world.data = output.data();
    world.rowBytes = output.rowBytes();
    world.width = output.width();
    world.height = output.height();
    h->out().outFlags = 0x5;
    std::strcpy(h->out().returnMessage, "left by the host");

    // Every command near the handled ones and far from them.
    std::vector<std::int32_t> commands = {INT_MIN, INT_MIN + 1, -65536,
                                          65536,   INT_MAX - 1, INT_MAX};
    for (std::int32_t command = -64; command <= 256; ++command)
        if (command != kCmdGlobalSetup && command != kCmdGlobalSetdown &&
            command != kCmdParamsSetup && command != kCmdRender)
            commands.push_back(command);
    for (const std::int32_t command : commands) {
        SCOPED_TRACE(command);
        const auto in = BytesOf(h->in());
        const auto out = BytesOf(h->out());
        const auto defs = BytesOf(params.defs);
        const auto list = BytesOf(params.list);
        const auto worldBytes = BytesOf(world);
        const TestFrame outputBefore = output;
        h->ClearLog();

        EXPECT_EQ(h->Call(command, params.data(), &world), 0);

        EXPECT_EQ(BytesOf(h->in()), in);
        EXPECT_EQ(BytesOf(h->out()), out);
        EXPECT_EQ(BytesOf(params.defs), defs);
        EXPECT_EQ(BytesOf(params.list), list);
        EXPECT_EQ(BytesOf(world), worldBytes);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(output.At(x, y), outputBefore.At(x, y));
        EXPECT_EQ(CallNames(h->Log()), std::vector<std::string>{"EffectMain"});
    }
    EXPECT_TRUE(h->Problems().empty());
}

// A host that shows a message of its own hands it over with kOutFlagShowMessage set: a command
// that has no message of its own to show leaves both as they were.
TEST(EffectMain, HostsOwnMessageAndFlagSurviveCommandsWithoutMessage) {
    struct Case {
        const char* name;
        host::HostOptions options;
        ErrorCode setup, render;
    };
    host::HostOptions plain;
    plain.initialOutFlags = kOutFlagShowMessage | 0x8;
    plain.initialReturnMessage = "left by the host";
    host::HostOptions noTables = plain;
    noTables.failAllocHandleAt = 2;
    host::HostOptions wrongFormat = plain;
    wrongFormat.outputFormat = 0;
    const Case cases[] = {
        {"every command succeeds", plain, 0, 0},
        {"no colour tables", noTables, kErrTablesUnavailable, 0},
        {"a wrong output format", wrongFormat, 0, kErrWrongPixelFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = LoadChromaKey(c.options);
        const std::int32_t hostFlags = kOutFlagShowMessage | 0x8;
        EXPECT_EQ(h->GlobalSetup(), c.setup);
        EXPECT_EQ(h->out().outFlags, hostFlags | kGlobalOutFlags);
        EXPECT_STREQ(h->out().returnMessage, "left by the host");
        EXPECT_EQ(h->ParamsSetup(), 0);
        EXPECT_EQ(h->out().outFlags, hostFlags);
        EXPECT_STREQ(h->out().returnMessage, "left by the host");
        TestFrame input(4, 2), output(4, 2);
        input.Fill({0, 255, 0, 255});
        const host::RenderResult r = h->Render(WorldOf(input), WorldOf(output), h->Defaults());
        EXPECT_EQ(r.code, c.render);
        EXPECT_EQ(r.outFlags, hostFlags);
        EXPECT_EQ(r.message, "left by the host");
        EXPECT_EQ(h->GlobalSetdown(), 0);
        EXPECT_EQ(h->out().outFlags, hostFlags);
        EXPECT_STREQ(h->out().returnMessage, "left by the host");
        EXPECT_TRUE(h->Leaks().empty());
        EXPECT_TRUE(h->Problems().empty());
    }
}

TEST(EffectMain, SetdownNeedsNeitherParametersNorOutput) {
    auto h = LoadChromaKey();
    ASSERT_EQ(h->GlobalSetup(), 0);
    EXPECT_EQ(h->Call(kCmdGlobalSetdown, nullptr, nullptr), 0);
    EXPECT_EQ(h->in().globalData, nullptr);
    EXPECT_TRUE(h->Leaks().empty());
}

// Global setup, parameter setup, a render, teardown: the commands the host sends and every call
// the module makes back, in order, with nothing left behind.
TEST(EffectMain, HostOrderFromLoadToUnload) {
    auto h = LoadChromaKey();
    TestFrame input(4, 2), output(4, 2);
    input.Fill({0, 255, 0, 255});
    ASSERT_EQ(h->GlobalSetup(), 0);
    ASSERT_EQ(h->ParamsSetup(), 0);
    ASSERT_EQ(h->Render(WorldOf(input), WorldOf(output), {}).code, 0);
    ASSERT_EQ(h->GlobalSetdown(), 0);

    std::vector<std::string> want = {
        "EffectMain",  // GlobalSetup
        "openStrings",
        "allocHandle",
        "acquireSuite",
        "PixelFormatSuite.clearFormats",
        "PixelFormatSuite.addFormat",
        "releaseSuite",
        "allocHandle",
        "EffectMain",  // ParamsSetup
    };
    for (int i = 0; i < 7; ++i) {
        want.push_back("getString");
        if (i == 5) want.push_back("getString");  // the Smoothing choices
        want.push_back("copyText");
        want.push_back("registerParam");
    }
    const std::vector<std::string> rest = {"EffectMain",  // Render
                                           "acquireSuite", "PixelFormatSuite.getFormat",
                                           "releaseSuite",
                                           "EffectMain",  // GlobalSetdown
                                           "freeHandle",   "closeStrings",
                                           "freeHandle"};
    want.insert(want.end(), rest.begin(), rest.end());
    EXPECT_EQ(CallNames(h->Log()), want);
    EXPECT_TRUE(h->Leaks().empty());
    EXPECT_TRUE(h->Problems().empty());
    EXPECT_EQ(h->OutstandingSuites(), 0);
}

}  // namespace
