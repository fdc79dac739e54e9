// keyhost video end to end, on short clips that the tests make with ffmpeg.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <sstream>

#include "tests/keyhost/pictures.h"
#include "tests/keyhost/run.h"
#include "tools/keyhost/png_io.h"
#include "tools/keyhost/values.h"

namespace keyhost::testing {
namespace {

// Which bar a keyed frame shows: the one column band left opaque; -1 when it is not exactly one.
std::int32_t BarOf(const Image& keyed) {
    std::int32_t bar = -1;
    for (std::int32_t x = 0; x < keyed.width; ++x) {
        const bool opaque = keyed.At(x, kClipHeight / 2).a > 200;
        const bool clear = keyed.At(x, kClipHeight / 2).a < 50;
        if (!opaque && !clear) return -1;
        if (opaque) {
            if (bar >= 0 && bar != x / 6) return -1;
            bar = x / 6;
        }
    }
    return bar;
}

// When a video's sound ends, in seconds: its last packet's time plus its duration.
double SoundEndOf(const std::string& file) {
    const std::string sound =
        RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                    "packet=pts_time,duration_time", "-of", "csv=p=0", file})
            .out;
    double end = 0, pts = 0, duration = 0;
    std::istringstream lines(sound);
    for (std::string line; std::getline(lines, line);)
        if (std::sscanf(line.c_str(), "%lf,%lf", &pts, &duration) == 2)
            end = std::max(end, pts + duration);
    return end;
}

class KeyhostVideo : public ::testing::Test {
  protected:
    // One lossless clip with audio for every test: FFV1 frames and PCM sound in Matroska.
    static void SetUpTestSuite() {
        clips_ = new TempDir;
        const RunResult r = WriteNumberedClip(clips_->path());
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
    }
    static void TearDownTestSuite() {
        delete clips_;
        clips_ = nullptr;
    }
    static std::string Clip() { return *clips_ / "clip.mkv"; }

    static RunResult Video(const std::string& out, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"video", Clip(), out, "--color", "00FF00", "--similarity",
                                         "20"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Keyhost(args);
    }

    // The first video stream's properties, as ffprobe prints them ("codec_name=prores", ...).
    static std::string Probe(const std::string& file, const std::string& streams = "v:0") {
        return RunProgram({"ffprobe", "-v", "error", "-select_streams", streams, "-count_frames",
                           "-show_entries",
                           "stream=codec_name,pix_fmt,nb_read_frames:stream_tags=alpha_mode", "-of",
                           "default=noprint_wrappers=1", file})
            .out;
    }

    // Every frame of a video decoded to BGRA, alpha included; through the filter, if one is
    // given.
    static std::vector<Image> Decode(const std::string& file, bool vp9Alpha = false,
                                     const std::string& filter = "") {
        std::vector<std::string> args = {"ffmpeg", "-v", "error"};
        if (vp9Alpha) args.insert(args.end(), {"-c:v", "libvpx-vp9"});
        args.insert(args.end(), {"-i", file});
        if (!filter.empty()) args.insert(args.end(), {"-vf", filter});
        args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "bgra", "pipe:1"});
        const RunResult r = RunProgram(args);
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

    // A variable frame rate: a gap of half a second after frame 3, so that the eight frames at
    // 10 per second cover 1.3 seconds; the sound lasts as long.
    static void MakeVariableRateClip(const std::string& path) {
        const RunResult made = RunProgram(
            {"ffmpeg", "-v", "error", "-framerate", "10", "-i", *clips_ / "in%05d.png", "-f",
             "lavfi", "-i", "sine=frequency=440:duration=1.3", "-vf",
             "setpts=(N+gte(N\\,4)*5)/10/TB", "-fps_mode", "vfr", "-c:v", "ffv1", "-c:a",
             "pcm_s16le", path});
        ASSERT_EQ(made.exitCode, 0) << Describe(made);
    }

    static TempDir* clips_;
};

TempDir* KeyhostVideo::clips_ = nullptr;

TEST_F(KeyhostVideo, PngSequenceKeepsEveryFrameInOrderOnFourThreads) {
    TempDir dir;
    // Frames of as many pixels as --max-pixels allows are keyed.
    const RunResult r = Video(
        dir / "f%05d.png", {"-j", "4", "--max-pixels", std::to_string(kClipWidth * kClipHeight)});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.err, "") << "quiet when stderr is not a terminal";
    std::vector<std::string> want;
    for (std::int32_t i = 0; i < kClipFrames; ++i)
        want.push_back("f0000" + std::to_string(i) + ".png");
    ASSERT_EQ(dir.Names(), want);
    for (std::int32_t i = 0; i < kClipFrames; ++i) {
        SCOPED_TRACE(want[std::size_t(i)]);
        const Image frame = ReadPng(dir / want[std::size_t(i)]);
        EXPECT_EQ(BarOf(frame), i);
        EXPECT_EQ(frame.At(6 * i + 2, 10), (Bgra{0, 0, 255, 255})) << "the bar is untouched";
        EXPECT_EQ(frame.At(i == 0 ? 40 : 1, 10).a, 0) << "the screen is clear";
    }
}

