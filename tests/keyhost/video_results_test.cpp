// keyhost video's results anyone can view, and ffmpeg's habits, end to end on short clips the
// tests make with ffmpeg: the keyed frames over a colour, an image or a video, into .mp4 too;
// keyhost's despill; --preview; -an, --start-number, --ss and --to; -y for videos and sequences;
// and what keyhost says of the key colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/keyhost/pictures.h"
#include "tests/keyhost/run.h"
#include "tools/keyhost/png_io.h"
#include "tools/keyhost/values.h"

namespace keyhost::testing {
namespace {

class KeyhostVideoResults : public ::testing::Test {
  protected:
    // The clip (FFV1 frames and PCM sound), and a background clip of 3 frames whose frame k is
    // the grey 40 + 60 k, lossless.
    static void SetUpTestSuite() {
        clips_ = new TempDir;
        const RunResult clip = WriteNumberedClip(clips_->path());
        ASSERT_EQ(clip.exitCode, 0) << Describe(clip);
        const RunResult back = RunProgram(
            {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
             "color=c=black:s=64x48:r=10:d=0.3,format=rgb24,geq=r='40+60*N':g='40+60*N':b='40+60*N'",
             "-c:v", "ffv1", "-pix_fmt", "bgr0", *clips_ / "back.mkv"});
        ASSERT_EQ(back.exitCode, 0) << Describe(back);
    }
    static void TearDownTestSuite() {
        delete clips_;
        clips_ = nullptr;
    }
    static std::string Clip() { return *clips_ / "clip.mkv"; }
    static std::string BackClip() { return *clips_ / "back.mkv"; }

    static RunResult Video(const std::string& out, std::vector<std::string> extra = {}) {
        return Keyhost(With({"video", Clip(), out, "--color", "00FF00", "--similarity", "20"}, extra));
    }

    static std::string Probe(const std::string& file, const std::string& entries,
                             const std::string& streams = "v:0") {
        return RunProgram({"ffprobe", "-v", "error", "-select_streams", streams, "-show_entries",
                           entries, "-of", "default=nw=1", file})
            .out;
    }

    static std::vector<Image> Decode(const std::string& file) {
        const RunResult r = RunProgram({"ffmpeg", "-v", "error", "-i", file, "-f", "rawvideo",
                                        "-pix_fmt", "bgra", "pipe:1"});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        std::vector<Image> frames;
        const std::size_t size = 4 * std::size_t(kClipWidth) * kClipHeight;
        for (std::size_t at = 0; at + size <= r.out.size(); at += size) {
            Image image(kClipWidth, kClipHeight);
            std::memcpy(image.bgra.data(), r.out.data() + at, size);
            frames.push_back(std::move(image));
        }
        return frames;
    }

