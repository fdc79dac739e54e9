// keyhost tune end to end, without a browser: the built program serving the sample, asked over
// HTTP as the page asks, against keyhost render's bytes; and render's --preset. The page itself
// is tested in Debian's chromium (tests/tune/).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/keyhost/run.h"
#include "tools/keyhost/png_io.h"
#include "tools/keyhost/tune_request.h"

// The tests here run the built program as child processes and compare what its HTTP server answers
// with what the render and video commands write. A Tune object owns one serving child: its
// constructor waits for the first output line to learn the port and token, Client() sends requests
// that carry the token, and Stop() interrupts the child and collects its status and errors. A
// start that failed leaves port() at 0, so tests check that before sending anything. Commands that
// end by themselves go through Keyhost or RunProgram instead.
extern char** environ;

namespace keyhost::testing {
namespace {

// Reads in binary so that picture bytes arrive unchanged. A file that cannot be opened gives an
// empty string, which then shows up as a difference in size.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// keyhost tune as a child of the test, its address read from its first line; ended by SIGINT
// (and waited for) when the test is done with it.
class Tune {
  public:
    explicit Tune(std::vector<std::string> args) {
        args.insert(args.begin(), {KEYHOST_PATH, "tune"});
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        // A file rather than a second pipe: nobody reads stderr until Stop(), and a child that
        // filled a pipe would block.
        errors_ = std::tmpfile();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child writes stdout to the pipe and stderr to the file, and gives up its copy of the
        // pipe's read end.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fileno(errors_), 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // The pointers lead into the strings of args, so args must not change until the child is
        // spawned. The closing null pointer marks the end of the list.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn(&pid_, KEYHOST_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must let go of the write end before reading. Otherwise a child that exits
        // without printing a line would never bring end of file, and the loop below would wait for
        // ever.
        close(out[1]);
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        // The read end stays open until Stop(), since a child that wrote to a pipe without a
        // reader would be killed by SIGPIPE.
        out_ = out[0];
        const std::string prefix = "keyhost tune: http://127.0.0.1:";
        if (line.rfind(prefix, 0) != 0) return;  // it failed: Stop() tells why
        // stoi stops at the first character that is no digit, so the rest of the address after the
        // port does no harm.
        port_ = std::stoi(line.substr(prefix.size()));
        // Skips the 6 characters of "token=" and takes the rest of the line, so the token has to
        // be the last thing on it.
        token_ = line.substr(line.find("token=") + 6);
    }
    // An ASSERT that leaves a test early still ends the child this way.
    ~Tune() { Stop(); }

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

    // Ends it with Ctrl-C's signal: its exit status, and what it said on stderr.
    std::pair<int, std::string> Stop() {
        // Only the first call signals and waits; later ones, the destructor's included, return the
        // stored result. Setting pid_ to -1 also keeps a second signal from reaching an unrelated
        // process that was given the same id.
        if (pid_ > 0) {
            // A child that has already exited stays waitable, so the signal does nothing to it and
            // waitpid still gives its own exit status.
            kill(pid_, SIGINT);
            int status = 0;
            waitpid(pid_, &status, 0);
            // A death by signal is reported as a shell does, 128 plus the signal: an unhandled
            // SIGINT gives 130. A status of 0 therefore shows that the program handled the
            // interrupt itself.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pid_ = -1;
            close(out_);
            // The child's stderr shares its file position with errors_, so after the child's
            // writes the position is at the end and has to go back to the start.
            std::rewind(errors_);
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, errors_)) > 0;)
                said_.append(buffer, n);
            std::fclose(errors_);
        }
        return {status_, said_};
    }

    // The page's client: the token in its header, the Host header as a browser sends it.
    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", port_);
        // Default headers go with each request of this client. Tests that need a request without
        // the token make a plain client instead.
        client.set_default_headers({{kTokenHeader, token_}});
        return client;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::FILE* errors_ = nullptr;
    int port_ = 0, status_ = -1;
    std::string token_, said_;
};

// keyhost render's output for the options, as RGBA bytes in the order the server sends them.
std::string RenderedRgba(const std::vector<std::string>& options) {
    TempDir dir;
    const RunResult r =
        Keyhost(With({"render", "--in", SamplePath(), "--out", dir / "out.bgra"}, options));
    // EXPECT and not ASSERT, which would return without a value and so cannot stand in a function
    // that returns one.
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    std::string bytes = ReadText(dir / "out.bgra");
    // Swaps the first and third byte of each pixel: 5A B0 44 FF in BGRA becomes 44 B0 5A FF.
    // Writing i + 3 < size keeps an empty output from wrapping below zero, as size - 3 would.
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) std::swap(bytes[i], bytes[i + 2]);
    return bytes;
}

