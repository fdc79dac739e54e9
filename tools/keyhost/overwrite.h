// An output that exists already, as ffmpeg treats it: replaced with -y, never with -n, and
// otherwise asked about on a terminal (standard input and error both one) and refused elsewhere,
// so that a script does not lose a file to a name it got wrong. Checked before any work is done.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace keyhost {

enum class Overwrite { kAsk, kAlways, kNever };

// The answer to "replace it?" from a person at the terminal; nothing when no one can be asked.
using AskPerson = std::function<bool(const std::string& question)>;

// Asks on stderr and reads the answer from stdin ("y" or "yes", in any case, is yes) when both
// are a terminal; otherwise asks no one.
AskPerson TerminalPerson();

// Each output (option, path; empty paths and "-" are left out) that exists is replaced as the
// policy says; Failure naming the first that may not be. ask is asked only for kAsk, and is
// empty when no one can be asked.
void RequireReplaceable(const std::vector<std::pair<std::string, std::string>>& outputs,
                        Overwrite policy, const AskPerson& ask);

}  // namespace keyhost
