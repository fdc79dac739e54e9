// The stand-in host's string tables: the texts getString gives, and the ways openStrings refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/fake_module.h"

namespace {

using namespace host_testing;

// The module's lambda fills texts during global setup, and the test then compares what it
// gathered. Setup runs twice on one host, first with a translation for index 1 and then without,
// so both sources of a text are covered.
TEST(Host, GetStringGivesTheTextAfterTheFirstEqualsSign) {
    std::vector<std::string> texts;
    host::HostOptions o;
    o.translations = {{1, "Eins"}};
    auto h = MakeHost(
        [&](std::int32_t command, InData* in, OutData*, ParamDef**, PixelWorld*) {
            if (command != kCmdGlobalSetup) return 0;
            StringTableHandle t = OpenTable(in);
            // 0 and 1 lie in the table; 2 and -1 lie just outside either end and must give an
            // empty text and a reported problem.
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
    // The living host's options are changed, so the next setup must see them. Untranslated, index
    // 1 gives "One=1": the text keeps its own equals sign because only the first one separates.
    // Without clearing texts, at(1) would still be the earlier "Eins".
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
        // With kUnchanged the handle still points at the table's descriptor, so a handle that
        // isn't null doesn't prove that opening worked; the error code does.
        EXPECT_EQ(left == &kTable, c.leavesDescriptor);
        EXPECT_EQ(h->NameOf(left) == "t1", c.leavesHandle);
        // The module never closes what the refused call left, so a live handle counts as one leak.
        EXPECT_EQ(h->Leaks().size(), c.leavesHandle ? 1u : 0u);
        const std::vector<host::HostCall> opens = h->Calls("openStrings");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].result, c.leavesHandle ? "21, t1" : "21");
    }
}

}  // namespace
