// The two kinds of failure keyhost reports. Each carries one sentence for the user; main prints
// it on one line of stderr and exits 2 for a usage error, 1 for anything else.
#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace keyhost {

// The command line asks for something impossible: an unknown option, a value out of range.
// Exit code 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Everything else: unreadable, corrupt or wrongly sized files, a broken module, a failing child
// process. Exit code 1.
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The sentence for any other exception: its own text, except that memory running out is said
// in words rather than as the library's type name.
inline std::string ReasonOf(const std::exception& e) {
    return dynamic_cast<const std::bad_alloc*>(&e) ? "not enough memory" : e.what();
}

}  // namespace keyhost
