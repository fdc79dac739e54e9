// keyhost's tune command: the command line, checked as every other, is handed whole to
// keyhost-tune beside keyhost, the same program with tune's server in it. Only tune needs the
// HTTP library and the TLS and compression libraries it brings, and loading them would cost
// every other command a few milliseconds.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tools/keyhost/commands.h"
#include "tools/keyhost/effect.h"
#include "tools/keyhost/errors.h"

namespace keyhost {
namespace fs = std::filesystem;

namespace {

// keyhost's own arguments, as the system holds them: main's are not at hand here, and are
// changed by its parsing.
std::vector<std::string> OwnArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = all.find('\0', at);
        arguments.push_back(all.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return arguments;
}

}  // namespace

int RunTune(const TuneOptions&) {
    const std::optional<fs::path> directory = KeyhostDirectory();
    if (!directory) throw Failure("tune: cannot find keyhost's own file");
    const fs::path program = *directory / "keyhost-tune";
    std::vector<std::string> arguments = OwnArguments();
    if (arguments.empty()) throw Failure("tune: cannot read keyhost's command line");
    arguments.front() = program.string();
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    throw Failure("tune needs keyhost-tune beside keyhost: cannot run " + program.string() + ": " +
                  std::strerror(errno));
}

}  // namespace keyhost
