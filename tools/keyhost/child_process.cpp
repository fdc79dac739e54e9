#include "tools/keyhost/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/keyhost/errors.h"

extern char** environ;

namespace keyhost {
namespace {

void CloseFd(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// Owns the spawn attributes and file actions for the duration of the spawn.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildSetup& setup)
    : program_(argv.at(0)) {
    int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
    auto fail = [&](const std::string& what, int error) {
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]})
            if (fd >= 0) close(fd);
        CloseFd(&stderrFd_);
        throw Failure(what + ": " + std::strerror(error));
    };
    if (setup.pipeStdin && pipe2(inPipe, O_CLOEXEC) != 0) fail("cannot make a pipe", errno);
    if (setup.pipeStdout && pipe2(outPipe, O_CLOEXEC) != 0) fail("cannot make a pipe", errno);
    if (setup.captureStderr) {
        FILE* f = tmpfile();
        if (!f) fail("cannot make a temporary file", errno);
        stderrFd_ = dup(fileno(f));
        fclose(f);
        if (stderrFd_ < 0) fail("cannot make a temporary file", errno);
        fcntl(stderrFd_, F_SETFD, FD_CLOEXEC);
    }

    SpawnSetup spawn;
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&spawn.actions, setup.pipeStdin ? inPipe[0] : devNull, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, setup.pipeStdout ? outPipe[1] : devNull, 1);
    if (setup.captureStderr) posix_spawn_file_actions_adddup2(&spawn.actions, stderrFd_, 2);
    // We ignore SIGPIPE ourselves (a dead encoder must not kill keyhost); the child gets the
    // default back, and none of our blocked signals.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int error =
        posix_spawnp(&pid_, program_.c_str(), &spawn.actions, &spawn.attributes, args.data(), environ);
    if (devNull >= 0) close(devNull);
    if (error != 0) {
        pid_ = -1;
        fail("cannot run " + program_ + (error == ENOENT ? " (is Debian's ffmpeg package installed?)" : ""),
             error);
    }
    if (setup.pipeStdin) {
        close(inPipe[0]);
        stdinFd_ = inPipe[1];
    }
    if (setup.pipeStdout) {
        close(outPipe[1]);
        stdoutFd_ = outPipe[0];
    }
}

ChildProcess::~ChildProcess() {
    CloseFd(&stdinFd_);
    CloseFd(&stdoutFd_);
    if (pid_ > 0 && !status_) {
        Kill();
        Wait();
    }
    CloseFd(&stderrFd_);
}

void ChildProcess::SetTimeout(std::chrono::milliseconds timeout) {
    timeout_ = timeout;
    // A blocking write of a whole frame would wait for the child to take all of it, however
    // long; written without blocking, each part that fits is a sign of progress.
    if (stdinFd_ >= 0 && timeout_.count() != 0)
        fcntl(stdinFd_, F_SETFL, fcntl(stdinFd_, F_GETFL) | O_NONBLOCK);
}

bool ChildProcess::AwaitReady(int fd, short events) {
    if (timeout_.count() == 0) return true;
    pollfd p{fd, events, 0};
    const int ready = poll(&p, 1, static_cast<int>(timeout_.count()));
    if (ready > 0) return true;
    if (ready == 0) {
        timedOut_ = true;
        Kill();
    }
    return false;
}

std::int64_t ChildProcess::ReadFull(std::span<std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!AwaitReady(stdoutFd_, POLLIN)) return -1;
        const ssize_t n = read(stdoutFd_, bytes.data() + done, bytes.size() - done);
        if (n == 0) break;
        // A signal (EINTR) ends the read too, so that the caller can see why it came.
        if (n < 0) return -1;
        done += std::size_t(n);
    }
    return std::int64_t(done);
}

std::string ChildProcess::ReadAll() {
    std::string out;
    char buffer[4096];
    for (;;) {
        if (!AwaitReady(stdoutFd_, POLLIN)) {
            if (timedOut_) break;
            continue;  // a signal
        }
        const ssize_t n = read(stdoutFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, std::size_t(n));
    }
    return out;
}

bool ChildProcess::WriteAll(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (!AwaitReady(stdinFd_, POLLOUT)) {
            if (timedOut_) return false;
            continue;  // a signal
        }
        const ssize_t n = write(stdinFd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

void ChildProcess::CloseStdin() { CloseFd(&stdinFd_); }

int ChildProcess::Wait() {
    if (status_) return *status_;
    int raw = 0;
    if (timeout_.count() != 0) {
        // A child that does not end within the timeout is killed, then reaped below.
        const auto deadline = std::chrono::steady_clock::now() + timeout_;
        for (;;) {
            const pid_t done = waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) {
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                return *status_;
            }
            if (done < 0 && errno != EINTR) {
                status_ = 127;
                return *status_;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                timedOut_ = true;
                kill(pid_, SIGKILL);
                break;
            }
            usleep(10000);
        }
    }
    while (waitpid(pid_, &raw, 0) < 0) {
        if (errno != EINTR) {
            status_ = 127;
            return *status_;
        }
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return *status_;
}

void ChildProcess::Kill() {
    if (pid_ > 0 && !status_) kill(pid_, SIGKILL);
}

std::string ChildProcess::ErrorOutput() const {
    if (stderrFd_ < 0) return {};
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = pread(stderrFd_, buffer, sizeof buffer, offset);
        if (n <= 0) break;
        text.append(buffer, std::size_t(n));
        offset += n;
        if (text.size() > (2u << 20)) text.erase(0, text.size() - (1u << 20));
    }
    return text;
}

std::string ChildProcess::LastErrorLine() const {
    const std::string text = ErrorOutput();
    std::size_t end = text.find_last_not_of("\r\n \t");
    if (end == std::string::npos) return {};
    const std::size_t newline = text.find_last_of("\r\n", end);
    const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
    return text.substr(start, end + 1 - start);
}

}  // namespace keyhost
