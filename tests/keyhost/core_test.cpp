// The pieces of keyhost that need no module: PNG files, output files, command-line values, the
// preview and the bundled sample.
#include <spng.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/keyhost/png_files.h"
#include "tests/keyhost/temp_dir.h"
#include "tools/keyhost/child_process.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/image.h"
#include "tools/keyhost/output_file.h"
#include "tools/keyhost/png_io.h"
#include "tools/keyhost/preview.h"
#include "tools/keyhost/sample.h"
#include "tools/keyhost/values.h"

// Failures that no file system at hand gives on request: while a flag is set, the next fsync or
// close of this program fails with EIO (close releases the descriptor all the same, as Linux's
// does), the fsync after gFsyncsBeforeFailure others; a move (rename or renameat2) onto
// gFailRenameTo fails with EIO once; while gNoRenameFlags is set, renameat2 takes no flags, as on
// a file system without exchange. gSignalAtStep is raised at the fsync or move that makes
// gStepsBeforeSignal others, as a signal that comes halfway through a commit. keyhost's code,
// linked into this program, calls these.
namespace {
std::atomic<bool> gFailNextFsync{false};
std::atomic<int> gFsyncsBeforeFailure{0};
std::atomic<bool> gFailNextClose{false};
std::string gFailRenameTo;
std::atomic<bool> gNoRenameFlags{false};
std::atomic<int> gSignalAtStep{0};
std::atomic<int> gStepsBeforeSignal{0};

void CountStep() {
    if (gSignalAtStep.load() != 0 && gStepsBeforeSignal.fetch_sub(1) == 0)
        raise(gSignalAtStep.exchange(0));
}

bool FailsMoveTo(const char* to) {
    if (gFailRenameTo.empty() || gFailRenameTo != to) return false;
    gFailRenameTo.clear();
    errno = EIO;
    return true;
}
}  // namespace

extern "C" int fsync(int fd) {
    CountStep();
    if (gFailNextFsync.load() && gFsyncsBeforeFailure.fetch_sub(1) <= 0) {
        gFailNextFsync.store(false);
        gFsyncsBeforeFailure.store(0);
        errno = EIO;
        return -1;
    }
    return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to) noexcept {
    if (FailsMoveTo(to)) return -1;
    return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 0));
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned flags) noexcept {
    CountStep();
    if (flags != 0 && gNoRenameFlags.load()) {
        errno = EINVAL;
        return -1;
    }
    if (FailsMoveTo(to)) return -1;
    return static_cast<int>(syscall(SYS_renameat2, fromDir, from, toDir, to, flags));
}

extern "C" int close(int fd) {
    const long result = syscall(SYS_close, fd);
    if (gFailNextClose.exchange(false)) {
        errno = EIO;
        return -1;
    }
    return static_cast<int>(result);
}

