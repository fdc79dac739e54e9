// Files as the system knows them, whatever the spelling of their names: two names are of one
// file when they reach one device and inode, however many "..", links or slashes, and whatever
// the working directory (one longer than PATH_MAX too: nothing here makes a name absolute).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace keyhost {

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileId&, const FileId&) = default;
};

// The file at name as a rename onto name replaces it: the name itself, a link too; nothing when
// there is none.
std::optional<FileId> FileAt(const std::filesystem::path& name);

// The file that name reaches, through links; nothing when there is none.
std::optional<FileId> FileReachedBy(const std::filesystem::path& name);

// The files that reading name reaches: the one it names and, where that is a link, the file the
// link leads to; none when there is none.
std::vector<FileId> FilesReadThrough(const std::filesystem::path& name);

// Where a new file of this name goes: its directory as the system finds it (through links, and
// ".." where the link led), and its last name. One place for every spelling of the name.
struct FilePlace {
    FileId directory;
    std::string name;
    friend bool operator==(const FilePlace&, const FilePlace&) = default;
};
std::optional<FilePlace> PlaceOf(const std::filesystem::path& name);

// The file open as descriptor fd, when it is a regular one (standard input redirected from a
// file).
std::optional<FileId> FileOpenAs(int fd);

}  // namespace keyhost