// Every stored frame is keyed once, and none is repeated to fill the gap: a sequence keeps no
// times, and keyhost says so.
TEST_F(KeyhostVideo, VariableFrameRateKeepsEveryFrameOnce) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeVariableRateClip(dir / "vfr.mkv"));
    const RunResult r = Keyhost({"video", dir / "vfr.mkv", dir / "f%05d.png", "--color", "00FF00",
                                 "--similarity", "20", "-j", "4"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(r.err, "keyhost: note: " + dir / "vfr.mkv" +
                         " has a variable frame rate; a sequence keeps no times: each of its "
                         "files is one stored frame\n");
    std::vector<std::string> names = dir.Names();
    names.erase(std::remove(names.begin(), names.end(), "vfr.mkv"), names.end());
    ASSERT_EQ(names.size(), std::size_t(kClipFrames));
    for (std::int32_t i = 0; i < kClipFrames; ++i)
        EXPECT_EQ(BarOf(ReadPng(dir / names[std::size_t(i)])), i) << names[std::size_t(i)];
}

// A video that keeps time shows each frame at its time, as the input does, and keeps the sound
// with it throughout, not only at the ends: keyed at a constant 10 frames a second, the fourth
// frame fills the gap after it, and the fifth is shown at 0.9 s, as in the input (at the
// average rate it would come at 0.65 s, a quarter of a second before its sound). Matroska
// reports the rate of the first frames (10 a second) as the average.
TEST_F(KeyhostVideo, VariableFrameRateOutputShowsEachFrameAtItsTime) {
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(MakeVariableRateClip(dir / "vfr.mkv"));
    const std::vector<std::int32_t> shown = {0, 1, 2, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7};
    for (const char* name : {"out.mov", "out.webm"}) {
        SCOPED_TRACE(name);
        const RunResult r = Keyhost(
            {"video", dir / "vfr.mkv", dir / name, "--color", "00FF00", "--similarity", "20"});
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_NE(r.err.find("vfr.mkv has a variable frame rate; keyed at a constant 10 frames a "
                             "second"),
                  std::string::npos)
            << r.err;
        const std::string rate =
            RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=avg_frame_rate", "-of", "csv=p=0", dir / name})
                .out;
        EXPECT_EQ(rate, "10/1\n");
        const std::vector<Image> frames = Decode(dir / name, std::string(name).ends_with(".webm"));
        ASSERT_EQ(frames.size(), shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(BarOf(frames[i]), shown[i]) << "the frame at " << double(i) / 10 << " s";
        // The sound's last packet ends with the video, give or take one packet.
        EXPECT_NEAR(SoundEndOf(dir / name), 1.3, 0.05);
    }
}

// A file whose video starts after its sound (here by half a second) keeps the two together: the
// sound before the first picture is left out. A beep at the time of frame 2 sounds with that
// frame, in the whole video and in a chunk that starts there, and a chunk's sound ends with its
// last frame.
TEST_F(KeyhostVideo, SoundStaysWithThePicturesWhenTheVideoStartsLater) {
    TempDir dir;
    const RunResult made = RunProgram(
        {"ffmpeg", "-v", "error", "-itsoffset", "0.5", "-framerate", "10", "-i",
         *clips_ / "in%05d.png", "-f", "lavfi", "-i",
         "aevalsrc=if(between(t\\,0.7\\,0.8)\\,sin(2*PI*440*t)\\,0):d=1.3", "-c:v", "ffv1",
         "-c:a", "pcm_s16le", dir / "late.mkv"});
    ASSERT_EQ(made.exitCode, 0) << Describe(made);
    // When the first loud sample of a video's sound plays, in seconds.
    auto beepOf = [](const std::string& file) {
        const std::string start =
            RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                        "stream=start_time", "-of", "csv=p=0", file})
                .out;
        const RunResult sound = RunProgram({"ffmpeg", "-v", "error", "-i", file, "-map", "0:a",
                                            "-f", "s16le", "-ac", "1", "-ar", "48000", "pipe:1"});
        EXPECT_EQ(sound.exitCode, 0) << Describe(sound);
        for (std::size_t i = 0; i + 1 < sound.out.size(); i += 2) {
            std::int16_t sample;
            std::memcpy(&sample, sound.out.data() + i, 2);
            if (std::abs(sample) > 1000) return std::atof(start.c_str()) + double(i / 2) / 48000;
        }
        return -1.0;
    };
    struct Case {
        const char* frames;
        double beep;  // when the beep plays in the output
        double end;   // when its sound ends: with its last frame, give or take a packet
    };
    for (const Case& c : {Case{"0:", 0.2, 0.8}, Case{"2:", 0.0, 0.6}, Case{"2:5", 0.0, 0.3}}) {
        SCOPED_TRACE(c.frames);
        // -y: each range is keyed into the same file.
        const RunResult r = Keyhost({"video", dir / "late.mkv", dir / "out.mov", "--color",
                                     "00FF00", "--frames", c.frames, "-y"});
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_NEAR(beepOf(dir / "out.mov"), c.beep, 0.03);
        EXPECT_NEAR(SoundEndOf(dir / "out.mov"), c.end, 0.05);
    }
}

// The output's YUV is made with the input's matrix and says so: on pixels the key leaves alone
// it has the input's values to one level (4:2:0 input, whose conversion to RGB ffmpeg rounds
// loosely unless told otherwise), and a player need not guess the matrix. An input without a
// tag was decoded as BT.601, and its output is tagged so. The primaries and the transfer the
// input names are passed on.
TEST_F(KeyhostVideo, OutputKeepsAndNamesTheInputsColourMatrix) {
    struct Case {
        const char* name;
        const char* filter;  // makes the input's YUV from an orange frame
        const char* tags;    // the output's matrix, primaries and transfer
    };
    const Case cases[] = {
        {"BT.709", "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p,"
                   "setparams=colorspace=bt709:range=tv:color_primaries=bt709:color_trc=bt709",
         "bt709,bt709,bt709"},
        {"untagged", "format=yuv420p", "smpte170m,unknown,unknown"},
    };
    // The Y, U and V of the middle pixel of a video's first frame.
    auto yuvOf = [](const std::string& file) {
        const RunResult r = RunProgram({"ffmpeg", "-v", "error", "-i", file, "-frames:v", "1",
                                        "-f", "rawvideo", "-pix_fmt", "yuv444p", "pipe:1"});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        const std::size_t plane = std::size_t(kClipWidth) * kClipHeight,
                          at = plane / 2 + kClipWidth / 2;
        std::array<int, 3> yuv{};
        if (r.out.size() >= 3 * plane)
            for (std::size_t c = 0; c < 3; ++c) yuv[c] = std::uint8_t(r.out[c * plane + at]);
        return yuv;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const RunResult made =
            RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                        "color=c=0xC04020:s=" + std::to_string(kClipWidth) + "x" +
                            std::to_string(kClipHeight) + ":d=0.3:r=10,format=rgb24",
                        "-vf", c.filter, "-c:v", "ffv1", dir / "in.mkv"});
        ASSERT_EQ(made.exitCode, 0) << Describe(made);
        const std::array<int, 3> in = yuvOf(dir / "in.mkv");
        for (const char* name : {"out.mov", "out.webm"}) {
            SCOPED_TRACE(name);
            const RunResult r =
                Keyhost({"video", dir / "in.mkv", dir / name, "--color", "00FF00"});
            ASSERT_EQ(r.exitCode, 0) << Describe(r);
            const std::string tags =
                RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=color_space,color_primaries,color_transfer", "-of", "csv=p=0",
                            dir / name})
                    .out;
            EXPECT_EQ(tags, std::string(c.tags) + "\n");
            const std::array<int, 3> out = yuvOf(dir / name);
            for (std::size_t i = 0; i < 3; ++i)
                EXPECT_NEAR(out[i], in[i], 1) << "YUV"[i] << " of the untouched orange";
        }
    }
}

