// Child programs (ffmpeg, ffprobe) started with an argument vector, never through a shell, with
// their standard streams connected to pipes of ours. Destroying a ChildProcess that is still
// running kills it and reaps it, so that no child outlives a failure.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace keyhost {

struct ChildSetup {
    bool pipeStdin = false;   // we write its standard input
    bool pipeStdout = false;  // we read its standard output
    // Its standard error goes to a file of ours that ErrorReason reads after the fact.
    bool captureStderr = true;
    // Once this is true (a signal came that ends the job), a wait kills the child instead of
    // waiting on for it to end by itself.
    const std::atomic<bool>* interrupted = nullptr;
    // What its standard input's and output's pipes are to hold, so that a whole frame passes in
    // one go (the system's default is 64 KiB); 0 leaves the default. Where the system allows
    // less (fs.pipe-max-size, for a process without the privilege to pass it), they hold that.
    std::size_t pipeBytes = 0;
};

class ChildProcess {
  public:
    // Failure when the program cannot be started (naming it and the reason).
    ChildProcess(const std::vector<std::string>& argv, const ChildSetup& setup);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // From now on a read, a write or a wait that makes no progress for this long gives up and
    // kills the child (TimedOut() then tells); zero waits for ever. A wait makes progress while
    // the child uses the processor.
    void SetTimeout(std::chrono::milliseconds timeout);
    bool TimedOut() const { return timedOut_; }

    // Reads exactly bytes.size() bytes unless the stream ends first; returns the count read.
    // -1 on a read error, a signal (errno EINTR) or a timeout (TimedOut() then tells).
    std::int64_t ReadFull(std::span<std::uint8_t> bytes);
    // Reads everything until the end of its output, a timeout or an interruption.
    std::string ReadAll();
    // Writes all bytes; false when the child no longer reads (it exited or closed the pipe),
    // on a timeout, or once ChildSetup::interrupted is set.
    bool WriteAll(std::span<const std::uint8_t> bytes);
    // As WriteAll, but hands the child the pages of bytes themselves (vmsplice) instead of a copy
    // of them, where the system allows it: bytes must then stay as they are until the child has
    // read them (Unread, AwaitDrained).
    bool SpliceAll(std::span<const std::uint8_t> bytes);
    // How many of the bytes written to its standard input it has not read yet.
    std::size_t Unread() const;
    // Waits until the child has read everything written to its standard input; false when it
    // closed it first, on a timeout (the child killed, TimedOut() then tells) or once
    // ChildSetup::interrupted is set.
    bool AwaitDrained();
    void CloseStdin();
    // What the pipe to its standard input, or else from its standard output, holds; 0 when it
    // has neither.
    std::size_t PipeBytes() const;

    // Waits for the child to end; its exit status (128 + signal number when killed). Once
    // ChildSetup::interrupted is true it kills the child and reaps it.
    int Wait();
    void Kill();
    // What the child wrote on its standard error (at most its last 2 MiB).
    std::string ErrorOutput() const;
    // Why the child failed, on one line: the first line it wrote on its standard error and,
    // when another follows, the last, joined by "; ". ffmpeg says first what went wrong and
    // last what it then gave up on ("Conversion failed!", "Error while decoding stream ...").
    // ffmpeg's "[h264 @ 0x5581...]" loses its address, and its "Last message repeated" lines
    // are left out. When it wrote nothing: the signal that ended it ("killed by signal 9
    // (Killed)"), as one from outside (the OOM killer) would; empty when there was none.
    std::string ErrorReason() const;

  private:
    std::string program_;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
    int stderrFd_ = -1;
    std::optional<int> status_;
    int endSignal_ = 0;  // the signal that ended it, once reaped
    std::chrono::milliseconds timeout_{0};
    bool timedOut_ = false;
    const std::atomic<bool>* interrupted_ = nullptr;
    bool spliceRefused_ = false;  // vmsplice failed once: WriteAll from then on

    // True when fd is ready for events before the timeout; false (the child killed) when not,
    // false with errno EINTR when a signal came or ChildSetup::interrupted is set, and false
    // with poll's errno when poll fails.
    bool AwaitReady(int fd, short events);
    bool Interrupted() const { return interrupted_ != nullptr && *interrupted_; }
    // Records how the child ended, once reaped; its exit status.
    int Reaped(int raw);
    // ErrorReason's lines of its standard error.
    std::string ErrorLines() const;
    // Up to size bytes of its standard error from offset on.
    std::string ErrorBytes(off_t offset, std::size_t size) const;
};

}  // namespace keyhost
