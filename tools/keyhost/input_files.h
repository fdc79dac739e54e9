// The files of keyhost video's input and output, by what they are rather than how they are
// named, so that the output cannot replace a file the input reads: the input as ffmpeg reads its
// name (a path, a sequence's pattern, a URL of a protocol that reads local files or another URL,
// standard input), and the output's file or the frames of its sequence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/keyhost/file_identity.h"
#include "tools/keyhost/output_plan.h"
#include "tools/keyhost/video_job.h"

namespace keyhost {

// A local name that ffmpeg reads for the input.
struct LocalName {
    enum class Kind {
        kFile,        // a path, as it is named
        kPattern,     // a path with a sequence's %d, in one of its parts: every file it names
        kList,        // a file listing URLs, one a line (concatf:), which are read as well
        kDescriptor,  // a descriptor keyhost hands on (pipe:)
    };
    Kind kind;
    std::string path;
    int fd = -1;
    friend bool operator==(const LocalName&, const LocalName&) = default;
};

// The local names the input's name reaches, as ffmpeg reads it: a plain path (which keyhost
// names to ffmpeg as a file, whatever it holds) as it is; any other name as a URL: without a
// protocol, or file:, a path (a pattern as well where it has a sequence's %d: ffmpeg reads it as
// one where it ends like an image); cache:, async:, crypto:, crypto+ and subfile: the URL they
// read; concat: each of its parts; concatf: its list; pipe: the descriptor. Other protocols read
// no local file.
std::vector<LocalName> LocalNamesOf(const std::string& in);

// The files the input reads now: those its local names reach.
std::vector<FileId> FilesOfInput(const std::string& in);

// The files the output would replace: its file, or those of its sequence's frames from first on
// (to end, where it is known) that are there.
std::vector<FileId> FilesReplacedBy(const OutputPlan& plan, std::int64_t first,
                                    std::optional<std::int64_t> end);

// UsageError ("OUT x is the same file as IN") when the output would replace a file the input
// reads, however each is spelt.
void RequireOutputSparesInput(const VideoJob& job, const OutputPlan& plan);

}  // namespace keyhost