namespace keyhost {
namespace {

namespace fs = std::filesystem;

using keyhost::testing::EncodeRawPng;
using keyhost::testing::TempDir;

// 16-bit samples as libspng takes them for encoding: in host byte order.
std::vector<std::uint8_t> Samples16(std::initializer_list<std::uint16_t> values) {
    std::vector<std::uint8_t> bytes(2 * values.size());
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

TEST(PngRead, EveryColourTypeBecomesBgra) {
    struct Case {
        const char* name;
        std::uint8_t colorType;
        std::uint8_t depth;
        std::vector<std::uint8_t> samples;  // two pixels
        std::vector<spng_plte_entry> palette;
        std::vector<std::uint8_t> paletteAlpha;
        Bgra want0, want1;
    };
    const Case cases[] = {
        {"grey", SPNG_COLOR_TYPE_GRAYSCALE, 8, {10, 200}, {}, {}, {10, 10, 10, 255}, {200, 200, 200, 255}},
        {"grey with alpha", SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, {10, 0, 200, 128}, {}, {},
         {10, 10, 10, 0}, {200, 200, 200, 128}},
        {"rgb", SPNG_COLOR_TYPE_TRUECOLOR, 8, {1, 2, 3, 4, 5, 6}, {}, {}, {3, 2, 1, 255}, {6, 5, 4, 255}},
        {"rgba", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, {1, 2, 3, 4, 5, 6, 7, 8}, {}, {},
         {3, 2, 1, 4}, {7, 6, 5, 8}},
        {"palette with transparency", SPNG_COLOR_TYPE_INDEXED, 8, {1, 0},
         {{0, 255, 0, 0}, {250, 20, 30, 0}}, {0, 77}, {30, 20, 250, 77}, {0, 255, 0, 0}},
        // 0x0080 rounds down to 0, 0x0081 up to 1, 0x8080 is exactly 128.
        {"16-bit rgb, rounded to 8 bits", SPNG_COLOR_TYPE_TRUECOLOR, 16,
         Samples16({0x0080, 0x8080, 0xFFFF, 0x0101, 0x0081, 0x7F7F}), {}, {}, {255, 128, 0, 255},
         {127, 1, 1, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngInfo info;
        const Image image = DecodePng(
            EncodeRawPng(2, 1, c.colorType, c.depth, c.samples, c.palette, c.paletteAlpha), c.name,
            &info);
        ASSERT_EQ(image.width, 2);
        ASSERT_EQ(image.height, 1);
        EXPECT_EQ(image.At(0, 0), c.want0);
        EXPECT_EQ(image.At(1, 0), c.want1);
        EXPECT_EQ(info.sixteenBit, c.depth == 16);
    }
}

TEST(PngRead, RoundTripOfEveryLayout) {
    Image image(3, 2);
    for (std::size_t i = 0; i < image.bgra.size(); ++i) image.bgra[i] = std::uint8_t(i * 37 + 5);
    const Image rgba = DecodePng(EncodePng(image, PngLayout::kRgba), "rgba");
    EXPECT_EQ(rgba.bgra, image.bgra);
    const Image rgb = DecodePng(EncodePng(image, PngLayout::kRgb), "rgb");
    const Image gray = DecodePng(EncodePng(image, PngLayout::kGray), "gray");
    for (std::int32_t y = 0; y < 2; ++y)
        for (std::int32_t x = 0; x < 3; ++x) {
            const Bgra p = image.At(x, y);
            EXPECT_EQ(rgb.At(x, y), (Bgra{p.b, p.g, p.r, 255}));
            EXPECT_EQ(gray.At(x, y), (Bgra{p.r, p.r, p.r, 255}));
        }
}

TEST(PngRead, DamagedFilesAreRefusedByName) {
    Image image(16, 16);
    const std::vector<std::uint8_t> good = EncodePng(image, PngLayout::kRgba);
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
    std::vector<std::uint8_t> badCrc = good;
    badCrc[30] ^= 0x55;  // in IHDR's CRC, which no longer matches
    const std::vector<std::uint8_t> notPng = {'h', 'e', 'l', 'l', 'o'};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } const cases[] = {
        {"truncated.png", truncated, "(the file ends within the chunk after the IHDR chunk)"},
        // The header's CRC is the header's, not libspng's "image data".
        {"badcrc.png", badCrc, "(IHDR chunk: wrong CRC)"},
        {"text.png", notPng, "(header: "},
        // Said as it is, not as libspng's "invalid argument" for a buffer of no bytes.
        {"empty.png", {}, "(the file is empty)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            DecodePng(c.bytes, c.name);
            ADD_FAILURE() << "accepted";
        } catch (const Failure& e) {
            EXPECT_EQ(std::string(e.what()).rfind(
                          std::string(c.name) + ": not a readable PNG file " + c.reason, 0),
                      0u)
                << e.what();
        }
    }
}

TEST(OutputFile, AppearsOnlyWhenCommitted) {
    TempDir dir;
    const fs::path target = dir.path() / "out.png";
    {
        OutputFile out(target);
        out.Write(std::vector<std::uint8_t>{1, 2, 3});
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(dir.Names().size(), 1u);  // the hidden temporary file
    }
    EXPECT_TRUE(dir.Names().empty()) << "an uncommitted output leaves nothing behind";
    const mode_t previousMask = umask(027);
    {
        OutputFile out(target);
        out.Write(std::vector<std::uint8_t>{1, 2, 3});
        out.Commit();
    }
    umask(previousMask);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.png"});
    EXPECT_EQ(fs::file_size(target), 3u);
    // The permissions of a file made plainly, under the umask, not those of a temporary file.
    EXPECT_EQ(fs::status(target).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A file replaced keeps its permissions, whatever the umask: a private file stays private.
    for (const fs::perms kept : {fs::perms::owner_read | fs::perms::owner_write,
                                 fs::perms::owner_read | fs::perms::group_read}) {
        fs::permissions(target, kept);
        OutputFile out(target);
        out.Write(std::vector<std::uint8_t>{4});
        out.Commit();
        EXPECT_EQ(fs::file_size(target), 1u);
        EXPECT_EQ(fs::status(target).permissions(), kept);
    }
}

// A name as long as a directory entry may be (255 bytes) is written like any other: the hidden
// temporary file beside it borrows only as much of the name as leaves room for its own marks,
// and no part of a character.
TEST(OutputFile, NameOfTheLongestLength) {
    std::string euros = "a";
    for (int i = 0; i < 83; ++i) euros += "\u20ac";  // three bytes each
    for (const std::string& name : {std::string(251, 'a') + ".png", euros + ".png"}) {
        SCOPED_TRACE(name);
        ASSERT_GE(name.size(), 254u);
        TempDir dir;
        {
            OutputFile out(dir.path() / name);
            const std::string hidden = out.temporary().filename().string();
            EXPECT_LE(hidden.size(), 255u);
            const std::string borrowed = hidden.substr(1, hidden.find(".keyhost-") - 1);
            EXPECT_EQ(name.rfind(borrowed, 0), 0u) << hidden;
            EXPECT_NE(static_cast<unsigned char>(name[borrowed.size()]) & 0xC0, 0x80) << hidden;
            out.Write(std::vector<std::uint8_t>{1, 2, 3});
            out.Commit();
        }
        EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
    }
}

// A file whose bytes may not have reached the disk is not put in place: a failing fsync or
// close fails the commit, naming the output, and leaves nothing behind. That holds as well for
// a file another program wrote (ffmpeg, into the temporary file after Close).
TEST(OutputFile, FailedFsyncOrCloseIsNotCommitted) {
    struct Case {
        const char* name;
        std::atomic<bool>* failing;
        bool writtenByAnother;
    } const cases[] = {
        {"fsync fails", &gFailNextFsync, false},
        {"close fails", &gFailNextClose, false},
        {"fsync of a file another program wrote fails", &gFailNextFsync, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool>* failing = c.failing;
        TempDir dir;
        const fs::path target = dir.path() / "out.png";
        {
            OutputFile out(target);
            if (c.writtenByAnother) {
                out.Close();
                std::ofstream(out.temporary()) << "frames";
            } else {
                out.Write(std::vector<std::uint8_t>{1, 2, 3});
            }
            failing->store(true);
            try {
                out.Commit();
                ADD_FAILURE() << "committed";
            } catch (const Failure& e) {
                EXPECT_NE(std::string(e.what()).find("out.png: Input/output error"),
                          std::string::npos)
                    << e.what();
            }
            EXPECT_FALSE(failing->load()) << "not called";
            failing->store(false);
        }
        EXPECT_TRUE(dir.Names().empty());
    }
}

// What a directory holds: each name, and its file's bytes.
std::map<std::string, std::string> Contents(const TempDir& dir) {
    std::map<std::string, std::string> contents;
    for (const std::string& name : dir.Names()) {
        std::ifstream in(dir / name, std::ios::binary);
        contents[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return contents;
}

// Three outputs are put in place together or not at all: a failure to sync one of them, or to
// move one, leaves the directory as it was, with each older file of an output's name back in its
// place, and no temporary file; so on a file system with an exchange of two names and on one
// without.
TEST(OutputFile, CommitAllPutsEveryOutputInPlaceOrNone) {
    auto failSync = [](const TempDir&) {
        gFsyncsBeforeFailure.store(2);
        gFailNextFsync.store(true);
    };
    auto failMove = [](const char* name) {
        return [name](const TempDir& dir) { gFailRenameTo = dir / name; };
    };
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> spoil;
        std::string message;               // empty: no failure
        std::vector<std::string> older;    // outputs' names of files there before
    } const cases[] = {
        {"all go well", [](const TempDir&) {}, "", {}},
        {"all go well, over older files", [](const TempDir&) {}, "", {"a.png", "c.png"}},
        {"the last cannot be synced", failSync, "c.png: Input/output error", {}},
        {"the last cannot be moved", failMove("c.png"), "c.png: Input/output error", {}},
        {"the last cannot be synced, a.png was there", failSync, "c.png: Input/output error",
         {"a.png"}},
        {"the last cannot be moved, a.png was there", failMove("c.png"),
         "c.png: Input/output error", {"a.png"}},
        {"the second cannot be moved, all were there", failMove("b.png"),
         "b.png: Input/output error", {"a.png", "b.png", "c.png"}},
        {"the last cannot be moved over the older one", failMove("c.png"),
         "c.png: Input/output error", {"a.png", "b.png", "c.png"}},
    };
    for (const bool exchange : {true, false}) {
        gNoRenameFlags.store(!exchange);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (exchange ? "" : ", without exchange"));
            TempDir dir;
            std::ofstream(dir / "other.png") << "kept";
            for (const std::string& name : c.older) std::ofstream(dir / name) << "old " + name;
            const std::map<std::string, std::string> before = Contents(dir);
            {
                OutputFile a(dir / "a.png"), b(dir / "b.png"), last(dir / "c.png");
                for (OutputFile* out : {&a, &b, &last})
                    out->Write(std::vector<std::uint8_t>{'n', 'e', 'w'});
                c.spoil(dir);
                const std::vector<OutputFile*> all = {&a, &b, &last};
                try {
                    CommitAll(all);
                    EXPECT_EQ(c.message, "") << "committed";
                } catch (const Failure& e) {
                    EXPECT_EQ(std::string(e.what()), "cannot write " + dir / c.message.c_str());
                    EXPECT_NE(c.message, "") << e.what();
                }
                EXPECT_FALSE(gFailNextFsync.load()) << "not called";
                EXPECT_TRUE(gFailRenameTo.empty()) << "not called";
            }
            const std::map<std::string, std::string> after = Contents(dir);
            if (c.message.empty())
                EXPECT_EQ(after, (std::map<std::string, std::string>{
                                     {"a.png", "new"}, {"b.png", "new"}, {"c.png", "new"},
                                     {"other.png", "kept"}}));
            else
                EXPECT_EQ(after, before) << "as it was";
        }
    }
    gNoRenameFlags.store(false);
}

// A job signal at any step of a commit, while the signals are held: at each sync and each move
// of three outputs over older files. Before the last move the commit stops and everything is as
// it was; at the last, every output is in place and the signal is still there to be taken.
TEST(OutputFile, ASignalDuringTheCommitLeavesEveryFileAsItWas) {
    constexpr int kSteps = 6;  // three fsyncs, three moves
    for (int step = 0; step < kSteps; ++step) {
        SCOPED_TRACE("a signal at step " + std::to_string(step));
        TempDir dir;
        for (const char* name : {"a.png", "b.png", "c.png"}) std::ofstream(dir / name) << "old";
        const std::map<std::string, std::string> before = Contents(dir);
        {
            HeldSignals held;
            OutputFile a(dir / "a.png"), b(dir / "b.png"), last(dir / "c.png");
            for (OutputFile* out : {&a, &b, &last})
                out->Write(std::vector<std::uint8_t>{'n', 'e', 'w'});
            gStepsBeforeSignal.store(step);
            gSignalAtStep.store(SIGTERM);
            const std::vector<OutputFile*> all = {&a, &b, &last};
            try {
                CommitAll(all, [&] { return held.Came(); });
                EXPECT_EQ(step, kSteps - 1) << "committed";
                EXPECT_TRUE(held.Came()) << "the signal after the last check is still there";
            } catch (const Failure& e) {
                EXPECT_EQ(std::string(e.what()), "interrupted; no output written");
                EXPECT_LT(step, kSteps - 1);
            }
            EXPECT_EQ(gSignalAtStep.load(), 0) << "raised";
        }
        if (step < kSteps - 1)
            EXPECT_EQ(Contents(dir), before);
        else
            EXPECT_EQ(Contents(dir), (std::map<std::string, std::string>{
                                         {"a.png", "new"}, {"b.png", "new"}, {"c.png", "new"}}));
    }
}

// A directory that cannot take an output is a Failure naming it and the reason, whether an
// output file goes there or a sequence's frames (RequireDirectory).
TEST(OutputFile, UnusableDirectoryIsAFailureNamingIt) {
    TempDir dir;
    std::ofstream(dir / "file") << "x";
    fs::create_directory_symlink("loop", dir.path() / "loop");
    fs::create_directory_symlink(dir.path(), dir.path() / "link");
    struct Case {
        const char* name;
        fs::path directory;
        std::string outputMessage;     // of OutputFile, for a file in the directory
        std::string directoryMessage;  // of RequireDirectory; empty: no failure
    } const cases[] = {
        {"missing", dir.path() / "no" / "such", "no/such/out.png: No such file or directory",
         "OUT x: the directory " + dir / "no/such" + " does not exist"},
        {"a regular file", dir / "file", "file/out.png: Not a directory",
         "OUT x: " + dir / "file" + " is not a directory"},
        {"under a regular file", dir.path() / "file" / "sub", "file/sub/out.png: Not a directory",
         "OUT x: cannot open the directory " + dir / "file/sub" + ": Not a directory"},
        {"a link loop", dir / "loop", "loop/out.png: Too many levels of symbolic links",
         "OUT x: cannot open the directory " + dir / "loop" + ": Too many levels of symbolic links"},
        {"a link to a directory", dir / "link", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            OutputFile out(c.directory / "out.png");
            EXPECT_EQ(c.outputMessage, "") << "accepted";
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(c.outputMessage), std::string::npos) << e.what();
            EXPECT_NE(c.outputMessage, "") << e.what();
        }
        try {
            RequireDirectory(c.directory, "OUT x");
            EXPECT_EQ(c.directoryMessage, "") << "accepted";
        } catch (const Failure& e) {
            EXPECT_EQ(e.what(), c.directoryMessage);
        }
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"file", "link", "loop"})) << "nothing left";
}

TEST(OutputDirectory, MovesEveryFileOrNone) {
    TempDir dir;
    {
        OutputDirectory seq(dir.path());
        std::ofstream(seq.temporary() / "f00001.png") << "x";
    }
    EXPECT_TRUE(dir.Names().empty());
    {
        OutputDirectory seq(dir.path());
        std::ofstream(seq.temporary() / "f00001.png") << "x";
        std::ofstream(seq.temporary() / "f00002.png") << "y";
        seq.Commit();
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"f00001.png", "f00002.png"}));
    // A frame's name taken by a directory: refused before the first file moves.
    fs::remove(dir.path() / "f00002.png");
    fs::create_directory(dir.path() / "f00002.png");
    fs::remove(dir.path() / "f00001.png");
    {
        OutputDirectory seq(dir.path());
        std::ofstream(seq.temporary() / "f00001.png") << "x";
        std::ofstream(seq.temporary() / "f00002.png") << "y";
        EXPECT_THROW(seq.Commit(), Failure);
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"f00002.png"});
    // A move that fails halfway: the frames moved before it go back, and are removed.
    fs::remove(dir.path() / "f00002.png");
    {
        OutputDirectory seq(dir.path());
        for (const char* name : {"f00001.png", "f00002.png", "f00003.png"})
            std::ofstream(seq.temporary() / name) << "x";
        gFailRenameTo = dir / "f00003.png";
        EXPECT_THROW(seq.Commit(), Failure);
        EXPECT_TRUE(gFailRenameTo.empty()) << "not called";
    }
    EXPECT_TRUE(dir.Names().empty());
    // A frame whose bytes may not have reached the disk: none is moved.
    {
        OutputDirectory seq(dir.path());
        for (const char* name : {"f00001.png", "f00002.png"})
            std::ofstream(seq.temporary() / name) << "x";
        gFsyncsBeforeFailure.store(1);
        gFailNextFsync.store(true);
        EXPECT_THROW(seq.Commit(), Failure);
        EXPECT_FALSE(gFailNextFsync.load()) << "not called";
    }
    EXPECT_TRUE(dir.Names().empty());
    // The same with older frames of their names there: each is back as it was.
    std::ofstream(dir.path() / "f00002.png") << "old 2";
    std::ofstream(dir.path() / "f00003.png") << "old 3";
    const std::map<std::string, std::string> before = Contents(dir);
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "with exchange" : "without exchange");
        gNoRenameFlags.store(!exchange);
        {
            OutputDirectory seq(dir.path());
            for (const char* name : {"f00001.png", "f00002.png", "f00003.png", "f00004.png"})
                std::ofstream(seq.temporary() / name) << "new";
            gFailRenameTo = dir / "f00004.png";
            EXPECT_THROW(seq.Commit(), Failure);
            EXPECT_TRUE(gFailRenameTo.empty()) << "not called";
        }
        EXPECT_EQ(Contents(dir), before);
    }
    gNoRenameFlags.store(false);
}