// Every audio stream comes along, each copied where the container takes its codec and encoded
// otherwise: a recording with a PCM and an Opus track keeps both.
TEST_F(KeyhostVideo, EveryAudioStreamIsCopiedOrEncodedByItself) {
    TempDir dir;
    // The clip with a tone of its own for each audio codec given.
    auto make = [&](const std::string& name, std::vector<std::string> codecs) {
        std::vector<std::string> args = {"ffmpeg", "-v", "error", "-framerate", "10", "-i",
                                         *clips_ / "in%05d.png"};
        const bool mpeg = !name.ends_with(".mkv");  // MPEG-TS, Blu-ray's M2TS, a DVD's VOB
        std::vector<std::string> streams = {"-map", "0", "-c:v", mpeg ? "mpeg2video" : "ffv1"};
        for (std::size_t i = 0; i < codecs.size(); ++i) {
            const std::string n = std::to_string(i);
            args.insert(args.end(), {"-f", "lavfi", "-i",
                                     "sine=frequency=" + std::to_string(440 * (i + 1)) +
                                         ":duration=0.8:sample_rate=48000"});
            streams.insert(streams.end(), {"-map", std::to_string(i + 1), "-c:a:" + n, codecs[i]});
        }
        args.insert(args.end(), streams.begin(), streams.end());
        args.push_back(dir / name);
        const RunResult made = RunProgram(args);
        EXPECT_EQ(made.exitCode, 0) << Describe(made);
        return dir / name;
    };
    struct Case {
        std::string in;
        const char* out;
        const char* codecs;  // the output's audio streams, as ffprobe lists them
    };
    const std::string two = make("two.mkv", {"pcm_s16le", "libopus"});
    const std::string vorbis = make("vorbis.mkv", {"libvorbis"});
    // MPEG-TS lists its streams a second time, inside its program.
    const std::string twoTs = make("two.ts", {"ac3", "mp2"});
    const std::string silentTs = make("silent.ts", {});
    // The PCM of Blu-ray and DVD, which QuickTime does not take (a Blu-ray's went in unreadable).
    const std::string discs = make("bd.m2ts", {"pcm_bluray"}), dvd = make("dvd.vob", {"pcm_dvd"});
    for (const Case& c : {Case{two, "out.mov", "pcm_s16le\naac\n"},
                          Case{two, "out.webm", "opus\nopus\n"},
                          Case{vorbis, "vorbis.webm", "vorbis\n"},
                          Case{twoTs, "ts.mov", "ac3\naac\n"},
                          Case{silentTs, "silent.mov", ""},
                          Case{discs, "bd.mov", "aac\n"},
                          Case{dvd, "dvd.mov", "aac\n"}}) {
        SCOPED_TRACE(c.in + " into " + c.out);
        const RunResult r = Keyhost({"video", c.in, dir / c.out, "--color", "00FF00"});
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                              "stream=codec_name", "-of", "default=nw=1:nk=1", dir / c.out})
                      .out,
                  c.codecs);
    }
}

// Pixels that are not square stay so in every output, so that the picture keeps its shape. (A
// WebM file stores the display size, so 3:2, for which that is a whole number of pixels.)
TEST_F(KeyhostVideo, PixelAspectRatioIsKept) {
    TempDir dir;
    const RunResult made =
        RunProgram({"ffmpeg", "-v", "error", "-framerate", "10", "-i", *clips_ / "in%05d.png",
                    "-vf", "setsar=3/2", "-c:v", "ffv1", dir / "wide.mkv"});
    ASSERT_EQ(made.exitCode, 0) << Describe(made);
    struct Case {
        const char* out;
        const char* probed;  // the file ffprobe reads
    };
    for (const Case& c : {Case{"out.mov", "out.mov"}, Case{"out.webm", "out.webm"},
                          Case{"f%05d.png", "f00000.png"}}) {
        SCOPED_TRACE(c.out);
        const RunResult r =
            Keyhost({"video", dir / "wide.mkv", dir / c.out, "--color", "00FF00"});
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0",
                              "-show_entries", "stream=sample_aspect_ratio", "-of", "csv=p=0",
                              dir / c.probed})
                      .out,
                  "3:2\n");
    }
}

// A clip stored landscape and shown turned (a phone held upright) is keyed and written upright,
// as a player shows it, and the output leaves the player nothing to turn: its size, where its
// red square lands and the pixel --color-at names are the upright frame's, and pixels that are
// not square are turned too. A turn by another angle, a mirror or a skew is left as stored with
// a note; interlaced video shown turned is refused.
TEST_F(KeyhostVideo, TurnedVideoIsKeyedAndWrittenUpright) {
    struct Case {
        const char* name;
        const char* rotate;   // the stored clip's rotate tag
        const char* stored;   // the pixel aspect ratio it stores; "" for square pixels
        // "", or its display matrix "mirrors" or "skews" as well (patched: ffmpeg writes neither)
        std::string_view matrix;
        bool interlaced;
        std::int32_t width, height;  // the output's
        Point square;                // the top left corner of the red square in the output
        const char* aspect;          // the output's pixel aspect ratio
        const char* said;  // on stderr after the input's name: a note, or why it is refused
    };
    const Case cases[] = {
        {"not turned", "0", "", "", false, 64, 48, {4, 4}, "1:1", ""},
        {"rotate 90", "90", "", "", false, 48, 64, {4, 52}, "1:1", ""},
        {"rotate 180", "180", "", "", false, 64, 48, {52, 36}, "1:1", ""},
        {"rotate 270", "270", "", "", false, 48, 64, {36, 4}, "1:1", ""},
        {"rotate 90, wide pixels", "90", "3/2", "", false, 48, 64, {4, 52}, "2:3", ""},
        {"rotate 45", "45", "", "", false, 64, 48, {4, 4}, "1:1",
         " is shown turned 45 degrees counterclockwise, not a quarter turn; its frames are keyed "
         "and written as they are stored"},
        {"mirrored", "0", "", "mirrors", false, 64, 48, {4, 4}, "1:1",
         " is shown mirrored; its frames are keyed and written as they are stored"},
        {"skewed", "0", "", "skews", false, 64, 48, {4, 4}, "1:1",
         " is shown skewed or squashed; its frames are keyed and written as they are stored"},
        {"skewed, rotate 90", "90", "", "skews", false, 64, 48, {4, 4}, "1:1",
         " is shown skewed or squashed; its frames are keyed and written as they are stored"},
        {"interlaced, rotate 180", "180", "", "", true, 64, 48, {52, 36}, "1:1", ""},
        {"interlaced, rotate 90", "90", "", "", true, 0, 0, {}, "",
         ": interlaced video shown turned by 90 degrees cannot be keyed upright; deinterlace it "
         "first (ffmpeg's yadif)"},
    };
    // The first frame of a video as a player shows it (ffmpeg turns it as the file says), RGBA.
    auto shown = [](const std::string& file, const std::string& png) {
        const RunResult r = RunProgram({"ffmpeg", "-v", "error", "-i", file, "-frames:v", "1",
                                        "-pix_fmt", "rgba", "-y", png});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        return r.exitCode == 0 ? ReadPng(png) : Image{};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Green with an 8x8 red square near the top left corner, stored 64x48, shown turned.
        const RunResult stored = RunProgram(
            {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
             "color=c=0x00FF00:s=64x48:r=10:d=0.3,format=rgb24,"
             "drawbox=x=4:y=4:w=8:h=8:color=red:t=fill" +
                 (*c.stored ? std::string(",setsar=") + c.stored : ""),
             "-c:v", "ffv1", "-field_order", c.interlaced ? "tt" : "progressive",
             dir / "stored.mkv"});
        ASSERT_EQ(stored.exitCode, 0) << Describe(stored);
        const RunResult tagged =
            RunProgram({"ffmpeg", "-v", "error", "-i", dir / "stored.mkv", "-c", "copy",
                        "-metadata:s:v:0", std::string("rotate=") + c.rotate, dir / "in.mov"});
        ASSERT_EQ(tagged.exitCode, 0) << Describe(tagged);
        if (!c.matrix.empty()) {
            // The track's matrix (the last one, after the movie's; a b u c d, 16.16, as ffmpeg
            // writes it unturned or turned 90 degrees): a to -1, a mirror; or c (d when turned)
            // to 1/2, a skew.
            std::ifstream file(dir / "in.mov", std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(file)), {});
            const bool turned = *c.rotate != '0';
            const std::string written =
                turned ? std::string("\0\0\0\0\xFF\xFF\0\0\0\0\0\0\0\1\0\0\0\0\0\0", 20)
                       : std::string("\0\1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\1\0\0", 20);
            const std::size_t at = bytes.rfind(written);
            ASSERT_NE(at, std::string::npos);
            if (c.matrix == "mirrors")
                bytes.replace(at, 4, "\xFF\xFF\0\0", 4);
            else
                bytes.replace(at + (turned ? 16 : 12), 4, "\0\0\x80\0", 4);
            std::ofstream(dir / "in.mov", std::ios::binary) << bytes;
        }

        const RunResult r = Keyhost({"video", dir / "in.mov", dir / "out.mov", "--color", "00FF00",
                                     "--similarity", "20"});
        if (c.width == 0) {
            EXPECT_EQ(r.exitCode, 1) << Describe(r);
            EXPECT_EQ(r.err, "keyhost: " + dir / "in.mov" + c.said + "\n");
            EXPECT_FALSE(fs::exists(dir / "out.mov"));
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(r.err, *c.said ? "keyhost: note: " + dir / "in.mov" + c.said + "\n" : "");
        EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                              "stream=sample_aspect_ratio:stream_side_data=rotation", "-of",
                              "default=nw=1:nk=1", dir / "out.mov"})
                      .out,
                  c.aspect + std::string("\n"))
            << "no turn is left for a player";
        if (c.interlaced) {
            // Turned upside down, the field shown first is the bottom one.
            EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                  "-show_entries", "stream=field_order", "-of",
                                  "default=nw=1:nk=1", dir / "out.mov"})
                          .out,
                      "bb\n");
        }

        const Image out = shown(dir / "out.mov", dir / "out.png");
        ASSERT_EQ(out.width, c.width);
        ASSERT_EQ(out.height, c.height);
        // The player shows the input so too: the square is where a player shows it.
        const Image player = *c.said ? Image{} : shown(dir / "in.mov", dir / "in.png");
        auto inSquare = [&](std::int32_t x, std::int32_t y) {
            return x >= c.square.x && x < c.square.x + 8 && y >= c.square.y &&
                   y < c.square.y + 8;
        };
        std::int32_t wrong = 0, unlikePlayer = 0;
        for (std::int32_t y = 0; y < c.height; ++y)
            for (std::int32_t x = 0; x < c.width; ++x) {
                wrong += out.At(x, y).a != (inSquare(x, y) ? 255 : 0);
                if (player.width == c.width && player.height == c.height)
                    unlikePlayer += (player.At(x, y).r > 200 && player.At(x, y).g < 80) !=
                                    inSquare(x, y);
            }
        EXPECT_EQ(wrong, 0) << "pixels of the output not opaque in the square, clear elsewhere";
        if (!*c.said) {
            EXPECT_EQ(player.width, c.width);
            EXPECT_EQ(unlikePlayer, 0) << "pixels unlike the player's view of the input";
        }

        // --color-at names a pixel of the upright frame: keying the square's red clears it and
        // leaves the green opaque.
        const Point red{c.square.x + 3, c.square.y + 3};
        const RunResult picked = Keyhost(
            {"video", dir / "in.mov", dir / "f%05d.png", "--color-at",
             std::to_string(red.x) + "," + std::to_string(red.y), "--similarity", "20"});
        ASSERT_EQ(picked.exitCode, 0) << Describe(picked);
        const Image frame = ReadPng(dir / "f00000.png");
        ASSERT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.At(red.x, red.y).a, 0);
        EXPECT_EQ(frame.At(c.width - 1 - red.x, c.height - 1 - red.y).a, 255);
    }
}

