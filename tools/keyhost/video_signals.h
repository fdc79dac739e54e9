// The signals of a video job. While an InterruptGuard lives, the job signals (job_signals.h)
// end the job cleanly instead of keyhost: they set a flag that every wait of the job looks at,
// the children are stopped and the temporary output removed. The keying and writing threads
// hold them back, so that the reading thread's blocking read is the one a signal cuts short.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstddef>
#include <iterator>

#include "tools/keyhost/job_signals.h"

namespace keyhost {

// SIGPIPE ignored and SIGCHLD at its default, for the job's whole life: a dead encoder shows as
// a failed write, not as a signal that ends keyhost, and the children's ends are keyhost's to
// learn (SIGCHLD ignored, as a parent may pass it on, would have the system reap them, and every
// wait for one fail).
void SetUpChildSignals();

// Whether a job signal came since the guard was put in place.
bool Interrupted();
// The flag itself, for ChildSetup::interrupted.
const std::atomic<bool>* InterruptedFlag();

class InterruptGuard {
  public:
    // Clears the flag, then catches the job signals, but a SIGHUP that stays ignored.
    InterruptGuard();
    // Puts the signals' actions back as they were.
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

  private:
    struct sigaction old_[std::size(kJobSignals)] {};
};

// The job signals blocked in this thread while it lives; threads started meanwhile inherit it.
class BlockSignalsInThisScope {
  public:
    BlockSignalsInThisScope();
    ~BlockSignalsInThisScope();
    BlockSignalsInThisScope(const BlockSignalsInThisScope&) = delete;
    BlockSignalsInThisScope& operator=(const BlockSignalsInThisScope&) = delete;

  private:
    sigset_t old_;
};

}  // namespace keyhost
