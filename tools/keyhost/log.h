// What keyhost says on stderr besides its one line of failure: notes (what it did that the user
// may not expect), warnings (a result that is likely not what was meant), and with -v what it
// does. -q says nothing but the failure; -v says everything.
#pragma once

#include <string>

namespace keyhost {

enum class Verbosity { kQuiet, kNormal, kVerbose };

void SetVerbosity(Verbosity verbosity);
Verbosity CurrentVerbosity();

// "keyhost: note: " and the sentence, unless quiet.
void Note(const std::string& sentence);
// "keyhost: warning: " and the sentence, unless quiet.
void Warn(const std::string& sentence);
// "keyhost: " and the sentence, when verbose.
void Tell(const std::string& sentence);

}  // namespace keyhost
