#include "tools/keyhost/placement.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tools/keyhost/errors.h"
#include "tools/keyhost/job_signals.h"

namespace keyhost {
namespace fs = std::filesystem;

namespace {

std::string Describe(const fs::path& path, int error) {
    return path.string() + ": " + std::strerror(error);
}

// The file system takes no renameat2 flags (or the kernel has no renameat2).
bool Unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP;
}

// Swaps the files at a and b; 0, or the errno of the failure, with both as they were.
int Exchange(const fs::path& a, const fs::path& b) {
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
    if (!Unsupported(errno)) return errno;
    // Through a third name beside a (a hidden temporary name of keyhost's own, which no output
    // is named like); b is missing for the moment between the first two moves.
    const fs::path aside = a.string() + ".replaced";
    if (rename(b.c_str(), aside.c_str()) != 0) return errno;
    if (rename(a.c_str(), b.c_str()) != 0) {
        const int error = errno;
        rename(aside.c_str(), b.c_str());
        return error;
    }
    if (rename(aside.c_str(), a.c_str()) != 0) {
        const int error = errno;
        rename(b.c_str(), a.c_str());
        rename(aside.c_str(), b.c_str());
        return error;
    }
    return 0;
}

// Moves from onto to where no file is there; false with errno EEXIST when one is after all.
bool MoveToFreeName(const fs::path& from, const fs::path& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (!Unsupported(errno)) return false;
    return rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

void Placement::Add(fs::path temporary, fs::path target) {
    moves_.push_back({std::move(temporary), std::move(target)});
}

void Placement::PlaceAll(const StopCheck& stopped) {
    // An exchange would put a directory where a file was taken for one.
    for (const Move& move : moves_) {
        struct stat status {};
        if (lstat(move.target.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            throw Failure("cannot write " + Describe(move.target, EISDIR));
    }
    for (std::size_t moved = 0; moved < moves_.size(); ++moved) {
        Move& move = moves_[moved];
        if (stopped && stopped()) throw Failure(kInterruptedReason + PutBack(moved));
        struct stat status {};
        move.replaced = lstat(move.target.c_str(), &status) == 0;
        if (!move.replaced && !MoveToFreeName(move.temporary, move.target)) {
            if (errno != EEXIST) {
                const int error = errno;
                throw Failure("cannot write " + Describe(move.target, error) + PutBack(moved));
            }
            move.replaced = true;  // a file came meanwhile: it is kept like any other
        }
        if (move.replaced) {
            if (const int error = Exchange(move.temporary, move.target); error != 0)
                throw Failure("cannot write " + Describe(move.target, error) + PutBack(moved));
        }
    }
    for (const Move& move : moves_)
        if (move.replaced) unlink(move.temporary.c_str());
}

std::string Placement::PutBack(std::size_t count) const {
    std::string lost;
    for (std::size_t i = count; i-- > 0;) {
        const Move& move = moves_[i];
        const int error = move.replaced ? Exchange(move.temporary, move.target)
                          : rename(move.target.c_str(), move.temporary.c_str()) != 0 ? errno
                                                                                     : 0;
        if (error != 0)
            lost += "; " + move.target.string() +
                    " could not be put back as it was: " + std::strerror(error);
    }
    return lost;
}

}  // namespace keyhost
