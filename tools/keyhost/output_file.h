// An output that appears under its name only when it is complete. The data goes to a hidden
// temporary file beside the target (same directory, so the final rename is atomic); Commit
// renames it into place, and an OutputFile destroyed without Commit removes its temporary file,
// so that a failure halfway leaves nothing that looks like a finished output.
#pragma once

#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace keyhost {

class OutputFile {
  public:
    explicit OutputFile(std::filesystem::path target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Where the data goes until Commit; another program (ffmpeg) may write there instead.
    const std::filesystem::path& temporary() const { return temporary_; }

    void Write(std::span<const std::uint8_t> bytes);
    // Closes the temporary file so that another program can replace it.
    void Close();
    // Writes the data through to the disk and closes the file; Failure when that fails.
    void Sync();
    // Syncs, then moves the temporary file to the target; Failure when that is impossible.
    void Commit();
    // Removes the committed target again, when an output made with it failed, unless it took
    // the place of an older file: removing it then would lose that file as well.
    void Withdraw();

  private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool committed_ = false;
    bool synced_ = false;
    bool replaced_ = false;  // the target was there before Commit
};

// Puts every output in place or none. All are synced first, so that a full disk or a failing
// device shows before any is in place; then they are moved in turn, and when a move fails the
// outputs already moved are removed again, but for those that replaced a file of their name.
void CommitAll(std::span<OutputFile* const> outputs);

// UsageError when two of the outputs (option, path; empty paths are left out) name one file or
// one place for a new file: the later would silently replace the earlier. Nor may an output
// replace one of the kept files, those the job reads (the frame keyed, a reference matte),
// named directly or through a link. Files are compared as the system knows them (file_identity.h),
// whatever the spelling of their names.
void RequireDistinctOutputs(const std::vector<std::pair<std::string, std::string>>& outputs,
                            const std::vector<std::pair<std::string, std::string>>& kept = {});

// Failure, after "context: ", unless dir is a directory: it does not exist, is not a directory,
// or cannot be looked at, with the system's reason.
void RequireDirectory(const std::filesystem::path& dir, const std::string& context);

// The job signals (job_signals.h) held back while it lives (those not ignored), so that a signal
// neither cuts an output off halfway nor ends keyhost with a temporary file left behind (SIGQUIT
// with a core dump as well). One that came is taken by ThrowIfCame; one that comes
// after it is delivered when this ends, after the outputs made within its life are removed or
// in place.
class HeldSignals {
  public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    // Failure ("interrupted; no output written") when one of the signals came meanwhile.
    void ThrowIfCame();

  private:
    sigset_t held_, previous_;
};

// A hidden directory inside targetDirectory for outputs made of many files (a PNG sequence):
// removed with everything in it unless committed; Commit moves its files up into
// targetDirectory, all of them or, when a move fails, none but those that replaced a file of
// their name. Every file is written through to the disk before the first is moved.
class OutputDirectory {
  public:
    explicit OutputDirectory(std::filesystem::path targetDirectory);
    ~OutputDirectory();
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;

    const std::filesystem::path& temporary() const { return temporary_; }
    void Commit();

  private:
    std::filesystem::path targetDirectory_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

}  // namespace keyhost
