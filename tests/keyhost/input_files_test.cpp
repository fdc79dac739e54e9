// keyhost video's input and output by what they are: the local names ffmpeg reads for the input,
// whatever protocols wrap them, and the refusal of an output that would replace a file the input
// reads, however either is spelt.
#include "tools/keyhost/input_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/keyhost/temp_dir.h"
#include "tools/keyhost/errors.h"
#include "tools/keyhost/sequence_pattern.h"

namespace keyhost {

// Three table-driven tests go from plain strings to real files. The first turns an input string
// into the list of local names behind it, and the second maps names to frame numbers and back
// through a sequence pattern. The third builds a temporary directory with frames, links, a list
// and an open descriptor, then runs each planned output against its input and expects either
// silence or a UsageError. PrintTo stands outside the unnamed namespace because GoogleTest finds
// it through the namespace of LocalName, so that a mismatch prints as readable text.
void PrintTo(const LocalName& name, std::ostream* os) {
    // Indexed by the numeric value of the kind, so the order here has to follow the enumerators of
    // LocalName::Kind. A new kind needs its word here too, or the lookup reads past the end.
    const char* kinds[] = {"file", "pattern", "list", "descriptor"};
    *os << kinds[static_cast<int>(name.kind)] << " '" << name.path << "'";
    if (name.kind == LocalName::Kind::kDescriptor) *os << " " << name.fd;
}

namespace {

namespace fs = std::filesystem;
using keyhost::testing::TempDir;
using Kind = LocalName::Kind;

TEST(KeyhostInputFiles, LocalNamesAsFfmpegReadsThem) {
    struct Case {
        const char* in;
        // Empty when the input reads no local file.
        std::vector<LocalName> names;
    } const cases[] = {
        {"in.mov", {{Kind::kFile, "in.mov"}}},
        // keyhost names a plain path to ffmpeg as a file, whatever it holds.
        {"pipe:0", {{Kind::kFile, "pipe:0"}}},
        {"concat:a.mov|b.mov", {{Kind::kFile, "concat:a.mov|b.mov"}}},
        {"seq/%05d.png", {{Kind::kFile, "seq/%05d.png"}, {Kind::kPattern, "seq/%05d.png"}}},
        {"shot 50%.mkv", {{Kind::kFile, "shot 50%.mkv"}}},
        {"file:///clips/in.mov", {{Kind::kFile, "///clips/in.mov"}}},
        {"file:seq/%5d.png", {{Kind::kFile, "seq/%5d.png"}, {Kind::kPattern, "seq/%5d.png"}}},
        {"cache:file:///in.mov", {{Kind::kFile, "///in.mov"}}},
        {"async:cache:file:///in.mov", {{Kind::kFile, "///in.mov"}}},
        {"crypto+file:///in.mov", {{Kind::kFile, "///in.mov"}}},
        {"crypto:file:///in.mov", {{Kind::kFile, "///in.mov"}}},
        {"subfile,,start,0,end,100,,:file:///in.mov", {{Kind::kFile, "///in.mov"}}},
        {"concat:a.mov|file:///b.mov|x%d.png",
         {{Kind::kFile, "a.mov"},
          {Kind::kFile, "///b.mov"},
          {Kind::kFile, "x%d.png"},
          {Kind::kPattern, "x%d.png"}}},
        {"concatf:file:///list.txt",
         {{Kind::kList, "file:///list.txt"}, {Kind::kFile, "///list.txt"}}},
        {"pipe://", {{Kind::kDescriptor, "", 0}}},
        {"pipe:7%", {{Kind::kDescriptor, "", 0}}},
        {"concat:pipe:7|file:///b.mov", {{Kind::kDescriptor, "", 7}, {Kind::kFile, "///b.mov"}}},
        // Other protocols read no local file, and one ffmpeg does not know reads nothing.
        {"http://example.com/in.mov", {}},
        {"x:50%.mkv", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(LocalNamesOf(c.in), c.names);
    }
}

// A name belongs to a pattern only if writing its number gives that very name back. The width is a
// minimum: %05d writes 123456 in six digits, so f123456.png matches, while f000003.png does not,
// since 3 is written 00003.
TEST(KeyhostInputFiles, SequencePatternsAsFfmpegWritesThem) {
    struct Case {
        const char* pattern;
        const char* name;
        // Empty when the pattern would never write this name.
        std::optional<std::int64_t> number;
    } const cases[] = {
        {"f%05d.png", "f00003.png", 3},
        {"f%5d.png", "f00003.png", 3},  // ffmpeg pads with zeros, as for %05d
        {"f%005d.png", "f00003.png", 3},
        {"f%05d.png", "f123456.png", 123456},
        {"f%05d.png", "f0003.png", std::nullopt},
        {"f%05d.png", "f000003.png", std::nullopt},
        {"f%d.png", "f03.png", std::nullopt},
        {"f%d.png", "f0.png", 0},
        {"f%d.png", "f-1.png", std::nullopt},
        {"f%d.png", "f+1.png", std::nullopt},
        {"f%d.png", "f99999999999.png", std::nullopt},  // beyond what ffmpeg counts to
        {"100%%-%03d.png", "100%-007.png", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.name);
        const std::optional<SequencePattern> pattern = ParseSequencePattern(c.pattern);
        // An assertion that ends the test, because the lines below dereference the pattern.
        ASSERT_TRUE(pattern);
        EXPECT_EQ(NumberOf(*pattern, c.name), c.number);
        // The way back, from number to name, exists only for names that matched. It also shows
        // that %5d and %005d both write 3 as 00003.
        if (c.number) {
            EXPECT_EQ(NameOf(*pattern, *c.number), c.name);
        }
    }
    // A pattern needs exactly one number: %% is only an escaped percent sign, two %d are one too
    // many, and a lone % at the end is no conversion.
    for (const char* notOne : {"f.png", "f%s.png", "f%d%d.png", "f%%.png", "f.png%"})
        EXPECT_FALSE(ParseSequencePattern(notOne)) << notOne;
}

// Every spelling of the input's files that the output could replace, and beside them outputs
// that replace nothing the input reads.
TEST(KeyhostInputFiles, AnOutputThatWouldReplaceWhatTheInputReadsIsRefused) {
    TempDir dir;
    const std::string d = dir.path().string();
    fs::create_directory(dir / "seq");
    fs::create_directory(dir / "other");
    // Frames 0 to 2 exist. The cases below that start at 10 or 3 therefore begin past the last
    // one.
    for (const char* frame : {"00000.png", "00001.png", "00002.png"})
        std::ofstream(dir / ("seq/" + std::string(frame))) << "frame";
    std::ofstream(dir / "in.mov") << "video";
    // Link targets are relative to the directory that holds the link, not to the current directory
    // of the test.
    fs::create_symlink("in.mov", dir / "in-link.mov");
    // A second name for the same file, with no link to follow: resolving the two paths leaves them
    // different, so only the identity of the file shows the match.
    fs::create_hard_link(dir / "in.mov", dir / "hard.mov");
    fs::create_directory_symlink("seq", dir / "seq-link");
    // The link's own name does not fit seq/%05d.png; the match appears only once the link is
    // followed to seq/00001.png.
    fs::create_symlink("seq/00001.png", dir / "frame.png");
    // The first entry, other.mov, is never created, so finding in.mov takes reading on past an
    // entry that is not there.
    std::ofstream(dir / "list.txt") << "file:" << d << "/other.mov\nfile:" << d << "/in.mov\n";
    // Opened before the table is built, because one case writes the descriptor's number into its
    // pipe: input. It has to stay open until the loop is done, or that number would no longer lead
    // to in.mov.
    const int descriptor = open((dir / "in.mov").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    struct Case {
        const char* name;
        std::string in, out;
        bool refused;
        // The first frame number of the job, left unset by most cases. It decides the outcome for
        // seq/00002.png as the input of a job writing seq/%05d.png: refused without it, accepted
        // with 3, as the output then starts after that frame.
        std::optional<std::int64_t> first = std::nullopt;
    } const cases[] = {
        {"the pattern with its width spelt another way", d + "/seq/%05d.png", d + "/seq/%005d.png",
         true},
        {"the pattern with a width that pads alike", d + "/seq/%05d.png", d + "/seq/%5d.png", true},
        {"the pattern's directory spelt another way", d + "/seq/%05d.png",
         d + "//other/../seq/%05d.png", true},
        {"the pattern's directory through a link", d + "/seq/%05d.png", d + "/seq-link/%05d.png",
         true},
        {"a frame of the sequence as the input", d + "/seq/00002.png", d + "/seq/%05d.png", true},
        {"a link to a frame as the input", d + "/frame.png", d + "/seq/%05d.png", true},
        {"the pattern as a file: URL", "file:" + d + "/seq/%05d.png", d + "/seq/%05d.png", true},
        {"the input's own pattern from a frame past its last", d + "/seq/%05d.png",
         d + "/seq/%05d.png", true, 10},
        {"the video as a file:// URL", "file://" + d + "/in.mov", d + "/in.mov", true},
        {"the video through cache: and file://", "cache:file://" + d + "/in.mov", d + "/in.mov",
         true},
        {"the video as a part of concat:", "concat:" + d + "/other.mov|file://" + d + "/in.mov",
         d + "/in.mov", true},
        {"the video within subfile:", "subfile,,start,0,end,0,,:file://" + d + "/in.mov",
         d + "/in.mov", true},
        {"the video in a concatf: list", "concatf:file://" + d + "/list.txt", d + "/in.mov", true},
        {"the video open as a descriptor",
         "concat:pipe:" + std::to_string(descriptor) + "|file://" + d + "/other.mov", d + "/in.mov",
         true},
        {"a link to the video as the input", d + "/in-link.mov", d + "/in.mov", true},
        {"a hard link of the video", d + "/in.mov", d + "/hard.mov", true},
        {"the video through .. and slashes", d + "/in.mov", d + "/other/..//in.mov", true},
        {"a video not there yet, named alike", d + "/none.mov", d + "/other/../none.mov", true},
        // Nothing the input reads.
        {"another pattern in the same directory", d + "/seq/%05d.png", d + "/seq/k%05d.png", false},
        {"numbers the pattern never writes as the input's", d + "/seq/%05d.png", d + "/seq/%d.png",
         false},
        {"the same pattern elsewhere", d + "/seq/%05d.png", d + "/other/%05d.png", false},
        {"a frame past the range", d + "/seq/00002.png", d + "/seq/%05d.png", false, 3},
        {"the link itself, which the rename replaces", d + "/in.mov", d + "/in-link.mov", false},
        {"another video", d + "/in.mov", d + "/other.mov", false},
        {"a remote video", "http://example.com" + d + "/in.mov", d + "/in.mov", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoJob job;
        job.in = c.in;
        job.out = c.out;
        job.firstFrame = c.first;
        try {
            // PlanOutput runs inside the try as well, so a UsageError it threw would land in the
            // same handler; the exact text checked there tells the two apart.
            RequireOutputSparesInput(job, PlanOutput(c.out));
            // Reached only when nothing was thrown, so a case that expects a refusal fails here.
            EXPECT_FALSE(c.refused) << "not refused";
        } catch (const UsageError& e) {
            EXPECT_TRUE(c.refused) << e.what();
            // The message quotes the output as it was given, not in a resolved form: a path with
            // /other/.. in it has to come back with those parts intact.
            EXPECT_EQ(e.what(), "OUT " + c.out + " is the same file as IN");
        }
    }
    close(descriptor);
}

}  // namespace
}  // namespace keyhost
