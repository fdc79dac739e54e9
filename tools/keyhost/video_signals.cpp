#include "tools/keyhost/video_signals.h"

#include <pthread.h>

namespace keyhost {
namespace {

std::atomic<bool> gInterrupted{false};

extern "C" void OnInterrupt(int) { gInterrupted = true; }

}  // namespace

void SetUpChildSignals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGCHLD, SIG_DFL);
}

bool Interrupted() { return gInterrupted; }

const std::atomic<bool>* InterruptedFlag() { return &gInterrupted; }

InterruptGuard::InterruptGuard() {
    // The flag is cleared first, so that a signal the moment the handler is in place is not
    // forgotten.
    gInterrupted = false;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns with EINTR
    for (std::size_t i = 0; i < std::size(kJobSignals); ++i) {
        sigaction(kJobSignals[i], nullptr, &old_[i]);
        if (!StaysIgnored(kJobSignals[i], old_[i])) sigaction(kJobSignals[i], &action, nullptr);
    }
}

InterruptGuard::~InterruptGuard() {
    for (std::size_t i = 0; i < std::size(kJobSignals); ++i)
        sigaction(kJobSignals[i], &old_[i], nullptr);
}

BlockSignalsInThisScope::BlockSignalsInThisScope() {
    const sigset_t set = JobSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}

BlockSignalsInThisScope::~BlockSignalsInThisScope() {
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace keyhost
