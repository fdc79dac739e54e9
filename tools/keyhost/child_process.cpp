#include "tools/keyhost/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tools/keyhost/errors.h"
#include "tools/keyhost/job_signals.h"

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

// The processor time a process and its reaped children have used, in clock ticks, from
// /proc/PID/stat (its 14th to 17th fields); nothing where that cannot be read.
std::optional<std::uint64_t> ProcessorTicks(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(file, stat)) return std::nullopt;
    // The second field, the program's name in parentheses, may hold spaces and parentheses.
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string skipped;
    for (int field = 3; field < 14; ++field)
        fields >> skipped;
    std::uint64_t ticks = 0, t = 0;
    for (int field = 14; field <= 17; ++field) {
        if (!(fields >> t)) return std::nullopt;
        ticks += t;
    }
    return ticks;
}

// The timeout of one wait. Time in which keyhost itself was stopped (Ctrl-Z, then fg, which
// stops its children with it) is no one's delay: a gap of more than a second between two looks
// at the clock, which a waiting loop takes at least every quarter of a second, gives the whole
// timeout again.
class Deadline {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kLook{250};

    explicit Deadline(std::chrono::milliseconds timeout)
        : timeout_(timeout), last_(Clock::now()), end_(last_ + timeout) {}

    // Whether the timeout has passed.
    bool Passed() {
        const Clock::time_point now = Clock::now();
        if (now - last_ > std::chrono::seconds(1)) end_ = now + timeout_;
        last_ = now;
        return now >= end_;
    }
    void Restart() { end_ = Clock::now() + timeout_; }
    // How long to wait before the next look, in milliseconds.
    int NextLook() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - last_);
        return static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), kLook).count());
    }

  private:
    std::chrono::milliseconds timeout_;
    Clock::time_point last_, end_;
};

// The most a pipe may hold without privilege, from /proc/sys/fs/pipe-max-size; 0 when unknown.
std::size_t PipeMaxSize() {
    std::ifstream file("/proc/sys/fs/pipe-max-size");
    std::size_t bytes = 0;
    return file >> bytes ? bytes : 0;
}

// Asks the pipe of fd to hold bytes, or as much as the system allows when that is less. Only a
// wish: a pipe that keeps its size works all the same, in smaller steps.
void EnlargePipe(int fd, std::size_t bytes) {
    if (bytes == 0) return;
    constexpr std::size_t kMost = std::size_t{1} << 30;  // fcntl takes an int
    if (fcntl(fd, F_SETPIPE_SZ, static_cast<int>(std::min(bytes, kMost))) >= 0) return;
    const std::size_t allowed = PipeMaxSize();
    if (allowed > 0 && allowed < bytes)
        fcntl(fd, F_SETPIPE_SZ, static_cast<int>(std::min(allowed, kMost)));
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildSetup& setup)
    : program_(argv.at(0)), interrupted_(setup.interrupted) {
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
    // default back, as it does for the signals that stop a job of ours (keyhost may have been
    // started with them ignored) but a SIGHUP that stays ignored, and none of our blocked
    // signals.
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    for (int signal : kJobSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && !StaysIgnored(signal, current))
            sigaddset(&defaults, signal);
    }
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int error = posix_spawnp(&pid_, program_.c_str(), &spawn.actions, &spawn.attributes,
                                   args.data(), environ);
    if (devNull >= 0) close(devNull);
    if (error != 0) {
        pid_ = -1;
        fail("cannot run " + program_ +
                 (error == ENOENT ? " (is Debian's ffmpeg package installed?)" : ""),
             error);
    }
    if (setup.pipeStdin) {
        close(inPipe[0]);
        stdinFd_ = inPipe[1];
        EnlargePipe(stdinFd_, setup.pipeBytes);
    }
    if (setup.pipeStdout) {
        close(outPipe[1]);
        stdoutFd_ = outPipe[0];
        EnlargePipe(stdoutFd_, setup.pipeBytes);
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
    Deadline deadline(timeout_);
    for (;;) {
        // A signal that came after the caller last looked at the flag, but before the poll, does
        // not cut the poll short: it is seen here at the next look.
        if (Interrupted()) {
            errno = EINTR;
            return false;
        }
        const int ready = poll(&p, 1, deadline.NextLook());
        if (ready != 0) return ready > 0;  // ready, a signal, or a failed poll
        if (deadline.Passed()) {
            timedOut_ = true;
            Kill();
            return false;
        }
    }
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
            if (timedOut_ || errno != EINTR || Interrupted()) break;
            continue;  // a signal that does not end the job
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
            if (timedOut_ || errno != EINTR || Interrupted()) return false;
            continue;  // a signal that does not end the job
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

bool ChildProcess::SpliceAll(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size() && !spliceRefused_) {
        if (!AwaitReady(stdinFd_, POLLOUT)) {
            if (timedOut_ || errno != EINTR || Interrupted()) return false;
            continue;  // a signal that does not end the job
        }
        // The pipe only reads from the pages, though vmsplice's vector is not const.
        iovec part{const_cast<std::uint8_t*>(bytes.data() + done), bytes.size() - done};
        const ssize_t n = vmsplice(stdinFd_, &part, 1, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            if (errno == EPIPE) return false;
            spliceRefused_ = true;  // a system without it: the rest is copied
            break;
        }
        done += std::size_t(n);
    }
    return WriteAll(bytes.subspan(done));
}

