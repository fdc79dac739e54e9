/*
 * Decides, before anything is written, whether existing files may be replaced. RequireReplaceable
 * goes through the outputs in order and throws at the first that may not be; where the policy is
 * neither always nor never, it puts the question through the function it is given, such as the one
 * TerminalPerson makes.
 */
#include "tools/keyhost/overwrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "tools/keyhost/errors.h"

namespace keyhost {

AskPerson TerminalPerson() {
    // The question goes to stderr and the answer comes from stdin, so both must be terminals; the
    // empty function tells RequireReplaceable there is nobody to ask.
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO)) return {};
    return [](const std::string& question) {
        std::fprintf(stderr, "keyhost: %s [y/N] ", question.c_str());
        std::fflush(stderr);
        std::string answer;
        // End of input counts as a no.
        if (!std::getline(std::cin, answer)) return false;
        for (char& c : answer)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return answer == "y" || answer == "yes";
    };
}

void RequireReplaceable(const std::vector<std::pair<std::string, std::string>>& outputs,
                        Overwrite policy, const AskPerson& ask) {
    if (policy == Overwrite::kAlways) return;
    for (const auto& [option, path] : outputs) {
        // lstat does not follow links, so a link whose target is gone still counts as existing.
        struct stat status {};
        // A directory is no output to replace: writing it fails with its own reason.
        if (path.empty() || path == "-" || lstat(path.c_str(), &status) != 0 ||
            S_ISDIR(status.st_mode))
            continue;
        const std::string named = option + " " + path;
        if (policy == Overwrite::kNever)
            throw Failure(named + " exists; not replacing it (-n)");
        if (!ask)
            throw Failure(named + " exists; give -y to replace it (or -n never to)");
        if (!ask(named + " exists. Replace it?")) throw Failure(named + " exists; not replaced");
    }
}

}  // namespace keyhost
