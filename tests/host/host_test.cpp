// The stand-in host's own behaviour, seen through modules written in the test: what it hands
// out, how it misbehaves on request, and what it notices.
#include "host/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using Behaviour =
    std::function<ErrorCode(std::int32_t, InData*, OutData*, ParamDef**, PixelWorld*)>;

// The module under test: EffectMain forwards to the behaviour the test installed.
Behaviour gBehaviour;
std::vector<std::int32_t> gCommands;

ErrorCode FakeMain(std::int32_t command, InData* in, OutData* out, ParamDef* params[],
                   PixelWorld* output) {
    gCommands.push_back(command);
    return gBehaviour ? gBehaviour(command, in, out, params, output) : 0;
}

std::unique_ptr<host::Host> MakeHost(Behaviour b, host::HostOptions o = {}) {
    gBehaviour = std::move(b);
    gCommands.clear();
    return std::make_unique<host::Host>(host::WrapEntryPoint(FakeMain, "fake module"),
                                        std::move(o));
}

// A small string table of the module's own.
constexpr StringTableEntry kEntries[] = {
    {"$$$/Test/zero=Zero", 0, 0, 0},
    {"$$$/Test/one=One=1", 0, 0, 0},
    {nullptr, -1, -1, 0},
};
constexpr StringTableDescriptor kTable = {"T", 3, kEntries, 0};

StringTableHandle OpenTable(InData* in, ErrorCode* code = nullptr) {
    void* table = const_cast<StringTableDescriptor*>(&kTable);
    const ErrorCode result = in->openStrings(&table, kStringTableTag);
    if (code != nullptr) *code = result;
    return table;
}

TEST(Host, HandlesAreTrackedAndLeaksReported) {
    auto h = MakeHost([](std::int32_t command, InData* in, OutData*, ParamDef**, PixelWorld*) {
        if (command != kCmdGlobalSetup) return 0;
        MemHandle a = in->utils->allocHandle(16);
        MemHandle b = in->utils->allocHandle(100);
        std::memset(*a, 0, 16);
        std::memset(*b, 0, 100);
        in->utils->freeHandle(a);
        in->utils->freeHandle(a);
        return 0;
    });
    EXPECT_EQ(h->GlobalSetup(), 0);
    EXPECT_EQ(h->Leaks(), std::vector<std::string>{"handle h2 of 100 bytes"});
    EXPECT_EQ(h->Problems(), std::vector<std::string>{"freeHandle of h1, which was already freed"});
    std::vector<std::string> log;
    for (const host::HostCall& c : h->Log())
        log.push_back(c.ToString());
    EXPECT_EQ(log, (std::vector<std::string>{"EffectMain(GlobalSetup) -> 0",
                                             "allocHandle(16) -> h1", "allocHandle(100) -> h2",
                                             "freeHandle(h1)", "freeHandle(h1)"}));
}

// What is still live when the Host goes is printed on stderr, unless the program using it
// reports leaks itself (reportLeaks off); Leaks tells either way.
TEST(Host, DestructorPrintsLeaksUnlessSwitchedOff) {
    for (const bool report : {true, false}) {
        SCOPED_TRACE(report ? "reported" : "switched off");
        host::HostOptions o;
        o.reportLeaks = report;
        auto h = MakeHost(
            [](std::int32_t command, InData* in, OutData*, ParamDef**, PixelWorld*) {
                if (command == kCmdGlobalSetup) in->utils->allocHandle(24);
                return 0;
            },
            o);
        EXPECT_EQ(h->GlobalSetup(), 0);
        EXPECT_EQ(h->Leaks(), std::vector<std::string>{"handle h1 of 24 bytes"});
        testing::internal::CaptureStderr();
        h.reset();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  report ? "stand-in host: leak: handle h1 of 24 bytes\n" : "");
    }
}