// A job signal while a sequence is committed (an fsync and a move a frame): at any step before
// the last move, every frame is as it was.
TEST(OutputDirectory, ASignalDuringTheCommitLeavesEveryFrameAsItWas) {
    constexpr int kFrames = 4, kSteps = 2 * kFrames;
    for (int step = 0; step < kSteps - 1; ++step) {
        SCOPED_TRACE("a signal at step " + std::to_string(step));
        TempDir dir;
        for (const char* name : {"f00001.png", "f00003.png"}) std::ofstream(dir / name) << "old";
        const std::map<std::string, std::string> before = Contents(dir);
        {
            HeldSignals held;
            OutputDirectory seq(dir.path());
            for (int i = 1; i <= kFrames; ++i)
                std::ofstream(seq.temporary() / ("f0000" + std::to_string(i) + ".png")) << "new";
            gStepsBeforeSignal.store(step);
            gSignalAtStep.store(SIGINT);
            try {
                seq.Commit([&] { return held.Came(); });
                ADD_FAILURE() << "committed";
            } catch (const Failure& e) {
                EXPECT_EQ(std::string(e.what()), "interrupted; no output written");
            }
        }
        EXPECT_EQ(Contents(dir), before);
    }
}

// A signal that comes while outputs are written is taken, not delivered: the caller removes them
// and fails. One that is ignored stays ignored.
TEST(HeldSignals, TakesASignalThatCame) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        HeldSignals held;
        EXPECT_NO_THROW(held.ThrowIfCame());
        raise(signal);  // held back: were it delivered, the test program would end here
        EXPECT_THROW(held.ThrowIfCame(), Failure);
        EXPECT_NO_THROW(held.ThrowIfCame()) << "taken once";
    }
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignore, &previous);
    {
        HeldSignals held;
        raise(SIGHUP);
        EXPECT_NO_THROW(held.ThrowIfCame()) << "an ignored signal is no interruption";
    }
    sigaction(SIGHUP, &previous, nullptr);
}