TEST(KeyhostTune, PictureIsRendersBytes) {
    Tune tune({SamplePath()});
    // The text after << is evaluated only when the assertion fails, so Stop() does not end a
    // server that started well.
    ASSERT_NE(tune.port(), 0) << tune.Stop().second;
    struct Case {
        const char* name;
        std::string query;
        std::vector<std::string> options;
    };
    // Each row states the same settings twice, as a query and as options, and the two must be
    // changed together. The forms differ on purpose in places: HIGH against high, and mask-only=on
    // against a bare --mask-only.
    const Case cases[] = {
        {"the defaults", "", {}},
        {"the demo's settings", "color=44B05A&similarity=22&blend=36&smoothing=low",
         {"--color", "44B05A", "--similarity", "22", "--blend", "36", "--smoothing", "low"}},
        {"decimals, a ramp and high smoothing",
         "color=44b05a&similarity=40.3&blend=20&threshold=55&cutoff=40&smoothing=HIGH",
         {"--color", "44b05a", "--similarity", "40.3", "--blend", "20", "--threshold", "55",
          "--cutoff", "40", "--smoothing", "high"}},
        {"the matte", "color=44B05A&similarity=22&blend=36&mask-only=on",
         {"--color", "44B05A", "--similarity", "22", "--blend", "36", "--mask-only"}},
    };
    httplib::Client client = tune.Client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const httplib::Result got = client.Get("/api/key?frame=0&" + c.query);
        // A Result is false when no HTTP response arrived at all, so this must come before
        // anything is read through it.
        ASSERT_TRUE(got);
        ASSERT_EQ(got->status, 200) << got->body;
        EXPECT_EQ(got->get_header_value("Content-Type"), "application/octet-stream");
        const std::string want = RenderedRgba(c.options);
        ASSERT_EQ(got->body.size(), want.size());
        // Compared inside EXPECT_TRUE so that a failure prints one sentence and not two whole
        // pictures.
        EXPECT_TRUE(got->body == want) << "the page's picture differs from keyhost render's";
    }
    const auto [status, said] = tune.Stop();
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("keyhost: tune ended"), std::string::npos) << said;
    EXPECT_EQ(said.find(tune.token()), std::string::npos) << "the token was shown on stderr";
}

TEST(KeyhostTune, RefusesForeignAndBadRequestsAndChangesNothing) {
    TempDir dir;
    const std::string preset = dir / "p.preset";
    // The preset does not exist yet, and tune starts all the same. The directory is empty at this
    // point, so the check at the end sees any file a request left there.
    Tune tune({SamplePath(), "--preset", preset});
    ASSERT_NE(tune.port(), 0) << tune.Stop().second;
    httplib::Client plain("127.0.0.1", tune.port());
    struct Case {
        const char* name;
        httplib::Headers headers;
        std::string path;
        int status;
    };
    const std::string token = tune.token();
    // A single picture has only frame 0, so frame 1 is already past the end. The same unserved
    // path gives 404 with the token and 403 without, so the token is checked before the path. The
    // foreign Host row carries the right port and token and is refused for its name alone.
    const Case cases[] = {
        {"the page", {}, "/?token=" + token, 200},
        {"the page without the token", {}, "/", 403},
        {"the page with another token", {}, "/?token=" + std::string(32, 'a'), 403},
        {"the session with the token", {{kTokenHeader, token}}, "/api/session", 200},
        {"the session without it", {}, "/api/session", 403},
        {"the token in the query of a request", {}, "/api/key?token=" + token, 403},
        {"another site's name for this address",
         {{kTokenHeader, token}, {"Host", "rebound.example:" + std::to_string(tune.port())}},
         "/api/session", 403},
        {"another site's page", {{kTokenHeader, token}, {"Origin", "http://evil.example"}},
         "/api/session", 403},
        {"a frame past the end", {{kTokenHeader, token}}, "/api/key?frame=1", 400},
        {"a frame that is no number", {{kTokenHeader, token}}, "/api/frame?frame=x", 400},
        {"a value out of range", {{kTokenHeader, token}}, "/api/key?blend=200", 400},
        {"an unknown field", {{kTokenHeader, token}}, "/api/key?sharpness=3", 400},
        {"a field twice", {{kTokenHeader, token}}, "/api/key?blend=1&blend=2", 400},
        {"a path that is not served", {{kTokenHeader, token}}, "/etc/passwd", 404},
        {"a path that is not served, without the token", {}, "/etc/passwd", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const httplib::Result got = plain.Get(c.path, c.headers);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, c.status) << got->body;
        if (c.status == 403) {
            EXPECT_EQ(got->body.find(token), std::string::npos);
        }
    }
    // A save refused writes nothing.
    httplib::Client client = tune.Client();
    // All parameters are present and only similarity, at 500, is out of range.
    const httplib::Result refused =
        client.Post("/api/preset", "color=44B05A&similarity=500&blend=0&threshold=0&cutoff=0&"
                                   "smoothing=none&mask-only=off",
                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    // Here the one value is valid, so the refusal is for what is left out: a save needs the whole
    // set, whereas /api/key answers with only some parameters given.
    const httplib::Result partial =
        client.Post("/api/preset", "similarity=20", "application/x-www-form-urlencoded");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->status, 400);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{});
}