TEST(Host, AllocHandleFailsAtTheGivenCall) {
    std::vector<bool> got;
    host::HostOptions o;
    o.failAllocHandleAt = 2;
    auto h = MakeHost(
        [&](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
            for (int i = 0; i < 3; ++i) {
                MemHandle m = in->utils->allocHandle(8);
                got.push_back(m != nullptr);
                if (m != nullptr) in->utils->freeHandle(m);
            }
            return 0;
        },
        o);
    h->GlobalSetup();
    EXPECT_EQ(got, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(h->Leaks().empty());
}

// With the switch on, a block keeps its bytes but not its address from one command to the next.
TEST(Host, BlocksMoveBetweenCalls) {
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "moving" : "staying");
        host::HostOptions o;
        o.moveBlocksBetweenCalls = move;
        MemHandle handle = nullptr;
        std::vector<void*> addresses;
        std::vector<std::string> contents;
        auto h = MakeHost(
            [&](std::int32_t command, InData* in, OutData*, ParamDef**, PixelWorld*) {
                if (command == kCmdGlobalSetup) {
                    handle = in->utils->allocHandle(6);
                    std::memcpy(*handle, "blocks", 6);  // every byte, none of them 0
                }
                addresses.push_back(*handle);
                contents.emplace_back(static_cast<const char*>(*handle), 6);
                if (command == kCmdGlobalSetdown) in->utils->freeHandle(handle);
                return 0;
            },
            o);
        h->GlobalSetup();
        h->ParamsSetup();
        h->GlobalSetdown();
        ASSERT_EQ(addresses.size(), 3u);
        EXPECT_EQ(addresses[1] != addresses[0], move);
        EXPECT_EQ(addresses[2] != addresses[1], move);
        EXPECT_EQ(contents, (std::vector<std::string>{"blocks", "blocks", "blocks"}));
        EXPECT_TRUE(h->Leaks().empty());
        EXPECT_TRUE(h->Problems().empty());
    }
}

TEST(Host, GetStringGivesTheTextAfterTheFirstEqualsSign) {
    std::vector<std::string> texts;
    host::HostOptions o;
    o.translations = {{1, "Eins"}};
    auto h = MakeHost(
        [&](std::int32_t command, InData* in, OutData*, ParamDef**, PixelWorld*) {
            if (command != kCmdGlobalSetup) return 0;
            StringTableHandle t = OpenTable(in);
            for (std::int32_t i : {0, 1, 2, -1})
                texts.emplace_back(in->getString(t, i, 0, 0));
            in->closeStrings(&t);
            return 0;
        },
        o);
    h->GlobalSetup();
    EXPECT_EQ(texts, (std::vector<std::string>{"Zero", "Eins", "", ""}));
    EXPECT_EQ(h->Problems(), (std::vector<std::string>{"getString of index 2 outside the table",
                                                       "getString of index -1 outside the table"}));
    h->options().translations.clear();
    texts.clear();
    h->GlobalSetup();
    EXPECT_EQ(texts.at(1), "One=1");
    EXPECT_TRUE(h->Leaks().empty());
}

TEST(Host, OpenStringsRefusals) {
    struct Case {
        const char* name;
        host::RefusedTableLeaves leaves;
        bool leavesDescriptor, leavesHandle;
    };
    const Case cases[] = {
        {"null", host::RefusedTableLeaves::kNull, false, false},
        {"unchanged", host::RefusedTableLeaves::kUnchanged, true, false},
        {"a live handle", host::RefusedTableLeaves::kLiveHandle, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::HostOptions o;
        o.openStringsError = 21;
        o.refusedTableLeaves = c.leaves;
        StringTableHandle left = nullptr;
        ErrorCode code = 0;
        auto h = MakeHost(
            [&](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
                left = OpenTable(in, &code);
                return 0;
            },
            o);
        h->GlobalSetup();
        EXPECT_EQ(code, 21);
        EXPECT_EQ(left == &kTable, c.leavesDescriptor);
        EXPECT_EQ(h->NameOf(left) == "t1", c.leavesHandle);
        EXPECT_EQ(h->Leaks().size(), c.leavesHandle ? 1u : 0u);
        const std::vector<host::HostCall> opens = h->Calls("openStrings");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].result, c.leavesHandle ? "21, t1" : "21");
    }
}

