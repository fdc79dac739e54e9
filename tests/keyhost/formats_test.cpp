// keyhost render on every still format, end to end: files made by ffmpeg are read and keyed as
// their PNG is, what keyhost writes ffmpeg reads, and "-" is the standard input or output.
#include <gtest/gtest.h>

#include "tests/keyhost/run.h"
#include "tools/keyhost/png_io.h"
#include "tools/keyhost/still_io.h"

namespace keyhost::testing {
namespace {

const std::vector<std::string> kKey = {"--color", "44B05A", "--similarity", "22", "--blend", "36"};

// The sample converted by ffmpeg, in the pixel format given. For 16 bits, every sample v is
// widened to v * 257 (which reduces back to v exactly) before ffmpeg writes it unconverted.
std::string Converted(const TempDir& dir, const std::string& name, const std::string& pixFmt) {
    std::vector<std::string> input = {"-i", SamplePath()};
    if (pixFmt == "rgb48le") {
        const Image sample = ReadPng(SamplePath());
        std::vector<std::uint8_t> wide;
        for (std::size_t i = 0; i < sample.PixelCount(); ++i)
            for (int c : {2, 1, 0}) {
                const std::uint8_t v = sample.bgra[4 * i + std::size_t(c)];
                wide.insert(wide.end(), {v, v});  // v * 257, either byte order
            }
        WriteBytes(dir / "wide.raw", wide);
        input = {"-f", "rawvideo", "-pix_fmt", "rgb48le", "-s", "640x360", "-i", dir / "wide.raw"};
    }
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y"};
    args.insert(args.end(), input.begin(), input.end());
    args.insert(args.end(), {"-pix_fmt", pixFmt, dir / name});
    const RunResult r = RunProgram(args);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    return dir / name;
}

// Lossless files of the sample made by another program, 8 and 16 bits, are keyed exactly as
// the PNG is; a JPEG is keyed too (its colours are not the PNG's), and keyhost says what it did
// with 16 bits.
TEST(KeyhostFormats, FilesOfEveryFormatAreKeyed) {
    TempDir dir;
    ASSERT_EQ(Keyhost(With({"render", SamplePath(), dir / "ref.bgra"}, kKey)).exitCode, 0);
    const std::vector<std::uint8_t> want = ReadFileBytes(dir / "ref.bgra");
    struct Case {
        const char* name;
        const char* pixFmt;
        bool exact;
        const char* note;  // on stderr, after the file's name
    } const cases[] = {
        {"in.tif", "rgb24", true, ""},
        {"in16.tif", "rgb48le", true, " has 16-bit samples; keyed at 8 bits"},
        {"in.webp", "bgra", true, ""},
        {"in.bmp", "bgr24", true, ""},
        {"in.jpg", "yuvj444p", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = Converted(dir, c.name, c.pixFmt);
        if (std::string(c.name) == "in.webp") {
            // ffmpeg's WebP encoder is lossy: a lossless one is keyhost's own.
            ASSERT_EQ(Keyhost({"render", SamplePath(), in, "--similarity", "0", "-y", "-q"}).exitCode, 0);
        }
        const RunResult r = Keyhost(With({"render", in, dir / "out.bgra", "-y"}, kKey));
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(r.err, *c.note ? "keyhost: note: " + in + c.note + "\n" : "");
        const Image out = ReadRawBgra(dir / "out.bgra", 640, 360);
        if (c.exact) {
            EXPECT_EQ(ReadFileBytes(dir / "out.bgra"), want);
        } else {
            EXPECT_EQ(out.At(5, 5).a, 0) << "the screen is keyed";
            EXPECT_EQ(out.At(320, 300).a, 255) << "the subject is kept";
        }
    }
}

// What keyhost writes in each format ffmpeg reads as the same pixels, alpha and the colour of
// clear pixels included; the JPEG (which has no alpha) of the matte is a grey picture.
TEST(KeyhostFormats, WhatKeyhostWritesOtherProgramsRead) {
    TempDir dir;
    ASSERT_EQ(Keyhost(With({"render", SamplePath(), dir / "ref.bgra"}, kKey)).exitCode, 0);
    const std::vector<std::uint8_t> want = ReadFileBytes(dir / "ref.bgra");
    for (const char* name : {"out.png", "out.tif", "out.webp", "out.bmp"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Keyhost(With({"render", SamplePath(), dir / name}, kKey)).exitCode, 0);
        const RunResult r = RunProgram({"ffmpeg", "-v", "error", "-i", dir / name, "-f",
                                        "rawvideo", "-pix_fmt", "bgra", "pipe:1"});
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_TRUE(r.out == std::string(want.begin(), want.end()));
    }
    const RunResult m =
        Keyhost(With({"render", SamplePath(), dir / "o.png", "--matte", dir / "matte.jpg"}, kKey));
    ASSERT_EQ(m.exitCode, 0) << Describe(m);
    const RunResult probe = RunProgram({"ffprobe", "-v", "error", "-show_entries",
                                        "stream=codec_name,pix_fmt,width,height", "-of", "csv=p=0",
                                        dir / "matte.jpg"});
    EXPECT_EQ(probe.out, "mjpeg,640,360,gray\n");
}

// "-" reads the frame from the standard input, by its contents, and writes the result to the
// standard output: PNG, or the format -f names.
TEST(KeyhostFormats, StandardInputAndOutput) {
    TempDir dir;
    ASSERT_EQ(Keyhost(With({"render", SamplePath(), dir / "ref.tif"}, kKey)).exitCode, 0);
    ASSERT_EQ(Keyhost(With({"render", SamplePath(), dir / "ref.png"}, kKey)).exitCode, 0);
    ASSERT_EQ(Keyhost(With({"render", SamplePath(), dir / "ref.bgra"}, kKey)).exitCode, 0);
    struct Case {
        const char* name;
        std::string command;  // $s the sample, $d the directory, "$@" keyhost render, the key
        std::string want;     // the file the standard output must equal
    } const cases[] = {
        {"a file in, PNG out", "\"$@\" \"$s\" - >\"$d/out\"", dir / "ref.png"},
        {"the standard input in, TIFF out", "\"$@\" - - -f tiff <\"$s\" >\"$d/out\"",
         dir / "ref.tif"},
        {"raw frames through both",
         "\"$@\" - - --size 640x360 -f bgra <\"$d/in.bgra\" >\"$d/out\"", dir / "ref.bgra"},
        {"--in and --out", "\"$@\" --in - --out - -f bgra <\"$s\" >\"$d/out\"", dir / "ref.bgra"},
    };
    ASSERT_EQ(Keyhost({"render", SamplePath(), dir / "in.bgra", "--similarity", "0"}).exitCode, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = RunProgram(With({"sh", "-c", "s=$1 d=$2; shift 2; " + c.command, "sh",
                                             SamplePath(), dir.path().string(), KEYHOST_PATH,
                                             "render"},
                                            kKey));
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(ReadFileBytes(dir / "out"), ReadFileBytes(c.want));
    }
}

// A photograph whose Exif data says it is shown turned (a phone held upright) is keyed and
// written upright, as a viewer shows it, with a note.
TEST(KeyhostFormats, PhotographsAreKeyedUpright) {
    TempDir dir;
    Image wide(32, 16);
    for (std::int32_t y = 0; y < 16; ++y)
        for (std::int32_t x = 0; x < 32; ++x)
            wide.Set(x, y, x < 8 ? Bgra{0, 0, 200, 255} : Bgra{0, 255, 0, 255});
    const std::vector<std::uint8_t> plain = EncodeStill(wide, StillFormat::kJpeg, StillLayout::kRgb);
    // An APP1 segment after the start of the image: Exif, big-endian, orientation 6.
    const std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0, 30, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M',
                                            0, 42, 0, 0, 0, 8, 0, 1, 1, 18, 0, 3, 0, 0, 0, 1,
                                            0, 6, 0, 0};
    std::vector<std::uint8_t> tagged(plain.begin(), plain.begin() + 2);
    tagged.insert(tagged.end(), app1.begin(), app1.end());
    tagged.insert(tagged.end(), plain.begin() + 2, plain.end());
    WriteBytes(dir / "phone.jpg", tagged);
    const RunResult r = Keyhost({"render", dir / "phone.jpg", dir / "out.png", "--color", "00FF00",
                                 "--similarity", "20"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.err, "keyhost: note: " + dir / "phone.jpg" +
                         " is shown turned or mirrored (Exif orientation 6); keyed and written "
                         "upright, as viewers show it\n");
    const Image out = ReadPng(dir / "out.png");
    ASSERT_EQ(out.width, 16);
    ASSERT_EQ(out.height, 32);
    // Turned a quarter clockwise, the red left edge is the top.
    EXPECT_EQ(out.At(8, 2).a, 255);
    EXPECT_EQ(out.At(8, 20).a, 0);
}

// Each mistake is one line, exit 2, before anything is read; nothing is written.
TEST(KeyhostFormats, OutputsThatCannotBeMade) {
    TempDir dir;
    WriteBytes(dir / "in.png", ReadFileBytes(SamplePath()));
    const std::vector<std::string> before = dir.Names();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } const cases[] = {
        {"a JPEG of a keyed frame", {dir / "in.png", dir / "out.jpg"}, 2,
         "OUT " + dir / "out.jpg" +
             ": JPEG cannot carry the alpha channel; give --background COLOR or IMAGE, or write "
             ".png, .tif, .webp or .bmp"},
        {"-f naming JPEG", {dir / "in.png", "-", "-f", "jpeg"}, 2,
         "OUT -: JPEG cannot carry the alpha channel"},
        {"an unknown -f", {dir / "in.png", "-", "-f", "gif"}, 2,
         "--format: 'gif' is not FORMAT (png, jpeg, tiff, webp, bmp or bgra)"},
        {"two outputs to the standard output", {dir / "in.png", "-", "--matte", "-"}, 2,
         "only one output can go to the standard output (-)"},
        {"the truth and the frame from the standard input", {"-", dir / "o.png", "--truth", "-"},
         2, "--truth -: the standard input is the frame's"},
        {"nothing on the standard input", {"-", dir / "o.png"}, 1,
         "the standard input: the file is empty"},
        {"too little on the standard input for --size", {"-", dir / "o.png", "--size", "2x2"}, 1,
         "the standard input holds 0 bytes, but a 2x2 BGRA frame is 16 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = RunProgram(
            With({"sh", "-c", "exec \"$@\" </dev/null", "sh", KEYHOST_PATH, "render"}, c.args));
        ExpectOneLineFailure(r, c.exitCode, c.message);
        EXPECT_EQ(dir.Names(), before);
    }
}

}  // namespace
}  // namespace keyhost::testing