// Once the job is interrupted, a read or a write that waits on a silent child gives up, even
// when no signal cut its poll short (the signal came just before the poll, or went to another
// thread). The child here never reads or writes; without the look at the flag each call would
// wait for the whole timeout, and report a stalled child.
TEST(ChildProcess, AWaitEndsOnceTheJobIsInterrupted) {
    struct Case {
        const char* name;
        bool pipeStdin;
        std::function<bool(keyhost::ChildProcess&)> gaveUp;
    };
    const std::vector<std::uint8_t> bigger(4 << 20);  // more than any pipe holds
    const Case cases[] = {
        {"ReadFull", false,
         [](keyhost::ChildProcess& c) {
             std::uint8_t byte;
             return c.ReadFull({&byte, 1}) == -1;
         }},
        {"ReadAll", false, [](keyhost::ChildProcess& c) { return c.ReadAll().empty(); }},
        {"WriteAll", true, [&](keyhost::ChildProcess& c) { return !c.WriteAll(bigger); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> interrupted{false};
        keyhost::ChildProcess child({"sleep", "60"}, {.pipeStdin = c.pipeStdin,
                                                      .pipeStdout = !c.pipeStdin,
                                                      .captureStderr = false,
                                                      .interrupted = &interrupted});
        child.SetTimeout(std::chrono::seconds(5));
        std::thread interrupter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            interrupted = true;
        });
        EXPECT_TRUE(c.gaveUp(child));
        interrupter.join();
        EXPECT_FALSE(child.TimedOut());
    }
}