TEST(Host, SuiteBrokerModes) {
    struct Case {
        const char* name;
        host::BrokerMode mode;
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
        ErrorCode code = -1;
        std::uint32_t format = 0;
        auto h = MakeHost(
            [&](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld* world) {
                hadBroker = in->suiteBroker != nullptr;
                if (!hadBroker) return 0;
                code = in->suiteBroker->acquireSuite(kPixelFormatSuiteName, 1, &suite);
                if (suite != nullptr) {
                    auto* s = static_cast<const PixelFormatSuite*>(suite);
                    s->getFormat(world, &format);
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
    o.suiteCallsError = 44;
    std::vector<ErrorCode> codes;
    std::uint32_t format = 0;
    auto h = MakeHost(
        [&](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld* world) {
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
    EXPECT_EQ(format, kPixelFormatBgra8);
    EXPECT_EQ(h->DeclaredFormats(), std::vector<std::uint32_t>{kPixelFormatBgra8});
    EXPECT_EQ(h->OutstandingSuites(), 0);
    std::vector<std::string> results;
    for (const host::HostCall& c : h->Log())
        results.push_back(c.result);
    EXPECT_EQ(results, (std::vector<std::string>{"0", "0, suite", "44", "44", "44, 0x61726762",
                                                 "44"}));
}

TEST(Host, UnknownSuitesAndUnbalancedReleases) {
    auto h = MakeHost([](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
        const void* suite = nullptr;
        EXPECT_EQ(in->suiteBroker->acquireSuite("PF Pixel Format Suite", 2, &suite),
                  host::kBrokerErrorCode);
        EXPECT_EQ(suite, nullptr);
        in->suiteBroker->acquireSuite(kPixelFormatSuiteName, 1, &suite);
        EXPECT_NE(suite, nullptr);
        in->suiteBroker->releaseSuite("Another Suite", 1);
        return 0;
    });
    h->Call(kCmdRender, nullptr, nullptr);
    EXPECT_EQ(h->OutstandingSuites(), 1);
    EXPECT_EQ(h->Problems(),
              std::vector<std::string>{"releaseSuite of \"Another Suite\", which is not acquired"});
}

TEST(Host, TextsAreShortenedToTheirDestination) {
    char name[kParamNameCapacity + 8];
    std::memset(name, 'Z', sizeof name);
    auto h = MakeHost([&](std::int32_t, InData* in, OutData* out, ParamDef**, PixelWorld*) {
        in->utils->copyText(out->returnMessage, "Fits in a message.");
        in->utils->copyText(name, std::string(40, 'n').c_str());
        return 0;
    });
    h->GlobalSetup();
    EXPECT_STREQ(h->out().returnMessage, "Fits in a message.");
    EXPECT_EQ(std::string(name), std::string(31, 'n'));
    EXPECT_EQ(name[kParamNameCapacity], 'Z');
    EXPECT_EQ(h->Problems(),
              std::vector<std::string>{"copyText of 40 characters into a field of 32 bytes"});
}

// Misuse is logged as it happened: no destination, and no format written without a variable.
TEST(Host, LogShowsNullArgumentsAsTheyWere) {
    auto h = MakeHost([](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld* world) {
        in->utils->printText(nullptr, "lost");
        const void* suite = nullptr;
        in->suiteBroker->acquireSuite(kPixelFormatSuiteName, 1, &suite);
        static_cast<const PixelFormatSuite*>(suite)->getFormat(world, nullptr);
        in->suiteBroker->releaseSuite(kPixelFormatSuiteName, 1);
        return 0;
    });
    PixelWorld world{};
    h->Call(kCmdRender, nullptr, &world);
    std::vector<std::string> log;
    for (const host::HostCall& c : h->Log())
        log.push_back(c.ToString());
    EXPECT_EQ(log, (std::vector<std::string>{
                       "EffectMain(Render) -> 0", "printText(null, \"lost\")",
                       "acquireSuite(\"PF Pixel Format Suite\", 1) -> 0, suite",
                       "PixelFormatSuite.getFormat(output) -> 0, nothing written",
                       "releaseSuite(\"PF Pixel Format Suite\", 1) -> 0"}));
    EXPECT_EQ(h->Problems(), (std::vector<std::string>{"printText with a null destination",
                                                       "getFormat with a null format variable"}));
}

// The host copies each definition it takes, refuses the one refuseParamAt names, and logs each
// call with its result. Each parameter setup replaces the definitions of the one before and counts
// the registrations afresh.
TEST(Host, RegisterParamCopiesAndRefuses) {
    host::HostOptions o;
    o.refuseParamAt = 2;
    o.refuseParamCode = 33;
    std::vector<ErrorCode> codes;
    auto h = MakeHost(
        [&](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
            for (std::int32_t id = 1; id <= 3; ++id) {
                ParamDef def{};
                def.paramId = id;
                def.paramType = kParamTypePopup;
                std::string choices = "A|B|" + std::to_string(id);
                def.popup.choiceNames = choices.c_str();
                std::strcpy(def.name, "P");
                codes.push_back(in->registerParam(in->effectRef, -1, &def));
                choices.assign(choices.size(), 'x');  // the host must have copied it
            }
            return 0;
        },
        o);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        codes.clear();
        h->ParamsSetup();
        EXPECT_EQ(codes, (std::vector<ErrorCode>{0, 33, 0}));
        const std::vector<host::HostCall> calls = h->Calls("registerParam");
        ASSERT_EQ(calls.size(), 3u * (round + 1));
        std::vector<std::string> logged;
        for (std::size_t i = calls.size() - 3; i < calls.size(); ++i)
            logged.push_back(calls[i].ToString());
        EXPECT_EQ(logged, (std::vector<std::string>{
                              "registerParam(effectRef, -1, paramId=1, paramType=7) -> 0",
                              "registerParam(effectRef, -1, paramId=2, paramType=7) -> 33",
                              "registerParam(effectRef, -1, paramId=3, paramType=7) -> 0"}));
        const std::vector<host::ParamDefinition> defs = h->Definitions();
        ASSERT_EQ(defs.size(), 2u);
        EXPECT_EQ(defs[0].def.paramId, 1);
        EXPECT_EQ(defs[0].choiceNames, "A|B|1");
        EXPECT_EQ(defs[1].def.paramId, 3);
        EXPECT_EQ(defs[1].choiceNames, "A|B|3");
    }
}

// The host's order: a host that set up sends the teardown before it unloads the module.
TEST(Host, DestructorSendsSetdownAfterSetup) {
    {
        auto h = MakeHost(nullptr);
        h->GlobalSetup();
    }
    EXPECT_EQ(gCommands, (std::vector<std::int32_t>{kCmdGlobalSetup, kCmdGlobalSetdown}));
    {
        auto h = MakeHost(nullptr);
        h->GlobalSetup();
        h->GlobalSetdown();
    }
    EXPECT_EQ(gCommands, (std::vector<std::int32_t>{kCmdGlobalSetup, kCmdGlobalSetdown}));
    { auto h = MakeHost(nullptr); }
    EXPECT_TRUE(gCommands.empty());
    {
        auto h = MakeHost(nullptr);
        h->GlobalSetup();
        h->GlobalSetdown();
        h->GlobalSetup();
    }
    EXPECT_EQ(gCommands, (std::vector<std::int32_t>{kCmdGlobalSetup, kCmdGlobalSetdown,
                                                    kCmdGlobalSetup, kCmdGlobalSetdown}));
}

// The handle global setup leaves in OutData.globalData comes back in both records.
TEST(Host, GlobalHandleComesBackInBothRecords) {
    std::vector<std::pair<MemHandle, MemHandle>> seen;
    auto h = MakeHost([&](std::int32_t command, InData* in, OutData* out, ParamDef**, PixelWorld*) {
        seen.emplace_back(in->globalData, out->globalData);
        if (command == kCmdGlobalSetup) out->globalData = in->utils->allocHandle(16);
        if (command == kCmdGlobalSetdown) {
            in->utils->freeHandle(out->globalData);
            out->globalData = nullptr;
        }
        return 0;
    });
    h->GlobalSetup();
    const MemHandle global = h->out().globalData;
    ASSERT_NE(global, nullptr);
    h->ParamsSetup();
    PixelWorld w{};
    h->Render(w, w, {});
    h->GlobalSetdown();
    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(seen[i].first, global);
        EXPECT_EQ(seen[i].second, global);
    }
    EXPECT_EQ(h->in().globalData, nullptr);
    EXPECT_TRUE(h->Leaks().empty());
}

TEST(Host, ToFixed16RoundsToTheNearestStep) {
    EXPECT_EQ(host::ToFixed16(0), 0);
    EXPECT_EQ(host::ToFixed16(100), 0x640000);
    EXPECT_EQ(host::ToFixed16(37.5), 37 * 65536 + 32768);
    EXPECT_EQ(host::ToFixed16(1.0 / 65536 * 0.6), 1);
}

// Beyond what 16.16 can hold a value is stored as the nearest one it can, never wrapped to one
// of the other sign.
TEST(Host, ToFixed16KeepsTheSignBeyondItsRange) {
    EXPECT_EQ(host::ToFixed16(32767.5), 32767 * 65536 + 32768);
    EXPECT_EQ(host::ToFixed16(-32768), INT32_MIN);
    EXPECT_EQ(host::ToFixed16(32768), INT32_MAX);
    EXPECT_EQ(host::ToFixed16(40000), INT32_MAX);
    EXPECT_EQ(host::ToFixed16(-40000), INT32_MIN);
    EXPECT_EQ(host::ToFixed16(1e300), INT32_MAX);
    EXPECT_EQ(host::ToFixed16(-std::numeric_limits<double>::infinity()), INT32_MIN);
    EXPECT_EQ(host::ToFixed16(std::numeric_limits<double>::quiet_NaN()), 0);
}

TEST(Host, LoadModuleNamesTheFileAndTheReason) {
    try {
        host::LoadModule("/nonexistent/chromakey.so");
        FAIL() << "loaded a module that does not exist";
    } catch (const host::ModuleLoadError& e) {
        const std::string what = e.what();
#if defined(_WIN32)
        // The system's words, which differ between Windows versions and wine, follow the name.
        const std::size_t named = what.find("/nonexistent/chromakey.so: ");
        ASSERT_NE(named, std::string::npos) << what;
        EXPECT_GT(what.size(), named + std::strlen("/nonexistent/chromakey.so: ")) << what;
#else
        EXPECT_NE(what.find("/nonexistent/chromakey.so cannot be opened: No such file or directory"),
                  std::string::npos)
            << what;
#endif
    }
}

TEST(Host, DefaultsComeFromTheDefinitions) {
    auto h = MakeHost([](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
        ParamDef color{};
        color.paramId = kParamColor;
        color.paramType = kParamTypeColor;
        color.color.colorDefault = {1, 2, 3, 4};
        in->registerParam(in->effectRef, -1, &color);
        ParamDef blend{};
        blend.paramId = kParamBlend;
        blend.paramType = kParamTypeSlider;
        blend.slider.sliderDefault = 5 << 16;
        in->registerParam(in->effectRef, -1, &blend);
        ParamDef smoothing{};
        smoothing.paramId = kParamSmoothing;
        smoothing.paramType = kParamTypePopup;
        smoothing.popup.popupDefault = 3;
        in->registerParam(in->effectRef, -1, &smoothing);
        ParamDef mask{};
        mask.paramId = kParamMaskOnly;
        mask.paramType = kParamTypeCheckbox;
        mask.checkbox.checkboxDefault = 1;
        in->registerParam(in->effectRef, -1, &mask);
        return 0;
    });
    h->ParamsSetup();
    const host::RenderParams p = h->Defaults();
    EXPECT_EQ(p.color.alpha, 1);
    EXPECT_EQ(p.color.blue, 4);
    EXPECT_EQ(p.blend, 5 << 16);
    EXPECT_EQ(p.similarity, 0);  // not defined: RenderParams{}
    EXPECT_EQ(p.smoothing, 3);
    EXPECT_EQ(p.maskOnly, 1);
}

// Each misuse of the host's interface is noticed: the module tests rely on Problems() staying
// empty, which proves nothing unless the host reports what it is there to catch. One misuse per
// case, with the sentences it must give (a part of each, where the sentence names an address).
TEST(Host, EveryMisuseIsReported) {
    struct Case {
        const char* name;
        std::function<void(InData*)> misuse;
        std::vector<std::string> problems;
    };
    static constexpr StringTableEntry kNoTerminator[] = {
        {"$$$/Test/zero=Zero", 0, 0, 0},
        {nullptr, -1, 0, 0},
    };
    static constexpr StringTableEntry kMissingText[] = {
        {"$$$/Test/zero=Zero", 0, 0, 0},
        {nullptr, 0, 0, 0},
        {nullptr, -1, -1, 0},
    };
    auto open = [](InData* in, const StringTableEntry* entries, std::int64_t count) {
        const StringTableDescriptor d = {"T", count, entries, 0};
        void* table = const_cast<StringTableDescriptor*>(&d);
        in->openStrings(&table, kStringTableTag);
        in->closeStrings(&table);
    };
    auto formats = [](InData* in) {
        const void* suite = nullptr;
        in->suiteBroker->acquireSuite(kPixelFormatSuiteName, kPixelFormatSuiteVersion, &suite);
        return static_cast<const PixelFormatSuite*>(suite);
    };
    auto registered = [](InData* in, void* ref, std::int32_t index, std::size_t nameLength) {
        ParamDef def{};
        def.paramId = kParamColor;
        def.paramType = kParamTypeColor;
        std::memset(def.name, 'N', nameLength);
        in->registerParam(ref, index, &def);
    };
    char otherRef = 0;
    const Case cases[] = {
        {"a handle freed that the host never made",
         [](InData* in) {
             void* block = nullptr;
             in->utils->freeHandle(&block);
         },
         {", which the host never made"}},
        {"a definition with another effectRef",
         [&](InData* in) { registered(in, &otherRef, -1, 3); },
         {"registerParam with another effectRef"}},
        {"a definition at index 0",
         [&](InData* in) { registered(in, in->effectRef, 0, 3); },
         {"registerParam with index 0"}},
        {"a name without its terminator",
         [&](InData* in) { registered(in, in->effectRef, -1, kParamNameCapacity); },
         {"registerParam with an unterminated name"}},
        {"a name that just fits is no misuse",
         [&](InData* in) { registered(in, in->effectRef, -1, kParamNameCapacity - 1); },
         {}},
        {"a string table under another tag",
         [](InData* in) {
             void* table = const_cast<StringTableDescriptor*>(&kTable);
             in->openStrings(&table, kStringTableTag + 1);
             in->closeStrings(&table);
         },
         {"openStrings with tag 4322"}},
        {"a string table without its terminator",
         [&](InData* in) { open(in, kNoTerminator, 2); },
         {"openStrings with a descriptor whose last entry is not a terminator"}},
        {"a string table with an entry without text",
         [&](InData* in) { open(in, kMissingText, 3); },
         {"openStrings with a descriptor whose entry 1 has no text"}},
        {"a text asked of a closed table",
         [](InData* in) {
             StringTableHandle t = OpenTable(in);
             in->closeStrings(&t);
             in->getString(t, 0, 0, 0);
         },
         {"getString on t1, which is not an open string table"}},
        {"a text asked with the second reserved argument set",
         [](InData* in) {
             StringTableHandle t = OpenTable(in);
             in->getString(t, 0, 0, 1);
             in->closeStrings(&t);
         },
         {"getString with non-zero reserved arguments"}},
        {"a text asked outside the table with a reserved argument set",
         [](InData* in) {
             StringTableHandle t = OpenTable(in);
             in->getString(t, 5, 1, 0);
             in->closeStrings(&t);
         },
         {"getString of index 5 outside the table", "getString with non-zero reserved arguments"}},
        {"a string table closed twice",
         [](InData* in) {
             StringTableHandle t = OpenTable(in);
             in->closeStrings(&t);
             in->closeStrings(&t);
         },
         {"closeStrings of t1, which was already closed"}},
        {"a string table opened without a variable",
         [](InData* in) { in->openStrings(nullptr, kStringTableTag); },
         {"openStrings with a null variable"}},
        {"a string table closed without a variable",
         [](InData* in) { in->closeStrings(nullptr); },
         {"closeStrings with a null variable"}},
        {"a definition that is null",
         [](InData* in) { in->registerParam(in->effectRef, -1, nullptr); },
         {"registerParam with a null definition"}},
        {"a suite acquired without a variable",
         [](InData* in) {
             in->suiteBroker->acquireSuite(kPixelFormatSuiteName, kPixelFormatSuiteVersion,
                                           nullptr);
         },
         {"acquireSuite with a null suite variable"}},
        {"formats cleared for another effectRef",
         [&](InData* in) {
             formats(in)->clearFormats(&otherRef);
             in->suiteBroker->releaseSuite(kPixelFormatSuiteName, kPixelFormatSuiteVersion);
         },
         {"clearFormats with another effectRef"}},
        {"a format added for another effectRef",
         [&](InData* in) {
             formats(in)->addFormat(&otherRef, kPixelFormatBgra8);
             in->suiteBroker->releaseSuite(kPixelFormatSuiteName, kPixelFormatSuiteVersion);
         },
         {"addFormat with another effectRef"}},
        {"the suite used after it was given back",
         [&](InData* in) {
             const PixelFormatSuite* suite = formats(in);
             in->suiteBroker->releaseSuite(kPixelFormatSuiteName, kPixelFormatSuiteVersion);
             suite->clearFormats(in->effectRef);
             suite->addFormat(in->effectRef, kPixelFormatBgra8);
             PixelWorld world{};
             std::uint32_t format = 0;
             suite->getFormat(&world, &format);
         },
         {"clearFormats while the suite is not acquired",
          "addFormat while the suite is not acquired",
          "getFormat while the suite is not acquired"}},
        {"the suite given back under another version",
         [&](InData* in) {
             formats(in);
             in->suiteBroker->releaseSuite(kPixelFormatSuiteName, kPixelFormatSuiteVersion + 1);
             in->suiteBroker->releaseSuite(kPixelFormatSuiteName, kPixelFormatSuiteVersion);
         },
         {"releaseSuite of \"PF Pixel Format Suite\" version 2, which is acquired under another "
          "version"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto h = MakeHost([&](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
            c.misuse(in);
            return 0;
        });
        h->Call(kCmdGlobalSetup, nullptr, nullptr);
        const std::vector<std::string> problems = h->Problems();
        ASSERT_EQ(problems.size(), c.problems.size()) << (problems.empty() ? "" : problems[0]);
        for (std::size_t i = 0; i < problems.size(); ++i)
            EXPECT_NE(problems[i].find(c.problems[i]), std::string::npos) << problems[i];
        EXPECT_TRUE(h->Leaks().empty());
        EXPECT_EQ(h->OutstandingSuites(), 0);
    }
}

// A text of exactly the destination's capacity does not fit its terminator: it is shortened by
// one character and reported, and nothing is written past the field.
TEST(Host, TextsOfExactlyTheCapacityAreShortened) {
    struct Case {
        const char* name;
        bool toMessage;
        std::size_t length;
        bool fits;
    };
    const Case cases[] = {
        {"name, one short of the capacity", false, kParamNameCapacity - 1, true},
        {"name, the capacity", false, kParamNameCapacity, false},
        {"message, one short of the capacity", true, kReturnMessageCapacity - 1, true},
        {"message, the capacity", true, kReturnMessageCapacity, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t capacity = c.toMessage ? kReturnMessageCapacity : kParamNameCapacity;
        const std::string text(c.length, 't');
        char name[kParamNameCapacity + 1];
        std::memset(name, 'Z', sizeof name);
        char* field = nullptr;
        auto h = MakeHost([&](std::int32_t, InData* in, OutData* out, ParamDef**, PixelWorld*) {
            field = c.toMessage ? out->returnMessage : name;
            in->utils->printText(field, text.c_str());
            return 0;
        });
        h->Call(kCmdGlobalSetup, nullptr, nullptr);
        const std::string written = c.toMessage ? std::string(h->out().returnMessage) : name;
        EXPECT_EQ(written, text.substr(0, c.fits ? c.length : capacity - 1));
        if (!c.toMessage) {
            EXPECT_EQ(name[kParamNameCapacity], 'Z');
        }
        const std::vector<std::string> want =
            c.fits ? std::vector<std::string>{}
                   : std::vector<std::string>{"printText of " + std::to_string(c.length) +
                                              " characters into a field of " +
                                              std::to_string(capacity) + " bytes"};
        EXPECT_EQ(h->Problems(), want);
    }
}

// A definition whose text pointers are null is recorded without texts, not with empty ones, so
// a module that passes null where a text belongs is seen to.
TEST(Host, NullTextsOfADefinitionAreRecordedAsMissing) {
    auto h = MakeHost([](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
        ParamDef popup{};
        popup.paramId = kParamSmoothing;
        popup.paramType = kParamTypePopup;
        in->registerParam(in->effectRef, -1, &popup);
        ParamDef checkbox{};
        checkbox.paramId = kParamMaskOnly;
        checkbox.paramType = kParamTypeCheckbox;
        in->registerParam(in->effectRef, -1, &checkbox);
        checkbox.checkbox.checkboxLabel = "";
        in->registerParam(in->effectRef, -1, &checkbox);
        return 0;
    });
    h->ParamsSetup();
    const std::vector<host::ParamDefinition> defs = h->Definitions();
    ASSERT_EQ(defs.size(), 3u);
    EXPECT_EQ(defs[0].choiceNames, std::nullopt);
    EXPECT_EQ(defs[1].checkboxLabel, std::nullopt);
    EXPECT_EQ(defs[2].checkboxLabel, "");
    EXPECT_EQ(defs[2].def.checkbox.checkboxLabel, nullptr) << "the copy keeps no pointer";
}

// What the host tells about its own bookkeeping: every live block and table is a leak, fresh
// blocks are not cleared, each acquire of a suite counts until it is given back, and NameOf
// knows only what the host made.
TEST(Host, BookkeepingOfBlocksTablesAndSuites) {
    bool freshCleared = true;
    StringTableHandle table = nullptr;
    host::HostOptions o;
    o.reportLeaks = false;
    auto h = MakeHost(
        [&](std::int32_t command, InData* in, OutData*, ParamDef**, PixelWorld*) {
            if (command != kCmdGlobalSetup) return 0;
            MemHandle block = in->utils->allocHandle(16);
            const auto* bytes = static_cast<const unsigned char*>(*block);
            freshCleared = std::all_of(bytes, bytes + 16, [](unsigned char b) { return b == 0; });
            table = OpenTable(in);
            const void* suite = nullptr;
            for (int i = 0; i < 3; ++i)
                in->suiteBroker->acquireSuite(kPixelFormatSuiteName, 1, &suite);
            in->suiteBroker->releaseSuite(kPixelFormatSuiteName, 1);
            return 0;
        },
        o);
    h->Call(kCmdGlobalSetup, nullptr, nullptr);
    EXPECT_FALSE(freshCleared) << "a module must not find its blocks cleared";
    EXPECT_EQ(h->Leaks(), (std::vector<std::string>{"handle h1 of 16 bytes", "string table t1"}));
    EXPECT_EQ(h->OutstandingSuites(), 2);
    EXPECT_EQ(h->NameOf(table), "t1");
    int unknown = 0;
    EXPECT_EQ(h->NameOf(&unknown), "");
    EXPECT_EQ(h->NameOf(h->in().effectRef), "");
    EXPECT_EQ(h->NameOf(nullptr), "");
}

// Each command starts from the host's own flags and message, not from what the module left
// there in the command before.
TEST(Host, EachCommandStartsFromTheHostsMessage) {
    std::vector<std::string> seen;
    auto h = MakeHost([&](std::int32_t command, InData* in, OutData* out, ParamDef**, PixelWorld*) {
        seen.emplace_back(out->returnMessage);
        seen.back() += " " + std::to_string(out->outFlags);
        out->outFlags |= kOutFlagShowMessage;
        const std::string text =
            "A message longer than the host's, from command " + std::to_string(command) + ".";
        in->utils->copyText(out->returnMessage, text.c_str());
        return 0;
    });
    h->options().initialOutFlags = 0x2;
    h->options().initialReturnMessage = "Short.";
    h->GlobalSetup();
    h->ParamsSetup();
    const host::RenderResult r = h->Render({}, {}, {});
    // A render works on copies of the records: the host's own keep what parameter setup left.
    EXPECT_STREQ(h->out().returnMessage, "A message longer than the host's, from command 4.");
    EXPECT_EQ(h->out().outFlags, 0x2 | kOutFlagShowMessage);
    h->GlobalSetdown();
    EXPECT_EQ(seen, (std::vector<std::string>{"Short. 2", "Short. 2", "Short. 2", "Short. 2"}));
    EXPECT_EQ(r.message, "A message longer than the host's, from command 11.");
    EXPECT_TRUE(r.ShowsMessage());
    EXPECT_EQ(h->Calls("copyText").size(), 4u);
    EXPECT_TRUE(h->Calls("Text").empty()) << "Calls takes whole names";

    // A message of the host's own longer than the field is shortened to it.
    auto quiet = MakeHost(nullptr);
    quiet->options().initialReturnMessage = std::string(300, 'm');
    EXPECT_EQ(quiet->Render({}, {}, {}).message, std::string(kReturnMessageCapacity - 1, 'm'));
}

// The parameter list of a render carries each definition as the module made it, with the value
// the render is for; a parameter that was not defined still has the type the effect gives it.
TEST(Host, ParamListCarriesTheDefinitions) {
    auto h = MakeHost([](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
        ParamDef def{};
        def.paramId = kParamBlend;
        def.paramType = kParamTypeSlider;
        std::strcpy(def.name, "Mix");
        def.slider.sliderMax = 50 << 16;
        in->registerParam(in->effectRef, -1, &def);
        return 0;
    });
    const std::int32_t types[kNumParams] = {0,
                                            kParamTypeColor,
                                            kParamTypeSlider,
                                            kParamTypeSlider,
                                            kParamTypeSlider,
                                            kParamTypeSlider,
                                            kParamTypePopup,
                                            kParamTypeCheckbox};
    std::uint8_t pixel[4] = {};
    const PixelWorld input = {pixel, 4, 1, 1};
    host::RenderParams values;
    values.blend = 7 << 16;
    for (const bool defined : {false, true}) {
        SCOPED_TRACE(defined ? "after parameter setup" : "without parameter setup");
        if (defined) h->ParamsSetup();
        const auto list = h->MakeParamList(input, values);
        for (std::int32_t i = 0; i < kNumParams; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list->list[i], &list->defs[i]);
            EXPECT_EQ(list->defs[i].paramId, i);
            EXPECT_EQ(list->defs[i].paramType, types[i]);
        }
        EXPECT_EQ(list->defs[kParamInput].layer.data, pixel);
        EXPECT_EQ(list->defs[kParamBlend].slider.sliderValue, 7 << 16);
        EXPECT_STREQ(list->defs[kParamBlend].name, defined ? "Mix" : "");
        EXPECT_EQ(list->defs[kParamBlend].slider.sliderMax, defined ? 50 << 16 : 0);
    }
}

// With logging switched off (a long run) nothing is logged, neither the commands nor the calls
// back; misuse is still noticed.
TEST(Host, LoggingSwitchedOffLogsNothing) {
    host::HostOptions o;
    o.logCalls = false;
    auto h = MakeHost(
        [](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
            in->utils->freeHandle(in->utils->allocHandle(8));
            in->closeStrings(nullptr);
            return 0;
        },
        o);
    h->GlobalSetup();
    h->GlobalSetdown();
    EXPECT_TRUE(h->Log().empty());
    EXPECT_EQ(h->Problems(), (std::vector<std::string>{"closeStrings with a null variable",
                                                       "closeStrings with a null variable"}));
    EXPECT_TRUE(h->Leaks().empty());
}

// A module given to the host as a bare entry point carries the name it was given; without an
// entry point there is no module.
TEST(Host, WrappedEntryPoints) {
    const std::unique_ptr<host::Module> m = host::WrapEntryPoint(FakeMain, "fake module");
    EXPECT_EQ(m->path(), "fake module");
    EXPECT_EQ(m->entryPoint(), &FakeMain);
    try {
        host::WrapEntryPoint(nullptr, "empty module");
        FAIL() << "wrapped a null entry point";
    } catch (const host::ModuleLoadError& e) {
        EXPECT_STREQ(e.what(), "empty module has no entry point");
    }
}

}  // namespace