TEST(KeyhostTune, SavedPresetKeysInRenderAsThePageShows) {
    TempDir dir;
    const std::string preset = dir / "green.preset";
    Tune tune({SamplePath(), "--preset", preset});
    ASSERT_NE(tune.port(), 0) << tune.Stop().second;
    httplib::Client client = tune.Client();
    // One string serves as the body of the save and as the query of the later requests, so what is
    // saved and what is shown are the same settings.
    const std::string settings =
        "color=3FA85C&similarity=24.5&blend=30&threshold=0&cutoff=0&smoothing=low&mask-only=off";
    const httplib::Result saved =
        client.Post("/api/preset", settings, "application/x-www-form-urlencoded");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"green.preset"});
    const httplib::Result shown = client.Get("/api/key?" + settings);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->body == RenderedRgba({"--preset", preset}));
    // An option on the command line overrides the preset's value.
    const httplib::Result wider = client.Get(
        "/api/key?color=3FA85C&similarity=30&blend=30&threshold=0&cutoff=0&smoothing=low");
    // Only similarity differs from the saved settings, 30 for 24.5, matching the single option
    // given to render beside the preset.
    ASSERT_TRUE(wider);
    EXPECT_TRUE(wider->body == RenderedRgba({"--preset", preset, "--similarity", "30"}));
    // The command line the page offers names the preset.
    const httplib::Result lines = client.Get("/api/command?" + settings);
    ASSERT_TRUE(lines);
    // The path is searched for without quotes, which holds as long as the temporary directory's
    // name has nothing a shell would need quoted.
    EXPECT_NE(lines->body.find("--preset " + preset), std::string::npos) << lines->body;
    // Threshold and cutoff are at their defaults and are left off, which is why --smoothing
    // follows --blend directly.
    EXPECT_NE(lines->body.find("--similarity 24.5 --blend 30 --smoothing low"), std::string::npos)
        << lines->body;
    // Waits for the first server to end, so what the next one knows can come only from the file.
    tune.Stop();

    // A new tune starts from the preset that is there.
    Tune again({SamplePath(), "--preset", preset});
    ASSERT_NE(again.port(), 0) << again.Stop().second;
    const httplib::Result session = again.Client().Get("/api/session");
    ASSERT_TRUE(session);
    EXPECT_NE(session->body.find("\"similarity\": \"24.5\""), std::string::npos) << session->body;
}

// A video's frame, decoded on demand, is keyed as keyhost video keys that frame.
TEST(KeyhostTune, VideoFrameIsVideosBytes) {
    TempDir dir;
    const std::string clip = dir / "clip.mp4";
    // 10 frames a second for 2 seconds make 20 frames, numbered 0 to 19; the frame count and the
    // refused frame 20 below depend on these numbers.
    const RunResult made = RunProgram({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                       "testsrc=size=96x54:rate=10:duration=2", "-pix_fmt",
                                       "yuv420p", clip});
    ASSERT_EQ(made.exitCode, 0) << Describe(made);
    Tune tune({clip});
    ASSERT_NE(tune.port(), 0) << tune.Stop().second;
    httplib::Client client = tune.Client();
    const httplib::Result session = client.Get("/api/session");
    ASSERT_TRUE(session);
    EXPECT_NE(session->body.find("\"video\": true"), std::string::npos) << session->body;
    EXPECT_NE(session->body.find("\"frames\": 20"), std::string::npos) << session->body;
    const std::string settings = "color=00FF00&similarity=20&blend=10";
    // A frame well inside the clip, whose picture changes with time, so an answer taken from the
    // first frame would not match.
    const httplib::Result shown = client.Get("/api/key?frame=13&" + settings);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->status, 200) << shown->body;

    std::filesystem::create_directory(dir / "frames");
    const RunResult keyed = Keyhost({"video", clip, dir / "frames/%05d.png", "--frames", "13:14",
                                     "--color", "00FF00", "--similarity", "20", "--blend", "10"});
    ASSERT_EQ(keyed.exitCode, 0) << Describe(keyed);
    // The file is numbered by the source's frame, so the range 13:14 gives 00013.png and not
    // 00000.png. Its decoded pixels are compared, as PNG bytes would say nothing about the raw
    // answer.
    Image frame = ReadPng(dir / "frames/00013.png");
    std::string want(frame.bgra.begin(), frame.bgra.end());
    for (std::size_t i = 0; i + 3 < want.size(); i += 4) std::swap(want[i], want[i + 2]);
    EXPECT_TRUE(shown->body == want) << "the page's frame differs from keyhost video's";
    EXPECT_EQ(client.Get("/api/key?frame=20")->status, 400);
}