// A child starts as from a shell: no signal blocked, and none of those keyhost handles itself
// ignored, however keyhost was started. Here the test program stands for a keyhost started with
// them ignored and, as its keying threads do, blocked; the child reports its own signal masks.
TEST(ChildProcess, StartsWithDefaultSignals) {
    const int handled[] = {SIGINT, SIGTERM, SIGQUIT, SIGPIPE};
    struct sigaction previous[std::size(handled)];
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigset_t blocked, before;
    sigemptyset(&blocked);
    for (std::size_t i = 0; i < std::size(handled); ++i) {
        sigaction(handled[i], &ignore, &previous[i]);
        sigaddset(&blocked, handled[i]);
    }
    sigaddset(&blocked, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    std::string status;
    {
        keyhost::ChildProcess child({"cat", "/proc/self/status"},
                                    {.pipeStdout = true, .captureStderr = false});
        status = child.ReadAll();
        EXPECT_EQ(child.Wait(), 0);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    for (std::size_t i = 0; i < std::size(handled); ++i)
        sigaction(handled[i], &previous[i], nullptr);
    // A line such as "SigIgn:\t0000000000001000": a hexadecimal mask, bit n - 1 for signal n.
    auto mask = [&](const std::string& name) -> std::uint64_t {
        const std::size_t at = status.find("\n" + name + ":\t");
        if (at == std::string::npos) return ~std::uint64_t{0};
        return std::stoull(status.substr(at + name.size() + 3, 16), nullptr, 16);
    };
    EXPECT_EQ(mask("SigBlk"), 0u) << status;
    for (int signal : handled) {
        SCOPED_TRACE(strsignal(signal));
        EXPECT_EQ(mask("SigIgn") >> (signal - 1) & 1, 0u) << status;
    }
}

TEST(Values, Parsing) {
    EXPECT_EQ(FormatColor(*ParseColor("00ff7F")), "00FF7F");
    EXPECT_EQ(FormatColor(*ParseColor("#102030")), "102030");
    for (const char* bad : {"", "#", "12345", "1234567", "GG0000", "#12 456", "0x1234"})
        EXPECT_FALSE(ParseColor(bad)) << bad;
    const auto size = ParseSize("640x360");
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 640);
    EXPECT_EQ(size->height, 360);
    const auto largest = ParseSize("32767X32767");
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->width, 32767);
    EXPECT_EQ(largest->height, 32767);
    for (const char* bad :
         {"640", "0x10", "10x0", "-1x5", "32768x1", "1x32768", "10x10x", "axb", "10 x 10"})
        EXPECT_FALSE(ParseSize(bad)) << bad;
    const auto point = ParsePoint("3,4");
    ASSERT_TRUE(point);
    EXPECT_EQ(point->x, 3);
    EXPECT_EQ(point->y, 4);
    for (const char* bad : {"3", "3,", ",4", "-1,2", "2,-1", "1;2"})
        EXPECT_FALSE(ParsePoint(bad)) << bad;
    EXPECT_EQ(ParseChoice("none", "None|Low|High"), 1);
    EXPECT_EQ(ParseChoice("low", "None|Low|High"), 2);
    EXPECT_EQ(ParseChoice("High", "None|Low|High"), 3);
    EXPECT_EQ(ParseChoice("LOW", "None|Low|High"), 2);
    for (const char* bad : {"medium", "", "lo", "lowe", "None|Low", "|"})
        EXPECT_FALSE(ParseChoice(bad, "None|Low|High")) << bad;
    EXPECT_EQ(ParseChoice("b", "a|b"), 2);
    EXPECT_EQ(SplitChoices("None|Low|High"), (std::vector<std::string>{"None", "Low", "High"}));
    EXPECT_EQ(SplitChoices("one"), std::vector<std::string>{"one"});
    EXPECT_EQ(FormatNumber(100), "100");
    EXPECT_EQ(FormatNumber(37.5), "37.5");
    EXPECT_EQ(FormatNumber(0), "0");
    EXPECT_EQ(ParseHostId("VdMx"), FourCharCode("VdMx"));
    EXPECT_EQ(ParseHostId(" ~~ "), FourCharCode(" ~~ "));  // the ends of the printable range
    for (const char* bad : {"VdM", "VdMxx", "VdM\x7f", "VdM\x1f"})
        EXPECT_FALSE(ParseHostId(bad)) << bad;
    // File kinds go by the extension in either case.
    EXPECT_TRUE(HasExtension("IN.PNG", ".png"));
    EXPECT_TRUE(HasExtension("in.Bgra", ".bgra"));
    EXPECT_FALSE(HasExtension("in.png.bgra", ".png"));
}

