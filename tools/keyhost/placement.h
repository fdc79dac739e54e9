// Files made under temporary names, put in place together: each renamed onto its target, all of
// them or, when a move fails or the job is stopped halfway, none. A file a target replaces is
// kept until every one is in place: the move exchanges the two (renameat2's RENAME_EXCHANGE, or
// three renames where the file system has no exchange), so that the older file waits under the
// temporary name, and goes back where it was when the placement is undone.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace keyhost {

// Whether the job is to stop (a job signal came); looked at between the steps of a commit.
using StopCheck = std::function<bool()>;

class Placement {
  public:
    void Add(std::filesystem::path temporary, std::filesystem::path target);

    // Every temporary file in place of its target, and the files they replaced removed; or, on a
    // Failure (naming the target that could not be written, or kInterruptedReason once stopped
    // says so before a move), every target as it was, the new files back under their temporary
    // names. A target that is a directory is refused before anything moves.
    void PlaceAll(const StopCheck& stopped);

  private:
    struct Move {
        std::filesystem::path temporary, target;
        bool replaced = false;  // the target was there; its file is under the temporary name
    };
    // Undoes the first count moves, last first; what could not be put back, for the message.
    std::string PutBack(std::size_t count) const;

    std::vector<Move> moves_;
};

}  // namespace keyhost
