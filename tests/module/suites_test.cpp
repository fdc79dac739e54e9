// Suite access and the pixel-format check at render, through the real module.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/module/module_host.h"
#include "tests/support/engine.h"
#include "tests/support/params.h"

namespace {

using host::BrokerMode;

// One broker and format combination met by a render, with what the host must see afterwards. The
// code and the frame are separate expectations, because a render can return an error and still
// have keyed the frame.
struct RenderCase {
    const char* name;
    BrokerMode broker;
    // Without a value the host's getFormat leaves the caller's variable as it was.
    std::optional<std::uint32_t> format;
    ErrorCode code;
    bool keyed;
    const char* message;  // "" for none
    // The host functions the render must call, in this order and with no others.
    std::vector<std::string> suiteCalls;
};

// A frame of the key colour and its neighbours, keyed with similarity 20 and blend 10.
struct Scene {
    // The 8 bytes of padding per row let PaddingIntact notice writes past the sixth pixel.
    TestFrame input{6, 4, 8};
    TestFrame output{6, 4, 8};
    EffectValues params = EffectValues().Color(0, 255, 0).Similarity(20).Blend(10);
    Scene() {
        // The first channel runs 0, 10, ... 50 across the columns, so column 0 is the key colour
        // itself and the others move away from it step by step.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                input.Set(x, y, {static_cast<std::uint8_t>(10 * x), 255, 0, 255});
        // No input pixel has these values, so an output that was left alone differs from a copy of
        // the input.
        output.Fill({7, 7, 7, 7});
    }
    // Runs the engine directly on a copy of the output, so the expected frame does not depend on
    // the module and s.output stays unwritten. KeySettings{} must describe the same key as params,
    // or the comparisons with the module's frame fail.
    TestFrame Keyed() {
        TestFrame want = output;
        Engine(KeySettings{}).Run(KeyKernel::kKeyPlain, input, want);
        return want;
    }
};

// The bounds come from a, so b must be at least as large. Row padding is not compared.
bool SamePixels(const TestFrame& a, const TestFrame& b) {
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a.At(x, y) == b.At(x, y))) return false;
    return true;
}

// The rows fall into two groups. When the suite is obtained, the format decides: anything but BGRA
// is refused with no pixel written and no message, and the suite is still released. When no suite
// is obtained, the frame is keyed all the same, but the command returns kErrSuiteUnavailable and
// shows a message. A broker that reports an error yet stores a suite belongs to the first group,
// so the stored pointer counts and not the broker's result.
TEST(CheckOutputPixelFormat, RenderRows) {
    const RenderCase cases[] = {
        {"BGRA output",
         BrokerMode::kSuites,
         kPixelFormatBgra8,
         0,
         true,
         "",
         {"acquireSuite", "PixelFormatSuite.getFormat", "releaseSuite"}},
        {"getFormat writes nothing",
         BrokerMode::kSuites,
         std::nullopt,
         kErrWrongPixelFormat,
         false,
         "",
         {"acquireSuite", "PixelFormatSuite.getFormat", "releaseSuite"}},
        {"getFormat writes the preset",
         BrokerMode::kSuites,
         kPixelFormatUnqueried,
         kErrWrongPixelFormat,
         false,
         "",
         {"acquireSuite", "PixelFormatSuite.getFormat", "releaseSuite"}},
        {"another format",
         BrokerMode::kSuites,
         0x12345678,
         kErrWrongPixelFormat,
         false,
         "",
         {"acquireSuite", "PixelFormatSuite.getFormat", "releaseSuite"}},
        {"broker errs but hands out the suite",
         BrokerMode::kErrorButStores,
         kPixelFormatBgra8,
         0,
         true,
         "",
         {"acquireSuite", "PixelFormatSuite.getFormat", "releaseSuite"}},
        {"broker hands out no suite",
         BrokerMode::kNoSuite,
         kPixelFormatBgra8,
         kErrSuiteUnavailable,
         true,
         "Not able to acquire KxFX Suite.",
         {"acquireSuite", "printText"}},
        {"broker refuses the suite with an error",
         BrokerMode::kRefuses,
         kPixelFormatBgra8,
         kErrSuiteUnavailable,
         true,
         "Not able to acquire KxFX Suite.",
         {"acquireSuite", "printText"}},
        {"no broker",
         BrokerMode::kNoBroker,
         kPixelFormatBgra8,
         kErrSuiteUnavailable,
         true,
         "Not able to acquire KxFX Suite.",
         {"printText"}},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        host::HostOptions o;
        // A flag and a text set beforehand show that the module adds its message flag to what is
        // there, and leaves both alone when it has nothing to say.
        o.initialOutFlags = 0x10;
        o.initialReturnMessage = "left by the host";
        auto h = LoadChromaKey(o);
        ASSERT_EQ(h->GlobalSetup(), 0);  // with the suite; the render meets the case below
        h->options().broker = c.broker;
        h->options().outputFormat = c.format;
        Scene s;
        // Both expected frames are taken before the render, since it writes into s.output.
        const TestFrame untouched = s.output;
        const TestFrame keyed = s.Keyed();
        h->ClearLog();

        const host::RenderResult r = h->Render(WorldOf(s.input), WorldOf(s.output), s.params);

        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(SamePixels(s.output, c.keyed ? keyed : untouched));
        EXPECT_TRUE(s.output.PaddingIntact());
        const bool shown = c.message[0] != '\0';
        // The host's own text must survive wherever no message is due, including the renders
        // refused for their format.
        EXPECT_EQ(r.message, shown ? c.message : "left by the host");
        EXPECT_EQ(r.outFlags, shown ? 0x10 | kOutFlagShowMessage : 0x10);
        std::vector<std::string> names = CallNames(LastCommandCalls(*h));
        EXPECT_EQ(names, c.suiteCalls);
        // The format asked for is the output's, and the suite goes back under the name and
        // version it was acquired with.
        for (const host::HostCall& call : LastCommandCalls(*h)) {
            SCOPED_TRACE(call.ToString());
            if (call.function == "acquireSuite" || call.function == "releaseSuite") {
                EXPECT_EQ(call.args, (std::vector<std::string>{"\"PF Pixel Format Suite\"", "1"}));
            }
            if (call.function == "PixelFormatSuite.getFormat") {
                EXPECT_EQ(call.args, std::vector<std::string>{"output"});
            }
        }
        // Holds for the failed acquires too: those rows expect no releaseSuite call, and nothing
        // may be left open.
        EXPECT_EQ(h->OutstandingSuites(), 0);
        // front() is evaluated only when the expectation fails, that is when the list has an
        // entry, so an empty list is no problem here.
        EXPECT_TRUE(h->Problems().empty()) << h->Problems().front();
    }
}