// Numbers as people type them: every number has its value, however small or large, so that a
// range check takes or refuses it by that value; other texts are none.
TEST(Values, NumbersAsTyped) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } const cases[] = {
        {"12.5", 12.5},
        {"0", 0.0},
        {"-1", -1.0},
        {"1e2", 100.0},
        {"1e-310", 1e-310},  // subnormal: std::stod refuses it
        {"4.9e-324", 4.9e-324},
        {"1e-400", 0.0},  // below every double: 0
        {"-1e-400", -0.0},
        {"1e400", std::numeric_limits<double>::infinity()},
        {"-1e400", -std::numeric_limits<double>::infinity()},
        {"inf", std::numeric_limits<double>::infinity()},
        {"", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1,5", std::nullopt},
        {"lots", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<double> value = ParseNumber(c.text);
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            EXPECT_EQ(*value, *c.value);
            EXPECT_EQ(std::signbit(*value), std::signbit(*c.value));
        }
    }
    EXPECT_TRUE(std::isnan(ParseNumber("nan").value_or(0)));
    struct Whole {
        const char* text;
        std::optional<std::int64_t> value;
    } const wholes[] = {
        {"2560", 2560},
        {"-3", -3},
        {"0040", 40},
        {"9223372036854775807", INT64_MAX},
        {"99999999999999999999", INT64_MAX},
        {"-99999999999999999999", INT64_MIN},
        {"", std::nullopt},
        {"0x40", std::nullopt},
        {"+40", std::nullopt},
        {"4.0", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const Whole& c : wholes) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseWholeNumber(c.text), c.value);
    }
}

