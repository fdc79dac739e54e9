// Every failure the host interface allows, one at a time and at every point where it can happen,
// and every order a careless host may send the commands in, through the real module loaded by the
// stand-in host. Each row states the codes, the message and what becomes of the output; every row
// also checks that nothing crashed, that the output's padding is intact, and that after teardown
// no handle, string table or suite is left and the host's interface was used correctly.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "plugin/host_interface.h"
#include "setup/param_table.h"
#include "tests/support/frame.h"
#include "tests/support/reference_render.h"
#include "tests/support/render_params.h"

namespace {

constexpr char kSetupFailed[] = "ChromaKey could not be initialized.";
constexpr char kNoSuite[] = "Not able to acquire KxFX Suite.";
// With this identifier the rows below expect the broker and the pixel format not to matter: a
// missing broker or an unwritten format still gives code 0 and a keyed picture.
constexpr std::uint32_t kOtherHost = FourCharCode("Othr");
// The code a refusing host call returns. Setup rows expect exactly this 7 back from the command,
// so the module must hand the host's own code on and not replace it with one of its own.
constexpr ErrorCode kRefused = 7;
// A parameter setup that succeeds registers one definition per row of the module's table.
constexpr int kDefinitions = static_cast<int>(std::size(kParamTable));

// What a render leaves in the output.
enum class Output {
    kKeyed,      // the reference render with the colour tables
    kNotKeyed,   // the reference render without them: untouched, or grey with Mask Only
    kUntouched,  // not a byte written, whatever the parameters
};

const char* OutputName(Output o) {
    switch (o) {
        case Output::kKeyed:
            return "keyed";
        case Output::kNotKeyed:
            return "not keyed";
        case Output::kUntouched:
            return "untouched";
    }
    // Reached only if a value outside the enumerators is cast to Output; the switch has no default
    // and returns for each of the three names.
    return "?";
}

// A frame with key-colour pixels, soft-band pixels, partial luma and an edge, and an output buffer
// that holds something of its own, so that "untouched", "grey" and "keyed" all differ.
struct Frames {
    // Each row is 13 * 4 = 52 bytes of pixels and 12 of padding, stored bottom-up, so rowBytes is
    // negative. Both frames need the same layout, because the module writes the output with the
    // input's rowBytes.
    TestFrame input{13, 7, 12, true};
    TestFrame output{13, 7, 12, true};
    Frames() {
        for (std::int32_t y = 0; y < 7; ++y)
            for (std::int32_t x = 0; x < 13; ++x) {
                // The cast wraps at 256: x = 12, y = 4 gives 228 + 28 = 256, stored as 0. Columns
                // 0 to 4 stay at 118 or below and do not wrap.
                const auto v = static_cast<std::uint8_t>(x * 19 + y * 7);
                // Columns 0 to 4 have full green and no red. Columns 5 to 8 have green rising from
                // 150 in row 0 to 210 in row 6, with alpha 200. Columns 9 to 12 are far from the
                // key, so the step from column 8 to 9 is a hard edge.
                input.Set(x, y,
                          x < 5   ? Bgra{v, 255, 0, 255}
                          : x < 9 ? Bgra{40, static_cast<std::uint8_t>(150 + y * 10), 40, 200}
                                  : Bgra{v, 60, 200, 255});
                // Blue holds the row and red the column, so no two output pixels are alike and a
                // pixel written to the wrong place shows up. The alpha reaches at most 12 * 17 + 6
                // = 210 and does not wrap.
                output.Set(x, y,
                           {static_cast<std::uint8_t>(y), 90, static_cast<std::uint8_t>(x),
                            static_cast<std::uint8_t>(x * 17 + y)});
            }
    }
    // The result points into the frame's own buffer, so the frame must outlive each call that uses
    // it. A negative rowBytes is passed on as it is.
    static PixelWorld World(TestFrame& f) {
        return {f.data(), f.rowBytes(), f.width(), f.height()};
    }
};

// One render and the checks on its outcome.
void CheckRender(host::Host& h, ErrorCode wantCode, const char* wantMessage, Output wantOutput) {
    // Two views are needed to tell the outcomes apart: with Mask Only off, kNotKeyed and
    // kUntouched both leave the old pixels, while with it on kNotKeyed turns them grey and
    // kUntouched still changes nothing.
    const struct {
        const char* name;
        host::ParamValues params;
    } kViews[] = {
        {"Smoothing High", KeyingParams(3, 0)},
        {"Mask Only with Smoothing Low", KeyingParams(2, 1)},
    };
    for (const auto& view : kViews) {
        SCOPED_TRACE(view.name);
        // Built anew for each view, since the render before has written into the output.
        Frames f;
        const ReferenceFrame input =
            CompactCopy(f.input.data(), f.input.rowBytes(), f.input.width(), f.input.height());
        // Must be taken before the render. It is both the expected result for kUntouched and the
        // old output that the reference render starts from.
        const ReferenceFrame given =
            CompactCopy(f.output.data(), f.output.rowBytes(), f.output.width(), f.output.height());
        const host::RenderResult r =
            h.Render(Frames::World(f.input), Frames::World(f.output), view.params);
        EXPECT_EQ(r.code, wantCode);
        // A null wantMessage demands that no message is shown at all; the text is compared only
        // when there is one to expect.
        EXPECT_EQ(r.ShowsMessage(), wantMessage != nullptr);
        if (wantMessage != nullptr) {
            EXPECT_EQ(r.message, wantMessage);
        }

        // The expected pixels do not depend on wantCode. A render that fails with
        // kErrSuiteUnavailable may still have to leave a keyed picture, as in the row where the
        // broker goes away after setup.
        ReferenceFrame want = given;
        if (wantOutput != Output::kUntouched) {
            // Kept in a local because the reference reads through list.data(), which must stay
            // valid during that call. It is built from the same frame and parameters as the real
            // render, so both sides work from equal settings.
            const auto list = h.MakeParamList(Frames::World(f.input), view.params);
            want = ReferenceRender(input, given, list->list.data(), wantOutput == Output::kKeyed);
        }
        // The compact copies leave the padding out, so the pixel comparison cannot see damage
        // there; PaddingIntact covers it separately.
        const ReferenceFrame got =
            CompactCopy(f.output.data(), f.output.rowBytes(), f.output.width(), f.output.height());
        EXPECT_TRUE(got.pixels == want.pixels) << "want the output " << OutputName(wantOutput);
        EXPECT_TRUE(f.output.PaddingIntact());
    }
}

// Call this only after the last teardown, as handles held between setup and teardown would be
// reported too. The failures are non-fatal, so one run lists each leak and each misuse.
void CheckNothingLeft(const host::Host& h) {
    for (const std::string& leak : h.Leaks())
        ADD_FAILURE() << "left behind after teardown: " << leak;
    EXPECT_EQ(h.OutstandingSuites(), 0);
    for (const std::string& problem : h.Problems())
        ADD_FAILURE() << "host interface misused: " << problem;
}

// The flag decides, not the text: with kOutFlagShowMessage clear the result is empty whatever
// returnMessage still holds. An expected "" therefore means that the host shows nothing.
std::string Message(host::Host& h) {
    const OutData& out = h.out();
    return (out.outFlags & kOutFlagShowMessage) != 0 ? std::string(out.returnMessage) : "";
}

// ---------------------------------------------------------------------------------------------
// Host failures, one at a time, in the host's own order: global setup, parameter setup, renders,
// teardown (twice, as a careless host might), then a render after teardown.
// ---------------------------------------------------------------------------------------------

struct FaultCase {
    // Not owned. The rows built in a loop point into a static array, which must outlive the
    // returned vector.
    const char* name;
    host::HostOptions options;
    // The code expected from GlobalSetup. A failure here does not end the row: the later commands
    // are still sent and have expected codes of their own.
    ErrorCode setup;
    const char* setupMessage;  // null: no message
    ErrorCode params;
    // The refused call counts as well: a refusal at place 3 expects 3 calls, as the module must
    // stop there. Without a global block the number is 0.
    int registerCalls;  // registerParam calls parameter setup makes
    // Expected from the renders before teardown and again from those after it.
    ErrorCode render;
    const char* renderMessage;
    // Holds for the renders before teardown. Afterwards kKeyed becomes kNotKeyed, while kUntouched
    // stays as it is.
    Output output;
    // The host changes its broker after global setup (a suite that goes away).
    std::optional<host::BrokerMode> brokerAtRender = std::nullopt;
};

// Sets nothing but the identifier; the other options keep their defaults, so a row differs from
// its base only in what With changes.
host::HostOptions Host(std::uint32_t applicationId) {
    host::HostOptions o;
    o.applicationId = applicationId;
    return o;
}
// Takes the options by value and changes that copy, so the shared video and other bases stay
// without faults for the rows that follow.
host::HostOptions With(host::HostOptions o, const std::function<void(host::HostOptions&)>& change) {
    change(o);
    return o;
}

std::vector<FaultCase> FaultCases() {
    using host::BrokerMode;
    using host::RefusedTableLeaves;
    const host::HostOptions video = Host(kAppIdVideoEditor);
    const host::HostOptions other = Host(kOtherHost);
    std::vector<FaultCase> cases = {
        {"no fault, video-editing host VdMx", video, 0, nullptr, 0, kDefinitions, 0, nullptr,
         Output::kKeyed},
        {"no fault, video-editing host VVdx", Host(kAppIdVideoEditorAlt), 0, nullptr, 0,
         kDefinitions, 0, nullptr, Output::kKeyed},
        {"no fault, another host", other, 0, nullptr, 0, kDefinitions, 0, nullptr, Output::kKeyed},

        {"allocHandle refuses the global block (call 1)",
         With(video, [](auto& o) { o.failAllocHandleAt = 1; }), kErrOutOfMemory, kSetupFailed,
         kErrTablesUnavailable, 0, 0, nullptr, Output::kNotKeyed},
        {"allocHandle refuses the colour tables (call 2)",
         With(video, [](auto& o) { o.failAllocHandleAt = 2; }), kErrTablesUnavailable, nullptr, 0,
         kDefinitions, 0, nullptr, Output::kNotKeyed},
        {"allocHandle refuses the colour tables, another host",
         With(other, [](auto& o) { o.failAllocHandleAt = 2; }), kErrTablesUnavailable, nullptr, 0,
         kDefinitions, 0, nullptr, Output::kNotKeyed},
        {"allocHandle would refuse call 3: no third handle is asked for",
         With(video, [](auto& o) { o.failAllocHandleAt = 3; }), 0, nullptr, 0, kDefinitions, 0,
         nullptr, Output::kKeyed},
        {"the blocks move to new addresses between calls",
         With(video, [](auto& o) { o.moveBlocksBetweenCalls = true; }), 0, nullptr, 0, kDefinitions,
         0, nullptr, Output::kKeyed},

        {"openStrings refuses, variable left null",
         With(video,
              [](auto& o) {
                  // The three video rows for this refusal expect the same result: code 7 with the
                  // setup message, then kErrTablesUnavailable from parameter setup without a
                  // single registerParam call, and renders that succeed but key nothing.
                  o.openStringsError = kRefused;
                  o.refusedTableLeaves = RefusedTableLeaves::kNull;
              }),
         kRefused, kSetupFailed, kErrTablesUnavailable, 0, 0, nullptr, Output::kNotKeyed},
        {"openStrings refuses, variable left as the module set it",
         With(video,
              [](auto& o) {
                  o.openStringsError = kRefused;
                  // The variable keeps what the module stored before the call, so success must be
                  // judged by the returned code and not by a change in the variable.
                  o.refusedTableLeaves = RefusedTableLeaves::kUnchanged;
              }),
         kRefused, kSetupFailed, kErrTablesUnavailable, 0, 0, nullptr, Output::kNotKeyed},
        {"openStrings refuses, leaving a live table handle",
         With(video,
              [](auto& o) {
                  o.openStringsError = kRefused;
                  // The hardest of the three: a usable handle arrives together with an error.
                  // Setup must still fail, and the row ends with the same check for leftovers as
                  // the others.
                  o.refusedTableLeaves = RefusedTableLeaves::kLiveHandle;
              }),
         kRefused, kSetupFailed, kErrTablesUnavailable, 0, 0, nullptr, Output::kNotKeyed},
        {"openStrings refuses, another host", With(other, [](auto& o) { o.openStringsError = -1; }),
         -1, kSetupFailed, kErrTablesUnavailable, 0, 0, nullptr, Output::kNotKeyed},

        {"no broker", With(video, [](auto& o) { o.broker = BrokerMode::kNoBroker; }),
         kErrNoPixelFormatSuite, kNoSuite, 0, kDefinitions, kErrSuiteUnavailable, kNoSuite,
         Output::kNotKeyed},
        {"a broker with no suite", With(video, [](auto& o) { o.broker = BrokerMode::kNoSuite; }),
         kErrNoPixelFormatSuite, kNoSuite, 0, kDefinitions, kErrSuiteUnavailable, kNoSuite,
         Output::kNotKeyed},
        {"a broker that stores the suite but reports an error",
         With(video, [](auto& o) { o.broker = BrokerMode::kErrorButStores; }), 0, nullptr, 0,
         kDefinitions, 0, nullptr, Output::kKeyed},
        {"no broker in another host: never asked",
         With(other, [](auto& o) { o.broker = BrokerMode::kNoBroker; }), 0, nullptr, 0,
         kDefinitions, 0, nullptr, Output::kKeyed},
        {"the broker goes away after setup", video, 0, nullptr, 0, kDefinitions,
         kErrSuiteUnavailable, kNoSuite, Output::kKeyed, BrokerMode::kNoBroker},
        {"the suite goes away after setup", video, 0, nullptr, 0, kDefinitions,
         kErrSuiteUnavailable, kNoSuite, Output::kKeyed, BrokerMode::kNoSuite},

        {"getFormat writes nothing", With(video, [](auto& o) { o.outputFormat = std::nullopt; }), 0,
         nullptr, 0, kDefinitions, kErrWrongPixelFormat, nullptr, Output::kUntouched},
        {"getFormat writes the bytes a, r, g, b",
         With(video, [](auto& o) { o.outputFormat = kPixelFormatUnqueried; }), 0, nullptr, 0,
         kDefinitions, kErrWrongPixelFormat, nullptr, Output::kUntouched},
        {"getFormat writes an unknown format",
         With(video, [](auto& o) { o.outputFormat = 0x12345678; }), 0, nullptr, 0, kDefinitions,
         kErrWrongPixelFormat, nullptr, Output::kUntouched},
        {"the suite's calls and releaseSuite report errors",
         With(video, [](auto& o) { o.suiteCallsError = kRefused; }), 0, nullptr, 0, kDefinitions, 0,
         nullptr, Output::kKeyed},
        {"getFormat reports an error and writes nothing",
         With(video,
              [](auto& o) {
                  // Compare the row above, where the calls report the same error but a format is
                  // written and the render succeeds. The format found in the variable decides, not
                  // the returned code.
                  o.suiteCallsError = kRefused;
                  o.outputFormat = std::nullopt;
              }),
         0, nullptr, 0, kDefinitions, kErrWrongPixelFormat, nullptr, Output::kUntouched},
        {"getFormat writes nothing in another host: never asked",
         With(other, [](auto& o) { o.outputFormat = std::nullopt; }), 0, nullptr, 0, kDefinitions,
         0, nullptr, Output::kKeyed},
    };
    // Each definition refused in turn, named by its row's label.
    static std::string names[std::size(kParamTable)];
    // Places count from 1, as the host counts calls, while the table counts from 0: place 3
    // refuses the third call and takes its name from kParamTable[2].
    for (int place = 1; place <= kDefinitions; ++place) {
        // The string must be complete before c_str() is taken for the row. A second call of
        // FaultCases assigns these strings again, so rows from an earlier call should not be kept.
        names[place - 1] =
            std::string("registerParam refuses ") + kParamTable[place - 1].label.text;
        // Only parameter setup fails here. Global setup has already built the tables, so the
        // renders afterwards must still be keyed.
        cases.push_back({names[place - 1].c_str(),
                         With(video,
                              [place](auto& o) {
                                  o.refuseParamAt = place;
                                  o.refuseParamCode = kRefused;
                              }),
                         0, nullptr, kRefused, place, 0, nullptr, Output::kKeyed});
    }
    return cases;
}

TEST(FaultMatrix, EveryHostFailureAtEveryPoint) {
    // The loop keeps the returned vector alive until it ends, so the reference c stays valid for
    // the whole row.
    for (const FaultCase& c : FaultCases()) {
        SCOPED_TRACE(c.name);
        host::Host h(host::LoadModule(CHROMAKEY_MODULE_PATH), c.options);
        // A marker that no successful setup leaves behind. It shows whether the module wrote the
        // count at all, which a starting value of 0 could not tell from a written 0.
        h.out().numParams = -1;

        EXPECT_EQ(h.GlobalSetup(), c.setup);
        EXPECT_EQ(Message(h), c.setupMessage == nullptr ? "" : c.setupMessage);
        // Checked after failed setups too: the next command must receive exactly what setup left,
        // be it a block or null.
        EXPECT_EQ(h.in().globalData, h.out().globalData);

        EXPECT_EQ(h.ParamsSetup(), c.params);
        // The log has not been cleared since the host was made, so this counts the calls from both
        // setups; global setup must not register anything.
        EXPECT_EQ(static_cast<int>(h.Calls("registerParam").size()), c.registerCalls);
        EXPECT_EQ(h.out().numParams, c.params == 0 ? kNumParams : -1);

        // Has to come after both setups, which must still find the working broker. The change
        // stays in force for the renders after teardown as well.
        if (c.brokerAtRender) h.options().broker = *c.brokerAtRender;
        CheckRender(h, c.render, c.renderMessage, c.output);

        // Teardown must succeed even when setup failed halfway, and must leave globalData null so
        // that the next teardown finds nothing to release.
        EXPECT_EQ(h.GlobalSetdown(), kErrNone);
        EXPECT_EQ(h.out().globalData, nullptr);
        // Without this the releases of the first teardown would be counted against the second one.
        h.ClearLog();
        EXPECT_EQ(h.GlobalSetdown(), kErrNone) << "a second teardown";
        EXPECT_EQ(h.Calls("freeHandle").size() + h.Calls("closeStrings").size(), 0u)
            << "a second teardown released something again";
        // Without the global block nothing is keyed; the pixel-format check still runs.
        CheckRender(h, c.render, c.renderMessage,
                    c.output == Output::kUntouched ? Output::kUntouched : Output::kNotKeyed);
        // Comes after the last renders, so a suite they acquired and did not release is caught
        // too.
        CheckNothingLeft(h);
    }
}

// ---------------------------------------------------------------------------------------------
// Orders a careless host may use, in both kinds of host.
// ---------------------------------------------------------------------------------------------

enum class Step { kSetup, kParams, kRender, kSetdown };

// Steps, codes and hostCallsPerStep are read with one index and must be equally long; a shorter
// list would be read past its end. Renders has its own index and one entry per kRender: "render
// before setup" has four steps and four codes but two renders.
struct OrderCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<ErrorCode> codes;       // one per step
    std::vector<Output> renders;        // one per render step
    // A 0 demands that the module does not call the host at all in that step, as in a teardown
    // with nothing to release.
    std::vector<int> hostCallsPerStep;  // -1: not checked; otherwise calls the module makes
};

