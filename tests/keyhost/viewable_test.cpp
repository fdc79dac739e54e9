// keyhost render's results anyone can view, end to end: the result over a background colour or
// image, written without alpha too; keyhost's despill; the key colour found in the frame; and
// what keyhost says when the key colour is the effect's default or nothing was keyed.
#include <gtest/gtest.h>

#include <functional>

#include "tests/keyhost/pictures.h"
#include "tests/keyhost/run.h"
#include "tools/keyhost/png_io.h"
#include "tools/keyhost/values.h"

namespace keyhost::testing {
namespace {

// Every pixel its own colour.
Image Numbered(std::int32_t width, std::int32_t height) {
    Image image(width, height);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x)
            image.Set(x, y, {std::uint8_t(10 * x), std::uint8_t(40 * y), 90, 255});
    return image;
}

const std::vector<std::string> kGreenKey = {"--color", "00FF00", "--similarity", "10"};

TEST(KeyhostViewable, ResultOverABackground) {
    TempDir dir;
    WriteBytes(dir / "in.png", EncodePng(HalfGreenHalfRed(), PngLayout::kRgb));
    WriteBytes(dir / "same.png", EncodePng(Numbered(8, 4), PngLayout::kRgb));
    // Twice the frame's size: each pixel of the fitted background is the mean of a 2x2 block.
    Image big(16, 8);
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 16; ++x) big.Set(x, y, Numbered(8, 4).At(x / 2, y / 2));
    WriteBytes(dir / "big.bgra", big.bgra);
    ASSERT_EQ(Keyhost({"render", dir / "big.bgra", dir / "big.tif", "--size", "16x8", "--color",
                       "123456", "-q"})
                  .exitCode,
              0);
    struct Case {
        const char* name;
        std::string background;
        std::function<Bgra(std::int32_t x, std::int32_t y)> under;  // where the screen was
    } const cases[] = {
        {"a colour by name", "blue", [](std::int32_t, std::int32_t) { return Bgra{255, 0, 0, 255}; }},
        {"a colour in hexadecimal", "0x102030",
         [](std::int32_t, std::int32_t) { return Bgra{0x30, 0x20, 0x10, 255}; }},
        {"an image of the frame's size", dir / "same.png",
         [](std::int32_t x, std::int32_t y) { return Numbered(8, 4).At(x, y); }},
        {"a larger image, in TIFF, fitted", dir / "big.tif",
         [](std::int32_t x, std::int32_t y) { return Numbered(8, 4).At(x, y); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Keyhost(
            With({"render", dir / "in.png", dir / "out.png", "--background", c.background},
                 kGreenKey));
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(r.err, "");
        const Image out = ReadPng(dir / "out.png");
        for (std::int32_t y = 0; y < 4; ++y)
            for (std::int32_t x = 0; x < 8; ++x)
                EXPECT_EQ(out.At(x, y), x < 4 ? c.under(x, y) : kRed) << x << "," << y;
        // Opaque, so that a format without alpha takes it: JPEG.
        const RunResult jpeg = Keyhost(
            With({"render", dir / "in.png", dir / "out.jpg", "--background", c.background},
                 kGreenKey));
        ASSERT_EQ(jpeg.exitCode, 0) << Describe(jpeg);
        EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name",
                              "-of", "csv=p=0", dir / "out.jpg"})
                      .out,
                  "mjpeg\n");
        std::filesystem::remove(dir / "out.png");
        std::filesystem::remove(dir / "out.jpg");
    }
}

// The preview sheet's result is over the background; the matte is the key's, not the
// composite's (which is opaque).
TEST(KeyhostViewable, PreviewAndMatteWithABackground) {
    TempDir dir;
    WriteBytes(dir / "in.png", EncodePng(HalfGreenHalfRed(), PngLayout::kRgb));
    const RunResult r = Keyhost(With({"render", dir / "in.png", dir / "out.png", "--background",
                                      "0x0000FF", "--preview", dir / "sheet.png", "--matte",
                                      dir / "matte.bmp"},
                                     kGreenKey));
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const Image sheet = ReadPng(dir / "sheet.png");
    ASSERT_EQ(sheet.width, 3 * 8 + 2 * 4);
    EXPECT_EQ(sheet.At(24 + 1, 1), (Bgra{255, 0, 0, 255})) << "the screen shows the background";
    EXPECT_EQ(sheet.At(24 + 6, 1), kRed);
    const RunResult matte = RunProgram({"ffmpeg", "-v", "error", "-i", dir / "matte.bmp", "-f",
                                        "rawvideo", "-pix_fmt", "gray", "pipe:1"});
    ASSERT_EQ(matte.exitCode, 0) << Describe(matte);
    EXPECT_EQ(matte.out, std::string(4, '\0') + std::string(4, '\xFF') + std::string(4, '\0') +
                             std::string(4, '\xFF') + std::string(4, '\0') +
                             std::string(4, '\xFF') + std::string(4, '\0') +
                             std::string(4, '\xFF'));
}

