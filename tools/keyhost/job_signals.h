// The signals that end a job of keyhost's cleanly: SIGINT (Ctrl-C), SIGTERM, SIGQUIT and SIGHUP
// (the terminal closed). Whoever catches or holds them back (HeldSignals, a video job's
// interrupt) removes the outputs not yet in place and fails with kInterruptedReason. SIGQUIT's
// core dump would leave a temporary output behind and hold nothing of use.
#pragma once

#include <signal.h>

namespace keyhost {

inline constexpr int kJobSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

// The one line of a job that a signal stopped.
inline constexpr const char* kInterruptedReason = "interrupted; no output written";

// The job signals as a set, for a signal mask.
inline sigset_t JobSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kJobSignals) sigaddset(&set, signal);
    return set;
}

// Whether a job signal whose action is this stays as it is: a SIGHUP that keyhost was started
// with ignored (nohup) stays ignored, by keyhost and by the programs it runs.
inline bool StaysIgnored(int signal, const struct sigaction& action) {
    return signal == SIGHUP && action.sa_handler == SIG_IGN;
}

}  // namespace keyhost