// A port that another tune serves on is refused, not shared with it.
TEST(KeyhostTune, RefusesAPortThatIsServed) {
    Tune first({SamplePath()});
    ASSERT_NE(first.port(), 0) << first.Stop().second;
    // Should it serve after all, timeout ends it (exit 124) rather than leave the test waiting.
    const RunResult second = RunProgram({"timeout", "10", KEYHOST_PATH, "tune", SamplePath(),
                                         "--port", std::to_string(first.port())});
    EXPECT_EQ(second.exitCode, 1) << Describe(second);
    EXPECT_NE(second.err.find("cannot listen on 127.0.0.1:" + std::to_string(first.port())),
              std::string::npos)
        << second.err;
    // The address line must not be printed before the port is really held, because whoever starts
    // tune takes that line as the sign that it serves.
    EXPECT_EQ(second.out, "");
}

TEST(KeyhostTune, SaysWhyItCannotStart) {
    TempDir dir;
    WriteBytes(dir / "bad.preset", {'b', 'l', 'e', 'n', 'd', '\n'});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* said;
    };
    // Exit code 2 stands for a command line that is wrong in itself, 1 for a file that is missing
    // or cannot be used. Naming the input as the preset counts as the first kind, since a save
    // would write over the picture.
    const Case cases[] = {
        {"no input", {"tune", dir / "missing.png"}, 1, "missing.png"},
        {"a port out of range", {"tune", SamplePath(), "--port", "70000"}, 2, "--port"},
        {"a preset that is no preset", {"tune", SamplePath(), "--preset", dir / "bad.preset"}, 1,
         "bad.preset line 1: 'blend' is not NAME = VALUE"},
        {"a preset in a missing directory",
         {"tune", SamplePath(), "--preset", dir / "no/p.preset"}, 1, "--preset"},
        {"a preset over the input", {"tune", SamplePath(), "--preset", SamplePath()}, 2, "--preset"},
        {"render with a preset that is no preset",
         {"render", "--in", SamplePath(), "--out", dir / "o.png", "--preset", dir / "bad.preset"},
         1, "bad.preset line 1"},
        {"video with a missing preset",
         {"video", SamplePath(), dir / "o.mov", "--preset", dir / "none.preset"}, 1, "none.preset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = Keyhost(c.args);
        ExpectOneLineFailure(r, c.exitCode, c.said);
    }
    // One row asks render to write o.png with a bad preset; a refused preset must leave no output
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "o.png"));
}

// keyhost hands tune to keyhost-tune beside it; without it, tune says so, and the other commands
// do not need it.
TEST(KeyhostTune, NeedsKeyhostTuneBesideKeyhost) {
    TempDir dir;
    // Only this one program is copied into an empty directory, so the copy has no keyhost-tune
    // beside it even if the built one does.
    std::filesystem::copy_file(KEYHOST_PATH, dir / "keyhost");
    const RunResult tune = RunProgram({dir / "keyhost", "tune", SamplePath()});
    EXPECT_EQ(tune.exitCode, 1) << Describe(tune);
    // The whole of stderr is compared, so the message must name the path beside the copy, not
    // beside KEYHOST_PATH, and end with the system's own reason.
    EXPECT_EQ(tune.err, "keyhost: tune needs keyhost-tune beside keyhost: cannot run " +
                            dir / "keyhost-tune" + ": No such file or directory\n");
    const RunResult version = RunProgram({dir / "keyhost", "--version"});
    EXPECT_EQ(version.exitCode, 0) << Describe(version);
}

}  // namespace
}  // namespace keyhost::testing
