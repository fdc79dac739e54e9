// keyhost end to end: the built program keying frames through the built module.
#include <elf.h>
#include <spng.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>

#include "tests/keyhost/pictures.h"
#include "tests/keyhost/run.h"
#include "tools/keyhost/png_io.h"
#include "tools/keyhost/preview.h"
#include "tools/keyhost/values.h"

namespace keyhost::testing {
namespace {

Image ReadRaw(const std::string& path, std::int32_t w, std::int32_t h) {
    return ReadRawBgra(path, w, h);
}

TEST(KeyhostRender, RawFrameKeyColourClearsFarColourStays) {
    TempDir dir;
    WriteBytes(dir / "in.bgra", HalfGreenHalfRed().bgra);
    const RunResult r = Keyhost({"render", "--size", "8x4", "--in", dir / "in.bgra", "--out",
                                 dir / "out.bgra", "--color", "00FF00", "--similarity", "10"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.err, "");
    const Image out = ReadRaw(dir / "out.bgra", 8, 4);
    EXPECT_EQ(out.At(0, 0), (Bgra{0, 255, 0, 0})) << "key colour: clear, colour kept";
    EXPECT_EQ(out.At(7, 3), kRed) << "far colour untouched";
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.bgra", "out.bgra"}));
}

// The interface scripts rely on, with every parameter given.
TEST(KeyhostRender, FullRawCommandLineGivesTheMatte) {
    TempDir dir;
    WriteBytes(dir / "in.bgra", HalfGreenHalfRed().bgra);
    const RunResult r = Keyhost({"render", "--size", "8x4", "--in", dir / "in.bgra", "--out",
                                 dir / "out.bgra", "--color", "00FF00", "--similarity", "10.5",
                                 "--blend", "5", "--threshold", "20", "--cutoff", "0.25",
                                 "--smoothing", "low", "--mask-only"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const Image out = ReadRaw(dir / "out.bgra", 8, 4);
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 8; ++x) {
            const Bgra p = out.At(x, y);
            EXPECT_TRUE(p.b == p.a && p.g == p.a && p.r == p.a) << "grey matte at " << x << "," << y;
        }
    EXPECT_EQ(out.At(0, 1), (Bgra{0, 0, 0, 0}));
    EXPECT_EQ(out.At(7, 1), (Bgra{255, 255, 255, 255}));
}

// A switch given a value: true in any of its spellings is the plain flag, false is leaving it out.
TEST(KeyhostRender, SwitchValuesInTheirUsualSpellings) {
    TempDir dir;
    WriteBytes(dir / "in.bgra", HalfGreenHalfRed().bgra);
    auto render = [&](std::vector<std::string> extra) {
        // Each spelling renders over the last one's output.
        std::vector<std::string> args = {"render", "--size", "8x4", "--in", dir / "in.bgra",
                                         "--out", dir / "out.bgra", "--color", "00FF00",
                                         "--similarity", "10", "--blend", "5", "-y"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = Keyhost(args);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        return ReadRaw(dir / "out.bgra", 8, 4).bgra;
    };
    const FrameBytes off = render({});
    const FrameBytes on = render({"--mask-only"});
    ASSERT_NE(on, off);
    for (const char* value : {"true", "TRUE", "1", "yes", "on", "enable"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(render({std::string("--mask-only=") + value}), on);
    }
    for (const char* value : {"false", "False", "0", "no", "off", "disable"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(render({std::string("--mask-only=") + value}), off);
    }
}

TEST(KeyhostRender, PngRoundTrip) {
    TempDir dir;
    WriteBytes(dir / "in.png", EncodePng(HalfGreenHalfRed(), PngLayout::kRgb));
    const RunResult r = Keyhost({"render", "--in", dir / "in.png", "--out", dir / "out.png",
                                 "--color", "#00ff00", "--similarity", "10"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const Image out = ReadPng(dir / "out.png");
    ASSERT_EQ(out.width, 8);
    EXPECT_EQ(out.At(1, 2), (Bgra{0, 255, 0, 0}));
    EXPECT_EQ(out.At(6, 2), kRed);
}

// With nothing but the files given, the effect's own defaults apply: the key colour is white
// and Similarity 0 keys exactly that colour.
TEST(KeyhostRender, DefaultsAreTheEffects) {
    TempDir dir;
    Image image(2, 1);
    image.Set(0, 0, {255, 255, 255, 255});
    image.Set(1, 0, {250, 255, 255, 255});
    WriteBytes(dir / "in.bgra", image.bgra);
    const RunResult r =
        Keyhost({"render", "--size", "2x1", "--in", dir / "in.bgra", "--out", dir / "out.bgra"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const Image out = ReadRaw(dir / "out.bgra", 2, 1);
    EXPECT_EQ(out.At(0, 0), (Bgra{255, 255, 255, 0}));
    EXPECT_EQ(out.At(1, 0), (Bgra{250, 255, 255, 255}));
}

// Every slider takes both ends of its range.
TEST(KeyhostRender, SlidersTakeBothEnds) {
    TempDir dir;
    WriteBytes(dir / "in.bgra", HalfGreenHalfRed().bgra);
    for (const char* slider : {"--similarity", "--blend", "--threshold", "--cutoff"})
        for (const char* value : {"0", "100"}) {
            SCOPED_TRACE(std::string(slider) + " " + value);
            const RunResult r = Keyhost({"render", "--size", "8x4", "--in", dir / "in.bgra",
                                         "--out", dir / "out.bgra", slider, value, "-y"});
            EXPECT_EQ(r.exitCode, 0) << Describe(r);
        }
}

// Every number the range check takes is taken, with the value it has: numbers too small for a
// double's usual range (subnormal, which std::stod refuses, or below every double) key as 0
// does, and other spellings of a value as that value.
TEST(KeyhostRender, SlidersTakeEveryNumberInTheirRange) {
    TempDir dir;
    WriteBytes(dir / "in.bgra", HalfGreenHalfRed().bgra);
    auto render = [&](const std::string& slider, const std::string& value) {
        // -y: each value renders over the last one's output. -q: with Cutoff above Threshold
        // the green is kept, and keyhost would warn that nothing was keyed.
        std::vector<std::string> args = {"render", "--size", "8x4", "--in", dir / "in.bgra",
                                         "--out", dir / "out.bgra", "--color", "00FF00", slider,
                                         value, "-y", "-q"};
        if (slider != "--similarity") args.insert(args.end(), {"--similarity", "10"});
        const RunResult r = Keyhost(args);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(r.err, "");
        return ReadRaw(dir / "out.bgra", 8, 4).bgra;
    };
    struct Case {
        const char* value;
        const char* same;  // the value it keys as
    } const cases[] = {
        {"1e-310", "0"}, {"4.9e-324", "0"}, {"1e-400", "0"},  {"-0", "0"},
        {"-1e-400", "0"}, {"1e1", "10"},    {"100.0", "100"}, {"0.5e2", "50"},
    };
    for (const char* slider : {"--similarity", "--blend", "--threshold", "--cutoff"})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(slider) + " " + c.value);
            EXPECT_EQ(render(slider, c.value), render(slider, c.same));
        }
}

// Padded rows and bottom-up frames are the host's business: the keyed pixels are the same.
TEST(KeyhostRender, StrideAndBottomUpGiveThePlainLayoutsPixels) {
    TempDir dir;
    const std::vector<std::string> key = {"--in", SamplePath(), "--color", "3CA050",
                                          "--similarity", "30", "--blend", "20", "--threshold",
                                          "30", "--cutoff", "10", "--smoothing", "high"};
    auto render = [&](const std::string& out, std::vector<std::string> extra) {
        // Each layout replaces the last one's output.
        std::vector<std::string> args = {"render", "--out", dir / out, "-y"};
        args.insert(args.end(), key.begin(), key.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = Keyhost(args);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        return ReadRaw(dir / out, 640, 360).bgra;
    };
    const FrameBytes plain = render("plain.bgra", {});
    EXPECT_NE(plain, ReadPng(SamplePath()).bgra) << "the frame was keyed";
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"rows given the least stride, one row's pixels", {"--stride", "2560"}},
        {"padded rows", {"--stride", "2600"}},
        {"padding that is not a whole pixel", {"--stride", "2563"}},
        {"bottom-up", {"--bottom-up"}},
        {"padded and bottom-up", {"--stride", "4096", "--bottom-up"}},
        {"the other host kind", {"--host-id", "ABCD"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render("layout.bgra", c.args), plain);
    }
}

TEST(KeyhostRender, ColorAtTakesThePixelsColour) {
    TempDir dir;
    const Image sample = ReadPng(SamplePath());
    const Bgra p = sample.At(20, 30);
    const std::string hex = FormatColor(ParamColor{255, p.r, p.g, p.b});
    const std::vector<std::string> common = {"--in", SamplePath(), "--similarity", "25",
                                             "--blend", "10"};
    std::vector<std::string> byPixel = {"render", "--out", dir / "a.bgra", "--color-at", "20,30"};
    std::vector<std::string> byValue = {"render", "--out", dir / "b.bgra", "--color", hex};
    byPixel.insert(byPixel.end(), common.begin(), common.end());
    byValue.insert(byValue.end(), common.begin(), common.end());
    ASSERT_EQ(Keyhost(byPixel).exitCode, 0);
    ASSERT_EQ(Keyhost(byValue).exitCode, 0);
    const Image a = ReadRaw(dir / "a.bgra", 640, 360);
    EXPECT_EQ(a.bgra, ReadRaw(dir / "b.bgra", 640, 360).bgra);
    EXPECT_EQ(a.At(20, 30).a, 0) << "the picked pixel itself is keyed";
}

TEST(KeyhostRender, PreviewMatteAndTruth) {
    TempDir dir;
    const RunResult r = Keyhost({"render", "--in", SamplePath(), "--out", dir / "out.png",
                                 "--color", "3CA050", "--similarity", "30", "--blend", "20",
                                 "--preview", dir / "sheet.png", "--matte", dir / "matte.png",
                                 "--truth", SampleAlphaPath()});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("alpha error against"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("% of pixels off by more than 10 %"), std::string::npos) << r.out;
    const Image out = ReadPng(dir / "out.png");
    const Image matte = ReadPng(dir / "matte.png");
    const Image sheet = ReadPng(dir / "sheet.png");
    EXPECT_EQ(sheet.width, 3 * 640 + 2 * 4);
    EXPECT_EQ(sheet.height, 360);
    for (std::size_t i = 0; i < out.PixelCount(); i += 97)
        ASSERT_EQ(matte.bgra[4 * i], out.bgra[4 * i + 3]) << "pixel " << i;
    // The matte panel of the sheet is the matte.
    EXPECT_EQ(sheet.At(640 + 4 + 5, 5).r, matte.At(5, 5).r);

    const RunResult small = Keyhost({"render", "--in", SamplePath(), "--out", dir / "o2.png",
                                     "--preview", dir / "small.png", "--preview-width", "400"});
    ASSERT_EQ(small.exitCode, 0) << Describe(small);
    EXPECT_EQ(ReadPng(dir / "small.png").width, 400);

    // The numbers, where they are known: the key colour's half is keyed clear and the other stays
    // opaque, against a true matte of 128 and 255; 16 of the 32 pixels are off by 128.
    Image truth(8, 4);
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 8; ++x) {
            const std::uint8_t a = x < 4 ? 128 : 255;
            truth.Set(x, y, {a, a, a, 255});
        }
    WriteBytes(dir / "truth.png", EncodePng(truth, PngLayout::kGray));
    WriteBytes(dir / "in.png", EncodePng(HalfGreenHalfRed(), PngLayout::kRgb));
    const RunResult known = Keyhost({"render", "--in", dir / "in.png", "--out", dir / "o3.png",
                                     "--color", "00FF00", "--similarity", "10", "--truth",
                                     dir / "truth.png"});
    ASSERT_EQ(known.exitCode, 0) << Describe(known);
    EXPECT_EQ(known.out, "alpha error against " + dir / "truth.png" +
                             ": mean 25.10 %, 50.00 % of pixels off by more than 10 %\n");
}

// The preview sheet of an input whose three panels would be wider than keyhost reads is made as
// wide as it reads, and said so: here one of 10920 x 2, whose sheet would be 32768 across.
TEST(KeyhostRender, PreviewOfAWideFrameIsNoWiderThanKeyhostReads) {
    TempDir dir;
    WriteBytes(dir / "wide.bgra", Image(10920, 2).bgra);
    // A key colour given, so that keyhost says nothing of the effect's default.
    const RunResult r = Keyhost({"render", "--size", "10920x2", "--in", dir / "wide.bgra",
                                 "--out", dir / "out.bgra", "--preview", dir / "sheet.png",
                                 "--color", "000000"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.err,
              "keyhost: note: the preview sheet is 32767 pixels across, the widest keyhost "
              "reads\n");
    EXPECT_EQ(ReadPng(dir / "sheet.png").width, 32767) << "keyhost reads it";
    // A narrower sheet asked for needs no saying.
    const RunResult narrow =
        Keyhost({"render", "--size", "10920x2", "--in", dir / "wide.bgra", "--out",
                 dir / "out.bgra", "--preview", dir / "sheet.png", "--preview-width", "1000",
                 "--color", "000000", "-y"});
    ASSERT_EQ(narrow.exitCode, 0) << Describe(narrow);
    EXPECT_EQ(narrow.err, "");
    EXPECT_EQ(ReadPng(dir / "sheet.png").width, 1000);
}

// A preview scaled down from a large frame takes memory of the order of the frames, not a copy
// of the whole sheet in floating point (805 MB here): 4096 x 2048, within 768 MiB of address
// space (but in the AddressSanitizer build, which reserves terabytes of addresses).
TEST(KeyhostRender, ScaledPreviewOfALargeFrameFitsInLittleMemory) {
    TempDir dir;
    constexpr std::int32_t kWidth = 4096, kHeight = 2048;
    // The key colour on the left half, red on the right.
    std::vector<std::uint8_t> frame(std::size_t(kWidth) * kHeight * 4);
    for (std::size_t i = 0; i < frame.size(); i += 4) {
        const bool left = (i / 4) % kWidth < kWidth / 2;
        frame[i + 1] = left ? 255 : 0;
        frame[i + 2] = left ? 0 : 255;
        frame[i + 3] = 255;
    }
    WriteBytes(dir / "in.bgra", frame);
    std::vector<std::string> args = {
        "timeout",   "120",    KEYHOST_PATH,    "render",          "--size",
        "4096x2048", "--in",   dir / "in.bgra", "--out",           dir / "out.bgra",
        "--color",   "00FF00", "--preview",     dir / "sheet.png", "--preview-width",
        "410"};
#if !defined(__SANITIZE_ADDRESS__)
    args.insert(args.begin(), {"prlimit", "--as=" + std::to_string(768u << 20)});
#endif
    const RunResult r = RunProgram(args);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const Image sheet = ReadPng(dir / "sheet.png");
    ASSERT_EQ(sheet.width, 410);
    ASSERT_EQ(sheet.height, 68);  // 2048 * 410 / 12296, rounded
    // The matte panel, a third of the way in: clear where the key colour was, opaque elsewhere.
    EXPECT_EQ(sheet.At(137 + 34, 34).r, 0);
    EXPECT_EQ(sheet.At(137 + 102, 34).r, 255);
}

// The sample with every sample widened to 16 bits (v * 257, which reduces back to v exactly).
std::vector<std::uint8_t> SixteenBitSample() {
    const Image sample = ReadPng(SamplePath());
    std::vector<std::uint16_t> samples;
    for (std::size_t i = 0; i < sample.PixelCount(); ++i)
        for (int c : {2, 1, 0}) samples.push_back(std::uint16_t(sample.bgra[4 * i + std::size_t(c)] * 257));
    std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{std::uint32_t(sample.width), std::uint32_t(sample.height), 16,
                   SPNG_COLOR_TYPE_TRUECOLOR, 0, 0, 0};
    spng_set_ihdr(ctx.get(), &ihdr);
    EXPECT_EQ(spng_encode_image(ctx.get(), samples.data(), 2 * samples.size(), SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE),
              0);
    std::size_t length = 0;
    int err = 0;
    void* buffer = spng_get_png_buffer(ctx.get(), &length, &err);
    std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(buffer),
                                    static_cast<std::uint8_t*>(buffer) + length);
    std::free(buffer);
    return bytes;
}

TEST(KeyhostRender, SixteenBitPngIsKeyedAtEightBits) {
    TempDir dir;
    WriteBytes(dir / "deep.png", SixteenBitSample());
    const std::vector<std::string> key = {"--color", "3CA050", "--similarity", "30"};
    std::vector<std::string> deep = {"render", "--in", dir / "deep.png", "--out", dir / "out.bgra"};
    std::vector<std::string> plain = {"render", "--in", SamplePath(), "--out", dir / "ref.bgra"};
    deep.insert(deep.end(), key.begin(), key.end());
    plain.insert(plain.end(), key.begin(), key.end());
    const RunResult r = Keyhost(deep);
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.err.find("16-bit samples; keyed at 8 bits"), std::string::npos) << r.err;
    ASSERT_EQ(Keyhost(plain).exitCode, 0);
    EXPECT_EQ(ReadRaw(dir / "out.bgra", 640, 360).bgra, ReadRaw(dir / "ref.bgra", 640, 360).bgra);
}

TEST(KeyhostInfo, ShowsTheParametersAsAHostWould) {
    const RunResult r = Keyhost({"info", MODULE_PATH});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    for (const char* want : {"display name  Chroma Key", "category      Obsolete",
                             "match name    VRNX Legacy Key Chroma",
                             "entry point   EffectMain", "version       0x00080000\n",
                             "1  Color        color     default FFFFFF",
                             "2  Similarity   slider    0 to 100, default 0, precision 1",
                             "5  Cutoff       slider", "6  Smoothing    popup     choices None, Low, High, default None",
                             "7  Mask Only    checkbox  default off"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;

    const RunResult json = Keyhost({"info", "--json"});
    ASSERT_EQ(json.exitCode, 0) << Describe(json);
    for (const char* want : {"\"displayName\": \"Chroma Key\"", "\"category\": \"Obsolete\"",
                             "\"matchName\": \"VRNX Legacy Key Chroma\"",
                             "\"entryPoint\": \"EffectMain\"", "\"label\": \"Mask Only\"",
                             "\"choices\": [\"None\", \"Low\", \"High\"]", "\"validMax\": 100",
                             // The last parameter closes the list, with no comma after it.
                             "\"default\": false, \"checkboxLabel\": \"\"}\n  ]\n}\n"})
        EXPECT_NE(json.out.find(want), std::string::npos) << want << "\n" << json.out;

    const RunResult missing = Keyhost({"info", "/no/such/module.so"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("/no/such/module.so"), std::string::npos) << missing.err;
}

// JSON is Unicode: of a module path in another encoding, the UTF-8 characters stay and each byte
// that is none becomes U+FFFD (here a stray byte, a sequence cut short, a surrogate, overlong
// forms of three and two bytes, and a code point past U+10FFFF). Quotes, backslashes and
// control characters are escaped.
TEST(KeyhostInfo, JsonOfAPathThatIsNotUtf8) {
    TempDir dir;
    const std::string name =
        "m\xFF\xC3(\xC3\xA9\xED\xA0\x80|\xE0\x80\xAF\xC0\xAF|\xF4\x90\x80\x80"
        "\xF0\x9F\x98\x80\"\\\x1F.so";
    fs::copy_file(MODULE_PATH, dir / name);
    const RunResult r = Keyhost({"info", "--json", dir / name});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    auto replaced = [](int n) {
        std::string text;
        while (n-- > 0) text += "\xEF\xBF\xBD";
        return text;
    };
    EXPECT_NE(r.out.find("/m" + replaced(2) + "(\xC3\xA9" + replaced(3) + "|" + replaced(5) + "|" +
                         replaced(4) + "\xF0\x9F\x98\x80\\\"\\\\\\u001f.so\""),
              std::string::npos)
        << r.out;
}

// A module named without a directory is the file of that name in the current directory, as for
// every other file keyhost reads, not a library looked for along the loader's search path.
TEST(KeyhostInfo, ModuleInTheCurrentDirectory) {
    TempDir dir;
    fs::copy_file(MODULE_PATH, dir / "copy.so");
    WriteBytes(dir / "in.png", EncodePng(HalfGreenHalfRed(), PngLayout::kRgb));
    for (const std::string command : {"info copy.so", "render --in in.png --out out.png --module copy.so"}) {
        SCOPED_TRACE(command);
        const RunResult r = RunProgram({"sh", "-c", "cd \"$1\" && exec \"$2\" " + command, "sh",
                                        dir.path().string(), KEYHOST_PATH});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
    }
    EXPECT_TRUE(fs::exists(dir / "out.png"));
}

// keyhost info on a module file within 512 MiB of address space (but in the AddressSanitizer
// build, which itself reserves terabytes of addresses), stopped if it runs for a minute.
RunResult InfoInLittleMemory(const std::string& module) {
    std::vector<std::string> args = {"timeout", "60", KEYHOST_PATH, "info", module};
#if !defined(__SANITIZE_ADDRESS__)
    args.insert(args.begin(), {"prlimit", "--as=" + std::to_string(512u << 20)});
#endif
    return RunProgram(args);
}

// A path that is no file of a module is refused by name before anything is read from it: a
// directory, a pipe that nobody writes, a device without end (read whole, it would fill the
// memory; keyhost runs with 512 MiB of address space here, but in the AddressSanitizer build).
// A file that is missing, no ELF file, or a module for no machine is refused with the reason.
TEST(KeyhostInfo, RefusesWhatIsNotAModuleFile) {
    TempDir dir;
    WriteBytes(dir / "text.so", {'n', 'o', 't', ' ', 'e', 'l', 'f'});
    ASSERT_EQ(mkfifo((dir / "pipe.so").c_str(), 0600), 0);
    std::vector<std::uint8_t> module = ReadFileBytes(MODULE_PATH);
    module[18] = module[19] = 0;  // e_machine: EM_NONE
    WriteBytes(dir / "no-machine.so", module);
    struct Case {
        const char* name;
        std::string path;
        std::string message;
    } const cases[] = {
        {"a text file", dir / "text.so",
         dir / "text.so" + ": ELF file is 7 bytes long, shorter than its header"},
        {"a missing file", dir / "none.so",
         dir / "none.so" + " cannot be opened: No such file or directory"},
        {"a module for no machine", dir / "no-machine.so",
         "cannot load the module " + dir / "no-machine.so" + ": " + dir / "no-machine.so"},
        {"a directory", dir.path(), dir.path().string() + " is a directory, not a module file"},
        {"a pipe", dir / "pipe.so", dir / "pipe.so" + " is not a regular file"},
        {"an endless device", "/dev/zero", "/dev/zero is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = InfoInLittleMemory(c.path);
        ExpectOneLineFailure(r, 1, c.message);
        EXPECT_EQ(r.err.rfind("keyhost: ", 0), 0u) << r.err;
    }
}

// Of a large module file keyhost reads its headers and its registration resource, not the
// whole file: here a module followed by 8 GiB of zeros (a sparse file), within 512 MiB of
// address space.
TEST(KeyhostInfo, ReadsALargeModuleFileOnlyWhereItNeeds) {
    TempDir dir;
    fs::copy_file(MODULE_PATH, dir / "large.so");
    fs::resize_file(dir / "large.so", std::uintmax_t{8} << 30);
    const RunResult r = InfoInLittleMemory(dir / "large.so");
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("parameters    7"), std::string::npos) << Describe(r);
    EXPECT_EQ(r.err, "");
}

// A module file whose registration section claims a gigabyte (here a copy of the module with
// that size in the section's header, made that long by a sparse file) is refused for it before
// keyhost takes the memory, within 512 MiB of address space.
TEST(KeyhostInfo, RefusesAHugeRegistrationSection) {
    TempDir dir;
    std::vector<std::uint8_t> module = ReadFileBytes(MODULE_PATH);
    Elf64_Ehdr file;
    std::memcpy(&file, module.data(), sizeof file);
    auto header = [&](std::size_t index) {
        Elf64_Shdr h;
        std::memcpy(&h, module.data() + file.e_shoff + index * sizeof h, sizeof h);
        return h;
    };
    const Elf64_Shdr names = header(file.e_shstrndx);
    std::optional<std::size_t> pipl;
    for (std::size_t i = 0; i < file.e_shnum; ++i)
        if (std::strcmp(reinterpret_cast<const char*>(module.data()) + names.sh_offset +
                            header(i).sh_name,
                        ".pipl") == 0)
            pipl = i;
    ASSERT_TRUE(pipl.has_value());
    Elf64_Shdr section = header(*pipl);
    const std::uint64_t huge = std::uint64_t{1} << 30;
    section.sh_size = huge;
    std::memcpy(module.data() + file.e_shoff + *pipl * sizeof section, &section, sizeof section);
    WriteBytes(dir / "huge.so", module);
    fs::resize_file(dir / "huge.so",
                    std::max<std::uint64_t>(module.size(), section.sh_offset + huge));
    const RunResult r = InfoInLittleMemory(dir / "huge.so");
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(r.err, "keyhost: the module " + dir / "huge.so" +
                         ": its registration section .pipl is 1073741824 bytes, more than the "
                         "1048576 a registration resource may hold\n");
}

// Every mistake: one line naming it, exit 2 for the command line and 1 for the rest, and no
// output file, not even a partial one under another name.
TEST(KeyhostRender, BadInput) {
    TempDir dir;
    WriteBytes(dir / "in.bgra", HalfGreenHalfRed().bgra);
    WriteBytes(dir / "in.png", EncodePng(HalfGreenHalfRed(), PngLayout::kRgb));
    std::vector<std::uint8_t> png = EncodePng(ReadPng(SamplePath()), PngLayout::kRgb);
    WriteBytes(dir / "truncated.png", std::vector<std::uint8_t>(png.begin(), png.begin() + 5000));
    png[png.size() / 2] ^= 0xFF;
    WriteBytes(dir / "corrupt.png", png);
    WriteBytes(dir / "text.png", {'n', 'o', 't', ' ', 'p', 'n', 'g'});
    WriteBytes(dir / "broken.so", {'n', 'o', 't', ' ', 'e', 'l', 'f'});
    const std::string fixtures = FIXTURE_DIR;
    const std::vector<std::string> raw = {"--size", "8x4", "--in", dir / "in.bgra"};
    fs::create_directory(dir / "folder.png");
    // A reference matte the outputs must not replace, under its name or through a link.
    WriteBytes(dir / "truth.png", EncodePng(MatteOf(HalfGreenHalfRed()), PngLayout::kGray));
    WriteBytes(dir / "tall-truth.png", EncodePng(Image(8, 5), PngLayout::kGray));
    fs::create_symlink("truth.png", dir / "truth-link.png");
    fs::create_symlink("in.png", dir / "in-link.png");
    fs::create_hard_link(dir / "in.png", dir / "in-hard.png");
    // elsewhere/link/.. is the directory itself, as the system follows the link before "..".
    fs::create_directories(dir.path() / "elsewhere");
    fs::create_directories(dir.path() / "sub");
    fs::create_directory_symlink("../sub", dir.path() / "elsewhere" / "link");
    // An input keyhost notes something about on success: the note is no line of a failure.
    WriteBytes(dir / "deep.png", SixteenBitSample());

    struct Case {
        const char* name;
        std::vector<std::string> args;  // after "render --out OUT"
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"unknown option", {"--in", dir / "in.png", "--sharpness", "3"}, 2, "--sharpness"},
        {"similarity above 100",
         {"--in", dir / "in.png", "--similarity", "150"},
         2,
         "outside 0 to 100"},
        {"similarity below 0",
         {"--in", dir / "in.png", "--similarity", "-1"},
         2,
         "outside 0 to 100"},
        {"similarity not a number", {"--in", dir / "in.png", "--blend", "lots"}, 2, "not a number"},
        {"similarity nan", {"--in", dir / "in.png", "--cutoff", "nan"}, 2, "outside 0 to 100"},
        // A number beyond a double's range is still a number, refused for its value; each
        // refusal names the option.
        {"similarity beyond a double", {"--in", dir / "in.png", "--similarity", "1e400"}, 2,
         "--similarity: 1e400 is outside 0 to 100"},
        {"threshold below -1e308", {"--in", dir / "in.png", "--threshold", "-1e400"}, 2,
         "--threshold: -1e400 is outside 0 to 100"},
        {"blend with a plus sign", {"--in", dir / "in.png", "--blend", "+5"}, 2,
         "--blend: '+5' is not a number"},
        {"cutoff in hexadecimal", {"--in", dir / "in.png", "--cutoff", "0x10"}, 2,
         "--cutoff: '0x10' is not a number"},
        {"bad colour", {"--in", dir / "in.png", "--color", "GG0000"}, 2, "RRGGBB"},
        {"colour twice",
         {"--in", dir / "in.png", "--color", "00FF00", "--color-at", "1,1"},
         2,
         "exclude"},
        {"eyedropper outside", {"--in", dir / "in.png", "--color-at", "8,0"}, 2, "outside"},
        {"eyedropper below", {"--in", dir / "in.png", "--color-at", "0,4"}, 2, "outside"},
        {"bad smoothing", {"--in", dir / "in.png", "--smoothing", "medium"}, 2, "none|low|high"},
        {"bad host id", {"--in", dir / "in.png", "--host-id", "VD"}, 2, "four"},
        {"raw without size", {"--in", dir / "in.bgra"}, 2, "--size"},
        {"raw of another size", {"--size", "8x5", "--in", dir / "in.bgra"}, 1, "holds 128 bytes"},
        {"bad size", {"--size", "8by4", "--in", dir / "in.bgra"}, 2, "WxH"},
        {"size for a png", {"--size", "8x4", "--in", dir / "in.png"}, 2, "--size"},
        {"unknown format", {"--in", dir / "in.gif"}, 2, "--in " + dir / "in.gif" + ": unknown format"},
        {"stride too small", {"--in", dir / "in.png", "--stride", "31"}, 2, "--stride"},
        {"stride too large",
         {"--in", dir / "in.png", "--stride", "135165"},
         2,
         "--stride 135165: must be at least 32 (4 bytes per pixel) and at most 135164"},
        // Quoted as given, not as the number it was clamped to.
        {"stride beyond 64 bits",
         {"--in", dir / "in.png", "--stride", "99999999999999999999"},
         2,
         "--stride 99999999999999999999: must be at least 32 (4 bytes per pixel) and at most "
         "135164"},
        {"stride below 64 bits",
         {"--in", dir / "in.png", "--stride", "-99999999999999999999"},
         2,
         "--stride -99999999999999999999: must be at least 32"},
        {"stride in hexadecimal", {"--in", dir / "in.png", "--stride", "0x40"}, 2,
         "--stride: '0x40' is not a number of bytes"},
        {"preview of an unknown format",
         {"--in", dir / "in.png", "--preview", dir / "sheet.gif"},
         2,
         "--preview " + dir / "sheet.gif" + ": unknown format"},
        // A file of the wrong size is a failure of the file, as errors.h says.
        {"truth of another size",
         {"--in", dir / "in.png", "--truth", SampleAlphaPath()},
         1,
         "--truth"},
        {"truth of another height",
         {"--in", dir / "in.png", "--truth", dir / "tall-truth.png"},
         1,
         "is 8x5, the input 8x4"},
        {"truth of an unknown format",
         {"--in", dir / "in.png", "--truth", dir / "truth.exr"},
         2,
         "--truth " + dir / "truth.exr" + ": unknown format"},
        {"missing input",
         {"--in", dir / "none.png"},
         1,
         "cannot open " + dir / "none.png" + ": No such file or directory"},
        {"missing input, a line break in its name",
         {"--in", dir / "no\nne.png"},
         1,
         "cannot open " + dir / "no ne.png"},
        {"the input is a directory",
         {"--in", dir / "folder.png"},
         1,
         "cannot read " + dir / "folder.png" + ": Is a directory"},
        {"truncated png", {"--in", dir / "truncated.png"}, 1, "truncated.png"},
        {"corrupt png", {"--in", dir / "corrupt.png"}, 1, "corrupt.png"},
        {"not a png", {"--in", dir / "text.png"}, 1, "text.png"},
        {"missing module", {"--in", dir / "in.png", "--module", dir / "none.so"}, 1, "none.so"},
        {"broken module", {"--in", dir / "in.png", "--module", dir / "broken.so"}, 1, "broken.so"},
        {"module fails its setup",
         {"--in", dir / "in.png", "--module", fixtures + "/fixture_fails_setup.so"},
         1,
         "failed its global setup (error 4): Fixture refuses to start."},
        {"module fails to render",
         {"--in", dir / "in.png", "--module", fixtures + "/fixture_fails_render.so"},
         1,
         "could not render the frame (error 516): Fixture cannot render this frame."},
        {"module writes between the rows",
         {"--in", dir / "in.png", "--stride", "40", "--module",
          fixtures + "/fixture_writes_padding.so"},
         1,
         "the module wrote outside the frame's rows"},
        {"module lacks a parameter",
         {"--in", dir / "in.png", "--module", fixtures + "/fixture_lacks_a_parameter.so"},
         1,
         "did not define parameter 7"},
        {"a later output cannot be written",
         {"--in", dir / "in.png", "--preview", dir / "no/dir/sheet.png"},
         1,
         "sheet.png"},
        {"a later output is a directory",
         {"--in", dir / "in.png", "--matte", dir / "folder.png"},
         1,
         "folder.png: Is a directory"},
        {"the matte names the output",
         {"--in", dir / "in.png", "--matte", dir / "out.png"},
         2,
         "--matte " + dir / "out.png" + " is the same file as --out"},
        {"the matte and the preview are one file, spelt two ways",
         {"--in", dir / "in.png", "--matte", dir / "m.png", "--preview",
          dir.path().string() + "/./m.png"},
         2,
         "m.png is the same file as --preview"},
        {"the matte names the output through a link followed by \"..\"",
         {"--in", dir / "in.png", "--matte", dir / "elsewhere/link/../out.png"},
         2,
         "is the same file as --out"},
        {"the matte names the truth",
         {"--in", dir / "in.png", "--truth", dir / "truth.png", "--matte", dir / "truth.png"},
         2,
         "--matte " + dir / "truth.png" + " is the same file as --truth"},
        {"the output is the file the truth links to",
         {"--in", dir / "in.png", "--truth", dir / "truth-link.png", "--preview",
          dir.path().string() + "/../" + dir.path().filename().string() + "/truth.png"},
         2,
         "is the same file as --truth"},
        // Nor the input: keyed in place, the frame it was made from would be lost.
        {"the output names the input",
         {"--in", dir / "out.png"},
         2,
         "--out " + dir / "out.png" + " is the same file as --in"},
        {"the matte names the file the input links to",
         {"--in", dir / "in-link.png", "--matte", dir / "in.png"},
         2,
         "--matte " + dir / "in.png" + " is the same file as --in"},
        // The same file under another name of its own: compared as the system knows it.
        {"the preview is a hard link of the input",
         {"--in", dir / "in.png", "--preview", dir / "in-hard.png"},
         2,
         "--preview " + dir / "in-hard.png" + " is the same file as --in"},
        {"the matte is the truth spelt with \"..\" and slashes",
         {"--in", dir / "in.png", "--truth", dir / "truth.png", "--matte",
          dir / "sub/..//truth.png"},
         2,
         "is the same file as --truth"},
        {"the module is a directory",
         {"--in", dir / "in.png", "--module", dir.path()},
         1,
         dir.path().string() + " is a directory, not a module file"},
        {"a 16-bit input, eyedropper outside",
         {"--in", dir / "deep.png", "--color-at", "640,0"},
         2,
         "outside"},
        {"a 16-bit input, an output that is a directory",
         {"--in", dir / "deep.png", "--matte", dir / "folder.png"},
         1,
         "folder.png: Is a directory"},
        {"a module that shows a message, an output that is a directory",
         {"--in", dir / "in.png", "--module", fixtures + "/fixture_warns_at_render.so", "--matte",
          dir / "folder.png"},
         1,
         "folder.png: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = dir.Names();
        const RunResult r = Keyhost(With({"render", "--out", dir / "out.png"}, c.args));
        ExpectOneLineFailure(r, c.exitCode, c.message);
        EXPECT_EQ(r.err.rfind("keyhost: ", 0), 0u) << r.err;
        EXPECT_EQ(dir.Names(), before) << "no output, no temporary file left";
    }
    // An older file of an output's name stays as it was when another output cannot be written:
    // that one is found before the first is put in place.
    const std::vector<std::uint8_t> older = {'o', 'l', 'd'};
    WriteBytes(dir / "out.png", older);
    const RunResult r = Keyhost({"render", "--in", dir / "in.png", "--out", dir / "out.png",
                                 "--matte", dir / "folder.png"});
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_EQ(ReadFileBytes(dir / "out.png"), older);
}

// SIGTERM the moment the first temporary output appears: every output is in place, or none is
// and keyhost failed; no temporary file is left either way.
TEST(KeyhostRender, SignalLeavesEveryOutputOrNone) {
    TempDir dir;
    const RunResult made = RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                       "testsrc2=s=1920x1080", "-frames:v", "1", dir / "in.png"});
    ASSERT_EQ(made.exitCode, 0) << Describe(made);
    struct Case {
        const char* name;
        std::string command;  // writing into "$3"
        std::vector<std::string> outputs;
    } const cases[] = {
        {"render", "\"$1\" render --in \"$2\" --out \"$3/out.png\" --preview \"$3/sheet.png\" "
                   "--matte \"$3/matte.png\"",
         {"matte.png", "out.png", "sheet.png"}},
        {"sample", "\"$1\" sample \"$3/frame.png\" --alpha \"$3/alpha.png\"",
         {"alpha.png", "frame.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const RunResult r = RunProgram(
            {"sh", "-c",
             c.command + " & pid=$!; "
                         "while kill -0 $pid 2>/dev/null && ! ls -A \"$3\" | grep -q keyhost-; do "
                         "sleep 0.01; done; kill -TERM $pid 2>/dev/null; wait $pid",
             "sh", KEYHOST_PATH, dir / "in.png", out.path().string()});
        const std::vector<std::string> names = out.Names();
        if (names.empty()) {
            EXPECT_NE(r.exitCode, 0) << Describe(r);
            if (r.exitCode == 1) {
                EXPECT_NE(r.err.find("interrupted; no output written"), std::string::npos) << r.err;
            }
        } else {
            ASSERT_EQ(names, c.outputs) << Describe(r);
            for (const std::string& name : names) EXPECT_GT(ReadPng(out / name).width, 0) << name;
        }
    }
}

// A signal that is there when render or sample has its outputs written is taken: they are
// removed, and keyhost fails. Here it is one pending from the start, sent by a parent that holds
// it back and then runs keyhost, so that it is there, and held, whenever keyhost looks.
TEST(KeyhostRender, SignalThatCameWhileWritingIsTaken) {
    TempDir dir;
    WriteBytes(dir / "in.png", EncodePng(HalfGreenHalfRed(), PngLayout::kRgb));
    const std::vector<std::string> before = dir.Names();
    const std::vector<std::string> render = {"render",        "--in",    dir / "in.png",   "--out",
                                             dir / "out.png", "--matte", dir / "matte.png"};
    const std::vector<std::string> sample = {"sample", dir / "frame.png", "--alpha",
                                             dir / "alpha.png"};
    for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
        for (const auto* command : {&render, &sample}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " " + command->front());
            std::vector<std::string> args = {
                "perl",
                "-MPOSIX",
                "-e",
                "my $s = shift; sigprocmask(SIG_BLOCK, POSIX::SigSet->new($s)) or die; "
                "kill $s, $$; exec @ARGV or die",
                std::to_string(signal),
                KEYHOST_PATH};
            args.insert(args.end(), command->begin(), command->end());
            const RunResult r = RunProgram(args);
            EXPECT_EQ(r.exitCode, 1) << Describe(r);
            EXPECT_EQ(r.err, "keyhost: interrupted; no output written\n");
            EXPECT_EQ(dir.Names(), before) << "no output, no temporary file left";
        }
    }
}

// A job that succeeds shows what the module says, and the handles it did not give back,
// once each, in keyhost's words; after one that failed only its one line is shown (see
// BadInput). These modules copy the frame unkeyed, which keyhost warns of first.
TEST(KeyhostRender, ModuleNotesShownAlongsideSuccess) {
    TempDir dir;
    WriteBytes(dir / "in.png", EncodePng(HalfGreenHalfRed(), PngLayout::kRgb));
    struct Case {
        const char* module;
        const char* err;
    } const cases[] = {
        {"fixture_warns_at_render.so",
         "keyhost: the module says: Fixture copied the frame unkeyed.\n"},
        {"fixture_leaks.so",
         "keyhost: warning: the module did not give back handle h1 of 16 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        const RunResult r = Keyhost({"render", "--in", dir / "in.png", "--out", dir / "out.png",
                                     "--color", "00FF00", "-y", "--module",
                                     std::string(FIXTURE_DIR) + "/" + c.module});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(r.err, "keyhost: warning: nothing was keyed: no pixel of " + dir / "in.png" +
                             " is near the key colour 00FF00 (try --color auto, or a larger "
                             "--similarity)\n" + c.err);
        EXPECT_EQ(ReadPng(dir / "out.png").bgra, HalfGreenHalfRed().bgra);
    }
}

// keyhost hands the module frames whose first row starts on a 64-byte boundary, as real hosts
// commonly do; the layouts it is asked for (--stride, --bottom-up) still put row 0 where they
// say. The sample is large enough that its frames are not where small allocations happen to
// land.
TEST(KeyhostRender, FramesStartOnA64ByteBoundary) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> layout;
        int past;  // bytes past the boundary: row 0 of 640 x 360 bottom-up is 359 rows in
    } const cases[] = {
        {"packed rows", {}, 0},
        {"padded rows", {"--stride", "2563"}, 0},
        {"bottom-up rows", {"--bottom-up"}, 359 * 2560 % 64},
        {"bottom-up padded rows", {"--stride", "2563", "--bottom-up"}, 359 * 2563 % 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The module copies the frame unkeyed; -q would silence what it says too.
        std::vector<std::string> args = {"render", "--in", SamplePath(), "--out",
                                         dir / "out.png", "--color", "00FF00", "-y", "--module",
                                         std::string(FIXTURE_DIR) + "/fixture_shows_alignment.so"};
        args.insert(args.end(), c.layout.begin(), c.layout.end());
        const RunResult r = Keyhost(args);
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        const std::string past = std::to_string(c.past);
        EXPECT_EQ(r.err, "keyhost: warning: nothing was keyed: no pixel of " + SamplePath() +
                             " is near the key colour 00FF00 (try --color auto, or a larger "
                             "--similarity)\n"
                             "keyhost: the module says: Pixel (0, 0) lies " + past +
                             " bytes past a 64-byte boundary in the input, " + past +
                             " in the output.\n");
    }
}

TEST(KeyhostSample, WritesTheBundledSample) {
    TempDir dir;
    const RunResult r = Keyhost({"sample", dir / "s.png", "--alpha", dir / "a.png"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(ReadPng(dir / "s.png").bgra, ReadPng(SamplePath()).bgra);
    EXPECT_EQ(ReadPng(dir / "a.png").bgra, ReadPng(SampleAlphaPath()).bgra);
}

TEST(KeyhostSample, RefusedOutputsLeaveNothing) {
    TempDir dir;
    fs::create_directory(dir / "folder.png");
    const std::vector<std::string> before = dir.Names();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } const cases[] = {
        {"the alpha names the frame", {dir / "s.png", "--alpha", dir / "s.png"}, 2,
         "is the same file as OUT"},
        {"the alpha is a directory", {dir / "s.png", "--alpha", dir / "folder.png"}, 1,
         "folder.png: Is a directory"},
        {"the frame is not .png", {dir / "s.bgra"}, 2, "s.bgra: must be a .png file"},
        {"the alpha is not .png", {dir / "s.png", "--alpha", dir / "a.jpg"}, 2,
         "a.jpg: must be a .png file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Keyhost(With({"sample"}, c.args));
        ExpectOneLineFailure(r, c.exitCode, c.message);
        EXPECT_EQ(dir.Names(), before) << "no output, no temporary file left";
    }
}

// An output's directory that cannot take it: one line naming the directory and the reason, in
// keyhost's words, for a file and for a sequence's frames alike.
TEST(Keyhost, OutputDirectoryThatCannotBeUsed) {
    TempDir dir;
    WriteBytes(dir / "file", {'x'});
    fs::create_directory_symlink("loop", dir.path() / "loop");
    const std::vector<std::string> before = dir.Names();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } const cases[] = {
        {"render into a regular file",
         {"render", "--in", SamplePath(), "--out", dir / "file/o.png"},
         "cannot create an output beside " + dir / "file/o.png" + ": Not a directory"},
        {"render into a link loop",
         {"render", "--in", SamplePath(), "--out", dir / "loop/o.png"},
         "cannot create an output beside " + dir / "loop/o.png" +
             ": Too many levels of symbolic links"},
        {"sample into a link loop",
         {"sample", dir / "loop/s.png"},
         "cannot create an output beside " + dir / "loop/s.png" +
             ": Too many levels of symbolic links"},
        // Found before the input is read (here it is not even there): ffprobe may take long
        // over a long video.
        {"a video into a regular file",
         {"video", dir / "in.mov", dir / "file/x.mov"},
         "cannot create an output beside " + dir / "file/x.mov" + ": Not a directory"},
        {"a video into a missing directory",
         {"video", dir / "in.mov", dir / "none/x.webm"},
         "cannot create an output beside " + dir / "none/x.webm" + ": No such file or directory"},
        {"a sequence into a regular file",
         {"video", dir / "in.mov", dir / "file/%05d.png"},
         "OUT " + dir / "file/%05d.png" + ": " + dir / "file" + " is not a directory"},
        {"a sequence into a link loop",
         {"video", dir / "in.mov", dir / "loop/%05d.png"},
         "OUT " + dir / "loop/%05d.png" + ": cannot open the directory " + dir / "loop" +
             ": Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Keyhost(c.args);
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_EQ(r.err, "keyhost: " + c.message + "\n");
        EXPECT_EQ(dir.Names(), before);
    }
}

// What keyhost prints on standard output must arrive: a full disk under a redirection is a
// failure, not exit 0 with an empty or cut report. The --truth report is one of render's outputs:
// when it cannot be written, none of the others is put in place either.
TEST(Keyhost, StandardOutputThatCannotBeWrittenIsAFailure) {
    TempDir dir;
    const std::vector<std::vector<std::string>> commands = {
        {"info"},
        {"info", "--json"},
        {"render", "--in", SamplePath(), "--out", dir / "out.png", "--truth", SampleAlphaPath()},
        {"render", "--help"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front() + " " + command[1 % command.size()]);
        std::vector<std::string> args = {"sh", "-c", "exec \"$@\" >/dev/full", "sh", KEYHOST_PATH};
        args.insert(args.end(), command.begin(), command.end());
        const RunResult r = RunProgram(args);
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_EQ(r.err, "keyhost: cannot write the standard output: No space left on device\n")
            << Describe(r);
        EXPECT_TRUE(dir.Names().empty()) << "no output put in place";
    }
}

// Refused before any file is looked at: exit 2 and one line naming the mistake.
TEST(Keyhost, UsageErrorsOfTheCommandLine) {
    const std::vector<std::string> render = {"render", "--in", "in.png", "--out", "out.png"};
    auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
        args.insert(args.end(), more);
        return args;
    };
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } const cases[] = {
        {{}, "subcommand"},
        {{"frobnicate"}, "'frobnicate' is not a command"},
        {{"frobnicate", "--in", "x"}, "'frobnicate' is not a command"},
        {{"render", "--bogus"}, "not expected: --bogus"},
        {{"sample", "--bogus"}, "not expected: --bogus"},
        {{"render"}, "--in is required"},
        {{"sample"}, "OUT is required"},
        {{"video", "in.mov"}, "OUT is required"},
        {{"info", "--bogus"}, "--bogus"},
        {{"info", "a.so", "b.so"}, "b.so"},
        {{"info", "--host-id", "VD"}, "four printable characters"},
        {{"sample", "s.png", "--alpha"}, "--alpha"},
        {{"sample", "s.png", "extra.png"}, "extra.png"},
        {with(render, {"extra"}), "extra"},
        {with(render, {"--in", "again.png"}), "--in"},
        {with(render, {"--frames", "1:2"}), "--frames"},
        {{"video", "in.mov", "out.mov", "--frames=-1:3"},
         "--frames: '-1:3' is not A:B with frame numbers"},
        {{"video", "in.mov", "out.mov", "--frames", "2:x"}, "--frames: '2:x' is not A:B"},
        {{"video", "in.mov", "out.mov", "--frames", "2:3x"},
         "--frames: '2:3x' is not A:B with frame numbers"},
        {{"video", "in.mov", "out.mov", "--frames", "5"}, "--frames: '5' is not A:B"},
        {{"video", "in.mov", "out.mov", "--timeout", "-1"}, "--timeout"},
        {with(render, {"--size", "0x0"}), "WxH"},
        // A value with a line break in it is still reported on one line.
        {with(render, {"--smoothing", "lo\nw"}), "is not none|low|high"},
        {{"info", "--host-id", "V\ndx"}, "--host-id: 'V dx' is not four printable characters"},
        {with(render, {"--size", "40000x2"}),
         "'40000x2' is not WxH with each side from 1 to 32767"},
        {with(render, {"--max-pixels", "0"}), "--max-pixels"},
        {with(render, {"--preview-width", "100"}), "--preview-width requires --preview"},
        {with(render, {"--preview", "sheet.png", "--preview-width", "0"}), "--preview-width"},
        // A switch takes no value but true or false in one of their usual spellings.
        {with(render, {"--mask-only=2"}), "--mask-only: '2' is not one of true, false"},
        {with(render, {"--mask-only=-1"}), "--mask-only: '-1' is not one of true, false"},
        {with(render, {"--mask-only=0x1"}), "--mask-only: '0x1' is not one of true, false"},
        {with(render, {"--mask-only=1abc"}), "--mask-only: '1abc' is not one of true, false"},
        {with(render, {"--mask-only=t"}), "--mask-only: 't' is not one of true, false"},
        {with(render, {"--mask-only=+"}), "--mask-only: '+' is not one of true, false"},
        {with(render, {"--bottom-up=9"}), "--bottom-up: '9' is not one of true, false"},
        // An empty value (a script's --mask-only=$UNSET) is none of them either.
        {with(render, {"--mask-only="}), "--mask-only: '' is not one of true, false"},
        {with(render, {"--mask-only={}"}), "--mask-only: '{}' is not one of true, false"},
        {{"video", "in.mov", "out.mov", "--mask-only="}, "--mask-only: '' is not one of"},
        {{"info", "--json="}, "--json: '' is not one of true, false"},
        // An output or the truth given an empty name (a script's --preview "$UNSET") is no file;
        // it is refused rather than quietly left out.
        {with(render, {"--preview", ""}), "--preview: '' names no file"},
        {with(render, {"--matte", ""}), "--matte: '' names no file"},
        {with(render, {"--truth", ""}), "--truth: '' names no file"},
        {{"sample", "/no/such/dir/s.png", "--alpha", ""}, "--alpha: '' names no file"},
        // Nor is an empty module name the default module.
        {{"info", ""}, "MODULE: '' names no file"},
        {with(render, {"--module", ""}), "--module: '' names no file"},
        // An input, an output or a program left empty is named as such, not as a file of no name
        // or format.
        {{"render", "--in", "", "--out", "out.png"}, "--in: '' names no file"},
        {{"render", "--in", "in.png", "--out", ""}, "--out: '' names no file"},
        {{"video", "", "out.mov"}, "IN: '' names no file"},
        {{"video", "in.mov", ""}, "OUT: '' names no file"},
        {{"video", "in.mov", "out.mov", "--ffmpeg", ""}, "--ffmpeg: '' names no file"},
        {{"video", "in.mov", "out.mov", "--ffprobe", ""}, "--ffprobe: '' names no file"},
        {{"sample", ""}, "OUT: '' names no file"},
        {{"info", "--json=10"}, "--json: '10' is not one of true, false"},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& arg : c.args) name += " " + arg;
        SCOPED_TRACE("keyhost" + name);
        const RunResult r = Keyhost(c.args);
        ExpectOneLineFailure(r, 2, c.message);
        EXPECT_EQ(r.err.rfind("keyhost: ", 0), 0u) << r.err;
    }
    const RunResult help = Keyhost({"render", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--similarity"), std::string::npos);
}

}  // namespace
}  // namespace keyhost::testing