// Progressive 4:2:0 video is converted to RGB frame by frame, its chroma interpolated between
// neighbouring rows of the frame; interpolated within each field, as for interlaced video, each
// row would take its colour from rows of its own field, two apart, and the colours near a
// horizontal edge would move. Bands of red and blue three rows tall (every other edge inside a
// chroma row), keyed against green, come out exactly as ffmpeg converts the frames itself.
TEST_F(KeyhostVideo, ProgressiveVideoIsConvertedFrameByFrame) {
    TempDir dir;
    const RunResult made = RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                       "color=c=black:s=" + std::to_string(kClipWidth) + "x" +
                                           std::to_string(kClipHeight) +
                                           ":d=0.3:r=10,format=rgb24,"
                                           "geq=r='if(lt(mod(Y+1,6),3),200,20)':g=40:"
                                           "b='if(lt(mod(Y+1,6),3),30,210)'",
                                       "-vf", "format=yuv420p", "-c:v", "ffv1", "-field_order",
                                       "progressive", dir / "bands.mkv"});
    ASSERT_EQ(made.exitCode, 0) << Describe(made);
    const RunResult r =
        Keyhost({"video", dir / "bands.mkv", dir / "f%03d.png", "--color", "00FF00"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const std::vector<Image> want =
        Decode(dir / "bands.mkv", false, "scale=flags=accurate_rnd+full_chroma_int,format=bgra");
    ASSERT_EQ(want.size(), 3u);
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::string name = "f00" + std::to_string(i) + ".png";
        SCOPED_TRACE(name);
        const Image frame = ReadPng(dir / name);
        ASSERT_EQ(frame.width, kClipWidth);
        ASSERT_EQ(frame.height, kClipHeight);
        std::int32_t unlike = 0, firstRow = -1;
        for (std::int32_t y = 0; y < kClipHeight; ++y)
            for (std::int32_t x = 0; x < kClipWidth; ++x)
                if (!(frame.At(x, y) == want[i].At(x, y))) {
                    ++unlike;
                    if (firstRow < 0) firstRow = y;
                }
        EXPECT_EQ(unlike, 0) << "pixels unlike ffmpeg's conversion, the first in row " << firstRow;
    }
}

