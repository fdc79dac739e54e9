// The stand-in host's own behaviour, seen through modules written in the test: the commands and
// their records, the log, what it notices of misuse and what it reports as left behind.
#include "host/host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/host/fake_module.h"

namespace {

using namespace host_testing;

// What is still live when the Host goes is printed on stderr, unless the program using it
// reports leaks itself (reportLeaks off); Leaks tells either way.
TEST(Host, DestructorPrintsLeaksUnlessSwitchedOff) {
    for (const bool report : {true, false}) {
        SCOPED_TRACE(report ? "reported" : "switched off");
        host::HostOptions o;
        o.reportLeaks = report;
        auto h = MakeHost(
            [](std::int32_t command, InData* in, OutData*, ParamDef**, PixelWorld*) {
                // The destructor sends a setdown to this same function. Without the check on the
                // command a second block would be allocated then, and the printed leaks would no
                // longer match.
                if (command == kCmdGlobalSetup) in->utils->allocHandle(24);
                return 0;
            },
            o);
        EXPECT_EQ(h->GlobalSetup(), 0);
        EXPECT_EQ(h->Leaks(), std::vector<std::string>{"handle h1 of 24 bytes"});
        // The capture starts just before the host is destroyed, so it holds only what the
        // destructor prints.
        testing::internal::CaptureStderr();
        h.reset();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  report ? "stand-in host: leak: handle h1 of 24 bytes\n" : "");
    }
}

// Misuse is logged as it happened: no destination, and no format written without a variable.
TEST(Host, LogShowsNullArgumentsAsTheyWere) {
    // The module makes two mistakes, a print without a destination and a format query without a
    // variable, between calls that are in order, so the log shows both kinds side by side.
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
    // The command stands first although its result is known only after the calls made within it.
    // The world passed to getFormat is logged by its role, output, instead of by an address that
    // would change from run to run.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "EffectMain(Render) -> 0", "printText(null, \"lost\")",
                       "acquireSuite(\"PF Pixel Format Suite\", 1) -> 0, suite",
                       "PixelFormatSuite.getFormat(output) -> 0, nothing written",
                       "releaseSuite(\"PF Pixel Format Suite\", 1) -> 0"}));
    EXPECT_EQ(h->Problems(), (std::vector<std::string>{"printText with a null destination",
                                                       "getFormat with a null format variable"}));
}