// --despill changes only the screen's channel, down to the larger of the other two where it is
// above them: every other channel, the alpha and every other pixel stay as the key left them.
TEST(KeyhostViewable, DespillTakesOutTheGreenOnly) {
    TempDir dir;
    const std::vector<std::string> key = {"--color", "44B05A", "--similarity", "22", "--blend", "36"};
    ASSERT_EQ(Keyhost(With({"render", SamplePath(), dir / "plain.bgra"}, key)).exitCode, 0);
    const RunResult r =
        Keyhost(With({"render", SamplePath(), dir / "despilled.bgra", "--despill"}, key));
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const Image plain = ReadRawBgra(dir / "plain.bgra", 640, 360);
    const Image despilled = ReadRawBgra(dir / "despilled.bgra", 640, 360);
    std::size_t changed = 0, wrong = 0;
    for (std::size_t i = 0; i < plain.PixelCount(); ++i) {
        const std::uint8_t* p = plain.bgra.data() + 4 * i;
        const std::uint8_t* d = despilled.bgra.data() + 4 * i;
        const std::uint8_t limit = std::max(p[0], p[2]);
        const std::uint8_t want = std::min(p[1], limit);
        wrong += d[0] != p[0] || d[2] != p[2] || d[3] != p[3] || d[1] != want;
        changed += d[1] != p[1] && p[3] > 0 && p[3] < 255;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(changed, 1000u) << "the rims of hair and scarf lost their green";
    // A key colour of no screen has no spill to take out.
    const RunResult red = Keyhost({"render", SamplePath(), dir / "red.png", "--color", "red",
                                   "--despill"});
    EXPECT_EQ(red.exitCode, 2);
    EXPECT_EQ(red.err, "keyhost: --despill works on green and blue screens; the key colour FF0000 "
                       "is neither\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "red.png"));
}

// --color auto keys with the screen's colour, says which it is, and gives what --color of that
// colour gives; a frame without a screen is refused.
TEST(KeyhostViewable, ColourAutoFindsTheScreen) {
    TempDir dir;
    const std::vector<std::string> rest = {"--similarity", "22", "--blend", "36"};
    const RunResult r = Keyhost(With({"render", SamplePath(), dir / "auto.bgra", "--color", "auto"}, rest));
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const std::string prefix = "keyhost: note: --color auto: the screen in " + SamplePath() + " is ";
    ASSERT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    const std::string colour = r.err.substr(prefix.size(), 6);
    EXPECT_EQ(r.err, prefix + colour + " (--color " + colour +
                         " keys other frames and chunks alike)\n");
    const std::optional<ParamColor> found = ParseColor(colour);
    ASSERT_TRUE(found);
    EXPECT_GT(int(found->green), int(found->red) + 60) << colour;
    ASSERT_EQ(Keyhost(With({"render", SamplePath(), dir / "given.bgra", "--color", colour}, rest)).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(dir / "auto.bgra"), ReadFileBytes(dir / "given.bgra"));
    EXPECT_EQ(ReadRawBgra(dir / "auto.bgra", 640, 360).At(5, 5).a, 0) << "the screen is keyed";

    Image grey(8, 8);
    for (std::size_t i = 0; i < grey.PixelCount(); ++i) grey.Set(std::int32_t(i % 8), std::int32_t(i / 8), {128, 128, 128, 255});
    WriteBytes(dir / "grey.png", EncodePng(grey, PngLayout::kRgb));
    const RunResult none = Keyhost({"render", dir / "grey.png", dir / "out.png", "--color", "AUTO"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "keyhost: --color auto: found no green or blue screen in " + dir / "grey.png" +
                            "; give --color RRGGBB\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.png"));
}

// With no key colour given keyhost says that the effect's default is keyed; a frame with
// nothing keyed is warned of. Given a colour that keys, keyhost says nothing.
TEST(KeyhostViewable, DefaultColourAndNothingKeyedAreSaid) {
    TempDir dir;
    WriteBytes(dir / "in.png", EncodePng(HalfGreenHalfRed(), PngLayout::kRgb));
    const std::string nothing = "keyhost: warning: nothing was keyed: no pixel of " + dir / "in.png" +
                                " is near the key colour ";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } const cases[] = {
        {"no colour", {},
         "keyhost: note: no key colour given: keying the effect's default, FFFFFF (give --color, "
         "--color-at X,Y or --color auto)\n" + nothing + "FFFFFF (try --color auto, or a larger "
         "--similarity)\n"},
        {"a colour that keys nothing", {"--color", "0000FF"},
         nothing + "0000FF (try --color auto, or a larger --similarity)\n"},
        {"-q says nothing", {"-q"}, ""},
        {"a colour that keys", {"--color", "lime"}, ""},
        {"the eyedropper", {"--color-at", "0,0"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Keyhost(With({"render", dir / "in.png", dir / "out.png", "-y"}, c.args));
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(r.err, c.err);
    }
}

// A background that cannot be used: one line, exit 2 (1 for a file that cannot be read), and
// nothing written.
TEST(KeyhostViewable, BackgroundsThatCannotBeUsed) {
    TempDir dir;
    WriteBytes(dir / "in.png", EncodePng(HalfGreenHalfRed(), PngLayout::kRgb));
    WriteBytes(dir / "small.png", EncodePng(Numbered(8, 3), PngLayout::kRgb));
    WriteBytes(dir / "text.png", {'n', 'o'});
    const std::vector<std::string> before = dir.Names();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } const cases[] = {
        {"smaller than the frame", {"--background", dir / "small.png"}, 2,
         "--background " + dir / "small.png" + " is 8x3, smaller than the 8x4 frame it must fill"},
        {"a colour that is no colour and no file", {"--background", "greenish"}, 1,
         "cannot open greenish: No such file or directory"},
        {"not an image, refused as its name's format", {"--background", dir / "text.png"}, 1,
         dir / "text.png" + ": not a readable PNG file (header: no PNG signature)"},
        {"the output names the background", {"--background", dir / "out.png"}, 2,
         "OUT " + dir / "out.png" + " is the same file as --background"},
        {"empty", {"--background", ""}, 2, "--background: '' names no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Keyhost(With({"render", dir / "in.png", dir / "out.png"}, With(kGreenKey, c.args)));
        ExpectOneLineFailure(r, c.exitCode, c.err);
        EXPECT_EQ(dir.Names(), before);
    }
}

}  // namespace
}  // namespace keyhost::testing