// Interlaced video stays so. A QuickTime file names the input's field order, and its ProRes
// frames are coded as two fields, the right one first; WebM can only say that the video is
// interlaced, which ffprobe reads as an order it does not know (not as "progressive"). The two
// fields keep their own colours: in 4:2:0 video each has its own chroma.
TEST_F(KeyhostVideo, InterlacedVideoKeepsItsFieldOrder) {
    TempDir dir;
    struct Case {
        const char* order;  // the input's
        const char* out;
        const char* probed;  // the output's field order, as ffprobe prints it
        const char* frame;   // its first frame's interlaced_frame,top_field_first; null: not read
    };
    const Case cases[] = {{"tt", "tt.mov", "tt\n", "1,1\n"},
                          {"bb", "bb.mov", "bb\n", "1,0\n"},
                          {"tt", "tt.webm", "unknown\n", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string in = dir / (std::string(c.order) + ".mkv");
        if (!fs::exists(in)) {
            const RunResult made =
                RunProgram({"ffmpeg", "-v", "error", "-framerate", "10", "-i",
                            *clips_ / "in%05d.png", "-c:v", "ffv1", "-field_order", c.order, in});
            ASSERT_EQ(made.exitCode, 0) << Describe(made);
        }
        const RunResult r = Keyhost({"video", in, dir / c.out, "--color", "00FF00"});
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                              "stream=field_order", "-of", "csv=p=0", dir / c.out})
                      .out,
                  c.probed);
        if (c.frame) {
            EXPECT_EQ(
                RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals",
                            "%+#1", "-show_entries", "frame=interlaced_frame,top_field_first",
                            "-of", "csv=p=0", dir / c.out})
                    .out,
                c.frame);
        }
    }

    // The top field green, the bottom one red, in 4:2:0: the key clears the one and leaves the
    // other as it is.
    const RunResult made = RunProgram(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
         "color=c=black:s=" + std::to_string(kClipWidth) + "x" + std::to_string(kClipHeight) +
             ":d=0.1:r=10,format=rgb24,geq=r='200*mod(Y,2)':g='200*(1-mod(Y,2))':b=0",
         "-vf", "scale=interl=1,format=yuv420p", "-c:v", "ffv1", "-field_order", "tt",
         dir / "fields.mkv"});
    ASSERT_EQ(made.exitCode, 0) << Describe(made);
    const RunResult r =
        Keyhost({"video", dir / "fields.mkv", dir / "f%05d.png", "--color", "00C800"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const Image frame = ReadPng(dir / "f00000.png");
    for (const std::int32_t y : {10, 11, 24, 25}) {
        SCOPED_TRACE(y);
        if (y % 2 == 0)
            EXPECT_EQ(frame.At(20, y).a, 0) << "the green field is keyed out";
        else
            EXPECT_EQ(frame.At(20, y), (Bgra{0, 0, 200, 255})) << "the red field is untouched";
    }
}

// Files whose names ffmpeg or ffprobe would take for something else are still those files: a
// name like an option ("-report" has ffprobe write a log of its own), or relative names that
// begin like a protocol ("pipe:1/..." would send the frames to the encoder's standard output,
// and the job would end with nothing written).
TEST_F(KeyhostVideo, NamesThatLookLikeOptionsOrProtocolsAreFiles) {
    struct Case {
        const char* name;
        const char* in;   // relative to the job's directory, a copy of the clip
        const char* out;  // relative too
    };
    const Case cases[] = {
        {"input named like an option", "-report", "out.mov"},
        {"input and output directory named like protocols", "pipe:0", "pipe:1/f%05d.png"},
        // A per cent sign makes a pattern of a sequence only: a .mov is the file of that name.
        {"input and output with a per cent sign", "shot 50%.mkv", "keyed 50%.mov"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::copy_file(Clip(), dir / c.in);
        fs::create_directory(dir / "pipe:1");
        const RunResult r =
            RunProgram({"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", dir.path(),
                        KEYHOST_PATH, "video", "--color", "00FF00", "--similarity", "20", "--",
                        c.in, c.out});
        EXPECT_EQ(r.exitCode, 0) << Describe(r);
        if (r.exitCode != 0) continue;
        std::vector<Image> frames;
        if (std::string(c.out).ends_with(".mov")) {
            frames = Decode(dir / c.out);
        } else {
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(dir / "pipe:1"))
                files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const fs::path& file : files) frames.push_back(ReadPng(file.string()));
        }
        ASSERT_EQ(frames.size(), std::size_t(kClipFrames));
        for (std::int32_t i = 0; i < kClipFrames; ++i)
            EXPECT_EQ(BarOf(frames[std::size_t(i)]), i);
        for (const std::string& name : dir.Names())
            EXPECT_FALSE(name.starts_with("ffprobe")) << "a report of ffprobe's: " << name;
    }
}

// The stream's tags are text of the file's maker: one whose value holds lines of their own that
// look like ffprobe's fields does not pass for the stream's size.
TEST_F(KeyhostVideo, TagsCannotPassForTheStreamsProperties) {
    TempDir dir;
    const RunResult made = RunProgram({"ffmpeg", "-v", "error", "-i", Clip(), "-c", "copy",
                                       "-metadata:s:v:0", "alpha_mode=1\nwidth=16\nheight=16",
                                       dir / "tagged.mkv"});
    ASSERT_EQ(made.exitCode, 0) << Describe(made);
    const RunResult r = Keyhost({"video", dir / "tagged.mkv", dir / "out.mov", "--color", "00FF00",
                                 "--similarity", "20"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                          "-show_entries", "stream=width,height,nb_read_frames", "-of",
                          "csv=p=0", dir / "out.mov"})
                  .out,
              "64,48,8\n");
}

