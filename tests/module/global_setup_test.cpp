// Global setup and teardown through the real module: the state a success leaves, every failure
// row with what it leaves behind, and a teardown after each failure that frees everything.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/resources/registration_resource.h"
#include "setup/color_tables.h"
#include "setup/global_data.h"
#include "setup/global_setup.h"
#include "setup/string_table.h"
#include "tests/module/module_host.h"

namespace {

using host::BrokerMode;
using host::HostOptions;
using host::RefusedTableLeaves;

const GlobalData& BlockOf(const host::Host& h, MemHandle handle) {
    EXPECT_NE(h.NameOf(handle), "");
    return *static_cast<const GlobalData*>(*handle);
}

TEST(GlobalSetup, SuccessPublishesTheBlock) {
    HostOptions o;
    o.initialOutFlags = 0x3;  // set by the host; the module only ORs
    auto h = LoadChromaKey(o);
    ASSERT_EQ(h->GlobalSetup(), 0);

    EXPECT_NE(h->out().globalData, nullptr);
    EXPECT_EQ(h->in().globalData, h->out().globalData);
    const GlobalData& block = BlockOf(*h, h->out().globalData);
    EXPECT_EQ(h->NameOf(block.stringTable), "t1");
    ASSERT_NE(block.colorTables, nullptr);
    ColorTables want;
    BuildColorTables(&want);
    EXPECT_EQ(std::memcmp(*block.colorTables, &want, sizeof want), 0);
    EXPECT_EQ(h->out().version, 0x80000);
    EXPECT_EQ(h->out().outFlags, 0x200040 | 0x3);
    EXPECT_EQ(h->out().returnMessage[0], '\0');
    EXPECT_EQ(h->DeclaredFormats(), std::vector<std::uint32_t>{kPixelFormatBgra8});

    const std::vector<host::HostCall> opens = h->Calls("openStrings");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].args, (std::vector<std::string>{"descriptor(\"FX\", 10 entries)", "4321"}));
    const std::vector<host::HostCall> allocs = h->Calls("allocHandle");
    ASSERT_EQ(allocs.size(), 2u);
    EXPECT_EQ(allocs[0].args, std::vector<std::string>{"16"});
    EXPECT_EQ(allocs[1].args, std::vector<std::string>{"3840"});
    EXPECT_TRUE(h->Problems().empty());
}

// Also when the suite's calls and releaseSuite report errors: their results are not looked at.
TEST(GlobalSetup, FormatsClearedBeforeBgraIsAdded) {
    for (const ErrorCode suiteCalls : {0, 7}) {
        SCOPED_TRACE(suiteCalls);
        HostOptions o;
        o.suiteCallsError = suiteCalls;
        auto h = LoadChromaKey(o);
        ASSERT_EQ(h->GlobalSetup(), 0);
        const std::string code = std::to_string(suiteCalls);
        std::vector<std::string> formatCalls;
        for (const host::HostCall& c : h->Log())
            if (c.function.rfind("PixelFormatSuite.", 0) == 0) formatCalls.push_back(c.ToString());
        EXPECT_EQ(formatCalls,
                  (std::vector<std::string>{
                      "PixelFormatSuite.clearFormats(effectRef) -> " + code,
                      "PixelFormatSuite.addFormat(effectRef, 0x61726762) -> " + code}));
        EXPECT_EQ(h->DeclaredFormats(), std::vector<std::uint32_t>{kPixelFormatBgra8});
        const std::vector<std::string> suite = {"\"PF Pixel Format Suite\"", "1"};
        ASSERT_EQ(h->Calls("acquireSuite").size(), 1u);
        EXPECT_EQ(h->Calls("acquireSuite")[0].args, suite);
        ASSERT_EQ(h->Calls("releaseSuite").size(), 1u);
        EXPECT_EQ(h->Calls("releaseSuite")[0].args, suite);
        EXPECT_EQ(h->OutstandingSuites(), 0);
        EXPECT_NE(BlockOf(*h, h->out().globalData).colorTables, nullptr);
        EXPECT_EQ(h->out().outFlags & kOutFlagShowMessage, 0);
    }
}

TEST(GlobalSetup, OtherHostsAskForNoSuite) {
    for (const char* id : {"XYZw", "VdMX", "vVdx", "\0\0\0\0"}) {
        SCOPED_TRACE(id);
        HostOptions o;
        o.applicationId = AppId(id);
        auto h = LoadChromaKey(o);
        ASSERT_EQ(h->GlobalSetup(), 0);
        EXPECT_TRUE(h->Calls("acquireSuite").empty());
        EXPECT_TRUE(h->DeclaredFormats().empty());
        EXPECT_NE(BlockOf(*h, h->out().globalData).colorTables, nullptr);
    }
}