TEST(Preview, SheetShowsInputMatteAndResult) {
    Image input(8, 8), result(8, 8);
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 8; ++x) {
            input.Set(x, y, {0, 255, 0, 255});
            result.Set(x, y, {0, 255, 0, std::uint8_t(x < 4 ? 0 : 255)});
        }
    result.Set(2, 2, {0, 255, 0, 128});
    const Image sheet = PreviewSheet(input, result);
    ASSERT_EQ(sheet.width, 3 * 8 + 2 * 4);
    EXPECT_EQ(sheet.At(1, 1), (Bgra{0, 255, 0, 255}));          // input
    EXPECT_EQ(sheet.At(12 + 1, 1), (Bgra{0, 0, 0, 255}));       // matte, clear half
    EXPECT_EQ(sheet.At(12 + 6, 1), (Bgra{255, 255, 255, 255}));  // matte, opaque half
    EXPECT_EQ(sheet.At(24 + 1, 1), (Bgra{204, 204, 204, 255}));  // checkerboard through
    EXPECT_EQ(sheet.At(24 + 6, 1), (Bgra{0, 255, 0, 255}));      // result where opaque
    // Half over the light square: 128/255 of the colour and 127/255 of 204, rounded.
    EXPECT_EQ(sheet.At(24 + 2, 2), (Bgra{102, 230, 102, 255}));
    const Image small = PreviewSheet(input, result, 16);
    EXPECT_EQ(small.width, 16);
    EXPECT_EQ(small.height, 4);
    EXPECT_EQ(small.At(4, 1), (Bgra{32, 32, 32, 255})) << "the gap, averaged";
    EXPECT_EQ(small.At(12, 0), (Bgra{204, 204, 204, 255})) << "the light squares, averaged";
    EXPECT_EQ(PreviewSheet(input, result, 22).height, 6) << "8 * 22 / 32 = 5.5, rounded";
}