std::size_t ChildProcess::Unread() const {
    int unread = 0;
    return stdinFd_ >= 0 && ioctl(stdinFd_, FIONREAD, &unread) == 0 && unread > 0
               ? std::size_t(unread)
               : 0;
}

bool ChildProcess::AwaitDrained() {
    Deadline deadline(timeout_);
    std::size_t unread = Unread();
    while (unread > 0) {
        if (Interrupted()) return false;
        // A pipe whose reader has gone reports an error; one that is read frees room.
        pollfd p{stdinFd_, POLLOUT, 0};
        if (poll(&p, 1, 1) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0) return false;
        const std::size_t now = Unread();
        if (now < unread) deadline.Restart();
        unread = now;
        if (timeout_.count() != 0 && unread > 0 && deadline.Passed()) {
            timedOut_ = true;
            Kill();
            return false;
        }
    }
    return true;
}

void ChildProcess::CloseStdin() { CloseFd(&stdinFd_); }

std::size_t ChildProcess::PipeBytes() const {
    const int fd = stdinFd_ >= 0 ? stdinFd_ : stdoutFd_;
    if (fd < 0) return 0;
    const int bytes = fcntl(fd, F_GETPIPE_SZ);
    return bytes > 0 ? std::size_t(bytes) : 0;
}

int ChildProcess::Wait() {
    if (status_) return *status_;
    int raw = 0;
    if (timeout_.count() != 0 || interrupted_ != nullptr) {
        // A child that neither ends nor uses the processor for the whole timeout is killed,
        // then reaped below. One still working counts as making progress: an encoder finishing
        // large frames it held back can take longer than the timeout. An interruption is looked
        // for on every turn: a signal that comes just before the sleep does not cut it short.
        std::optional<Deadline> deadline;
        if (timeout_.count() != 0) deadline.emplace(timeout_);
        std::optional<std::uint64_t> ticks = ProcessorTicks(pid_);
        for (;;) {
            const pid_t done = waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) return Reaped(raw);
            if (done < 0 && errno != EINTR) {
                status_ = 127;
                return *status_;
            }
            if (Interrupted()) {
                kill(pid_, SIGKILL);
                break;
            }
            if (deadline && deadline->Passed()) {
                const std::optional<std::uint64_t> later = ProcessorTicks(pid_);
                if (ticks && later && *later > *ticks) {
                    ticks = later;
                    deadline->Restart();
                    continue;
                }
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
    return Reaped(raw);
}

int ChildProcess::Reaped(int raw) {
    endSignal_ = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return *status_;
}

void ChildProcess::Kill() {
    if (pid_ > 0 && !status_) kill(pid_, SIGKILL);
}

std::string ChildProcess::ErrorBytes(off_t offset, std::size_t size) const {
    std::string text;
    char buffer[4096];
    while (text.size() < size) {
        const ssize_t n =
            pread(stderrFd_, buffer, std::min(sizeof buffer, size - text.size()), offset);
        if (n <= 0) break;
        text.append(buffer, std::size_t(n));
        offset += n;
    }
    return text;
}

std::string ChildProcess::ErrorOutput() const {
    if (stderrFd_ < 0) return {};
    constexpr off_t kMost = off_t{2} << 20;
    struct stat file {};
    if (fstat(stderrFd_, &file) != 0) return {};
    const off_t from = std::max<off_t>(0, file.st_size - kMost);
    return ErrorBytes(from, std::size_t(file.st_size - from));
}

namespace {

// A line of ffmpeg's as it goes into a message: without the spaces around it, and without the
// address in a leading "[name @ 0x...]"; empty for a line that says nothing of its own.
std::string Tidied(std::string line) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return {};
    line = line.substr(start, line.find_last_not_of(" \t") + 1 - start);
    if (line.rfind("Last message repeated", 0) == 0) return {};
    const std::size_t at = line.find(" @ 0x"), close = line.find(']');
    if (line[0] == '[' && at != std::string::npos && close != std::string::npos && at < close)
        line.erase(at, close - at);
    return line;
}

// The first (or the last) line of text with something to say; empty when there is none.
std::string LineOf(const std::string& text, bool last) {
    std::string found;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find_first_of("\r\n", at), text.size());
        std::string line = Tidied(text.substr(at, end - at));
        if (!line.empty()) {
            found = std::move(line);
            if (!last) break;
        }
        at = end + 1;
    }
    return found;
}

}  // namespace

std::string ChildProcess::ErrorReason() const {
    const std::string said = ErrorLines();
    if (!said.empty() || endSignal_ == 0) return said;
    return "killed by signal " + std::to_string(endSignal_) + " (" + strsignal(endSignal_) + ")";
}

std::string ChildProcess::ErrorLines() const {
    if (stderrFd_ < 0) return {};
    // The start and the end of what it wrote are enough, however much it wrote.
    constexpr off_t kPart = 64 << 10;
    struct stat file {};
    if (fstat(stderrFd_, &file) != 0) return {};
    const off_t size = file.st_size, tail = std::max<off_t>(0, size - kPart);
    const std::string first = LineOf(ErrorBytes(0, std::size_t(std::min(size, kPart))), false);
    const std::string last = LineOf(ErrorBytes(tail, std::size_t(size - tail)), true);
    return last.empty() || last == first ? first : first + "; " + last;
}

}  // namespace keyhost
