#include "tools/keyhost/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tools/keyhost/errors.h"
#include "tools/keyhost/file_identity.h"
#include "tools/keyhost/job_signals.h"
#include "tools/keyhost/placement.h"

namespace keyhost {
namespace fs = std::filesystem;

namespace {

std::string Describe(const fs::path& path, int error) {
    return path.string() + ": " + std::strerror(error);
}

// Writes a file's bytes through to the disk; the errno of what failed, or 0.
int SyncByName(const fs::path& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = fsync(fd) != 0 ? errno : 0;
    close(fd);
    return error;
}

fs::path DirectoryOf(const fs::path& target) {
    fs::path dir = target.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

}  // namespace

OutputFile::OutputFile(fs::path target) : target_(std::move(target)) {
    if (target_.filename().empty())
        throw UsageError("output '" + target_.string() + "' names no file");
    // Found now, not when the finished output is renamed: by then other outputs may be in place.
    // Any other reason stat gives (a link loop, a directory not searchable) mkostemp gives too.
    struct stat status {};
    const bool exists = stat(target_.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode))
        throw Failure("cannot write " + Describe(target_, EISDIR));
    // Hidden and with a suffix no reader takes for a finished file. A directory entry holds 255
    // bytes: of a name too long to fit beside the marks, only its start is borrowed, cut where a
    // character begins.
    static constexpr char kSuffix[] = ".keyhost-XXXXXX";
    std::string borrowed = target_.filename().string();
    std::size_t cut = 255 - 1 - (sizeof kSuffix - 1);
    if (borrowed.size() > cut) {
        while (cut > 0 && (static_cast<unsigned char>(borrowed[cut]) & 0xC0) == 0x80) --cut;
        borrowed.resize(cut);
    }
    const std::string hidden = "." + borrowed + kSuffix;
    const std::string pattern = (DirectoryOf(target_) / hidden).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0)
        throw Failure("cannot create an output beside " + Describe(target_, errno));
    temporary_ = name.data();
    // mkostemp makes the file 0600; give it the permissions of the file it replaces, so that a
    // file kept private stays so, or else those a plainly created file would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, exists && S_ISREG(status.st_mode) ? status.st_mode & 0777 : 0666 & ~mask);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!placed_) unlink(temporary_.c_str());
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) throw Failure(target_.string() + ": output already closed");
    // Written a piece at a time, each piece set on its way to the disk as the next is written,
    // so that the sync at the end waits for the last piece rather than for the whole file. Only
    // a start: what fails shows in the sync.
    constexpr std::size_t kPiece = std::size_t{4} << 20;
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd_, p, std::min(left, kPiece));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Failure("cannot write " + Describe(target_, errno));
        }
        sync_file_range(fd_, off64_t(written_), off64_t(n), SYNC_FILE_RANGE_WRITE);
        written_ += std::uint64_t(n);
        p += n;
        left -= std::size_t(n);
    }
}

void OutputFile::Close() {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) throw Failure("cannot write " + Describe(target_, errno));
}

void OutputFile::Sync() {
    if (synced_) return;
    if (fd_ >= 0) {
        if (fsync(fd_) != 0) throw Failure("cannot write " + Describe(target_, errno));
        Close();
    } else {
        // Closed for another program (ffmpeg) to write: its bytes are written through by name.
        if (const int error = SyncByName(temporary_); error != 0)
            throw Failure("cannot write " + Describe(target_, error));
    }
    synced_ = true;
}

void OutputFile::Commit(const StopCheck& stopped) {
    OutputFile* const self[] = {this};
    CommitAll(self, stopped);
}

void SyncAll(std::span<OutputFile* const> outputs, const StopCheck& stopped) {
    for (OutputFile* output : outputs) {
        if (stopped && stopped()) throw Failure(kInterruptedReason);
        output->Sync();
    }
}

void PlaceAll(std::span<OutputFile* const> outputs, const StopCheck& stopped) {
    Placement placement;
    for (OutputFile* output : outputs) placement.Add(output->temporary_, output->target_);
    placement.PlaceAll(stopped);
    for (OutputFile* output : outputs) output->placed_ = true;
}

void CommitAll(std::span<OutputFile* const> outputs, const StopCheck& stopped) {
    SyncAll(outputs, stopped);
    PlaceAll(outputs, stopped);
}

void RequireDistinctOutputs(const std::vector<std::pair<std::string, std::string>>& outputs,
                            const std::vector<std::pair<std::string, std::string>>& kept) {
    // The files named so far, and where an output goes: an output is refused when it would
    // replace one of those files, or go where another output goes.
    struct Named {
        std::string option;
        std::vector<FileId> files;
        std::optional<FilePlace> place;
    };
    std::vector<Named> named;
    for (const auto& [option, path] : kept)
        if (!path.empty()) named.push_back({option, FilesReadThrough(path), PlaceOf(path)});
    for (const auto& [option, path] : outputs) {
        if (path.empty()) continue;
        const std::optional<FileId> file = FileAt(path);
        const std::optional<FilePlace> place = PlaceOf(path);
        for (const Named& earlier : named) {
            const bool replaces = file && std::find(earlier.files.begin(), earlier.files.end(),
                                                    *file) != earlier.files.end();
            if (replaces || (place && earlier.place == place))
                throw UsageError(option + " " + path + " is the same file as " + earlier.option);
        }
        named.push_back({option, file ? std::vector<FileId>{*file} : std::vector<FileId>{}, place});
    }
}

void RequireDirectory(const fs::path& dir, const std::string& context) {
    struct stat status {};
    if (stat(dir.c_str(), &status) != 0) {
        if (errno == ENOENT)
            throw Failure(context + ": the directory " + dir.string() + " does not exist");
        throw Failure(context + ": cannot open the directory " + Describe(dir, errno));
    }
    if (!S_ISDIR(status.st_mode))
        throw Failure(context + ": " + dir.string() + " is not a directory");
}

HeldSignals::HeldSignals() {
    sigemptyset(&held_);
    for (int signal : kJobSignals) {
        // An ignored signal stays ignored (nohup): held back, it would stay pending instead.
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN)
            sigaddset(&held_, signal);
    }
    pthread_sigmask(SIG_BLOCK, &held_, &previous_);
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void HeldSignals::ThrowIfCame() {
    if (Came()) throw Failure(kInterruptedReason);
}

bool HeldSignals::Came() {
    const timespec now{0, 0};
    return sigtimedwait(&held_, nullptr, &now) > 0;
}

OutputDirectory::OutputDirectory(fs::path targetDirectory)
    : targetDirectory_(targetDirectory.empty() ? fs::path(".") : std::move(targetDirectory)) {
    const std::string pattern = (targetDirectory_ / ".keyhost-sequence-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw Failure("cannot create a directory in " + Describe(targetDirectory_, errno));
    temporary_ = name.data();
}

OutputDirectory::~OutputDirectory() {
    std::error_code ignored;
    fs::remove_all(temporary_, ignored);
}

void OutputDirectory::Commit(const StopCheck& stopped) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(temporary_)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    // Every frame written through to the disk before the first is in place.
    for (const fs::path& file : files) {
        if (stopped && stopped()) throw Failure(kInterruptedReason);
        if (const int error = SyncByName(file); error != 0)
            throw Failure("cannot write " + Describe(targetDirectory_ / file.filename(), error));
    }
    // The frames replaced wait in the temporary directory, and go with it.
    Placement placement;
    for (const fs::path& file : files) placement.Add(file, targetDirectory_ / file.filename());
    placement.PlaceAll(stopped);
}

}  // namespace keyhost