TEST(GlobalSetup, BothVideoEditingIdsDeclareTheFormat) {
    for (const char* id : {"VdMx", "VVdx"}) {
        SCOPED_TRACE(id);
        HostOptions o;
        o.applicationId = AppId(id);
        auto h = LoadChromaKey(o);
        ASSERT_EQ(h->GlobalSetup(), 0);
        EXPECT_EQ(h->DeclaredFormats(), std::vector<std::uint32_t>{kPixelFormatBgra8});
    }
}

// Every way global setup can fail, what it returns and shows, and what it leaves for teardown.
TEST(GlobalSetup, FailureRows) {
    struct Case {
        const char* name;
        HostOptions options;
        ErrorCode code;
        const char* message;  // "" for none
        bool blockPublished;
        bool tablesMade;
        std::vector<std::string> closedDuringSetup;  // closeStrings arguments
    };
    auto with = [](auto change) {
        HostOptions o;
        o.initialOutFlags = 0x1;
        o.initialReturnMessage = "left by the host";
        change(o);
        return o;
    };
    const Case cases[] = {
        {"openStrings refuses, leaves null",
         with([](HostOptions& o) { o.openStringsError = 7; }),
         7,
         "ChromaKey could not be initialized.",
         false,
         false,
         {}},
        {"openStrings refuses, leaves a handle",
         with([](HostOptions& o) {
             o.openStringsError = -1234;
             o.refusedTableLeaves = RefusedTableLeaves::kLiveHandle;
         }),
         -1234,
         "ChromaKey could not be initialized.",
         false,
         false,
         {"t1"}},
        {"global block cannot be had",
         with([](HostOptions& o) { o.failAllocHandleAt = 1; }),
         kErrOutOfMemory,
         "ChromaKey could not be initialized.",
         false,
         false,
         {"t1"}},
        {"no suite broker",
         with([](HostOptions& o) { o.broker = BrokerMode::kNoBroker; }),
         kErrNoPixelFormatSuite,
         "Not able to acquire KxFX Suite.",
         true,
         false,
         {}},
        {"broker hands out no suite",
         with([](HostOptions& o) { o.broker = BrokerMode::kNoSuite; }),
         kErrNoPixelFormatSuite,
         "Not able to acquire KxFX Suite.",
         true,
         false,
         {}},
        {"broker refuses the suite with an error",
         with([](HostOptions& o) { o.broker = BrokerMode::kRefuses; }),
         kErrNoPixelFormatSuite,
         "Not able to acquire KxFX Suite.",
         true,
         false,
         {}},
        {"tables block cannot be had",
         with([](HostOptions& o) { o.failAllocHandleAt = 2; }),
         kErrTablesUnavailable,
         "",
         true,
         false,
         {}},
        {"broker errs but hands out the suite",
         with([](HostOptions& o) { o.broker = BrokerMode::kErrorButStores; }),
         0,
         "",
         true,
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = LoadChromaKey(c.options);
        EXPECT_EQ(h->GlobalSetup(), c.code);

        const bool shown = c.message[0] != '\0';
        EXPECT_EQ(h->out().outFlags & kOutFlagShowMessage, shown ? kOutFlagShowMessage : 0);
        EXPECT_TRUE(h->out().outFlags & 0x1) << "the host's own flags are kept";
        EXPECT_STREQ(h->out().returnMessage, shown ? c.message : "left by the host");
        // The setup's own failure text is copied with copyText, the suite's with printText.
        std::vector<std::string> writers;
        for (const host::HostCall& call : h->Log())
            if (!call.args.empty() && call.args[0] == "returnMessage")
                writers.push_back(call.function);
        const char* writer =
            std::strcmp(c.message, kSetupFailedMessage) == 0 ? "copyText" : "printText";
        EXPECT_EQ(writers, shown ? std::vector<std::string>{writer} : std::vector<std::string>{});
        std::vector<std::string> closed;
        for (const host::HostCall& call : h->Calls("closeStrings"))
            closed.push_back(call.args.at(0));
        EXPECT_EQ(closed, c.closedDuringSetup);
        if (c.blockPublished) {
            ASSERT_NE(h->out().globalData, nullptr);
            EXPECT_EQ(h->in().globalData, h->out().globalData);
            const GlobalData& block = BlockOf(*h, h->out().globalData);
            EXPECT_EQ(h->NameOf(block.stringTable), "t1");
            EXPECT_EQ(block.colorTables != nullptr, c.tablesMade);
            EXPECT_EQ(h->out().version, kEffectVersion);
            EXPECT_EQ(h->out().outFlags & kGlobalOutFlags, kGlobalOutFlags);
        } else {
            EXPECT_EQ(h->out().globalData, nullptr);
            EXPECT_EQ(h->in().globalData, nullptr);
            EXPECT_TRUE(h->Leaks().empty()) << h->Leaks().front();
        }
        EXPECT_EQ(h->OutstandingSuites(), 0);

        // Teardown releases whatever the failure left behind.
        EXPECT_EQ(h->GlobalSetdown(), 0);
        EXPECT_EQ(h->out().globalData, nullptr);
        EXPECT_EQ(h->in().globalData, nullptr);
        EXPECT_TRUE(h->Leaks().empty()) << h->Leaks().front();
        EXPECT_TRUE(h->Problems().empty()) << h->Problems().front();
    }
}

// A host that refuses and leaves the descriptor's address in the variable has handed out no
// handle: the module does not pass its own descriptor to closeStrings as if it were one.
TEST(GlobalSetup, RefusedTableLeftUnchangedIsNotClosed) {
    HostOptions o;
    o.openStringsError = 9;
    o.refusedTableLeaves = RefusedTableLeaves::kUnchanged;
    auto h = LoadChromaKey(o);
    EXPECT_EQ(h->GlobalSetup(), 9);
    EXPECT_TRUE(h->Calls("closeStrings").empty());
    EXPECT_TRUE(h->Calls("allocHandle").empty());
    EXPECT_TRUE(h->Problems().empty()) << h->Problems().front();
}

// A host whose handle for a registered table is the descriptor's own address: openStrings
// accepts the table and leaves the variable as it was. When the global block then cannot be had,
// that registered table is closed like any other; only a refusal leaves the address unclosed.
// (The stand-in host always makes handles of its own, so the records here are the test's.)
namespace descriptor_handle_host {

std::vector<const void*> closed;

ErrorCode Accept(void** /*table*/, std::int32_t /*tag*/) {
    return 0;
}
ErrorCode Close(StringTableHandle* table) {
    closed.push_back(*table);
    return 0;
}
MemHandle NoMemory(std::size_t /*size*/) {
    return nullptr;
}
void CopyInto(char* destination, const char* text) {
    std::strcpy(destination, text);
}

}  // namespace descriptor_handle_host

TEST(GlobalSetup, RegisteredTableWhoseHandleIsTheDescriptorIsClosed) {
    namespace d = descriptor_handle_host;
    d::closed.clear();
    const UtilCallbacks utils{d::NoMemory, nullptr, d::CopyInto, d::CopyInto};
    InData in{};
    in.openStrings = d::Accept;
    in.closeStrings = d::Close;
    in.utils = &utils;
    in.applicationId = FourCharCode("XYZw");
    OutData out{};

    EXPECT_EQ(GlobalSetup(&in, &out, nullptr, nullptr), kErrOutOfMemory);
    EXPECT_EQ(d::closed, std::vector<const void*>{&kStringTableDescriptor});
    EXPECT_STREQ(out.returnMessage, "ChromaKey could not be initialized.");
    EXPECT_EQ(out.globalData, nullptr);
}

TEST(GlobalSetdown, WithoutBlockMakesNoHostCall) {
    auto h = LoadChromaKey();
    EXPECT_EQ(h->GlobalSetdown(), 0);
    EXPECT_EQ(CallNames(h->Log()), std::vector<std::string>{"EffectMain"});
    // Twice in a row after a setup: the second finds no block.
    ASSERT_EQ(h->GlobalSetup(), 0);
    EXPECT_EQ(h->GlobalSetdown(), 0);
    h->ClearLog();
    EXPECT_EQ(h->Call(kCmdGlobalSetdown, nullptr, nullptr), 0);
    EXPECT_EQ(CallNames(h->Log()), std::vector<std::string>{"EffectMain"});
    EXPECT_TRUE(h->Problems().empty());
}

TEST(GlobalSetdown, FreesTablesClosesStringsFreesBlock) {
    auto h = LoadChromaKey();
    ASSERT_EQ(h->GlobalSetup(), 0);
    h->ClearLog();
    EXPECT_EQ(h->GlobalSetdown(), 0);
    std::vector<std::string> calls;
    for (const host::HostCall& c : LastCommandCalls(*h))
        calls.push_back(c.ToString());
    EXPECT_EQ(calls, (std::vector<std::string>{"freeHandle(h2)", "closeStrings(t1) -> 0",
                                               "freeHandle(h1)"}));
    EXPECT_EQ(h->out().globalData, nullptr);
    EXPECT_EQ(h->in().globalData, nullptr);
    EXPECT_TRUE(h->Leaks().empty());
}

TEST(GlobalSetdown, AfterSetupWithoutTablesFreesNoTables) {
    for (const int failAt : {0, 2}) {
        SCOPED_TRACE(failAt);
        HostOptions o;
        if (failAt == 0) o.broker = BrokerMode::kNoSuite;
        o.failAllocHandleAt = failAt;
        auto h = LoadChromaKey(o);
        ASSERT_NE(h->GlobalSetup(), 0);
        h->ClearLog();
        EXPECT_EQ(h->GlobalSetdown(), 0);
        std::vector<std::string> calls;
        for (const host::HostCall& c : LastCommandCalls(*h))
            calls.push_back(c.ToString());
        EXPECT_EQ(calls, (std::vector<std::string>{"closeStrings(t1) -> 0", "freeHandle(h1)"}));
        EXPECT_TRUE(h->Leaks().empty());
    }
}

}  // namespace