// A sheet is never wider than keyhost reads: that of an input 10920 wide, three panels and two
// gaps, would be 32768 pixels across.
TEST(Preview, SheetIsNoWiderThanKeyhostReads) {
    struct Case {
        const char* name;
        std::int32_t inputWidth, asked, want;
    } const cases[] = {
        {"just too wide", 10920, 0, kMaxFrameSide},
        {"asked wider still", 10920, 40000, kMaxFrameSide},
        {"asked narrower", 10920, 100, 100},
        {"the widest that fits", 10919, 0, 32765},
        {"asked wider than a small sheet", 8, 40000, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PreviewSheetWidth(c.inputWidth, c.asked), c.want);
        const Image input(c.inputWidth, 1), result(c.inputWidth, 1);
        EXPECT_EQ(PreviewSheet(input, result, c.asked).width, c.want);
    }
}

TEST(Preview, AlphaError) {
    Image result(4, 1), truth(4, 1);
    const std::uint8_t got[] = {0, 255, 100, 200}, want[] = {0, 255, 110, 255};
    for (std::int32_t x = 0; x < 4; ++x) {
        result.Set(x, 0, {0, 0, 0, got[x]});
        truth.Set(x, 0, {want[x], want[x], want[x], 255});
    }
    const AlphaError e = CompareAlpha(result, truth);
    EXPECT_NEAR(e.meanAbsolute, (10.0 + 55.0) / (4 * 255.0), 1e-12);
    EXPECT_DOUBLE_EQ(e.shareOff10, 0.25);  // only the pixel off by 55
    // A true matte with transparency is its alpha channel, whatever its colour.
    Image inAlpha(4, 1);
    for (std::int32_t x = 0; x < 4; ++x) inAlpha.Set(x, 0, {9, 9, 9, want[x]});
    const AlphaError a = CompareAlpha(result, inAlpha);
    EXPECT_NEAR(a.meanAbsolute, e.meanAbsolute, 1e-12);
    EXPECT_DOUBLE_EQ(a.shareOff10, 0.25);
}

// The committed sample is exactly what the generator makes.
TEST(Sample, CommittedFilesMatchTheGenerator) {
    const Sample sample = MakeSample();
    const fs::path dir = fs::path(CHROMAKEY_SOURCE_DIR) / "samples";
    const Image frame = ReadPng(dir / "greenscreen.png");
    const Image alpha = ReadPng(dir / "greenscreen-alpha.png");
    EXPECT_EQ(frame.bgra, sample.frame.bgra) << "run scripts/make-sample and commit the result";
    EXPECT_EQ(alpha.bgra, sample.trueAlpha.bgra) << "run scripts/make-sample and commit the result";
    EXPECT_LT(fs::file_size(dir / "greenscreen.png") + fs::file_size(dir / "greenscreen-alpha.png"),
              700u * 1024u);
}

TEST(Sample, HasSoftEdgesAndAnUnevenScreen) {
    const Sample sample = MakeSample();
    std::size_t clear = 0, opaque = 0, partial = 0;
    for (std::size_t i = 0; i < sample.trueAlpha.PixelCount(); ++i) {
        const std::uint8_t a = sample.trueAlpha.bgra[4 * i];
        (a == 0 ? clear : a == 255 ? opaque : partial)++;
    }
    EXPECT_GT(partial, sample.trueAlpha.PixelCount() / 50) << "hair, scarf and motion blur";
    EXPECT_GT(clear, sample.trueAlpha.PixelCount() / 3);
    EXPECT_GT(opaque, sample.trueAlpha.PixelCount() / 10);
    // Screen pixels differ in brightness across the frame, and neighbours differ by noise.
    const Bgra corner = sample.frame.At(2, 2), bright = sample.frame.At(200, 90);
    EXPECT_GT(int(bright.g) - int(corner.g), 20);
    EXPECT_NE(sample.frame.At(3, 2), corner);
}

}  // namespace
}  // namespace keyhost
