// An output that appears under its name only when it is complete. The data goes to a hidden
// temporary file beside the target (same directory, so the final rename is atomic); a commit
// renames it into place, and an OutputFile destroyed without one removes its temporary file,
// so that a failure halfway leaves nothing that looks like a finished output. Outputs committed
// together go in place all or none, and a file one replaces is kept until all are in place, and
// put back when one cannot be (placement.h).
#pragma once

#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tools/keyhost/placement.h"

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
    // CommitAll of this output alone.
    void Commit(const StopCheck& stopped = {});

  private:
    friend void PlaceAll(std::span<OutputFile* const> outputs, const StopCheck& stopped);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    std::uint64_t written_ = 0;  // bytes written so far, and started on their way to the disk
    bool synced_ = false;
    bool placed_ = false;
};

// Syncs every output, so that a full disk or a failing device shows before any is in place;
// Failure (kInterruptedReason) when stopped says so before one of them.
void SyncAll(std::span<OutputFile* const> outputs, const StopCheck& stopped = {});
// Puts every synced output in place or none (Placement::PlaceAll): a file one of them replaced
// is back as it was when another cannot be put in place, or when stopped says so between them.
void PlaceAll(std::span<OutputFile* const> outputs, const StopCheck& stopped = {});
// SyncAll, then PlaceAll.
void CommitAll(std::span<OutputFile* const> outputs, const StopCheck& stopped = {});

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
    // Whether one of the signals came meanwhile; it is taken.
    bool Came();

  private:
    sigset_t held_, previous_;
};

// A hidden directory inside targetDirectory for outputs made of many files (a PNG sequence):
// removed with everything in it unless committed; Commit moves its files up into
// targetDirectory, all of them or none, as CommitAll does: every file is written through to the
// disk before the first is moved, a frame of the same name already there is kept (in the hidden
// directory) until every frame is in place and put back when one cannot be, and stopped is
// looked at before each file is synced and each is moved.
class OutputDirectory {
  public:
    explicit OutputDirectory(std::filesystem::path targetDirectory);
    ~OutputDirectory();
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;

    const std::filesystem::path& temporary() const { return temporary_; }
    void Commit(const StopCheck& stopped = {});

  private:
    std::filesystem::path targetDirectory_;
    std::filesystem::path temporary_;
};

}  // namespace keyhost