// Streams a .mov or .webm could have held besides the first video stream and the sound
// (subtitles, attachments, more video) are left out, and keyhost says which.
TEST_F(KeyhostVideo, StreamsLeftOutAreSaid) {
    TempDir dir;
    std::ofstream(dir / "words.srt") << "1\n00:00:00,000 --> 00:00:00,500\nHello\n\n";
    std::ofstream(dir / "notes.txt") << "notes";
    const RunResult made = RunProgram(
        {"ffmpeg", "-v", "error", "-i", Clip(), "-i", dir / "words.srt", "-f", "lavfi", "-i",
         "color=c=blue:s=32x24:r=10:d=0.8", "-map", "0:v", "-map", "0:a", "-map", "1", "-map",
         "2", "-c:v", "ffv1", "-c:a", "copy", "-c:s", "srt", "-attach", dir / "notes.txt",
         "-metadata:s:t", "mimetype=text/plain", dir / "many.mkv"});
    ASSERT_EQ(made.exitCode, 0) << Describe(made);
    struct Case {
        const char* out;
        std::string err;
    } const cases[] = {
        {"out.mov", "keyhost: note: " + dir / "many.mkv" +
                        ": 1 more video stream, 1 subtitle stream and 1 attachment left out; " +
                        dir / "out.mov" + " holds the first video stream and the sound\n"},
        // A sequence holds the pictures alone, which needs no saying.
        {"f%05d.png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const RunResult r = Keyhost({"video", dir / "many.mkv", dir / c.out, "--color", "00FF00"});
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(r.err, c.err);
    }
}

// Of a file with more than one video stream, the first is keyed, here not the one marked as the
// default and the smaller one, which ffmpeg would pass over by itself.
TEST_F(KeyhostVideo, TheFirstVideoStreamIsKeyed) {
    TempDir dir;
    const RunResult made = RunProgram(
        {"ffmpeg", "-v", "error", "-i", Clip(), "-f", "lavfi", "-i",
         "color=c=blue:s=128x96:r=10:d=0.8", "-map", "0:v", "-map", "1:v", "-c:v", "ffv1",
         "-disposition:v:0", "0", "-disposition:v:1", "default", dir / "two.mkv"});
    ASSERT_EQ(made.exitCode, 0) << Describe(made);
    const RunResult r = Keyhost({"video", dir / "two.mkv", dir / "f%05d.png", "--color", "00FF00",
                                 "--similarity", "20"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    for (std::int32_t i = 0; i < kClipFrames; ++i) {
        const std::string name = "f0000" + std::to_string(i) + ".png";
        SCOPED_TRACE(name);
        const Image frame = ReadPng(dir / name);
        ASSERT_EQ(frame.width, kClipWidth);
        EXPECT_EQ(BarOf(frame), i);
    }
    EXPECT_FALSE(fs::exists(dir / "f00008.png"));
}

// A chunk of a longer job: its frames keep their numbers, so chunks fill one sequence.
TEST_F(KeyhostVideo, FramesRangeKeysOneChunk) {
    TempDir dir;
    const RunResult r = Video(dir / "f%05d.png", {"--frames", "3:6", "-j", "2"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    ASSERT_EQ(dir.Names(), (std::vector<std::string>{"f00003.png", "f00004.png", "f00005.png"}));
    for (std::int32_t i = 3; i < 6; ++i)
        EXPECT_EQ(BarOf(ReadPng(dir / ("f0000" + std::to_string(i) + ".png"))), i);
    const RunResult tail = Video(dir / "t%05d.png", {"--frames", "6:"});
    ASSERT_EQ(tail.exitCode, 0) << Describe(tail);
    EXPECT_TRUE(fs::exists(dir / "t00006.png") && fs::exists(dir / "t00007.png"));
    EXPECT_FALSE(fs::exists(dir / "t00008.png"));
    const RunResult head = Video(dir / "h%05d.png", {"--frames", ":2"});
    ASSERT_EQ(head.exitCode, 0) << Describe(head);
    EXPECT_TRUE(fs::exists(dir / "h00000.png") && fs::exists(dir / "h00001.png"));
    EXPECT_FALSE(fs::exists(dir / "h00002.png"));
}

// A sequence's pattern names its files as printf would, "%%" standing for a '%' of the name; one
// without a directory writes into the current directory.
TEST_F(KeyhostVideo, SequencePatternNamesTheFiles) {
    struct Case {
        const char* pattern;
        std::vector<std::string> names;  // of the first two frames
    } const cases[] = {
        {"f%d.png", {"f0.png", "f1.png"}},
        {"100%%-%03d.png", {"100%-000.png", "100%-001.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        TempDir dir;
        const RunResult r = RunProgram({"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh",
                                        dir.path(), KEYHOST_PATH, "video", Clip(), c.pattern,
                                        "--color", "00FF00", "--frames", ":2"});
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_EQ(dir.Names(), c.names);
    }
}

TEST_F(KeyhostVideo, MovIsProRes4444WithAlphaAndTheAudio) {
    TempDir dir;
    const RunResult r = Video(dir / "out.mov", {"-j", "4"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const std::string video = Probe(dir / "out.mov");
    EXPECT_NE(video.find("codec_name=prores"), std::string::npos) << video;
    EXPECT_NE(video.find("pix_fmt=yuva444p"), std::string::npos) << video;
    EXPECT_NE(video.find("nb_read_frames=8"), std::string::npos) << video;
    EXPECT_NE(Probe(dir / "out.mov", "a").find("codec_name=pcm_s16le"), std::string::npos)
        << "the sound is copied as it is";
    const std::vector<Image> frames = Decode(dir / "out.mov");
    ASSERT_EQ(frames.size(), std::size_t(kClipFrames));
    for (std::int32_t i = 0; i < kClipFrames; ++i)
        EXPECT_EQ(BarOf(frames[std::size_t(i)]), i);
}

// --quality trades the size of a .mov for its fidelity, and --codec png makes it lossless: its
// frames are those of the PNG sequence, byte for byte.
TEST_F(KeyhostVideo, MovTakesTheCodecAndQualityAskedFor) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* out;
        std::vector<std::string> extra;
        const char* codec;
    } const cases[] = {
        {"the default", "best.mov", {}, "codec_name=prores"},
        {"a coarse quantiser", "coarse.mov", {"--quality", "40"}, "codec_name=prores"},
        {"the encoder's rate control", "auto.mov", {"--quality", "auto"}, "codec_name=prores"},
        {"lossless PNG", "png.mov", {"--codec", "png"}, "codec_name=png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Video(dir / c.out, c.extra);
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        EXPECT_NE(Probe(dir / c.out).find(c.codec), std::string::npos) << Probe(dir / c.out);
        const std::vector<Image> frames = Decode(dir / c.out);
        ASSERT_EQ(frames.size(), std::size_t(kClipFrames));
        for (std::int32_t i = 0; i < kClipFrames; ++i)
            EXPECT_EQ(BarOf(frames[std::size_t(i)]), i);
    }
    EXPECT_LT(fs::file_size(dir / "coarse.mov"), fs::file_size(dir / "best.mov"));

    const RunResult sequence = Video(dir / "f%05d.png");
    ASSERT_EQ(sequence.exitCode, 0) << Describe(sequence);
    const std::vector<Image> lossless = Decode(dir / "png.mov");
    ASSERT_EQ(lossless.size(), std::size_t(kClipFrames));
    for (std::int32_t i = 0; i < kClipFrames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%05d.png", i);
        EXPECT_TRUE(lossless[std::size_t(i)].bgra == ReadPng(dir / name).bgra) << name;
    }
}

TEST_F(KeyhostVideo, WebmIsVp9WithAlpha) {
    TempDir dir;
    const RunResult r = Video(dir / "out.webm", {"-j", "3"});
    ASSERT_EQ(r.exitCode, 0) << Describe(r);
    const std::string video = Probe(dir / "out.webm");
    EXPECT_NE(video.find("codec_name=vp9"), std::string::npos) << video;
    EXPECT_NE(video.find("TAG:alpha_mode=1"), std::string::npos) << video;
    EXPECT_NE(Probe(dir / "out.webm", "a").find("codec_name=opus"), std::string::npos);
    const std::vector<Image> frames = Decode(dir / "out.webm", true);
    ASSERT_EQ(frames.size(), std::size_t(kClipFrames));
    for (std::int32_t i = 0; i < kClipFrames; ++i)
        EXPECT_EQ(BarOf(frames[std::size_t(i)]), i);

    // Keying the keyed video again reads its alpha: nothing that was clear comes back. So too
    // once ffmpeg has copied or re-encoded it, which spells the alpha tag "ALPHA_MODE", and where
    // the tag goes with a codec that carries alpha by itself (FFV1).
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> made;  // how ffmpeg makes it from out.webm; empty: out.webm
    };
    const Case cases[] = {
        {"as keyhost wrote it", "out.webm", {}},
        {"copied by ffmpeg", "copied.webm", {"-c", "copy"}},
        {"VP8", "vp8.webm", {"-c:v", "libvpx", "-pix_fmt", "yuva420p", "-auto-alt-ref", "0"}},
        {"FFV1", "ffv1.mkv", {"-c:v", "ffv1", "-pix_fmt", "yuva420p"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.made.empty()) {
            std::vector<std::string> args = {"ffmpeg", "-v", "error", "-c:v", "libvpx-vp9", "-i",
                                             dir / "out.webm", "-an"};
            args.insert(args.end(), c.made.begin(), c.made.end());
            args.push_back(dir / c.file);
            const RunResult made = RunProgram(args);
            ASSERT_EQ(made.exitCode, 0) << Describe(made);
        }
        // -y: each case keys into the same frames.
        const RunResult again = Keyhost({"video", dir / c.file, dir / "again%05d.png", "-y", "-q"});
        ASSERT_EQ(again.exitCode, 0) << Describe(again);
        EXPECT_LT(ReadPng(dir / "again00000.png").At(40, 10).a, 50);
    }
}

// A fake ffmpeg that plays the decoder or the encoder badly and leaves the other role to the
// real program.
std::string FakeFfmpeg(const TempDir& dir, const std::string& name, const std::string& decoderPart,
                       const std::string& encoderPart) {
    const std::string path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n"
                        << "for a in \"$@\"; do\n"
                        << "  [ \"$a\" = pipe:1 ] && { " << decoderPart << "; }\n"
                        << "  [ \"$a\" = pipe:0 ] && { " << encoderPart << "; }\n"
                        << "done\n"
                        << "exec ffmpeg \"$@\"\n";
    chmod(path.c_str(), 0755);
    return path;
}

TEST_F(KeyhostVideo, FailuresLeaveNoOutput) {
    TempDir dir;
    const std::string frameBytes = std::to_string(4 * kClipWidth * kClipHeight);
    const std::string badDecoder = FakeFfmpeg(
        dir, "bad-decoder",
        "head -c $((" + frameBytes + " * 2 + 100)) /dev/zero; echo 'fake: corrupt packet' >&2; exit 1",
        ":");
    const std::string badEncoder = FakeFfmpeg(
        dir, "bad-encoder", ":",
        "head -c " + frameBytes + " >/dev/null; echo 'fake: disk full' >&2; exit 1");
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "folder.mov");

    struct Case {
        const char* name;
        std::string out;
        std::vector<std::string> extra;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        // One of the names the output plan refuses (output_plan_test.cpp has them all), as the
        // user sees it.
        {"mp4 cannot carry alpha", dir / "out/x.mp4", {}, 2, ".mp4 cannot carry the alpha channel"},
        {"sequence into a missing directory", dir / "out/none/x%05d.png", {}, 1,
         "the directory " + dir / "out/none" + " does not exist"},
        {"frames backwards", dir / "out/x.mov", {"--frames", "5:2"}, 2, "--frames"},
        {"frames up to the first", dir / "out/x.mov", {"--frames", ":0"}, 2,
         "--frames: :0 holds no frame"},
        {"frames past the end", dir / "out/x.mov", {"--frames", "8:"}, 2, "the video has 8 frames"},
        {"threads out of range", dir / "out/x.mov", {"-j", "0"}, 2, "-j"},
        {"a codec the format does not take", dir / "out/x.mov", {"--codec", "vp9"}, 2,
         "keyhost: --codec vp9: a .mov takes prores or png"},
        {"a quality beyond the codec's", dir / "out/x.webm", {"--quality", "64"}, 2,
         "keyhost: --quality 64: vp9 takes the VP9 constant quality"},
        {"a quality for a lossless codec", dir / "out/x%05d.png", {"--quality", "1"}, 2,
         "keyhost: --quality 1: png is lossless"},
        {"an empty codec", dir / "out/x.mov", {"--codec="}, 2, "--codec"},
        // The frames in flight at -j 256 (516 of 12 KiB) are more than 1 MiB: refused before a
        // frame is read.
        {"frames in flight beyond the memory allowed", dir / "out/x.mov",
         {"-j", "256", "--max-memory", "1"}, 2,
         "keyhost: -j 256: up to 516 frames of 64x48 in flight take 7 MB, more than "
         "--max-memory 1 (MiB)"},
        // Refused before the work: here before ffmpeg is even looked for.
        {"output is a directory", dir / "folder.mov", {"--ffmpeg", dir / "none/ffmpeg"}, 1,
         "folder.mov: Is a directory"},
        {"no ffprobe", dir / "out/x.mov", {"--ffprobe", dir / "none/ffprobe"}, 1, "cannot run"},
        {"no ffmpeg", dir / "out/x.mov", {"--ffmpeg", dir / "none/ffmpeg"}, 1, "cannot run"},
        {"decoder fails halfway", dir / "out/x.mov", {"--ffmpeg", badDecoder}, 1,
         "fake: corrupt packet"},
        {"decoder fails halfway, sequence", dir / "out/x%05d.png", {"--ffmpeg", badDecoder}, 1,
         "fake: corrupt packet"},
        {"encoder fails halfway", dir / "out/x.mov", {"--ffmpeg", badEncoder}, 1,
         "fake: disk full"},
        {"module fails", dir / "out/x.mov",
         {"--module", std::string(FIXTURE_DIR) + "/fixture_fails_render.so", "-j", "4"}, 1,
         "Fixture cannot render this frame."},
        // The frame is named by its number in the input.
        {"module fails within a range", dir / "out/x.mov",
         {"--module", std::string(FIXTURE_DIR) + "/fixture_fails_render.so", "--frames", "3:"}, 1,
         "keyhost: frame 3: the module could not render the frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Video(c.out, c.extra);
        ExpectOneLineFailure(r, c.exitCode, c.message);
        EXPECT_TRUE(fs::is_empty(dir / "out")) << "nothing left in the output directory";
    }

    // Inputs that ffmpeg cannot decode or encode. The line says what ffmpeg found wrong first,
    // not only the summary it ends with; a note on sound being encoded may come before it.
    const std::uintmax_t size = fs::file_size(Clip());
    std::vector<std::uint8_t> bytes(size);
    std::ifstream(Clip(), std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size));
    bytes.resize(size * 6 / 10);
    WriteBytes(dir / "truncated.mkv", bytes);
    auto make = [&](const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), {"ffmpeg", "-v", "error"});
        args.push_back(dir / name);
        const RunResult made = RunProgram(args);
        EXPECT_EQ(made.exitCode, 0) << Describe(made);
        return dir / name;
    };
    struct Input {
        const char* name;
        std::string in;
        const char* out;
        std::string message;
    };
    const Input inputs[] = {
        // A shorter video must not pass for the whole one.
        {"an input that ends early", dir / "truncated.mkv", "x.mov", "found an error in"},
        {"damaged pictures",
         make("damaged.mkv", {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=10:d=0.8", "-c:v",
                              "mpeg2video", "-bsf:v", "noise=amount=50"}),
         // The decoder's threads find the damage in no fixed order: which fault is named first
         // varies from run to run.
         "x.mov", "damaged.mkv: [mpeg2video] "},
        {"frames wider than VP9 takes",
         make("wide.mkv",
              {"-f", "lavfi", "-i", "color=c=green:s=16400x16:r=10:d=0.2", "-c:v", "ffv1"}),
         "x.webm", "[libvpx-vp9] Error encoding frame"},
        {"sound of 16 channels, more than Opus takes",
         make("channels.mkv",
              {"-f", "lavfi", "-i", "color=c=green:s=64x48:r=10:d=0.3", "-f", "lavfi", "-i",
               "sine=duration=0.3", "-ac", "16", "-c:v", "ffv1", "-c:a", "pcm_s16le"}),
         "x.webm", "[libopus] Opus mapping family undefined for 16 channels"},
        {"sound alone", make("sound.wav", {"-f", "lavfi", "-i", "sine=duration=0.3"}), "x.mov",
         "sound.wav holds no video stream"},
    };
    for (const Input& c : inputs) {
        SCOPED_TRACE(c.name);
        const RunResult r = Keyhost(
            {"video", c.in, dir / ("out/" + std::string(c.out)), "--color", "00FF00", "-j", "4"});
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        std::vector<std::string> lines;
        std::istringstream text(r.err);
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        ASSERT_FALSE(lines.empty()) << Describe(r);
        EXPECT_NE(lines.back().find(c.message), std::string::npos) << Describe(r);
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind("keyhost: note: ", 0), 0u) << "one line of failure: " << r.err;
        EXPECT_TRUE(fs::is_empty(dir / "out"));
    }

    const RunResult missing = Keyhost({"video", dir / "none.mov", dir / "out/x.mov"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("none.mov"), std::string::npos) << missing.err;
    // An output over the input would replace the video it is made from.
    fs::copy_file(Clip(), dir / "in.mov");
    fs::create_symlink(dir / "in.mov", dir / "link.mov");
    fs::create_directory(dir / "seq");
    fs::copy_file(*clips_ / "in00000.png", dir / "seq/00000.png");
    struct Same {
        const char* name;
        std::string in, out;
    };
    const Same same[] = {
        {"the input's name", dir / "in.mov", dir / "in.mov"},
        {"a link to the input", dir / "link.mov", dir / "in.mov"},
        {"the input's pattern", dir / "seq/%05d.png", dir / "seq/%05d.png"},
        // Spelt another way, the same files still.
        {"the input's pattern with its width spelt another way", dir / "seq/%05d.png",
         dir / "seq/%005d.png"},
        {"a frame of the output's sequence", dir / "seq/00000.png", dir / "seq/%5d.png"},
        {"the input as a file:// URL", "file://" + dir / "in.mov", dir / "in.mov"},
        {"the input's pattern as a file: URL", "file:" + dir / "seq/%05d.png",
         dir / "seq/%05d.png"},
        {"the input within cache:", "cache:file://" + dir / "in.mov", dir / "in.mov"},
    };
    for (const Same& c : same) {
        SCOPED_TRACE(c.name);
        const RunResult r = Keyhost({"video", c.in, c.out, "--color", "00FF00"});
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_EQ(r.err, "keyhost: OUT " + c.out + " is the same file as IN\n");
    }
    EXPECT_EQ(fs::file_size(dir / "in.mov"), fs::file_size(Clip())) << "the input is kept";
    EXPECT_EQ(ReadPng(dir / "seq/00000.png").At(40, 1), (Bgra{0, 255, 0, 255})) << "and its frames";

    // ffprobe's reason names the file as the user did.
    std::ofstream(dir / "empty.mkv").flush();
    const RunResult empty = Keyhost({"video", dir / "empty.mkv", dir / "out/x.mov"});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_TRUE(empty.err.starts_with("keyhost: cannot read " + dir / "empty.mkv" + ": "));
    EXPECT_TRUE(empty.err.ends_with("; " + dir / "empty.mkv" +
                                    ": Invalid data found when processing input\n"))
        << empty.err;
}

// In a working directory longer than PATH_MAX, where no name can be made absolute, an output
// over the input is refused all the same: through a link, or as a sequence's pattern spelt
// another way. keyhost runs in a directory 24 levels of 200 letters deep, which perl enters step
// by step (a shell's cd goes by the whole name) and rm removes (std::filesystem cannot).
TEST_F(KeyhostVideo, OutputOverTheInputIsRefusedInAWorkingDirectoryLongerThanPathMax) {
    TempDir dir;
    constexpr int kLevels = 24;
    const std::string level(200, 'd');
    ASSERT_GT(dir.path().string().size() + kLevels * (level.size() + 1), std::size_t{PATH_MAX});
    struct Case {
        const char* name;
        std::string setUp;  // shell commands in the deep directory, with a frame in $1, a clip in $2
        std::vector<std::string> args;
        std::string message;
    } const cases[] = {
        {"render, the input through a link", "cp \"$1\" in.png && ln -s in.png in-link.png",
         {"render", "--in", "in-link.png", "--out", "in.png"},
         "--out in.png is the same file as --in"},
        {"video, the input through a link", "cp \"$2\" in.mov && ln -s in.mov in-link.mov",
         {"video", "in-link.mov", "in.mov"}, "OUT in.mov is the same file as IN"},
        {"video, a sequence's pattern spelt another way", "mkdir seq && cp \"$1\" seq/00000.png",
         {"video", "seq/%05d.png", "seq/%005d.png"}, "OUT seq/%005d.png is the same file as IN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {
            "perl", "-e",
            "my ($top, $level, $levels, $setUp, @files) = splice(@ARGV, 0, 6); chdir $top or exit 99; "
            "for (1 .. $levels) { mkdir $level or exit 99; chdir $level or exit 99 } "
            "system('sh', '-c', $setUp, 'sh', @files) == 0 or exit 98; exec @ARGV or exit 97",
            dir.path().string(), level, std::to_string(kLevels), c.setUp,
            *clips_ / "in00000.png", Clip(), KEYHOST_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunProgram(args);
        RunProgram({"rm", "-rf", dir / level});
        EXPECT_EQ(r.exitCode, 2) << Describe(r);
        EXPECT_EQ(r.err, "keyhost: " + c.message + "\n");
    }
}

// On a terminal the progress line is ended before a failure is reported, so that the failure
// has a line of its own: here an encoder that takes every frame slowly and then fails.
TEST_F(KeyhostVideo, FailureAfterProgressHasALineOfItsOwn) {
    TempDir dir;
    const std::string fake = FakeFfmpeg(dir, "slow-encoder", ":",
                                        "sleep 1; cat >/dev/null; echo 'fake: no room' >&2; exit 1");
    // script gives keyhost a terminal for its standard error and copies what it shows.
    const std::string job = dir / "job";
    std::ofstream(job) << "#!/bin/sh\nexec '" << KEYHOST_PATH << "' video '" << Clip() << "' '"
                       << dir / "x.mov" << "' --ffmpeg '" << fake << "'\n";
    chmod(job.c_str(), 0755);
    const RunResult r = RunProgram({"script", "-qec", job, "/dev/null"});
    EXPECT_NE(r.out.find("frame="), std::string::npos) << "progress was shown: " << r.out;
    const std::size_t at = r.out.find("keyhost: the encoder");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_TRUE(at == 0 || r.out[at - 1] == '\n') << r.out;
    EXPECT_NE(r.out.find("fake: no room", at), std::string::npos) << r.out;
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"job", "slow-encoder"})) << "no output left";
}

// The progress line counts the frames to key: those of the range, which ends with the video
// however far past its end --frames reaches.
TEST_F(KeyhostVideo, ProgressCountsTheFramesOfTheRange) {
    TempDir dir;
    const std::string job = dir / "job";
    std::ofstream(job) << "#!/bin/sh\nexec '" << KEYHOST_PATH << "' video '" << Clip() << "' '"
                       << dir / "f%05d.png" << "' --frames 5:100 --color 00FF00\n";
    chmod(job.c_str(), 0755);
    const RunResult r = RunProgram({"script", "-qec", job, "/dev/null"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_NE(r.out.find("frame=    3/3 "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace keyhost::testing
