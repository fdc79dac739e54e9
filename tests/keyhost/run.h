// Running the built keyhost (and ffmpeg) from the tests, and the files they work on.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "tests/keyhost/temp_dir.h"
#include "tools/keyhost/child_process.h"
#include "tools/keyhost/image.h"

namespace keyhost::testing {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

inline RunResult RunProgram(std::vector<std::string> argv) {
    ChildProcess child(argv, {.pipeStdin = false, .pipeStdout = true, .captureStderr = true});
    RunResult r;
    r.out = child.ReadAll();
    r.exitCode = child.Wait();
    r.err = child.ErrorOutput();
    return r;
}

inline RunResult Keyhost(std::vector<std::string> args) {
    args.insert(args.begin(), KEYHOST_PATH);
    return RunProgram(args);
}

// The arguments followed by more.
inline std::vector<std::string> With(std::vector<std::string> args,
                                     const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

inline std::string Describe(const RunResult& r) {
    return "exit " + std::to_string(r.exitCode) + "\nstderr: " + r.err + "\nstdout: " + r.out;
}

// A run that failed as a user's mistake or a bad input must: this exit code, and one line that
// says this.
inline void ExpectOneLineFailure(const RunResult& r, int exitCode, const std::string& message) {
    EXPECT_EQ(r.exitCode, exitCode) << Describe(r);
    EXPECT_NE(r.err.find(message), std::string::npos) << Describe(r);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
}

inline void WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    WriteBytes(path, std::span<const std::uint8_t>(bytes));
}

inline std::string SamplePath() {
    return (fs::path(CHROMAKEY_SOURCE_DIR) / "samples" / "greenscreen.png").string();
}
inline std::string SampleAlphaPath() {
    return (fs::path(CHROMAKEY_SOURCE_DIR) / "samples" / "greenscreen-alpha.png").string();
}

}  // namespace keyhost::testing
