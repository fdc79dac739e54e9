// keyhost against files from anywhere: PNGs cut at every byte or damaged in every chunk, PNGs
// that declare a huge size, raw files of the wrong size or without end, a video decoder or encoder
// that dies or stalls halfway, and a disk that fills up while the output is written. Each gives
// one line on stderr, exit 1 (2 where the command line's --size does not match the file), and
// leaves no output and no temporary file behind.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/keyhost/png_files.h"
#include "tests/keyhost/run.h"
#include "tools/keyhost/image.h"
#include "tools/keyhost/png_io.h"

namespace keyhost::testing {
namespace {

// ---- Building PNG files byte by byte ---------------------------------------------------------

// A PNG whose header declares width x height (8-bit RGBA) and whose image data is one tiny
// zlib stream: well formed up to the point where the data runs out.
std::vector<std::uint8_t> DeclaredSizePng(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> png(std::begin(kPngSignature), std::end(kPngSignature));
    std::vector<std::uint8_t> ihdr;
    PutU32(ihdr, width);
    PutU32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    PutChunk(png, "IHDR", ihdr);
    PutChunk(png, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});  // empty stream
    PutChunk(png, "IEND", {});
    return png;
}

Image Noise(std::int32_t width, std::int32_t height, std::uint32_t seed) {
    Image image(width, height);
    std::mt19937 rng(seed);
    for (std::uint8_t& b : image.bgra)
        b = static_cast<std::uint8_t>(rng());
    return image;
}

// ---- Running keyhost -------------------------------------------------------------------------

// The checks every refused input shares: the exit code, one line naming the problem, and the
// directory exactly as it was (no output, no temporary file).
void ExpectRefused(const RunResult& r, int exitCode, const std::string& message, const TempDir& dir,
                   const std::vector<std::string>& before) {
    ExpectOneLineFailure(r, exitCode, message);
    EXPECT_EQ(r.err.rfind("keyhost: ", 0), 0u) << r.err;
    EXPECT_EQ(dir.Names(), before) << "no output, no temporary file left";
}

RunResult Render(const TempDir& dir, const std::string& in, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"render", "--in", in, "--out", dir / "out.png"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Keyhost(args);
}

// ---- PNG files -------------------------------------------------------------------------------

// Cut at every byte, in the image data or after it (in the last data chunk's CRC or the closing
// IEND chunk, where every pixel is there already): refused, by name, every time.
TEST(HostileFiles, PngCutAtEveryByte) {
    TempDir dir;
    const std::vector<std::uint8_t> png = EncodePng(Noise(13, 7, 1), PngLayout::kRgba);
    ASSERT_EQ(ChunksOf(png).back().type, "IEND");
    for (std::size_t length = 0; length < png.size(); ++length) {
        SCOPED_TRACE("first " + std::to_string(length) + " of " + std::to_string(png.size()) +
                     " bytes");
        WriteBytes(dir / "cut.png", std::span(png).first(length));
        const std::vector<std::string> before = dir.Names();
        ExpectRefused(Render(dir, dir / "cut.png"), 1,
                      length == 0 ? "cut.png: not a readable PNG file (the file is empty)"
                                  : "cut.png: not a readable PNG file (",
                      dir, before);
    }
}

// Every chunk damaged, the ancillary ones beside the image too (a gamma, a text, a pixel
// size), and bytes after the end: refused, naming the chunk or the bytes.
TEST(HostileFiles, PngDamagedInEveryChunk) {
    TempDir dir;
    std::vector<PngChunk> chunks = SplitPng(EncodePng(Noise(16, 9, 2), PngLayout::kRgba));
    chunks.insert(chunks.begin() + 1, {{"gAMA", {0, 0, 0xB1, 0x8F}},
                                       {"tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'}},
                                       {"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}}});
    const std::vector<std::uint8_t> good = JoinPng(chunks);
    struct Case {
        std::string name;
        std::vector<std::uint8_t> file;
        std::string reason = "";  // in the brackets after "not a readable PNG file"
    };
    std::vector<Case> cases;
    ASSERT_EQ(ChunksOf(good).size(), 6u) << "IHDR gAMA tEXt pHYs IDAT IEND";
    for (const ChunkPlace& c : ChunksOf(good)) {
        std::vector<std::uint8_t> crc = good;
        crc[c.offset + c.size - 1] ^= 0x01;
        cases.push_back({c.type + " with a wrong CRC", crc, c.type + " chunk: wrong CRC"});
        std::vector<std::uint8_t> length = good;
        length[c.offset] = 0x7F;  // a length of about 2 GiB
        cases.push_back({c.type + " claiming a length of 2 GiB", length});
    }
    {
        std::vector<std::uint8_t> signature = good;
        signature[1] = 'Q';
        cases.push_back({"a wrong signature", signature});
    }
    {
        // The image data replaced by bytes that are no zlib stream, with a correct CRC.
        std::vector<std::uint8_t> png(std::begin(kPngSignature), std::end(kPngSignature));
        const ChunkPlace ihdr = ChunksOf(good).front();
        png.insert(png.end(), good.begin() + std::ptrdiff_t(ihdr.offset),
                   good.begin() + std::ptrdiff_t(ihdr.offset + ihdr.size));
        PutChunk(png, "IDAT", {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03});
        PutChunk(png, "IEND", {});
        cases.push_back({"image data that is no zlib stream", png});
    }
    {
        std::vector<std::uint8_t> png(std::begin(kPngSignature), std::end(kPngSignature));
        std::vector<std::uint8_t> ihdr;
        PutU32(ihdr, 4);
        PutU32(ihdr, 4);
        ihdr.insert(ihdr.end(), {3, 6, 0, 0, 0});  // bit depth 3 exists for no colour type
        PutChunk(png, "IHDR", ihdr);
        PutChunk(png, "IEND", {});
        cases.push_back({"a header with bit depth 3", png});
    }
    cases.push_back({"a header of width 0", DeclaredSizePng(0, 10)});
    for (const std::size_t extra : {1, 4, 12, 1000}) {
        std::vector<std::uint8_t> longer = good;
        longer.resize(good.size() + extra, 0x42);
        cases.push_back({std::to_string(extra) + " bytes after IEND", longer,
                         (extra == 1 ? "1 byte" : std::to_string(extra) + " bytes") +
                             " after the IEND chunk"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "damaged.png", c.file);
        const std::vector<std::string> before = dir.Names();
        ExpectRefused(Render(dir, dir / "damaged.png"), 1,
                      c.reason.empty() ? "damaged.png"
                                       : "damaged.png: not a readable PNG file (" + c.reason + ")",
                      dir, before);
    }
}

// A few hundred bytes can declare a frame of billions of pixels. Such a file is refused from its
// header, before any pixel memory is allocated: keyhost runs here with 512 MiB of address space
// (but in the AddressSanitizer build), far less than the frame would need.
TEST(HostileFiles, PngDeclaringAHugeSizeIsRefusedBeforeAllocating) {
    TempDir dir;
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::vector<std::string> extra;
        const char* message;
    };
    const Case cases[] = {
        {"32767 x 32767, the largest the module takes", 32767, 32767, {}, "--max-pixels"},
        {"9000 x 9000, just above the default limit", 9000, 9000, {}, "--max-pixels"},
        {"a side beyond 32767", 40000, 1, {}, "larger than 32767"},
        {"2^31 - 1 wide", 0x7FFFFFFF, 1, {}, "damaged.png"},
        {"16 x 16 with --max-pixels 255", 16, 16, {"--max-pixels", "255"}, "255 (--max-pixels)"},
        {"8 x 32 with --max-pixels 255", 8, 32, {"--max-pixels", "255"}, "255 (--max-pixels)"},
        // Beside them, a size no image can have is named as what it is.
        {"0 x 10", 0, 10, {}, "damaged.png: not a readable PNG file (header: the image is 0x10)"},
        {"10 x 0", 10, 0, {}, "damaged.png: not a readable PNG file (header: the image is 10x0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "damaged.png", DeclaredSizePng(c.width, c.height));
        const std::vector<std::string> before = dir.Names();
        std::vector<std::string> args = {KEYHOST_PATH,        "render", "--in",
                                         dir / "damaged.png", "--out",  dir / "out.png"};
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer itself reserves terabytes of addresses
        args.insert(args.begin(), {"prlimit", "--as=" + std::to_string(512u << 20)});
#endif
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ExpectRefused(RunProgram(args), 1, c.message, dir, before);
    }
    // At the limit the frame is read as usual.
    WriteBytes(dir / "in.png", EncodePng(Noise(16, 16, 3), PngLayout::kRgba));
    const RunResult r = Render(dir, dir / "in.png", {"--max-pixels", "256"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
}

// Padded rows count as the bytes they take: a frame one pixel wide and 32767 tall, its rows
// 135164 bytes apart, would take 4.4 GB in each of the two copies the module is handed. It is
// refused as a frame of as many bytes of pixels would be, before they are made (here again in
// 512 MiB of address space).
TEST(HostileFiles, PaddedRowsCountTowardsTheFrameLimit) {
    TempDir dir;
    WriteBytes(dir / "column.png", EncodePng(Image(1, 32767), PngLayout::kRgba));
    WriteBytes(dir / "small.png", EncodePng(Noise(8, 4, 6), PngLayout::kRgba));
    struct Case {
        const char* name;
        std::string in;
        std::vector<std::string> extra;
        std::string message;
    };
    const Case cases[] = {
        {"a column of 32767 pixels with the widest stride",
         dir / "column.png",
         {"--stride", "135164"},
         "keyhost: --stride 135164: the 1x32767 frame with its padding takes 4428918788 bytes, "
         "more than the limit of 268435456 (4 bytes per pixel of --max-pixels)\n"},
        {"8 x 4 with --max-pixels 32 and a byte of padding a row",
         dir / "small.png",
         {"--stride", "33", "--max-pixels", "32"},
         "keyhost: --stride 33: the 8x4 frame with its padding takes 132 bytes, more than the "
         "limit of 128 (4 bytes per pixel of --max-pixels)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = dir.Names();
        std::vector<std::string> args = {KEYHOST_PATH, "render", "--in",
                                         c.in,         "--out",  dir / "out.png"};
#if !defined(__SANITIZE_ADDRESS__)  // AddressSanitizer itself reserves terabytes of addresses
        args.insert(args.begin(), {"prlimit", "--as=" + std::to_string(512u << 20)});
#endif
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult r = RunProgram(args);
        ExpectRefused(r, 2, c.message, dir, before);
        EXPECT_EQ(r.err, c.message);
    }
    // Rows without padding at the limit are keyed as usual.
    const RunResult r = Render(dir, dir / "small.png", {"--stride", "32", "--max-pixels", "32"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
}

// A frame within the pixel limit that does not fit in the memory there is: one line that says
// so, not the library's name for the exception.
TEST(HostileFiles, FrameLargerThanTheMemoryThereIs) {
#if defined(__SANITIZE_ADDRESS__)  // AddressSanitizer itself reserves terabytes of addresses
    GTEST_SKIP() << "no address-space limit under AddressSanitizer";
#else
    TempDir dir;
    WriteBytes(dir / "large.png", DeclaredSizePng(8000, 8000));  // 256 MB of pixels
    const std::vector<std::string> before = dir.Names();
    ExpectRefused(RunProgram({"prlimit", "--as=" + std::to_string(200u << 20), KEYHOST_PATH,
                              "render", "--in", dir / "large.png", "--out", dir / "out.png"}),
                  1, "keyhost: not enough memory", dir, before);
#endif
}

// A file read whole that is not a regular file is refused before anything is read from it: a
// named pipe (which blocks on open until a writer comes, and on every read until it writes), a
// device without end, a socket, and a link to one of them, as the frame, a raw frame or the true
// matte. keyhost runs under timeout(1): one that waits fails the test instead of hanging it.
TEST(HostileFiles, InputsThatAreNotRegularFilesAreRefused) {
    TempDir dir;
    WriteBytes(dir / "in.png", EncodePng(Noise(8, 4, 7), PngLayout::kRgba));
    ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "pipe.bgra").c_str(), 0600), 0);
    symlink("pipe.png", (dir / "link-to-pipe.png").c_str());
    symlink("/dev/zero", (dir / "zero.png").c_str());
    symlink("/dev/zero", (dir / "zero.bgra").c_str());
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "socket.png";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;  // after "render --out OUT"
        std::string message;
    } const cases[] = {
        {"a named pipe as the frame", {"--in", dir / "pipe.png"},
         "cannot read " + dir / "pipe.png" + ": a named pipe, not a regular file"},
        {"a named pipe as a raw frame", {"--in", dir / "pipe.bgra", "--size", "8x4"},
         "cannot read " + dir / "pipe.bgra" + ": a named pipe, not a regular file"},
        {"a named pipe as the true matte", {"--in", dir / "in.png", "--truth", dir / "pipe.png"},
         "cannot read " + dir / "pipe.png" + ": a named pipe, not a regular file"},
        {"a link to a named pipe", {"--in", dir / "link-to-pipe.png"},
         "cannot read " + dir / "link-to-pipe.png" + ": a named pipe, not a regular file"},
        {"a device without end as the frame", {"--in", dir / "zero.png"},
         "cannot read " + dir / "zero.png" + ": a character device, not a regular file"},
        {"a device without end as a raw frame", {"--in", dir / "zero.bgra", "--size", "8x4"},
         "cannot read " + dir / "zero.bgra" + ": a character device, not a regular file"},
        {"a socket", {"--in", socketPath}, "cannot read " + socketPath + ": a socket, not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = dir.Names();
        std::vector<std::string> args = {"timeout", "20", KEYHOST_PATH, "render", "--out",
                                         dir / "out.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ExpectRefused(RunProgram(args), 1, c.message, dir, before);
    }
    close(listening);
}

// A regular file without end in sight (a sparse one of a terabyte): reading stops at what a frame
// within the limit could need.
TEST(HostileFiles, EndlessInputIsNotReadToTheEnd) {
    TempDir dir;
    for (const char* name : {"huge.png", "huge.bgra"}) {
        std::ofstream(dir / name).flush();
        std::filesystem::resize_file(dir / name, std::uintmax_t{1} << 40);
    }
    const std::vector<std::string> before = dir.Names();
    ExpectRefused(Render(dir, dir / "huge.png", {"--max-pixels", "1000"}), 1,
                  "huge.png holds more than ", dir, before);
    ExpectRefused(Render(dir, dir / "huge.bgra", {"--size", "8x4"}), 1,
                  "holds more than 128 bytes", dir, before);
}

TEST(HostileFiles, RawFilesOfTheWrongSize) {
    TempDir dir;
    const Image frame = Noise(8, 4, 4);
    struct Case {
        const char* name;
        std::size_t bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty", 0, "holds 0 bytes"},
        {"one byte short", 127, "holds 127 bytes"},
        {"one pixel short", 124, "holds 124 bytes"},
        {"one byte more", 129, "holds more than 128 bytes"},
        {"two frames", 256, "holds more than 128 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameBytes bytes = frame.bgra;
        bytes.resize(c.bytes, 0x11);
        WriteBytes(dir / "in.bgra", bytes);
        const std::vector<std::string> before = dir.Names();
        ExpectRefused(Render(dir, dir / "in.bgra", {"--size", "8x4"}), 1, c.message, dir, before);
    }
    // A frame of exactly one block of reading (64 KiB), and a byte more.
    WriteBytes(dir / "in.bgra", std::vector<std::uint8_t>(65537, 0x11));
    const std::vector<std::string> before = dir.Names();
    ExpectRefused(Render(dir, dir / "in.bgra", {"--size", "128x128"}), 1,
                  "holds more than 65536 bytes", dir, before);
    WriteBytes(dir / "in.bgra", frame.bgra);
    ExpectRefused(Render(dir, dir / "in.bgra", {"--size", "20000x20000"}), 2, "--max-pixels", dir,
                  before);
    // At the limit the frame is read as usual.
    const RunResult r = Render(dir, dir / "in.bgra", {"--size", "8x4", "--max-pixels", "32"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
}

// ---- A disk that fills up --------------------------------------------------------------------

// The output is larger than the room left: write fails halfway. On a 64 KiB tmpfs mounted in a
// mount namespace of the test's own, when the system allows one; and always under a file-size
// limit, which makes the same writes fail.
TEST(HostileFiles, FullDiskWhileWritingTheOutput) {
    TempDir dir;
    WriteBytes(dir / "in.png", EncodePng(Noise(256, 256, 5), PngLayout::kRgba));  // ~256 KiB
    const std::string tiny = dir / "tiny";
    std::filesystem::create_directory(tiny);

    // After keyhost, the shell lists what is left in the tmpfs (which vanishes with the
    // namespace) on standard output.
    const RunResult full = RunProgram(
        {"unshare", "--map-root-user", "--mount", "sh", "-c",
         "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99; \"$2\" render --in \"$3\" --out "
         "\"$1/out.png\"; code=$?; ls -A \"$1\"; exit $code",
         "sh", tiny, KEYHOST_PATH, dir / "in.png"});
    if (full.exitCode == 99 || full.err.find("unshare") != std::string::npos) {
        std::cout << "no private tmpfs here (" << full.err << "); only the file-size limit\n";
    } else {
        EXPECT_EQ(full.exitCode, 1) << Describe(full);
        EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << Describe(full);
        EXPECT_NE(full.err.find("out.png"), std::string::npos) << Describe(full);
        EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 1) << full.err;
        EXPECT_EQ(full.out, "") << "left in the full file system: " << full.out;
    }

    // ulimit -f counts 512-byte blocks in sh: 64 KiB.
    const std::vector<std::string> before = dir.Names();
    const RunResult limited =
        RunProgram({"sh", "-c", "ulimit -f 128; exec \"$@\"", "sh", KEYHOST_PATH, "render", "--in",
                    dir / "in.png", "--out", dir / "out.png"});
    ExpectRefused(limited, 1, "File too large", dir, before);
}

// ---- Video: a decoder or an encoder that dies or stalls halfway ------------------------------

constexpr std::int32_t kWidth = 64, kHeight = 48, kFrames = 30;

class HostileVideo : public ::testing::Test {
  protected:
    void SetUp() override {
        const RunResult r =
            RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                        "color=c=green:s=" + std::to_string(kWidth) + "x" +
                            std::to_string(kHeight) + ":r=10:d=" + std::to_string(kFrames / 10),
                        "-c:v", "ffv1", clips_ / "clip.mkv"});
        ASSERT_EQ(r.exitCode, 0) << Describe(r);
        std::filesystem::create_directory(clips_ / "out");
    }

    // A stand-in ffmpeg that plays the decoder (the run writing to pipe:1) or the encoder (the
    // run reading pipe:0) as told and leaves the other role to the real ffmpeg. It records its
    // process id, so that the test can see it is gone afterwards.
    std::string FakeFfmpeg(const std::string& decoderPart, const std::string& encoderPart) {
        const std::string path = clips_ / "fake-ffmpeg";
        std::ofstream(path) << "#!/bin/sh\n"
                            << "for a in \"$@\"; do\n"
                            << "  [ \"$a\" = pipe:1 ] && { " << RecordProcess() << "; "
                            << decoderPart << "; }\n"
                            << "  [ \"$a\" = pipe:0 ] && { " << RecordProcess() << "; "
                            << encoderPart << "; }\n"
                            << "done\n"
                            << "exec ffmpeg \"$@\"\n";
        chmod(path.c_str(), 0755);
        return path;
    }

    RunResult Video(const std::string& ffmpeg, const std::string& out) {
        return Keyhost({"video", clips_ / "clip.mkv", clips_ / ("out/" + out), "--ffmpeg", ffmpeg,
                        "--timeout", "2", "--color", "00FF00", "--similarity", "20"});
    }

    // The job failed as every failure must: exit 1, one line naming the problem, and nothing
    // left in the output directory.
    void ExpectJobFailed(const RunResult& r, const std::string& message) {
        ExpectOneLineFailure(r, 1, message);
        EXPECT_TRUE(std::filesystem::is_empty(clips_ / "out")) << "nothing left behind";
    }

    // A shell command that records the shell's process id and its start time (in clock ticks
    // since boot), which exec keeps: an id alone may have gone to another process by the time the
    // test looks, on a busy machine whose ids wrap.
    std::string RecordProcess() const {
        return "echo $$ $(cut -d' ' -f22 /proc/$$/stat) >>'" + std::string(clips_ / "pids") + "'";
    }

    // The start time of process pid, or "" when there is none.
    static std::string StartTime(int pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        const std::string stat(std::istreambuf_iterator<char>(in), {});
        // The fields after the command's name, which is in brackets and may hold spaces: the
        // state, then the start time 19 fields on.
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos) return "";
        std::istringstream rest(stat.substr(nameEnd + 1));
        std::string field;
        for (int i = 0; i < 20; ++i)
            rest >> field;
        return rest ? field : "";
    }

    // No fake that keyhost started is still running.
    void ExpectNoChildLeft() {
        std::ifstream pids(clips_ / "pids");
        int pid = 0;
        for (std::string started; pids >> pid >> started;)
            EXPECT_NE(StartTime(pid), started) << "process " << pid << " still runs";
        EXPECT_TRUE(pids.eof()) << "every line of " << clips_ / "pids"
                                << " read";
    }

    // keyhost with args in the background, leading a process group of its own when group is
    // set (as a job in a terminal); once the file marker exists, the shell commands `then`, which
    // find keyhost's process id in $pid; then what keyhost did.
    RunResult KeyhostWhenMarked(const std::vector<std::string>& args, bool group,
                                const std::string& marker, const std::string& then) {
        std::vector<std::string> argv = {
            "sh", "-c",
            "m=$1; shift; " + std::string(group ? "setsid " : "") +
                "\"$@\" & pid=$!; i=0; while [ ! -e \"$m\" ] && [ $i -lt 600 ]; do sleep 0.05; "
                "i=$((i+1)); done; " + then + "; wait $pid",
            "sh", marker, KEYHOST_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv);
    }

    TempDir clips_;
};

TEST_F(HostileVideo, DecoderOrEncoderDiesOrStallsHalfway) {
    const std::string frameBytes = std::to_string(4 * kWidth * kHeight);
    struct Case {
        const char* name;
        std::string decoder, encoder;  // shell commands; ":" leaves the role to ffmpeg
        std::string message;
    };
    const Case cases[] = {
        {"the decoder stalls after two frames",
         "head -c $((" + frameBytes + " * 2)) /dev/zero; exec sleep 600", ":",
         "the decoder (" + clips_ / "fake-ffmpeg" + ") did nothing for 2 seconds"},
        {"the decoder stalls in the middle of a frame",
         "head -c $((" + frameBytes + " / 2)) /dev/zero; exec sleep 600", ":",
         "did nothing for 2 seconds while decoding"},
        {"the decoder ends in the middle of a frame",
         "head -c $((" + frameBytes + " * 5 / 2)) /dev/zero; exit 0", ":",
         "the decoder ended in the middle of a frame of " + clips_ / "clip.mkv"},
        // Its reason as ffmpeg words it, without the address in its "[h264 @ 0x...]" and
        // without a line that only says the one before came again.
        {"the decoder fails, repeating its reason",
         "head -c " + frameBytes + " /dev/zero; echo '[h264 @ 0x55d0c0ffee00] bad packet' >&2; "
         "echo '    Last message repeated 3 times' >&2; exit 1",
         ":",
         "the decoder (" + clips_ / "fake-ffmpeg" + ") failed on " + clips_ / "clip.mkv" +
             ": [h264] bad packet\n"},
        {"the decoder is killed halfway",
         "head -c $((" + frameBytes + " * 3)) /dev/zero; kill -9 $$", ":",
         "the decoder (" + clips_ / "fake-ffmpeg" + ") failed on " + clips_ / "clip.mkv" +
             ": killed by signal 9 (Killed)"},
        {"the encoder takes nothing", ":", "exec sleep 600",
         "the encoder (" + clips_ / "fake-ffmpeg" + ") did nothing for 2 seconds"},
        {"the encoder is killed halfway", ":",
         "head -c $((" + frameBytes + " * 2)) >/dev/null; kill -9 $$",
         "the encoder (" + clips_ / "fake-ffmpeg" + ") stopped: killed by signal 9 (Killed)"},
        // Every frame written, then a failure: the file is not taken for a good one.
        {"the encoder fails after the last frame", ":",
         "ffmpeg \"$@\" || exit; echo 'fake: late failure' >&2; exit 1",
         "the encoder (" + clips_ / "fake-ffmpeg" + ") failed: fake: late failure\n"},
        {"the encoder stalls when the frames are in", ":", "cat >/dev/null; exec sleep 600",
         "the encoder (" + clips_ / "fake-ffmpeg" + ") did nothing for 2 seconds while finishing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fake = FakeFfmpeg(c.decoder, c.encoder);
        for (const char* out : {"x.mov", "x%05d.png"}) {
            SCOPED_TRACE(out);
            const auto start = std::chrono::steady_clock::now();
            const RunResult r = Video(fake, out);
            const auto seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ExpectJobFailed(r, c.message);
            // Stopped after the timeout, not left waiting for the 600 s of the stall.
            EXPECT_LT(seconds, 30.0);
        }
        ExpectNoChildLeft();
    }
}

// An encoder may work on long after the last frame is in (VP9 holds frames back and codes them
// at the end, for minutes at large sizes): while it uses the processor it is waited for, however
// long the timeout. This one writes the video, then works on for 4 s more with --timeout 2.
TEST_F(HostileVideo, AnEncoderStillWorkingAfterTheLastFrameIsWaitedFor) {
    const std::string fake = FakeFfmpeg(
        ":",
        "ffmpeg \"$@\" || exit $?; end=$(($(date +%s) + 4)); "
        "while [ $(date +%s) -lt $end ]; do i=0; while [ $i -lt 20000 ]; do i=$((i + 1)); done; "
        "done; exit 0");
    const RunResult r = Video(fake, "x.mov");
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_TRUE(std::filesystem::exists(clips_ / "out/x.mov"));
}

// Frames of another size than ffprobe found would be read as pieces of frames of its size, and
// keyed and written misaligned: a stream whose size changes halfway (two clips of MPEG-TS one
// after the other), or an ffprobe that tells another size. The job fails, saying so.
TEST_F(HostileVideo, FramesOfAnotherSizeThanTheProbesAreRefused) {
    for (const char* size : {"64x48", "32x24"}) {
        const RunResult made =
            RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                        std::string("color=c=green:r=10:d=0.5:s=") + size, "-c:v", "mpeg2video",
                        "-f", "mpegts", clips_ / (std::string(size) + ".ts")});
        ASSERT_EQ(made.exitCode, 0) << Describe(made);
    }
    std::ofstream(clips_ / "changes.ts", std::ios::binary)
        << std::ifstream(clips_ / "64x48.ts", std::ios::binary).rdbuf()
        << std::ifstream(clips_ / "32x24.ts", std::ios::binary).rdbuf();
    const std::string lying = clips_ / "lying-ffprobe";
    std::ofstream(lying) << "#!/bin/sh\n"
                         << RecordProcess() << "\nffprobe \"$@\" | sed 's/^width=64$/width=32/; "
                                               "s/^height=48$/height=24/'\n";
    chmod(lying.c_str(), 0755);
    struct Case {
        const char* name;
        std::string in;
        std::vector<std::string> extra;
        std::string message;
    } const cases[] = {
        {"a stream that changes its size", clips_ / "changes.ts", {},
         "keyhost: " + clips_ / "changes.ts" +
             " holds frames of another size than the 64x48 ffprobe found; keyhost keys frames of "
             "one size\n"},
        {"an ffprobe that tells another size", clips_ / "clip.mkv", {"--ffprobe", lying},
         "keyhost: " + clips_ / "clip.mkv" +
             " holds frames of another size than the 32x24 ffprobe found; keyhost keys frames of "
             "one size\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* out : {"x.mov", "x%05d.png"}) {
            SCOPED_TRACE(out);
            std::vector<std::string> args = {"video", c.in, clips_ / ("out/" + std::string(out)),
                                             "--timeout", "20"};
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            const RunResult r = Keyhost(args);
            ExpectJobFailed(r, c.message);
            EXPECT_EQ(r.err, c.message);
        }
    }
    ExpectNoChildLeft();
}

// ffprobe tells the frame size before anything is decoded: a size beyond the pixel limit is
// refused there, and an ffprobe that hangs is stopped like the decoder, there and when it
// counts the frames of the output; only a count it gives with success is taken for one.
TEST_F(HostileVideo, ProbeReportingAHugeSizeOrStalling) {
    struct Case {
        const char* name;
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        {"frames of 30000 x 30000",
         "printf 'codec_name=ffv1\\nwidth=30000\\nheight=30000\\navg_frame_rate=10/1\\n'",
         "frames of 30000x30000 pixels, more than the limit"},
        // Read to its end, however long: here the size after a thousand packets' lines.
        {"a long answer",
         "i=0; while [ $i -lt 1000 ]; do echo pts_time=$i.000000; i=$((i + 1)); done; "
         "printf 'codec_name=ffv1\\nwidth=30000\\nheight=30000\\navg_frame_rate=10/1\\n'",
         "frames of 30000x30000 pixels, more than the limit"},
        {"ffprobe hangs", "exec sleep 600",
         "did nothing for 2 seconds while reading " + clips_ / "clip.mkv" + ";"},
        // The output's frames counted: the message names the output, not its temporary file.
        {"ffprobe hangs on the output",
         "case \"$*\" in *nb_frames*) exec sleep 600;; esac; exec ffprobe \"$@\"",
         "did nothing for 2 seconds while reading " + clips_ / "out/x.mov;"},
        // What it says of the output's frames: a count only where it succeeds and gives one.
        {"no count of the output's frames",
         "case \"$*\" in *nb_frames*) exit 0;; esac; exec ffprobe \"$@\"",
         "x.mov holds no video that ffprobe can read\n"},
        {"a count of the output's frames, and a failure",
         "case \"$*\" in *nb_frames*) echo 30; echo broken >&2; exit 1;; esac; "
         "exec ffprobe \"$@\"",
         "x.mov holds no video that ffprobe can read: broken\n"},
        {"a count of the output's frames too large for any file",
         "case \"$*\" in *nb_frames*) echo 9999999999999999999;; esac; exec ffprobe \"$@\"",
         "x.mov holds no video that ffprobe can read\n"},
        // One that could not tell the size: frames of no bytes are not read for ever.
        {"a video stream without a size",
         "printf 'codec_name=ffv1\\nwidth=0\\nheight=0\\navg_frame_rate=10/1\\n'",
         "clip.mkv holds no video stream\n"},
        // A usage error only where --frames asks for frames past the end.
        {"a video stream without a packet",
         "printf 'codec_name=ffv1\\nwidth=64\\nheight=48\\nnb_read_packets=0\\n'",
         "clip.mkv holds no frame\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string probe = clips_ / "fake-ffprobe";
        std::ofstream(probe) << "#!/bin/sh\n" << RecordProcess() << "\n" << c.script << "\n";
        chmod(probe.c_str(), 0755);
        const RunResult r = Keyhost({"video", clips_ / "clip.mkv", clips_ / "out/x.mov",
                                     "--ffprobe", probe, "--timeout", "2"});
        ExpectJobFailed(r, c.message);
    }
    ExpectNoChildLeft();
}

// SIGTERM, SIGINT, SIGHUP or SIGQUIT stops the job at every stage, however slow the encoder: the
// children are stopped, nothing is left, exit 1. Here while keyhost waits for an encoder that takes
// no more frames, with frames still to read or with every frame read, and while the encoder
// finishes the file after the last frame. Ctrl-C signals keyhost's children as well: an encoder
// that ends of it must not be reported as the failure.
TEST_F(HostileVideo, SignalStopsTheJobWhileTheEncoderLags) {
    const std::string marker = clips_ / "marker";
    const std::string stalls =
        "head -c $((" + std::to_string(4 * kWidth * kHeight) + " * 2)) >/dev/null; sleep 1; touch '" +
        marker + "'; exec sleep 600";  // the pause: keyhost has read what it can and waits
    const std::string endsSlowly =
        "ffmpeg \"$@\"; code=$?; touch '" + marker + "'; sleep 2; exit $code";
    // An encoder still at work after the last frame is waited for (see above), but not once the
    // job is interrupted: it is stopped before it is done, and never gets to say so.
    const std::string finished = clips_ / "finished";
    const std::string worksOn =
        "ffmpeg \"$@\" || exit $?; touch '" + marker + "'; end=$(($(date +%s) + 20)); "
        "while [ $(date +%s) -lt $end ]; do i=0; while [ $i -lt 20000 ]; do i=$((i + 1)); done; "
        "done; touch '" + finished + "'; exit 0";
    struct Case {
        const char* name;
        std::string encoder;
        std::string frames;
        const char* signal;
        bool group = false;  // to keyhost's process group, as Ctrl-C in a terminal
        const char* out = "x.mov";
    } const cases[] = {
        {"the encoder stalls with frames still to read", stalls, "0:", "TERM"},
        {"the encoder stalls with every frame read", stalls, "0:8", "TERM"},
        {"the encoder finishes the file after the last frame", endsSlowly, "0:", "TERM"},
        {"the encoder finishes the file after the last frame, SIGINT", endsSlowly, "0:", "INT"},
        {"the encoder works on after the last frame", worksOn, "0:", "TERM"},
        {"the terminal closes (SIGHUP) while the encoder stalls", stalls, "0:", "HUP"},
        // One that asks for a core dump as well: keyhost's own state is of no use to anyone.
        {"SIGQUIT while the encoder stalls", stalls, "0:", "QUIT"},
        {"SIGQUIT while the encoder finishes the file", endsSlowly, "0:", "QUIT"},
        {"Ctrl-C while the encoder stalls", stalls, "0:", "INT", true, "x.webm"},
        {"Ctrl-C while the encoder stalls with every frame read", stalls, "0:8", "INT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(marker);
        std::filesystem::remove(finished);
        const std::string fake = FakeFfmpeg(":", c.encoder);
        // The signal once the encoder has reached its slow part.
        const RunResult r = KeyhostWhenMarked(
            {"video", clips_ / "clip.mkv", clips_ / ("out/" + std::string(c.out)), "--ffmpeg", fake,
             "--frames", c.frames, "--timeout", "30"},
            c.group, marker, "kill -" + std::string(c.signal) + (c.group ? " -" : " ") + "$pid");
        EXPECT_TRUE(std::filesystem::exists(marker)) << "the encoder reached its slow part";
        ExpectJobFailed(r, "interrupted; no output written");
        EXPECT_FALSE(std::filesystem::exists(finished)) << "the encoder was stopped";
    }
    ExpectNoChildLeft();
}

// A signal that came before the output is in place is taken then, as render takes it, however
// long the job ran before: here one pending (and held back) since keyhost started, which no
// wait of the job saw. The output's directory, older frames in it (which -y lets the job
// replace), is as it was.
TEST_F(HostileVideo, ASignalThatCameIsTakenWhenTheOutputIsCommitted) {
    std::ofstream(clips_ / "out/x00001.png") << "older frame";
    std::ofstream(clips_ / "out/x.mov") << "older video";
    for (int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
        for (const char* out : {"x%05d.png", "x.mov"}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " " + out);
            const RunResult r = RunProgram(
                {"perl", "-MPOSIX", "-e",
                 "my $s = shift; sigprocmask(SIG_BLOCK, POSIX::SigSet->new($s)) or die; "
                 "kill $s, $$; exec @ARGV or die",
                 std::to_string(signal), KEYHOST_PATH, "video", clips_ / "clip.mkv",
                 clips_ / ("out/" + std::string(out)), "--frames", "0:3", "-y"});
            EXPECT_EQ(r.exitCode, 1) << Describe(r);
            EXPECT_EQ(r.err, "keyhost: interrupted; no output written\n");
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(clips_ / "out"))
                names.push_back(entry.path().filename());
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (std::vector<std::string>{"x.mov", "x00001.png"}));
            EXPECT_EQ(ReadFileBytes(clips_ / "out/x00001.png").size(), 11u) << "as it was";
        }
    }
}

// A file that cannot be put in place after others were (here a mount point, which no rename
// replaces) fails the job, and the files the others replaced are back as they were: render's
// older output when its matte cannot be put in place, a sequence's older frames when a later
// frame cannot be. In a mount namespace of the test's own, when the system allows one.
TEST_F(HostileVideo, AnOutputThatCannotBePutInPlaceLeavesTheOlderFilesAsTheyWere) {
    WriteBytes(clips_ / "in.png", EncodePng(Noise(8, 4, 8), PngLayout::kRgba));
    struct Case {
        const char* name;
        std::vector<std::string> older;  // in out/, each holding its own name
        const char* mountPoint;          // of them
        std::vector<std::string> args;
        std::string message;
    } const cases[] = {
        {"render's matte",
         {"keyed.png", "matte.png"},
         "matte.png",
         {"render", "--in", clips_ / "in.png", "--out", clips_ / "out/keyed.png", "--matte",
          clips_ / "out/matte.png", "-y", "-q"},
         "keyhost: cannot write " + clips_ / "out/matte.png" + ": Device or resource busy\n"},
        {"a sequence's later frame",
         {"x00000.png", "x00001.png", "x00002.png", "x00004.png"},
         "x00002.png",
         {"video", clips_ / "clip.mkv", clips_ / "out/x%05d.png", "--frames", "0:5", "-y"},
         "keyhost: cannot write " + clips_ / "out/x00002.png" + ": Device or resource busy\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : c.older) std::ofstream(clips_ / ("out/" + name)) << name;
        std::vector<std::string> args = {
            "unshare", "--map-root-user", "--mount", "sh", "-c",
            "mount --bind \"$1\" \"$1\" || exit 99; shift; exec \"$@\"", "sh",
            clips_ / ("out/" + std::string(c.mountPoint)), KEYHOST_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunProgram(args);
        if (r.exitCode == 99 || r.err.find("unshare") != std::string::npos)
            GTEST_SKIP() << "no private mount namespace here: " << r.err;
        EXPECT_EQ(r.exitCode, 1) << Describe(r);
        EXPECT_EQ(r.err, c.message);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(clips_ / "out")) {
            const std::string name = entry.path().filename();
            names.push_back(name);
            std::ifstream in(entry.path());
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), name) << "as it was";
            std::filesystem::remove(entry.path());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.older) << "nothing more";
    }
}

// Ctrl-Z stops keyhost and its children alike; resumed after longer than --timeout, the job
// goes on as if nothing had happened. Here the decoder is slow to start, so that keyhost waits
// for its first frame while stopped.
TEST_F(HostileVideo, AJobStoppedForLongerThanTheTimeoutGoesOnWhenResumed) {
    const std::string marker = clips_ / "marker";
    const std::string fake = FakeFfmpeg("touch '" + marker + "'; sleep 1", ":");
    const RunResult r = KeyhostWhenMarked(
        {"video", clips_ / "clip.mkv", clips_ / "out/x.mov", "--ffmpeg", fake, "--timeout", "2"},
        true, marker, "kill -STOP -$pid; sleep 4; kill -CONT -$pid");
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the decoder started";
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_TRUE(std::filesystem::exists(clips_ / "out/x.mov"));
}

// A signal while ffprobe still reads the input (it counts every packet) stops it as well, and so
// does one while keyhost waits for an ffprobe that has closed its output, and one while ffprobe
// counts the frames of the output.
TEST_F(HostileVideo, SignalWhileProbingStopsFfprobe) {
    const std::string marker = clips_ / "marker";
    const std::string probe = clips_ / "fake-ffprobe";
    struct Case {
        const char* name;
        std::string script;
    } const cases[] = {
        {"while it reads the input", "touch '" + marker + "'; exec sleep 600"},
        {"after it closed its output", "exec >&-; sleep 1; touch '" + marker + "'; exec sleep 600"},
        {"while it counts the output's frames", "case \"$*\" in *nb_frames*) touch '" + marker +
                                                    "'; exec sleep 600;; esac; "
                                                    "exec ffprobe \"$@\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(marker);
        std::ofstream(probe) << "#!/bin/sh\n" << RecordProcess() << "\n" << c.script << "\n";
        chmod(probe.c_str(), 0755);
        const RunResult r = KeyhostWhenMarked({"video", clips_ / "clip.mkv", clips_ / "out/x.mov",
                                               "--ffprobe", probe, "--timeout", "30"},
                                              false, marker, "kill -TERM $pid");
        EXPECT_TRUE(std::filesystem::exists(marker)) << "ffprobe reached its slow part";
        ExpectJobFailed(r, "interrupted; no output written");
    }
    ExpectNoChildLeft();
}

// Keying threads that cannot all be started (here 256 stacks of 64 MiB in an address space of
// 2 GiB) stop the job as any failure does: one line, exit 1, nothing left behind.
TEST_F(HostileVideo, KeyingThreadsThatCannotStart) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer itself reserves terabytes of addresses";
#else
    const std::string fake = FakeFfmpeg(
        "head -c $((" + std::to_string(4 * kWidth * kHeight) + " * 4)) /dev/zero; exit 0",
        "cat >/dev/null; exit 0");
    const RunResult r = RunProgram(
        {"prlimit", "--as=" + std::to_string(std::uint64_t{2} << 30),
         "--stack=" + std::to_string(std::uint64_t{64} << 20), KEYHOST_PATH, "video",
         clips_ / "clip.mkv", clips_ / "out/x.mov", "--ffmpeg", fake, "-j", "256"});
    ExpectJobFailed(r, "cannot start 256 keying threads");
    ExpectNoChildLeft();
#endif
}

// A parent that ignores SIGCHLD passes that on to keyhost, and the system would then reap the
// children itself, their exit status lost: every run of ffprobe seemed to fail, without a reason.
TEST_F(HostileVideo, StartedWithChildSignalsIgnored) {
    const RunResult r = RunProgram({"perl", "-e", "$SIG{CHLD} = 'IGNORE'; exec @ARGV or die",
                                    KEYHOST_PATH, "video", clips_ / "clip.mkv",
                                    clips_ / "out/x.mov", "--color", "00FF00"});
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_TRUE(std::filesystem::exists(clips_ / "out/x.mov"));
}

// Memory that runs out halfway, with frames in flight on every thread, is said in words, as
// anywhere else in keyhost: here frames of 4096 x 4096 (64 MiB) in an address space of 480 MiB,
// which holds keyhost and the first frames but not the five or more in flight once the encoder
// lags (two read ahead, three keyed ahead). 700 MiB, in which frames once ran out, now holds
// every frame the job can have in flight.
TEST_F(HostileVideo, MemoryRunningOutHalfwayIsSaidInWords) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no address-space limit under AddressSanitizer";
#else
    const std::string probe = clips_ / "fake-ffprobe";
    std::ofstream(probe)
        << "#!/bin/sh\ncase \"$*\" in *v:0*) printf "
           "'codec_name=ffv1\\nwidth=4096\\nheight=4096\\nnb_read_packets=20\\n';; esac\n";
    chmod(probe.c_str(), 0755);
    const std::string fake =
        FakeFfmpeg("head -c $((4096 * 4096 * 4 * 20)) /dev/zero; exit 0",
                   "sleep 2; cat >/dev/null; exit 0");
    const RunResult r = RunProgram(
        {"prlimit", "--as=" + std::to_string(std::uint64_t{480} << 20), KEYHOST_PATH, "video",
         clips_ / "clip.mkv", clips_ / "out/x.mov", "--ffprobe", probe, "--ffmpeg", fake, "-j",
         "4"});
    ExpectJobFailed(r, "not enough memory");
    ExpectNoChildLeft();
#endif
}

// An encoder that ends with success must have written every frame keyed. ffmpeg itself ends so
// when it cannot write the index at the end of a QuickTime file (here under a file-size limit
// that the frames stay within and the index does not), and a program given as --ffmpeg may
// write fewer frames or none. The job fails, with the encoder's reason where it gave one.
TEST_F(HostileVideo, EncoderEndsWithSuccessWithoutEveryFrame) {
    const RunResult whole = Video("ffmpeg", "x.mov");
    ASSERT_EQ(whole.exitCode, 0) << Describe(whole);
    std::ifstream file(clips_ / "out/x.mov", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    const std::size_t index = bytes.find("moov");
    ASSERT_NE(index, std::string::npos);
    std::filesystem::remove(clips_ / "out/x.mov");
    const std::string none = "cat >/dev/null; exit 0";
    const std::string three = "head -c $((" + std::to_string(4 * kWidth * kHeight) +
                              " * 3)) | ffmpeg \"$@\" || exit; cat >/dev/null; exit 0";
    // Every frame of a sequence written, then one file emptied, or one more file written.
    auto thenInTheSequence = [](const std::string& command) {
        return "ffmpeg \"$@\" || exit; for last; do :; done; d=$(dirname \"${last#file:}\"); " +
               command + "; exit 0";
    };
    const std::string oneEmptied = thenInTheSequence(": >\"$(ls \"$d\"/* | head -n 1)\"");
    const std::string oneMore = thenInTheSequence("echo frame >\"$d/extra.png\"");
    struct Case {
        const char* name;
        std::string limit;  // a shell command before keyhost
        std::string encoder;
        const char* out;
        std::string message;  // after "the encoder (FAKE) ended, but OUT holds "
    } const cases[] = {
        // ulimit -f counts 512-byte blocks in sh.
        {"ffmpeg cannot write the index", "ulimit -f " + std::to_string(index / 512), ":", "x.mov",
         "no video that ffprobe can read: Error writing trailer of "},
        {"no frame", ":", none, "x.mov", "no video that ffprobe can read: "},
        {"no frame, a sequence", ":", none, "x%05d.png", "0 frames, not the 30 keyed\n"},
        {"three frames", ":", three, "x.mov", "3 frames, not the 30 keyed\n"},
        {"three frames, WebM", ":", three, "x.webm", "3 frames, not the 30 keyed\n"},
        {"three frames, a sequence", ":", three, "x%05d.png", "3 frames, not the 30 keyed\n"},
        {"an empty file in a sequence", ":", oneEmptied, "x%05d.png",
         "29 frames, not the 30 keyed\n"},
        {"a file more in a sequence", ":", oneMore, "x%05d.png", "31 frames, not the 30 keyed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fake = FakeFfmpeg(":", c.encoder);
        const std::string out = clips_ / ("out/" + std::string(c.out));
        const RunResult r =
            RunProgram({"sh", "-c", c.limit + "; exec \"$@\"", "sh", KEYHOST_PATH, "video",
                        clips_ / "clip.mkv", out, "--ffmpeg", fake, "--color", "00FF00"});
        ExpectJobFailed(
            r, "keyhost: the encoder (" + fake + ") ended, but " + out + " holds " + c.message);
    }
    ExpectNoChildLeft();
    // Counts of other digits are read as they are: here 29 frames (from 1 on) and 10 (from 20 on).
    for (const char* out : {"x.mov", "x.webm"}) {
        for (const char* frames : {"1:", "20:"}) {
            SCOPED_TRACE(std::string(out) + " " + frames);
            const RunResult r =
                Keyhost({"video", clips_ / "clip.mkv", clips_ / ("out/" + std::string(out)),
                         "--frames", frames, "--color", "00FF00"});
            EXPECT_EQ(r.exitCode, 0) << Describe(r);
            std::filesystem::remove(clips_ / ("out/" + std::string(out)));
        }
    }
}

// ffmpeg writes into a hidden temporary file (a hidden directory for a sequence), which is gone
// once the job has failed: its reasons name the output the user gave instead, with or without
// the file: prefix it was given with. Here ffmpeg under a file-size limit, and an encoder that
// names the file it was to write.
TEST_F(HostileVideo, ReasonsNameTheOutputNotItsTemporaryFile) {
    const std::string namesIt =
        "cat >/dev/null; for last; do :; done; "
        "echo \"cannot write $last, ${last#file:}\" >&2; exit 1";
    struct Case {
        const char* name;
        std::string limit;  // a shell command before keyhost
        std::string encoder;
        const char* out;
        std::string message;  // OUT stands for the output
    } const cases[] = {
        // ulimit -f counts 512-byte blocks in sh. ffmpeg stops at a frame or at the index,
        // and says this last.
        {"ffmpeg meets a file-size limit", "ulimit -f 1", ":", "x.mov",
         "; Error closing file OUT: File too large\n"},
        {"the encoder names its file", ":", namesIt, "x.mov", ") failed: cannot write OUT, OUT\n"},
        {"the encoder names its sequence", ":", namesIt, "x%05d.png",
         ") failed: cannot write OUT, OUT\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fake = FakeFfmpeg(":", c.encoder);
        const std::string out = clips_ / ("out/" + std::string(c.out));
        std::string message = c.message;
        for (std::size_t at = message.find("OUT"); at != std::string::npos;
             at = message.find("OUT", at + out.size()))
            message.replace(at, 3, out);
        const RunResult r =
            RunProgram({"sh", "-c", c.limit + "; exec \"$@\"", "sh", KEYHOST_PATH, "video",
                        clips_ / "clip.mkv", out, "--ffmpeg", fake, "--color", "00FF00"});
        ExpectJobFailed(r, message);
        EXPECT_EQ(r.err.find(".keyhost-"), std::string::npos) << r.err;
    }
    ExpectNoChildLeft();
}

TEST_F(HostileVideo, EncoderMeetsAFullDisk) {
    // The encoder writes the temporary output itself, on a 32 KiB tmpfs of a private namespace;
    // ProRes frames of a busy picture fill it within the first frames.
    const RunResult made =
        RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=10:d=2",
                    "-c:v", "ffv1", clips_ / "busy.mkv"});
    ASSERT_EQ(made.exitCode, 0) << Describe(made);
    const std::string tiny = clips_ / "tiny";
    std::filesystem::create_directory(tiny);
    const RunResult r = RunProgram(
        {"unshare", "--map-root-user", "--mount", "sh", "-c",
         "mount -t tmpfs -o size=32k tmpfs \"$1\" || exit 99; \"$2\" video \"$3\" \"$1/out.mov\" "
         "--color 00FF00; code=$?; ls -A \"$1\"; exit $code",
         "sh", tiny, KEYHOST_PATH, clips_ / "busy.mkv"});
    if (r.exitCode == 99 || r.err.find("unshare") != std::string::npos)
        GTEST_SKIP() << "no private tmpfs here: " << r.err;
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(r.err.find("the encoder"), std::string::npos) << Describe(r);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << Describe(r);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "") << "left in the full file system: " << r.out;
}

}  // namespace
}  // namespace keyhost::testing
