/*
 * Messages go to stderr through one process-wide verbosity, which is normal until SetVerbosity
 * changes it.
 */
#include "tools/keyhost/log.h"

#include <atomic>
#include <cstdio>

namespace keyhost {
namespace {

std::atomic<Verbosity> gVerbosity{Verbosity::kNormal};

void Say(const char* kind, const std::string& sentence) {
    // The whole line goes out in one call, so messages from several threads do not mix within a
    // line; a line break inside the sentence is kept.
    std::fprintf(stderr, "keyhost: %s%s\n", kind, sentence.c_str());
}

}  // namespace

void SetVerbosity(Verbosity verbosity) { gVerbosity = verbosity; }
Verbosity CurrentVerbosity() { return gVerbosity; }

void Note(const std::string& sentence) {
    if (gVerbosity != Verbosity::kQuiet) Say("note: ", sentence);
}

void Warn(const std::string& sentence) {
    if (gVerbosity != Verbosity::kQuiet) Say("warning: ", sentence);
}

void Tell(const std::string& sentence) {
    if (gVerbosity == Verbosity::kVerbose) Say("", sentence);
}

}  // namespace keyhost
