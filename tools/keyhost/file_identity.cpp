/*
 * Identifies files by the device and inode that lstat, stat or fstat reports, so different
 * spellings compare equal. A failed call, for whatever cause, gives nothing rather than an error.
 */
#include "tools/keyhost/file_identity.h"

#include <sys/stat.h>

namespace keyhost {
namespace fs = std::filesystem;

namespace {

FileId IdOf(const struct stat& status) {
    return {status.st_dev, status.st_ino};
}

}  // namespace

std::optional<FileId> FileAt(const fs::path& name) {
    struct stat status {};
    if (lstat(name.c_str(), &status) != 0) return std::nullopt;
    return IdOf(status);
}

std::optional<FileId> FileReachedBy(const fs::path& name) {
    struct stat status {};
    // PlaceOf passes an empty parent for a bare name such as out.mov; stat would fail on "", so
    // the working directory stands in.
    if (stat(name.empty() ? "." : name.c_str(), &status) != 0) return std::nullopt;
    return IdOf(status);
}

std::vector<FileId> FilesReadThrough(const fs::path& name) {
    std::vector<FileId> files;
    if (const std::optional<FileId> itself = FileAt(name)) files.push_back(*itself);
    const std::optional<FileId> reached = FileReachedBy(name);
    // A plain file has one id both ways and is listed once; a dangling link yields only itself.
    if (reached && (files.empty() || *reached != files.front())) files.push_back(*reached);
    return files;
}

std::optional<FilePlace> PlaceOf(const fs::path& name) {
    const std::optional<FileId> directory = FileReachedBy(name.parent_path());
    // Only the directory must exist, not the file.
    if (!directory) return std::nullopt;
    return FilePlace{*directory, name.filename().string()};
}

std::optional<FileId> FileOpenAs(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return IdOf(status);
}

}  // namespace keyhost