TEST(FaultMatrix, EveryCarelessOrder) {
    using S = Step;
    const Output keyed = Output::kKeyed, bare = Output::kNotKeyed;
    const OrderCase cases[] = {
        {"teardown without setup", {S::kSetdown}, {0}, {}, {0}},
        {"teardown twice", {S::kSetup, S::kSetdown, S::kSetdown}, {0, 0, 0}, {}, {-1, -1, 0}},
        {"render before setup",
         {S::kRender, S::kSetup, S::kRender, S::kSetdown},
         {0, 0, 0, 0},
         {bare, keyed},
         {-1, -1, -1, -1}},
        {"parameter setup before setup",
         {S::kParams, S::kSetup, S::kParams, S::kSetdown},
         {kErrTablesUnavailable, 0, 0, 0},
         {},
         {0, -1, -1, -1}},
        {"render without parameter setup",
         {S::kSetup, S::kRender, S::kSetdown},
         {0, 0, 0},
         {keyed},
         {-1, -1, -1}},
        {"render and parameter setup after teardown",
         {S::kSetup, S::kParams, S::kSetdown, S::kRender, S::kParams},
         {0, 0, 0, 0, kErrTablesUnavailable},
         {bare},
         {-1, -1, -1, -1, 0}},
        {"setup again after teardown",
         {S::kSetup, S::kSetdown, S::kSetup, S::kParams, S::kRender, S::kSetdown},
         {0, 0, 0, 0, 0, 0},
         {keyed},
         {-1, -1, -1, -1, -1, -1}},
        {"parameter setup twice",
         {S::kSetup, S::kParams, S::kParams, S::kRender, S::kSetdown},
         {0, 0, 0, 0, 0},
         {keyed},
         {-1, -1, -1, -1, -1}},
    };
    // The expected codes and outputs are the same for both kinds of host, so each row is written
    // once and run twice.
    for (const std::uint32_t app : {kAppIdVideoEditor, kOtherHost}) {
        for (const OrderCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (app == kOtherHost ? ", another host" : ""));
            host::Host h(host::LoadModule(CHROMAKEY_MODULE_PATH), Host(app));
            // Counts render steps only and restarts with each case, since c.renders skips the
            // other steps.
            std::size_t render = 0;
            for (std::size_t i = 0; i < c.steps.size(); ++i) {
                SCOPED_TRACE("step " + std::to_string(i + 1));
                // Makes the log cover this step alone, which the count below relies on.
                h.ClearLog();
                ErrorCode code = -1;
                switch (c.steps[i]) {
                    case S::kSetup:
                        code = h.GlobalSetup();
                        break;
                    case S::kParams:
                        code = h.ParamsSetup();
                        break;
                    case S::kSetdown:
                        code = h.GlobalSetdown();
                        break;
                    case S::kRender:
                        // CheckRender sends two renders, one per view, and checks their codes
                        // itself. The expected code is then copied so that the comparison below
                        // holds. The log now has more than one command, which is why the rows give
                        // -1 for render steps.
                        CheckRender(h, c.codes[i], nullptr, c.renders[render++]);
                        code = c.codes[i];
                        break;
                }
                EXPECT_EQ(code, c.codes[i]);
                if (c.hostCallsPerStep[i] >= 0) {
                    // For the second of two teardowns the log holds one entry, the command, and 1
                    // - 1 = 0 matches the row. The cast comes before the subtraction so that an
                    // empty log gives -1 and not a huge unsigned number.
                    const std::size_t logged = h.Log().size();
                    // The log holds the command itself, then the module's calls.
                    EXPECT_EQ(static_cast<int>(logged) - 1, c.hostCallsPerStep[i]);
                }
            }
            // Some rows end with setup or parameter commands, so one more teardown closes them all
            // alike. Where the row has already torn down, it is a repeat that must do no harm.
            h.GlobalSetdown();
            CheckNothingLeft(h);
        }
    }
}

}  // namespace