// The format is compared as a whole 32-bit value: a code that differs from BGRA in any one of
// its bytes (here the same letter in capitals) is a wrong format, and so is BGRA's own bytes in
// the other order.
TEST(CheckOutputPixelFormat, CodesOneByteAwayFromBgraAreWrong) {
    // Five codes in all: four made by flipping bit 0x20 in one byte, for example 0x00200000 for
    // byte 2, and one with the byte order reversed.
    std::vector<std::uint32_t> formats;
    for (int byte = 0; byte < 4; ++byte)
        formats.push_back(kPixelFormatBgra8 ^ (std::uint32_t{0x20} << (8 * byte)));
    formats.push_back(0x62677261);  // the letters a, r, g, b
    for (const std::uint32_t format : formats) {
        SCOPED_TRACE(format);
        // A new host for each format, so the suite count below belongs to this render alone.
        auto h = LoadChromaKey();
        ASSERT_EQ(h->GlobalSetup(), 0);
        h->options().outputFormat = format;
        Scene s;
        const TestFrame untouched = s.output;
        EXPECT_EQ(h->Render(WorldOf(s.input), WorldOf(s.output), s.params).code,
                  kErrWrongPixelFormat);
        EXPECT_TRUE(SamePixels(s.output, untouched));
        EXPECT_EQ(h->OutstandingSuites(), 0);
    }
}

// In either video-editing host.
TEST(CheckOutputPixelFormat, WrongFormatWithDefaultsWritesNothing) {
    for (const char* id : {"VdMx", "VVdx"}) {
        SCOPED_TRACE(id);
        host::HostOptions o;
        o.applicationId = AppId(id);
        auto h = LoadChromaKey(o);
        ASSERT_EQ(h->GlobalSetup(), 0);
        // Set only after GlobalSetup, so that the render is the command that meets the wrong
        // format.
        h->options().outputFormat = 0;
        Scene s;
        const TestFrame untouched = s.output;
        // The empty braces stand for default parameter values: the refusal does not depend on a
        // key having been chosen.
        EXPECT_EQ(h->Render(WorldOf(s.input), WorldOf(s.output), {}).code, kErrWrongPixelFormat);
        EXPECT_TRUE(SamePixels(s.output, untouched));
    }
}

// In RenderRows the same missing format ends in kErrWrongPixelFormat. Here the result is 0 and a
// keyed frame, which is possible only if the format plays no part.
TEST(CheckOutputPixelFormat, OtherHostsNeverAsk) {
    auto h = LoadChromaKey(OtherHost());
    ASSERT_EQ(h->GlobalSetup(), 0);
    h->options().outputFormat = std::nullopt;  // would be a wrong format if asked
    Scene s;
    const TestFrame keyed = s.Keyed();
    // Drops the calls logged during setup, because the last check compares the entire log.
    h->ClearLog();
    const host::RenderResult r = h->Render(WorldOf(s.input), WorldOf(s.output), s.params);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(SamePixels(s.output, keyed));
    // The log also records the command's own entry, EffectMain. Finding it alone means that the
    // render called nothing in the host, neither the broker nor printText.
    EXPECT_EQ(CallNames(h->Log()), std::vector<std::string>{"EffectMain"});
}

}  // namespace
