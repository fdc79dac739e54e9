// keyhost as ffmpeg's users expect it: -y and -n for outputs that exist (asked on a terminal,
// refused elsewhere), --version, -q and -v.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "tests/keyhost/run.h"
#include "tools/keyhost/png_io.h"

namespace keyhost::testing {
namespace {

const std::vector<std::string> kKey = {"--color", "44B05A", "--similarity", "22"};

// An output that exists is replaced with -y only; without -y or -n, and not on a terminal, it
// is refused in one line, before any work, and left as it was. -y and -n go before the command
// or after it.
TEST(KeyhostHabits, ExistingOutputsAreReplacedOnlyWithY) {
    TempDir dir;
    const std::vector<std::uint8_t> older = {'o', 'l', 'd'};
    struct Case {
        const char* name;
        std::vector<std::string> args;  // the existing file is dir/old.png
        int exitCode;
        std::string err;  // "" and replaced, or the refusal and kept
    } const cases[] = {
        {"no -y", With({"render", SamplePath(), dir / "old.png"}, kKey), 1,
         "keyhost: OUT " + dir / "old.png" + " exists; give -y to replace it (or -n never to)\n"},
        {"-n", With({"render", SamplePath(), dir / "old.png", "-n"}, kKey), 1,
         "keyhost: OUT " + dir / "old.png" + " exists; not replacing it (-n)\n"},
        {"-n before the command", With({"-n", "render", SamplePath(), dir / "old.png"}, kKey), 1,
         "keyhost: OUT " + dir / "old.png" + " exists; not replacing it (-n)\n"},
        {"the preview", With({"render", SamplePath(), dir / "new.png", "--preview", dir / "old.png"}, kKey),
         1, "keyhost: --preview " + dir / "old.png" + " exists; give -y to replace it (or -n never to)\n"},
        {"--out", With({"render", "--in", SamplePath(), "--out", dir / "old.png"}, kKey), 1,
         "keyhost: --out " + dir / "old.png" + " exists; give -y to replace it (or -n never to)\n"},
        {"sample's alpha", {"sample", dir / "new.png", "--alpha", dir / "old.png"}, 1,
         "keyhost: --alpha " + dir / "old.png" + " exists; give -y to replace it (or -n never to)\n"},
        {"-y", With({"render", SamplePath(), dir / "old.png", "-y"}, kKey), 0, ""},
        {"-y before the command", With({"-y", "render", SamplePath(), dir / "old.png"}, kKey), 0, ""},
        {"-y for sample", {"sample", dir / "old.png", "-y"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "old.png", older);
        std::filesystem::remove(dir / "new.png");
        const RunResult r = Keyhost(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << Describe(r);
        EXPECT_EQ(r.err, c.err);
        if (c.exitCode == 0) {
            EXPECT_EQ(ReadPng(dir / "old.png").width, 640);
        } else {
            EXPECT_EQ(ReadFileBytes(dir / "old.png"), older);
            EXPECT_FALSE(std::filesystem::exists(dir / "new.png")) << "no output at all";
        }
    }
    // -n writes what does not exist yet.
    const RunResult fresh = Keyhost(With({"render", SamplePath(), dir / "fresh.png", "-n"}, kKey));
    EXPECT_EQ(fresh.exitCode, 0) << Describe(fresh);
    EXPECT_TRUE(std::filesystem::exists(dir / "fresh.png"));
    const RunResult both = Keyhost(With({"render", SamplePath(), dir / "x.png", "-y", "-n"}, kKey));
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_EQ(both.err, "keyhost: -y excludes -n (see keyhost --help)\n");
}

// On a terminal keyhost asks, as ffmpeg does: yes replaces, anything else keeps the file.
TEST(KeyhostHabits, OnATerminalKeyhostAsks) {
    TempDir dir;
    const std::string job = dir / "job";
    std::ofstream(job) << "#!/bin/sh\nexec '" << KEYHOST_PATH << "' render '" << SamplePath()
                       << "' '" << dir / "old.png" << "' --color 44B05A --similarity 22\n";
    chmod(job.c_str(), 0755);
    struct Case {
        const char* answer;
        bool replaced;
    } const cases[] = {{"y", true}, {"YES", true}, {"n", false}, {"", false}, {"maybe", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        WriteBytes(dir / "old.png", {'o', 'l', 'd'});
        // script gives keyhost a terminal and types the answer into it.
        const RunResult r = RunProgram({"sh", "-c", "printf '%s\\n' \"$1\" | script -qec \"$2\" /dev/null",
                                        "sh", c.answer, job});
        EXPECT_NE(r.out.find("keyhost: OUT " + dir / "old.png" + " exists. Replace it? [y/N]"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.exitCode, c.replaced ? 0 : 1) << Describe(r);
        if (c.replaced) {
            EXPECT_EQ(ReadPng(dir / "old.png").width, 640);
        } else {
            EXPECT_EQ(ReadFileBytes(dir / "old.png"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
            EXPECT_NE(r.out.find("exists; not replaced"), std::string::npos) << r.out;
        }
    }
}

TEST(KeyhostHabits, VersionQuietAndVerbose) {
    const RunResult version = Keyhost({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("keyhost version 8.0\n", 0), 0u) << version.out;
    for (const char* library : {"\nlibspng ", "\nlibjpeg-turbo ", "\nLIBTIFF, Version ", "\nlibwebp "})
        EXPECT_NE(version.out.find(library), std::string::npos) << library;
    EXPECT_EQ(Keyhost({"render", "--version"}).out, version.out);

    TempDir dir;
    // Unkeyed with the default colour: a note and a warning, which -q silences.
    const RunResult quiet = Keyhost({"render", SamplePath(), dir / "q.png", "-q"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    const RunResult failing = Keyhost({"render", dir / "none.png", dir / "q2.png", "-q"});
    EXPECT_EQ(failing.exitCode, 1);
    EXPECT_EQ(failing.err, "keyhost: cannot open " + dir / "none.png" + ": No such file or directory\n")
        << "the failure is still said";
    const RunResult verbose = Keyhost(With({"-v", "render", SamplePath(), dir / "v.tif"}, kKey));
    EXPECT_EQ(verbose.exitCode, 0);
    EXPECT_NE(verbose.err.find("keyhost: read " + SamplePath() + ": 640x360, PNG\n"), std::string::npos)
        << verbose.err;
    EXPECT_NE(verbose.err.find("keyhost: wrote " + dir / "v.tif" + ": "), std::string::npos)
        << verbose.err;
    const RunResult both = Keyhost({"render", SamplePath(), dir / "x.png", "-q", "-v"});
    EXPECT_EQ(both.exitCode, 2);
}

}  // namespace
}  // namespace keyhost::testing
