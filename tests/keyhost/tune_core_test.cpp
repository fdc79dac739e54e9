// keyhost tune's pure parts: who may talk to its server, the settings of its requests, the
// command lines it offers, and the preset it saves and render and video read.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/keyhost/temp_dir.h"
#include "tools/keyhost/image.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/param_text.h"
#include "tools/keyhost/preset.h"
#include "tools/keyhost/tune_request.h"
#include "tools/keyhost/tune_settings.h"

namespace keyhost::testing {
namespace {

// These tests call the request check, the settings reader, the preset reader and writer and the
// command-line builders directly, with no server running. Most walk a table of named cases under
// SCOPED_TRACE, so a failure names its row. Parameters travel as KeyValues, indexed by parameter
// id, where type 0 marks one that was not given. Text becomes values through ParseParamText,
// ParsePreset or SettingsOf, and turns back into text through FormatParamText, FormatPreset or a
// command line. The tests that write files do so in a TempDir of their own.
constexpr int kPort = 41234;
// Has the form NewToken gives, 32 lower-case hexadecimal digits. Cases below cut it to 31 digits
// or replace its last digit, f, with 0, so a new value must keep this length and must not end in
// 0.
const std::string kToken = "0123456789abcdef0123456789abcdef";

// Builds a request that is served as it stands, so that a case can change one thing and be refused
// for that alone. Origin and fetchSite stay unset, as in a request without those headers; nullopt
// for the host leaves out the Host header. The port in the default text must be kPort's, as it
// must in the rows of the table below.
RequestFacts Api(std::optional<std::string> host = "127.0.0.1:41234") {
    RequestFacts r;
    r.path = "/api/key";
    r.host = std::move(host);
    r.tokenHeader = kToken;
    return r;
}

TEST(TuneRequest, OnlyThisServerWithTheTokenIsServed) {
    struct Case {
        const char* name;
        RequestFacts request;
        bool served;
    };
    // Takes the request by value, so the change touches a copy and the result can stand directly
    // in a row of the table.
    auto with = [](RequestFacts r, auto change) {
        change(r);
        return r;
    };
    const Case cases[] = {
        {"the page's own request", Api(), true},
        {"localhost, in any case", Api("LocalHost:41234"), true},
        {"no Host header", Api(std::nullopt), false},
        {"another name pointed at 127.0.0.1 (DNS rebinding)", Api("evil.example:41234"), false},
        {"a name that begins like the address", Api("127.0.0.1.evil.example:41234"), false},
        {"another port", Api("127.0.0.1:41235"), false},
        {"a port that ends like this one", Api("127.0.0.1:141234"), false},
        {"no port", Api("127.0.0.1"), false},
        {"the IPv6 loopback, where nothing listens", Api("[::1]:41234"), false},
        {"without the token", with(Api(), [](RequestFacts& r) { r.tokenHeader.reset(); }), false},
        {"a wrong token", with(Api(), [](RequestFacts& r) { r.tokenHeader = std::string(32, '0'); }),
         false},
        {"the token cut short",
         with(Api(), [](RequestFacts& r) { r.tokenHeader = kToken.substr(0, 31); }), false},
        {"the token in the query of an API request",
         with(Api(), [](RequestFacts& r) { r.tokenQuery = r.tokenHeader; r.tokenHeader.reset(); }),
         false},
        {"the page with the token in its query",
         with(Api(), [](RequestFacts& r) { r.path = "/"; r.tokenQuery = kToken; r.tokenHeader.reset(); }),
         true},
        {"the page without it", with(Api(), [](RequestFacts& r) { r.path = "/"; }), false},
        {"from the page's own origin",
         with(Api(), [](RequestFacts& r) { r.origin = "http://127.0.0.1:41234"; }), true},
        {"from another site's page, token and all",
         with(Api(), [](RequestFacts& r) { r.origin = "http://evil.example"; }), false},
        {"from another port's page",
         with(Api(), [](RequestFacts& r) { r.origin = "http://127.0.0.1:8080"; }), false},
        {"from an https page of the same name",
         with(Api(), [](RequestFacts& r) { r.origin = "https://127.0.0.1:41234"; }), false},
        {"said by the browser to be cross-site",
         with(Api(), [](RequestFacts& r) { r.fetchSite = "cross-site"; }), false},
        {"said by the browser to be same-site (another port)",
         with(Api(), [](RequestFacts& r) { r.fetchSite = "same-site"; }), false},
        {"said by the browser to be same-origin",
         with(Api(), [](RequestFacts& r) { r.fetchSite = "same-origin"; }), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No value means the request is served; otherwise the text says why it was refused, and it
        // is printed when the outcome is not the expected one.
        const std::optional<std::string> why = RefusalOfRequest(c.request, kPort, kToken);
        EXPECT_EQ(!why.has_value(), c.served) << why.value_or("served");
        // No refusal repeats the token it was given.
        if (why) {
            EXPECT_EQ(why->find(kToken), std::string::npos);
        }
    }
}

TEST(TuneRequest, TokensAreRandomHexadecimalAndComparedWhole) {
    std::set<std::string> tokens;
    for (int i = 0; i < 16; ++i) {
        const std::string token = NewToken();
        ASSERT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        tokens.insert(token);
    }
    // A set keeps equal tokens once, so 16 entries mean that all 16 differ. With 32 digits of 4
    // bits each, a token has 128 bits, and a repeat by chance is not to be expected.
    EXPECT_EQ(tokens.size(), 16u);
    EXPECT_TRUE(SameToken(kToken, kToken));
    // The near misses: the same length with only the last digit changed, then the whole token with
    // one digit more, which a comparison stopping at the shorter length would accept.
    EXPECT_FALSE(SameToken(kToken, kToken.substr(0, 31) + "0"));
    EXPECT_FALSE(SameToken(kToken, kToken + "0"));
    EXPECT_FALSE(SameToken(kToken, ""));
}

// Each row's text reads to its value and is written back the same way; a slider's number is
// the shortest that gives its 16.16 value.
TEST(TuneParamText, EachRowReadsAndWritesItsForm) {
    struct Case {
        const char* name;
        std::int32_t paramId;
        const char* text;
        std::optional<std::string> written;  // nullopt: refused
    };
    // The blend row starts from 1/65536, the smallest step of a 16.16 number. Five decimals are
    // enough to write it: 0.00002 x 65536 is about 1.31, which comes back to the same raw value 1,
    // while four decimals would give 0.
    const Case cases[] = {
        {"a colour", kParamColor, "44b05a", "44B05A"},
        {"a colour with #", kParamColor, "#44B05A", "44B05A"},
        {"not a colour", kParamColor, "44B05", std::nullopt},
        {"a whole number", kParamSimilarity, "22", "22"},
        {"one decimal, as the page's slider gives it", kParamSimilarity, "22.1", "22.1"},
        {"a 16.16 value that needs many digits", kParamBlend, "0.0000152587890625", "0.00002"},
        {"the top of the range", kParamCutoff, "100", "100"},
        {"above the range", kParamCutoff, "100.5", std::nullopt},
        {"below it", kParamThreshold, "-1", std::nullopt},
        {"not a number", kParamThreshold, "1e", std::nullopt},
        {"not finite", kParamThreshold, "nan", std::nullopt},
        // Every number in the range is taken, as on the command line: one too small for a
        // double's usual range keys as 0, and one beyond it is out of the range.
        {"a subnormal number", kParamThreshold, "1e-310", "0"},
        {"a number below every double", kParamThreshold, "1e-400", "0"},
        {"a number beyond every double", kParamThreshold, "1e400", std::nullopt},
        {"empty", kParamThreshold, "", std::nullopt},
        {"a choice in another case", kParamSmoothing, "HIGH", "high"},
        {"no choice", kParamSmoothing, "medium", std::nullopt},
        {"a switch", kParamMaskOnly, "yes", "on"},
        {"a switch turned off", kParamMaskOnly, "Off", "off"},
        {"not a switch", kParamMaskOnly, "2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParamRow& row = ParamRowOf(c.paramId);
        const std::optional<host::ParamValue> value = ParseParamText(row, c.text);
        // Stops the test unless both sides agree, so below the continue c.written surely holds a
        // text and can be dereferenced.
        ASSERT_EQ(value.has_value(), c.written.has_value());
        if (!value) continue;
        EXPECT_EQ(value->type, row.type);
        EXPECT_EQ(FormatParamText(row, *value), *c.written);
        // The written form must itself be readable and stable: 44b05a is written as 44B05A, and
        // reading that gives 44B05A again.
        const std::optional<host::ParamValue> back = ParseParamText(row, *c.written);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(FormatParamText(row, *back), *c.written);
        // The raw number is compared as well, because a text with few decimals could hide a value
        // that moved by a step.
        if (row.type == kParamTypeSlider) {
            EXPECT_EQ(back->slider, value->slider);
        }
    }
}

TEST(TunePreset, ReadsNamesAndValuesLineByLine) {
    // One text gathers the forms a line may take: a comment, an empty line, spaces at either end,
    // a carriage return, and no spaces round the equals sign. In color=#102030 the # belongs to
    // the value, so a reader that cut every line at # would lose the colour.
    const KeyValues values = ParsePreset(
        "# a comment\n\n  similarity =22.5  \r\ncolor=#102030\nsmoothing = High\nmask-only = on\n",
        "p.preset");
    // The result has a place for each parameter, even those the text leaves out, so indexing by
    // parameter id is valid without a check.
    ASSERT_EQ(values.size(), std::size_t(kNumParams));
    EXPECT_EQ(values[kParamSimilarity].type, kParamTypeSlider);
    // 22.5 in 16.16 form: 22 x 65536 for the whole part and 32768, half of 65536, for the .5,
    // together 1474560.
    EXPECT_EQ(values[kParamSimilarity].slider, 22 * 65536 + 32768);
    EXPECT_EQ(values[kParamColor].color.red, 0x10);
    EXPECT_EQ(values[kParamColor].color.blue, 0x30);
    // Choices count from 1 in the order none, low, high, so high is 3.
    EXPECT_EQ(values[kParamSmoothing].popup, 3);
    EXPECT_EQ(values[kParamMaskOnly].checkbox, 1);
    // What the file leaves out keeps the module's default.
    EXPECT_EQ(values[kParamBlend].type, 0);
    EXPECT_EQ(values[kParamThreshold].type, 0);
}

TEST(TunePreset, RefusesWhatIsNoPresetNamingTheLine) {
    struct Case {
        const char* name;
        std::string text;
        const char* said;
    };
    const Case cases[] = {
        {"a line without =", "similarity 22\n", "p.preset line 1: 'similarity 22' is not NAME = VALUE"},
        {"an unknown name", "# ok\nsimilarty = 22\n", "p.preset line 2: 'similarty' is not a parameter"},
        {"an option's dashes", "--similarity = 22\n", "'--similarity' is not a parameter"},
        {"a name given twice", "blend = 1\nblend = 2\n", "p.preset line 2: blend is given a second time"},
        {"a value out of range", "blend = 101\n", "line 1: blend: '101' is not a number from 0 to 100"},
        {"a choice that is none", "smoothing = max\n", "smoothing: 'max' is not one of none|low|high"},
        {"an empty value", "color =\n", "color: '' is not a colour"},
        {"a NUL byte", std::string("blend = 1\0\n", 11), "holds a NUL byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ADD_FAILURE records the failure without throwing, so a text wrongly accepted does not
        // end the loop and the later rows still run.
        try {
            ParsePreset(c.text, "p.preset");
            ADD_FAILURE() << "accepted";
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
    }
}

TEST(TunePreset, WrittenPresetReadsBackToTheSameValues) {
    KeyValues values(static_cast<std::size_t>(kNumParams));
    values[kParamColor] = host::ColorValue({255, 0x44, 0xB0, 0x5A});
    values[kParamSimilarity] = host::SliderValue(host::ToFixed16(22.1));
    values[kParamBlend] = host::SliderValue(1);  // the smallest step above 0
    // 100 << 16 is the top of the range and the 0 below is its bottom, so the round trip covers
    // both ends as well as the smallest step.
    values[kParamThreshold] = host::SliderValue(100 << 16);
    values[kParamCutoff] = host::SliderValue(0);
    values[kParamSmoothing] = host::PopupValue(2);
    values[kParamMaskOnly] = host::CheckboxValue(0);
    const std::string text = FormatPreset(values);
    // The newlines on both sides pin the whole line: 22.1 with further digits after it would not
    // match.
    EXPECT_NE(text.find("\nsimilarity = 22.1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nsmoothing = low\n"), std::string::npos) << text;

    TempDir dir;
    WritePreset(dir / "p.preset", values);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.preset"});  // no temporary file left
    const KeyValues back = ReadPreset(dir / "p.preset");
    for (const ParamRow& row : kParamTable) {
        SCOPED_TRACE(row.label.text);
        const host::ParamValue& a = values[std::size_t(row.paramId)];
        const host::ParamValue& b = back[std::size_t(row.paramId)];
        // The text covers colours, choices and switches; the raw slider number then shows any step
        // lost between writing and reading.
        EXPECT_EQ(b.type, a.type);
        EXPECT_EQ(FormatParamText(row, b), FormatParamText(row, a));
        EXPECT_EQ(b.slider, a.slider);
    }
}

TEST(TunePreset, RefusesFilesThatAreNoPresetFile) {
    TempDir dir;
    // One byte over the limit, and all of it a single comment line, so the length is the only
    // ground for refusal. The unnamed stream is destroyed at the end of this statement, which
    // flushes and closes the file before it is read.
    std::ofstream(dir / "long.preset") << std::string(kMaxPresetBytes + 1, '#');
    EXPECT_THROW(ReadPreset(dir / "long.preset"), Failure);
    EXPECT_THROW(ReadPreset(dir.path()), Failure);
    EXPECT_THROW(ReadPreset(dir / "missing.preset"), Failure);
    // The device reports no length and never ends, so a check of the file's size would let it
    // through and a read to the end would not return.
    EXPECT_THROW(ReadPreset("/dev/zero"), Failure);
}

// The command line gives the preset's values where it gives none, and its own where it does.
TEST(TunePreset, CommandLineOverridesThePreset) {
    KeyValues preset(static_cast<std::size_t>(kNumParams));
    KeyValues given(static_cast<std::size_t>(kNumParams));
    preset[kParamSimilarity] = host::SliderValue(22 << 16);
    preset[kParamBlend] = host::SliderValue(36 << 16);
    given[kParamBlend] = host::SliderValue(10 << 16);
    // Fills the second set in place. Similarity is only in the preset and is taken over as 22;
    // blend is in both and stays at the given 10, not 36; cutoff is in neither and stays at type
    // 0.
    ApplyPreset(preset, &given);
    EXPECT_EQ(given[kParamSimilarity].slider, 22 << 16);
    EXPECT_EQ(given[kParamBlend].slider, 10 << 16);
    EXPECT_EQ(given[kParamCutoff].type, 0);
}

TEST(TuneSettings, RequestFieldsGiveTheParameters) {
    struct Case {
        const char* name;
        RequestFields fields;
        std::optional<std::string> refusal;  // nullopt: accepted
    };
    // RequestFields keeps a repeated name as two entries, which is what lets the doubled blend be
    // noticed rather than the last one winning.
    const Case cases[] = {
        {"every parameter",
         {{"color", "44B05A"}, {"similarity", "22"}, {"blend", "36"}, {"threshold", "0"},
          {"cutoff", "0"}, {"smoothing", "low"}, {"mask-only", "off"}},
         std::nullopt},
        {"none: the defaults", {}, std::nullopt},
        {"a field allowed besides", {{"frame", "3"}, {"blend", "1"}}, std::nullopt},
        {"an unknown field", {{"blend", "1"}, {"sharpness", "2"}}, "'sharpness' is not a parameter"},
        {"a field twice", {{"blend", "1"}, {"blend", "2"}}, "blend is given more than once"},
        {"a value refused", {{"similarity", "1000"}}, "similarity: '1000' is not a number"},
        {"the token is no field", {{"token", "x"}}, "'token' is not a parameter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The second argument names fields allowed beside the parameters. They are let through
            // but set no value.
            const KeyValues values = SettingsOf(c.fields, {"frame"});
            EXPECT_FALSE(c.refusal.has_value());
            std::size_t given = 0;
            // Each comparison adds 0 or 1, so the sum is the number of parameters given. For
            // frame=3 and blend=1 it must be 2 fields less 1 frame, which is 1.
            for (const host::ParamValue& v : values) given += v.type != 0;
            EXPECT_EQ(given, c.fields.size() - c.fields.count("frame"));
        } catch (const UsageError& e) {
            // A refusal where none was expected stops here, before the empty optional is
            // dereferenced.
            ASSERT_TRUE(c.refusal.has_value()) << e.what();
            EXPECT_NE(std::string(e.what()).find(*c.refusal), std::string::npos) << e.what();
        }
    }
}

// A full set with each parameter given, chosen by the row's type. The parsed result is
// dereferenced unchecked, so each text must be valid for every row of its type: a slider whose
// range left out 0, or a choice without none, would break this.
KeyValues Defaults() {
    KeyValues values(static_cast<std::size_t>(kNumParams));
    for (const ParamRow& row : kParamTable)
        values[std::size_t(row.paramId)] =
            *ParseParamText(row, row.type == kParamTypeColor      ? "FFFFFF"
                                 : row.type == kParamTypeSlider   ? "0"
                                 : row.type == kParamTypePopup    ? "none"
                                                                  : "off");
    return values;
}

// Everything but the path is optional. An empty size, module or host id adds no option to the
// command line, and the preset stays unset until a test assigns it.
TunedInput Input(std::string path, bool video = false, std::string size = "",
                 std::string module = "", std::string hostId = "") {
    TunedInput input;
    input.path = std::move(path);
    input.video = video;
    input.size = std::move(size);
    input.module = std::move(module);
    input.hostId = std::move(hostId);
    return input;
}

TEST(TuneSettings, CommandLinesKeyAsThePageShows) {
    KeyValues tuned = Defaults();
    tuned[kParamColor] = host::ColorValue({255, 0x44, 0xB0, 0x5A});
    tuned[kParamSimilarity] = *ParseParamText(ParamRowOf(kParamSimilarity), "22.5");
    tuned[kParamMaskOnly] = host::CheckboxValue(1);
    struct Case {
        const char* name;
        TunedInput input;
        KeyValues values;
        std::string background;
        std::string want;
    };
    // The output is named after the input's last path component, so takes/clip 1.mp4 gives clip
    // 1-keyed.mov without the directory; a video becomes .mov while a raw frame keeps .bgra.
    // Inside single quotes a shell leaves $HOME alone, but a quote has to be written by closing,
    // adding \' and opening again, hence it'\''s.
    const Case cases[] = {
        {"the defaults: no parameter", Input("shot.png"), Defaults(), "",
         "keyhost render --in shot.png --out shot-keyed.png"},
        {"what differs from the defaults", Input("shot.png"), tuned, "",
         "keyhost render --in shot.png --out shot-keyed.png --color 44B05A --similarity 22.5 "
         "--mask-only"},
        {"a video", Input("takes/clip 1.mp4", true), tuned, "",
         "keyhost video 'takes/clip 1.mp4' 'clip 1-keyed.mov' --color 44B05A --similarity 22.5 "
         "--mask-only"},
        {"a raw frame, its size and the host", Input("f.bgra", false, "64x32", "./my.so", "VVdx"),
         Defaults(), "",
         "keyhost render --in f.bgra --out f-keyed.bgra --size 64x32 --module ./my.so --host-id VVdx"},
        {"over a colour", Input("shot.png"), Defaults(), "3050A0",
         "keyhost render --in shot.png --out shot-keyed.png --background 3050A0"},
        {"a name a shell would split", Input("it's here.png"), Defaults(), "sky $HOME.jpg",
         "keyhost render --in 'it'\\''s here.png' --out 'it'\\''s here-keyed.png' "
         "--background 'sky $HOME.jpg'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Defaults() is passed as the set to compare with, so a parameter equal to it is left off
        // the line.
        EXPECT_EQ(CommandLineFor(c.input, c.values, Defaults(), c.background), c.want);
    }
    TunedInput withPreset = Input("shot.png");
    // Without a preset there is no such command line, and the result is empty. With one, the line
    // carries no parameter options, since the preset supplies the values.
    EXPECT_EQ(PresetCommandLineFor(withPreset), "");
    withPreset.preset = "green screen.preset";
    EXPECT_EQ(PresetCommandLineFor(withPreset),
              "keyhost render --in shot.png --out shot-keyed.png --preset 'green screen.preset'");
}

}  // namespace
}  // namespace keyhost::testing