    static TempDir* clips_;
};

TempDir* KeyhostVideoResults::clips_ = nullptr;

// Over a colour, into an MP4 file that every player plays: H.264 in 4:2:0, every frame, the
// sound as AAC; the screen shows the colour and the bar stays red (within H.264's rounding).
TEST_F(KeyhostVideoResults, Mp4OverAColour) {
    TempDir dir;
    const RunResult r = Video(dir / "out.mp4", {"--background", "0x2040C0", "-j", "3"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.err, "keyhost: note: pcm_s16le audio cannot go into this container unchanged; "
                     "encoding it as AAC\n");
    EXPECT_EQ(Probe(dir / "out.mp4", "stream=codec_name,pix_fmt"),
              "codec_name=h264\npix_fmt=yuv420p\n");
    EXPECT_EQ(Probe(dir / "out.mp4", "stream=codec_name", "a"), "codec_name=aac\n");
    const std::vector<Image> frames = Decode(dir / "out.mp4");
    ASSERT_EQ(frames.size(), std::size_t(kClipFrames));
    auto near = [](Bgra a, Bgra b) {
        return std::abs(a.b - b.b) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.r - b.r) <= 6;
    };
    for (std::int32_t i = 0; i < kClipFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Image& f = frames[std::size_t(i)];
        EXPECT_TRUE(near(f.At(6 * i + 3, 24), kRed));
        EXPECT_TRUE(near(f.At(i == 0 ? 40 : 1, 24), Bgra{0xC0, 0x40, 0x20, 255}));
    }
    // Matroska takes the PCM as it is.
    const RunResult mkv = Video(dir / "out.mkv", {"--background", "black"});
    ASSERT_EQ(mkv.exitCode, 0) << Describe(mkv);
    EXPECT_EQ(Probe(dir / "out.mkv", "stream=codec_name", "a"), "codec_name=pcm_s16le\n");
}

// Over a video: frame n of the job over the background's frame of the same time, from the
// range's first frame on, the background looped when it ends (it has 3 frames); over a still
// image: that image under every frame. Into a PNG sequence, so that every value is exact.
TEST_F(KeyhostVideoResults, OverAVideoOrAnImage) {
    TempDir dir;
    Image still(kClipWidth, kClipHeight);
    for (std::int32_t y = 0; y < kClipHeight; ++y)
        for (std::int32_t x = 0; x < kClipWidth; ++x)
            still.Set(x, y, {std::uint8_t(x), std::uint8_t(y), 7, 255});
    WriteBytes(dir / "still.png", EncodePng(still, PngLayout::kRgb));
    struct Case {
        const char* name;
        std::string background;
        std::vector<std::string> range;
        std::int32_t first;  // the first frame keyed
    } const cases[] = {
        {"a video, looped", BackClip(), {}, 0},
        {"a video, from the range's first frame", BackClip(), {"--frames", "4:"}, 4},
        {"a still image", dir / "still.png", {"--frames", "5:7"}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const RunResult r = Video(out / "f%05d.png", With({"--background", c.background, "-j", "4"}, c.range));
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        const std::vector<std::string> names = out.Names();
        ASSERT_FALSE(names.empty());
        for (std::size_t k = 0; k < names.size(); ++k) {
            const std::int32_t n = c.first + std::int32_t(k);
            SCOPED_TRACE(names[k]);
            const Image frame = ReadPng(out / names[k]);
            EXPECT_EQ(frame.At(6 * n + 2, 10), kRed);
            const Point screen{n == 0 ? 40 : 1, 10};
            const Bgra under = c.background == BackClip()
                                   ? Bgra{std::uint8_t(40 + 60 * (n % 3)), std::uint8_t(40 + 60 * (n % 3)),
                                          std::uint8_t(40 + 60 * (n % 3)), 255}
                                   : still.At(screen.x, screen.y);
            EXPECT_EQ(frame.At(screen.x, screen.y), under);
        }
    }
}

// A sheet of four frames across the clip (0, 2, 4 and 7), each input | matte | result over the
// background; the job's output as without it.
TEST_F(KeyhostVideoResults, PreviewSheetOfAFewFrames) {
    TempDir dir;
    const RunResult r =
        Video(dir / "out.mov", {"--preview", dir / "sheet.png", "--background", "white"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const Image sheet = ReadPng(dir / "sheet.png");
    ASSERT_EQ(sheet.width, 3 * kClipWidth + 2 * 4);
    ASSERT_EQ(sheet.height, 4 * kClipHeight + 3 * 4);
    const std::int32_t shown[] = {0, 2, 4, 7};
    for (std::int32_t row = 0; row < 4; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const std::int32_t top = row * (kClipHeight + 4), bar = 6 * shown[row] + 3;
        EXPECT_EQ(sheet.At(bar, top + 5), kRed) << "the input";
        EXPECT_EQ(sheet.At(kClipWidth + 4 + bar, top + 5), (Bgra{255, 255, 255, 255}))
            << "the matte";
        EXPECT_EQ(sheet.At(kClipWidth + 4 + (bar + 20) % kClipWidth, top + 5),
                  (Bgra{0, 0, 0, 255}));
        EXPECT_EQ(sheet.At(2 * (kClipWidth + 4) + (bar + 20) % kClipWidth, top + 5),
                  (Bgra{255, 255, 255, 255}))
            << "the result over the background";
    }
    const RunResult small = Video(dir / "f%05d.png", {"--preview", dir / "small.jpg",
                                                      "--preview-width", "100", "--frames", ":2"});
    ASSERT_EQ(small.exitCode, 0) << Describe(small);
    EXPECT_EQ(Probe(dir / "small.jpg", "stream=codec_name,width,height"),
              "codec_name=mjpeg\nwidth=100\nheight=52\n")
        << "two rows, each scaled down to 100x24, and the gap between";
}

// -an leaves the sound out; --start-number numbers a sequence's files from it; --ss and --to
// give the range in seconds, and a range past the end is keyed to the end with a note.
TEST_F(KeyhostVideoResults, SoundNumbersAndTimes) {
    TempDir dir;
    const RunResult silent = Video(dir / "silent.mov", {"-an"});
    ASSERT_EQ(silent.exitCode, 0) << Describe(silent);
    EXPECT_EQ(Probe(dir / "silent.mov", "stream=codec_type", "a"), "");
    EXPECT_EQ(Probe(dir / "silent.mov", "stream=codec_name"), "codec_name=prores\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> files;
        std::string err;
    } const cases[] = {
        {"numbered from 1, as ffmpeg does", {"--start-number", "1", "--frames", ":2"},
         {"s00001.png", "s00002.png"}, ""},
        {"a chunk keeps its numbers", {"--start-number", "1", "--frames", "6:"},
         {"s00007.png", "s00008.png"}, ""},
        {"seconds", {"--ss", "0.3", "--to", "0.5"}, {"s00003.png", "s00004.png"}, ""},
        {"minutes and seconds, between frames", {"--ss", "0:00.25", "--to", "0:0.41"},
         {"s00003.png", "s00004.png"}, ""},
        {"--to past the end", {"--ss", "0.6", "--to", "20"}, {"s00006.png", "s00007.png"},
         "keyhost: note: the range asked for ends at frame 200, past the 8 frames of " + Clip() +
             "; keying frames 6 to 7\n"},
        {"--frames past the end", {"--frames", "7:9"}, {"s00007.png"},
         "keyhost: note: the range asked for ends at frame 9, past the 8 frames of " + Clip() +
             "; keying frames 7 to 7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const RunResult r = Video(out / "s%05d.png", c.args);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(out.Names(), c.files);
        EXPECT_EQ(r.err, c.err);
    }
    for (const char* bad : {"-1", "1:60", "0.5.5", "x", "1:2:3:4", ""}) {
        SCOPED_TRACE(bad);
        const RunResult r = Video(dir / "x.mov", {"--ss", bad});
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_EQ(r.err, std::string("keyhost: --ss: '") + bad +
                             "' is not TIME (seconds, or [H:]M:SS.fff) (see keyhost --help)\n");
    }
    const RunResult both = Video(dir / "x.mov", {"--ss", "1", "--frames", "1:2"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.err.find("excludes"), std::string::npos) << both.err;
}

// A video or a sequence's frame that exists is replaced only with -y, found before any work.
TEST_F(KeyhostVideoResults, ExistingOutputsNeedY) {
    TempDir dir;
    WriteBytes(dir / "out.mov", {'o', 'l', 'd'});
    WriteBytes(dir / "f00003.png", {'o', 'l', 'd'});
    struct Case {
        const char* name;
        std::string out;
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    } const cases[] = {
        {"a video", dir / "out.mov", {}, 1,
         "keyhost: OUT " + dir / "out.mov" + " exists; give -y to replace it (or -n never to)\n"},
        {"a frame of the range", dir / "f%05d.png", {"--frames", "2:5"}, 1,
         "keyhost: OUT " + dir / "f00003.png" + " exists; give -y to replace it (or -n never to)\n"},
        {"frames beside the range are not replaced", dir / "f%05d.png", {"--frames", "4:6", "-n"}, 0, ""},
        {"-y", dir / "out.mov", {"-y"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Video(c.out, c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(ReadFileBytes(dir / "f00003.png"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_GT(std::filesystem::file_size(dir / "out.mov"), 1000u);
}

// --color auto finds the screen in the first frame and says so; a key colour that keys nothing
// is warned of; --despill takes the green down in every frame.
TEST_F(KeyhostVideoResults, KeyColourAndDespill) {
    TempDir dir;
    const RunResult found = Keyhost({"video", Clip(), dir / "a%05d.png", "--color", "auto",
                                     "--similarity", "20", "--frames", ":1"});
    ASSERT_EQ(found.exitCode, 0) << Describe(found);
    EXPECT_EQ(found.err, "keyhost: note: --color auto: the screen in the first frame is 00FF00 "
                         "(--color 00FF00 keys other frames and chunks alike)\n");
    const RunResult nothing = Keyhost({"video", Clip(), dir / "n%05d.png", "--color", "0000FF"});
    ASSERT_EQ(nothing.exitCode, 0) << Describe(nothing);
    EXPECT_EQ(nothing.err, "keyhost: warning: nothing was keyed in any frame: no pixel is near "
                           "the key colour 0000FF (try --color auto, or a larger --similarity)\n");
    const RunResult none = Keyhost({"video", Clip(), dir / "d%05d.png", "--frames", ":1"});
    EXPECT_NE(none.err.find("keyhost: note: no key colour given: keying the effect's default, "
                            "FFFFFF"),
              std::string::npos)
        << none.err;

    // Despill on a clip with a green-tinted subject: every pixel's green at most the larger of
    // red and blue, the rest as keyed.
    const RunResult tinted = RunProgram(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
         "color=c=0x00FF00:s=64x48:r=10:d=0.2,format=rgb24,drawbox=x=20:y=10:w=20:h=20:"
         "color=0x80C060:t=fill",
         "-c:v", "ffv1", "-pix_fmt", "bgr0", dir / "tinted.mkv"});
    ASSERT_EQ(tinted.exitCode, 0) << Describe(tinted);
    const RunResult despilled = Keyhost({"video", dir / "tinted.mkv", dir / "s%05d.png", "--color",
                                         "00FF00", "--similarity", "20", "--despill"});
    ASSERT_EQ(despilled.exitCode, 0) << Describe(despilled);
    const Image frame = ReadPng(dir / "s00001.png");
    EXPECT_EQ(frame.At(30, 20), (Bgra{0x60, 0x80, 0x80, 255})) << "green down to red's 80";
    EXPECT_EQ(frame.At(2, 2).a, 0);
}

// Refused before any work: an MP4 without a background, which cannot carry the alpha; H.264 of
// an odd size; a preview of no known format.
TEST_F(KeyhostVideoResults, OutputsThatCannotBeMade) {
    TempDir dir;
    const RunResult odd = RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                      "color=c=green:s=63x48:r=10:d=0.2,format=rgb24", "-c:v",
                                      "ffv1", "-pix_fmt", "bgr0", dir / "odd.mkv"});
    ASSERT_EQ(odd.exitCode, 0) << Describe(odd);
    const std::vector<std::string> before = dir.Names();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } const cases[] = {
        {"MP4 without a background", {Clip(), dir / "x.mp4"},
         "keyhost: OUT " + dir / "x.mp4" +
             ": .mp4 cannot carry the alpha channel; give --background COLOR|IMAGE|VIDEO for a "
             "result anyone can view, or write .mov, .webm or a PNG sequence\n"},
        {"H.264 of an odd width", {dir / "odd.mkv", dir / "x.mp4", "--background", "red"},
         "keyhost: OUT " + dir / "x.mp4" + ": H.264 in 4:2:0 needs an even width and height; " +
             dir / "odd.mkv" + " is 63x48\n"},
        {"a preview of no known format", {Clip(), dir / "x.mov", "--preview", dir / "p.gif"},
         "keyhost: --preview " + dir / "p.gif" +
             ": unknown format; use .png, .jpg, .tif, .webp or .bmp\n"},
        {"the preview names the output", {Clip(), dir / "x.mov", "--preview", dir / "x.mov"},
         "keyhost: --preview " + dir / "x.mov" + " is the same file as OUT\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Keyhost(With({"video"}, c.args));
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(dir.Names(), before);
    }
}

// --progress writes ffmpeg's -progress blocks, the last ending the job: to the standard output
// or a file. (How many come before it depends on the time taken.)
TEST_F(KeyhostVideoResults, ProgressForAProgram) {
    TempDir dir;
    const RunResult out = Video(dir / "f%05d.png", {"--progress", "-"});
    ASSERT_EQ(out.exitCode, 0) << Describe(out);
    const std::size_t last = out.out.rfind("frame=");
    ASSERT_NE(last, std::string::npos) << out.out;
    const std::string block = out.out.substr(last);
    EXPECT_EQ(block.rfind("frame=8\ntotal_frames=8\nfps=", 0), 0u) << block;
    EXPECT_NE(block.find("\nout_time_us=800000\nout_time=00:00:00.800000\nspeed="),
              std::string::npos)
        << block;
    EXPECT_TRUE(block.ends_with("x\nprogress=end\n")) << block;
    EXPECT_EQ(std::count(out.out.begin(), out.out.end(), '\n') % 7, 0) << "whole blocks: " << out.out;

    const RunResult file = Video(dir / "out.mov", {"--progress", dir / "progress.txt"});
    ASSERT_EQ(file.exitCode, 0) << Describe(file);
    std::ifstream in(dir / "progress.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(text.ends_with("progress=end\n")) << text;
    EXPECT_EQ(file.out, "");
}

// The guide's recipe for a long job cut into chunks: each chunk keyed without its sound (-an),
// joined with ffmpeg's concat demuxer and the original's sound. Every frame of the joined video
// is shown when it is in the original, to within one audio sample (1/48000 s), and the sound
// starts with it. (Chunks that carry AAC sound would each bring the encoder's priming, 1024
// samples, which the join adds to the video's start: 21 ms.)
TEST_F(KeyhostVideoResults, ChunksJoinedStayInStepWithTheSound) {
    TempDir dir;
    const RunResult made = RunProgram(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=1.2", "-f",
         "lavfi", "-i", "sine=frequency=440:duration=1.2:sample_rate=48000", "-c:v", "ffv1",
         "-c:a", "aac", "-shortest", dir / "long.mov"});
    ASSERT_EQ(made.exitCode, 0) << Describe(made);
    std::ofstream list(dir / "chunks.txt");
    for (int i = 0; i < 3; ++i) {
        const std::string chunk = dir / ("chunk" + std::to_string(i) + ".mov");
        const RunResult r = Keyhost({"video", dir / "long.mov", chunk, "--frames",
                                     std::to_string(10 * i) + ":" + std::to_string(10 * i + 10),
                                     "--color", "00FF00", "-an"});
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        list << "file '" << chunk << "'\n";
    }
    list.close();
    const RunResult joined = RunProgram({"ffmpeg", "-v", "error", "-f", "concat", "-safe", "0",
                                         "-i", dir / "chunks.txt", "-i", dir / "long.mov", "-map",
                                         "0:v", "-map", "1:a?", "-c", "copy", dir / "keyed.mov"});
    ASSERT_EQ(joined.exitCode, 0) << Describe(joined);
    auto times = [](const std::string& file, const char* stream) {
        std::vector<double> pts;
        std::istringstream lines(RunProgram({"ffprobe", "-v", "error", "-select_streams", stream,
                                             "-show_entries", "packet=pts_time", "-of", "csv=p=0",
                                             file})
                                     .out);
        for (std::string line; std::getline(lines, line);) pts.push_back(std::atof(line.c_str()));
        std::sort(pts.begin(), pts.end());
        return pts;
    };
    const std::vector<double> original = times(dir / "long.mov", "v:0");
    const std::vector<double> keyed = times(dir / "keyed.mov", "v:0");
    ASSERT_EQ(keyed.size(), 30u);
    ASSERT_EQ(original.size(), 30u);
    for (std::size_t k = 0; k < keyed.size(); ++k)
        EXPECT_NEAR(keyed[k], original[k], 1.0 / 48000) << "frame " << k;
    EXPECT_NEAR(times(dir / "keyed.mov", "a:0").front(), times(dir / "long.mov", "a:0").front(),
                1.0 / 48000);
}

}  // namespace
}  // namespace keyhost::testing