// The host's order: a host that set up sends the teardown before it unloads the module.
TEST(Host, DestructorSendsSetdownAfterSetup) {
    {
        // The inner scope destroys the host before the check. gCommands is global and outlives it,
        // so the commands sent by the destructor can still be read, until the next MakeHost clears
        // them.
        auto h = MakeHost(nullptr);
        h->GlobalSetup();
    }
    EXPECT_EQ(gCommands, (std::vector<std::int32_t>{kCmdGlobalSetup, kCmdGlobalSetdown}));
    {
        // A teardown the caller has already sent is not repeated by the destructor, so the list
        // stays at two commands.
        auto h = MakeHost(nullptr);
        h->GlobalSetup();
        h->GlobalSetdown();
    }
    EXPECT_EQ(gCommands, (std::vector<std::int32_t>{kCmdGlobalSetup, kCmdGlobalSetdown}));
    { auto h = MakeHost(nullptr); }
    // A host that never set up sends nothing at all when it goes.
    EXPECT_TRUE(gCommands.empty());
    {
        // A second setup after a teardown makes the destructor owe a teardown again: three
        // commands are sent by hand and the fourth comes from the destructor.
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
    // Declared before the host because the behaviour refers to it. Locals are destroyed in reverse
    // order, so the vector is still there for any command the host's destructor sends.
    std::vector<std::pair<MemHandle, MemHandle>> seen;
    auto h = MakeHost([&](std::int32_t command, InData* in, OutData* out, ParamDef**, PixelWorld*) {
        // The handles are noted before the command acts on them, so each entry shows what the host
        // handed over, not what the module made of it.
        seen.emplace_back(in->globalData, out->globalData);
        if (command == kCmdGlobalSetup) out->globalData = in->utils->allocHandle(16);
        if (command == kCmdGlobalSetdown) {
            // The module frees the block through the output record and clears the field there. The
            // host must carry the null over to the input record, which is checked at the end.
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
    // Entry 0 is global setup, which ran before the handle existed. Entries 1 to 3 are parameter
    // setup, render and setdown, and each must see it.
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(seen[i].first, global);
        EXPECT_EQ(seen[i].second, global);
    }
    EXPECT_EQ(h->in().globalData, nullptr);
    EXPECT_TRUE(h->Leaks().empty());
}

TEST(Host, LoadModuleNamesTheFileAndTheReason) {
    try {
        host::LoadModule("/nonexistent/chromakey.so");
        // Reached only when nothing was thrown; an exception of another type is not caught here
        // and fails the test as well.
        FAIL() << "loaded a module that does not exist";
    } catch (const host::ModuleLoadError& e) {
        const std::string what = e.what();
#if defined(_WIN32)
        // The system's words, which differ between Windows versions and wine, follow the name.
        const std::size_t named = what.find("/nonexistent/chromakey.so: ");
        // ASSERT, because the next line adds to the position found, and adding to npos would wrap
        // round to a small number.
        ASSERT_NE(named, std::string::npos) << what;
        EXPECT_GT(what.size(), named + std::strlen("/nonexistent/chromakey.so: ")) << what;
#else
        // Here the reason is the fixed text for a missing file, so the whole sentence can be
        // compared.
        EXPECT_NE(what.find("/nonexistent/chromakey.so cannot be opened: No such file or directory"),
                  std::string::npos)
            << what;
#endif
    }
}

// Each misuse of the host's interface is noticed: the module tests rely on Problems() staying
// empty, which proves nothing unless the host reports what it is there to catch. One misuse per
// case, with the sentences it must give (a part of each, where the sentence names an address).
TEST(Host, EveryMisuseIsReported) {
    // The problems are listed in the order the host must report them, and each is matched as a
    // part of the reported sentence.
    struct Case {
        const char* name;
        std::function<void(InData*)> misuse;
        std::vector<std::string> problems;
    };
    // The last entry has no text, but its third field is 0 where a terminator has -1.
    static constexpr StringTableEntry kNoTerminator[] = {
        {"$$$/Test/zero=Zero", 0, 0, 0},
        {nullptr, -1, 0, 0},
    };
    // This table does end in a proper terminator, so entry 1, which has index 0 but no text, is
    // the only thing wrong with it.
    static constexpr StringTableEntry kMissingText[] = {
        {"$$$/Test/zero=Zero", 0, 0, 0},
        {nullptr, 0, 0, 0},
        {nullptr, -1, -1, 0},
    };
    // The count includes the terminator. The descriptor lives only as long as this call, and the
    // table is closed within it, so nothing of it is left for the leak check after each case.
    auto open = [](InData* in, const StringTableEntry* entries, std::int64_t count) {
        const StringTableDescriptor d = {"T", count, entries, 0};
        void* table = const_cast<StringTableDescriptor*>(&d);
        in->openStrings(&table, kStringTableTag);
        in->closeStrings(&table);
    };
    // Leaves the suite acquired: each case that calls this must release it once, or the count of
    // outstanding suites at the end is not zero.
    auto formats = [](InData* in) {
        const void* suite = nullptr;
        in->suiteBroker->acquireSuite(kPixelFormatSuiteName, kPixelFormatSuiteVersion, &suite);
        return static_cast<const PixelFormatSuite*>(suite);
    };
    // The definition starts cleared, so a name shorter than the field is terminated by the zeros
    // after it. With nameLength equal to kParamNameCapacity every byte is an 'N' and no terminator
    // is left; one less still leaves room for it.
    auto registered = [](InData* in, void* ref, std::int32_t index, std::size_t nameLength) {
        ParamDef def{};
        def.paramId = 1;
        def.paramType = kParamTypeColor;
        std::memset(def.name, 'N', nameLength);
        in->registerParam(ref, index, &def);
    };
    // Only the address matters: it is a valid pointer that differs from the host's effectRef.
    char otherRef = 0;
    const Case cases[] = {
        {"a handle freed that the host never made",
         [](InData* in) {
             // The address of a local has the shape of a handle, so the host can reject it only by
             // looking it up among those it made.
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
             // The tag is off by one, and the sentence must quote the value that was passed. The
             // close that follows must not add a problem of its own.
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
             // Closing leaves the old handle in the variable, so the host still recognises it and
             // can name it as t1.
             in->getString(t, 0, 0, 0);
         },
         {"getString on t1, which is not an open string table"}},
        {"a text asked with the second reserved argument set",
         [](InData* in) {
             StringTableHandle t = OpenTable(in);
             // The two reserved arguments are tried one at a time, the last one here and the one
             // before it in the next case, so a check that looks at just one of them is caught.
             in->getString(t, 0, 0, 1);
             in->closeStrings(&t);
         },
         {"getString with non-zero reserved arguments"}},
        {"a text asked outside the table with a reserved argument set",
         [](InData* in) {
             StringTableHandle t = OpenTable(in);
             // A single call with two faults must give two problems, the index first.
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
             // Nothing is released afterwards: an acquire without a variable must not count, as
             // the outstanding suites are expected to be 0.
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
             // The pointer is kept past the release on purpose. The calls after it are otherwise
             // correct, with the right effectRef and a variable for the format, so the missing
             // acquire is the only thing to report.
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
             // The wrong version must be reported without giving the suite back; the release after
             // it, with the right version, then balances the acquire without a problem.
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
        // Sends a single command, so the misuse has run exactly once when the problems are read.
        h->Call(kCmdGlobalSetup, nullptr, nullptr);
        const std::vector<std::string> problems = h->Problems();
        // Equal sizes keep the loop below within both lists, and they also catch a problem too
        // many. For the name that just fits, both lists are empty and the loop does not run.
        ASSERT_EQ(problems.size(), c.problems.size()) << (problems.empty() ? "" : problems[0]);
        for (std::size_t i = 0; i < problems.size(); ++i)
            EXPECT_NE(problems[i].find(c.problems[i]), std::string::npos) << problems[i];
        // A case must also leave nothing behind, so that a misuse does not upset the host's count
        // of blocks, tables and suites.
        EXPECT_TRUE(h->Leaks().empty());
        EXPECT_EQ(h->OutstandingSuites(), 0);
    }
}

// What the host tells about its own bookkeeping: every live block and table is a leak, fresh
// blocks are not cleared, each acquire of a suite counts until it is given back, and NameOf
// knows only what the host made.
TEST(Host, BookkeepingOfBlocksTablesAndSuites) {
    // Starts as true, so the test fails if the behaviour never runs.
    bool freshCleared = true;
    StringTableHandle table = nullptr;
    host::HostOptions o;
    // The block and the table are left behind on purpose, and the destructor would otherwise print
    // them.
    o.reportLeaks = false;
    auto h = MakeHost(
        [&](std::int32_t command, InData* in, OutData*, ParamDef**, PixelWorld*) {
            if (command != kCmdGlobalSetup) return 0;
            MemHandle block = in->utils->allocHandle(16);
            // A handle points to the block's address, so it is dereferenced once to reach the
            // bytes.
            const auto* bytes = static_cast<const unsigned char*>(*block);
            freshCleared = std::all_of(bytes, bytes + 16, [](unsigned char b) { return b == 0; });
            table = OpenTable(in);
            const void* suite = nullptr;
            // Three acquires and one release leave two outstanding, which a host that only kept a
            // flag could not tell.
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
    // A valid address the host has never seen has no name. Neither has the effectRef, although the
    // host hands that one out itself.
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
        // The message and the flags are noted before the module changes them. If the flag set
        // below were carried over, the next entry would show a number other than 2.
        seen.emplace_back(out->returnMessage);
        seen.back() += " " + std::to_string(out->outFlags);
        out->outFlags |= kOutFlagShowMessage;
        const std::string text =
            "A message longer than the host's, from command " + std::to_string(command) + ".";
        in->utils->copyText(out->returnMessage, text.c_str());
        return 0;
    });
    // The options are changed after the host was made but before its first command, and every
    // command must start from them.
    h->options().initialOutFlags = 0x2;
    h->options().initialReturnMessage = "Short.";
    h->GlobalSetup();
    h->ParamsSetup();
    // The render's message, from command 11, comes back in the result alone.
    const host::RenderResult r = h->Render({}, {}, {});
    // A render works on copies of the records: the host's own keep what parameter setup left.
    EXPECT_STREQ(h->out().returnMessage, "A message longer than the host's, from command 4.");
    EXPECT_EQ(h->out().outFlags, 0x2 | kOutFlagShowMessage);
    h->GlobalSetdown();
    EXPECT_EQ(seen, (std::vector<std::string>{"Short. 2", "Short. 2", "Short. 2", "Short. 2"}));
    EXPECT_EQ(r.message, "A message longer than the host's, from command 11.");
    EXPECT_TRUE(r.ShowsMessage());
    // Four commands with one copyText each. "Text" is the end of that name, so a search for parts
    // of names would find all four.
    EXPECT_EQ(h->Calls("copyText").size(), 4u);
    EXPECT_TRUE(h->Calls("Text").empty()) << "Calls takes whole names";

    // A message of the host's own longer than the field is shortened to it.
    auto quiet = MakeHost(nullptr);
    quiet->options().initialReturnMessage = std::string(300, 'm');
    // One character of the field goes to the terminator, so the 300 are cut to the capacity less
    // one.
    EXPECT_EQ(quiet->Render({}, {}, {}).message, std::string(kReturnMessageCapacity - 1, 'm'));
}

// With logging switched off (a long run) nothing is logged, neither the commands nor the calls
// back; misuse is still noticed.
TEST(Host, LoggingSwitchedOffLogsNothing) {
    host::HostOptions o;
    o.logCalls = false;
    auto h = MakeHost(
        [](std::int32_t, InData* in, OutData*, ParamDef**, PixelWorld*) {
            // The block is freed as soon as it is made, so the leak check at the end holds even
            // though none of these calls is logged.
            in->utils->freeHandle(in->utils->allocHandle(8));
            in->closeStrings(nullptr);
            return 0;
        },
        o);
    h->GlobalSetup();
    h->GlobalSetdown();
    EXPECT_TRUE(h->Log().empty());
    // The null close happens once in each of the two commands, hence the same sentence twice.
    EXPECT_EQ(h->Problems(), (std::vector<std::string>{"closeStrings with a null variable",
                                                       "closeStrings with a null variable"}));
    EXPECT_TRUE(h->Leaks().empty());
}

// A module given to the host as a bare entry point carries the name it was given; without an
// entry point there is no module.
TEST(Host, WrappedEntryPoints) {
    // The module is wrapped without a host, so no command reaches FakeMain. Its path is the label
    // passed in and need not be the name of a file.
    const std::unique_ptr<host::Module> m = host::WrapEntryPoint(FakeMain, "fake module");
    EXPECT_EQ(m->path(), "fake module");
    EXPECT_EQ(m->entryPoint(), &FakeMain);
    try {
        // The refusal comes from wrapping itself, before a host exists that could call a null
        // function.
        host::WrapEntryPoint(nullptr, "empty module");
        FAIL() << "wrapped a null entry point";
    } catch (const host::ModuleLoadError& e) {
        EXPECT_STREQ(e.what(), "empty module has no entry point");
    }
}

}  // namespace
