#include "tools/keyhost/input_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>

#include "tools/keyhost/errors.h"
#include "tools/keyhost/ffmpeg_args.h"
#include "tools/keyhost/sequence_pattern.h"

namespace keyhost {
namespace fs = std::filesystem;

namespace {

using Kind = LocalName::Kind;

// The characters of a protocol's name, which ends at the first ':' (ffmpeg's URL_SCHEME_CHARS).
constexpr std::string_view kSchemeChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
// URLs within URLs within URLs: no input needs more, and a name cannot make this go on for ever.
constexpr int kMaxNesting = 16;
// A concatf: list longer than this is no list of a few files.
constexpr std::uintmax_t kMaxListBytes = std::uintmax_t{1} << 20;

void AddPath(const std::string& path, std::vector<LocalName>* names) {
    names->push_back({Kind::kFile, path});
    if (ParseSequencePattern(path)) names->push_back({Kind::kPattern, path});
}

void AddUrl(const std::string& url, int depth, std::vector<LocalName>* names) {
    if (depth > kMaxNesting) return;
    // subfile, with its options before the ':' of the URL it reads.
    if (url.starts_with("subfile,")) {
        const std::size_t colon = url.find(':');
        if (colon != std::string::npos) AddUrl(url.substr(colon + 1), depth + 1, names);
        return;
    }
    const std::size_t end = url.find_first_not_of(kSchemeChars);
    if (end == std::string::npos || url[end] != ':') return AddPath(url, names);
    const std::string protocol = url.substr(0, end), rest = url.substr(end + 1);
    if (protocol == "file") return AddPath(rest, names);
    if (protocol == "cache" || protocol == "async" || protocol == "crypto")
        return AddUrl(rest, depth + 1, names);
    if (protocol.starts_with("crypto+")) return AddUrl(url.substr(7), depth + 1, names);
    if (protocol == "concat") {
        for (std::size_t from = 0;;) {
            const std::size_t bar = rest.find('|', from);
            AddUrl(rest.substr(from, bar - from), depth + 1, names);
            if (bar == std::string::npos) break;
            from = bar + 1;
        }
        return;
    }
    if (protocol == "concatf") {
        names->push_back({Kind::kList, rest});
        return AddUrl(rest, depth + 1, names);
    }
    if (protocol == "pipe") {
        // pipe:N, or standard input when anything but a number follows.
        const bool number =
            !rest.empty() && rest.size() < 10 &&
            std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
        names->push_back({Kind::kDescriptor, "", number ? std::stoi(rest) : 0});
    }
}

void AddFilesReadThrough(const fs::path& path, std::vector<FileId>* files) {
    for (const FileId& file : FilesReadThrough(path))
        files->push_back(file);
}

// The files a path with a sequence's %d names: in the directory before the part that holds the
// number, each entry that part names, followed by the rest of the path.
void AddFilesOfPattern(const std::string& path, std::vector<FileId>* files) {
    fs::path directory, rest;
    std::optional<SequencePattern> numbered;
    for (const fs::path& part : fs::path(path)) {
        if (!numbered && (numbered = ParseSequencePattern(part.string()))) continue;
        (numbered ? rest : directory) /= Unescaped(part.string());
    }
    if (!numbered) return;
    std::error_code error;
    for (fs::directory_iterator it(directory.empty() ? "." : directory, error), last;
         !error && it != last; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (NumberOf(*numbered, name))
            AddFilesReadThrough(rest.empty() ? it->path() : it->path() / rest, files);
    }
}

// The URLs a concatf: list names, one a line; none when it is no regular file of a few lines.
std::vector<std::string> ListedUrls(const std::string& list) {
    std::error_code error;
    if (!fs::is_regular_file(list, error) || fs::file_size(list, error) > kMaxListBytes || error)
        return {};
    std::vector<std::string> urls;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) urls.push_back(line);
    return urls;
}

void AddFilesOf(const std::vector<LocalName>& names, int depth, std::vector<FileId>* files) {
    for (const LocalName& name : names) {
        switch (name.kind) {
            case Kind::kFile:
                AddFilesReadThrough(name.path, files);
                break;
            case Kind::kPattern:
                AddFilesOfPattern(name.path, files);
                break;
            case Kind::kDescriptor:
                if (const std::optional<FileId> file = FileOpenAs(name.fd)) files->push_back(*file);
                break;
            case Kind::kList: {
                if (depth >= kMaxNesting) break;
                // The list is a URL too; where it is a local file, the URLs it lists.
                std::vector<LocalName> lists;
                AddUrl(name.path, 0, &lists);
                for (const LocalName& list : lists) {
                    if (list.kind != Kind::kFile) continue;
                    for (const std::string& url : ListedUrls(list.path)) {
                        std::vector<LocalName> listed;
                        AddUrl(url, 0, &listed);
                        AddFilesOf(listed, depth + 1, files);
                    }
                }
                break;
            }
        }
    }
}

}  // namespace

std::vector<LocalName> LocalNamesOf(const std::string& in) {
    std::vector<LocalName> names;
    if (IsPlainPath(in))
        names.push_back({Kind::kFile, in});
    else
        AddUrl(in, 0, &names);
    return names;
}

std::vector<FileId> FilesOfInput(const std::string& in) {
    std::vector<FileId> files;
    AddFilesOf(LocalNamesOf(in), 0, &files);
    return files;
}

std::vector<FileId> FilesReplacedBy(const OutputPlan& plan, std::int64_t first,
                                    std::optional<std::int64_t> end) {
    std::vector<FileId> files;
    if (plan.format != VideoFormat::kPngSequence) {
        if (const std::optional<FileId> file = FileAt(plan.target)) files.push_back(*file);
        return files;
    }
    const std::optional<SequencePattern> pattern = ParseSequencePattern(plan.pattern);
    if (!pattern) return files;
    std::error_code error;
    for (fs::directory_iterator it(plan.target, error), last; !error && it != last;
         it.increment(error)) {
        const std::optional<std::int64_t> number =
            NumberOf(*pattern, it->path().filename().string());
        if (number && *number >= first && (!end || *number < *end))
            if (const std::optional<FileId> file = FileAt(it->path())) files.push_back(*file);
    }
    return files;
}

namespace {

// Whether the output goes where the input's names are, whether files are there yet or not: a file
// of the same place, or a pattern of the same files in the same directory.
bool OutputNamesTheInput(const std::vector<LocalName>& inputs, const OutputPlan& plan) {
    if (plan.format != VideoFormat::kPngSequence) {
        const std::optional<FilePlace> output = PlaceOf(plan.target);
        for (const LocalName& input : inputs)
            if (input.kind == Kind::kFile && output && PlaceOf(input.path) == output) return true;
        return false;
    }
    const std::optional<FileId> directory = FileReachedBy(plan.target);
    for (const LocalName& input : inputs) {
        if (input.kind != Kind::kPattern) continue;
        const fs::path path(input.path);
        if (ParseSequencePattern(path.filename().string()) == ParseSequencePattern(plan.pattern) &&
            directory && FileReachedBy(path.parent_path()) == directory)
            return true;
    }
    return false;
}

}  // namespace

void RequireOutputSparesInput(const VideoJob& job, const OutputPlan& plan) {
    const std::vector<LocalName> inputs = LocalNamesOf(job.in);
    std::vector<FileId> read;
    AddFilesOf(inputs, 0, &read);
    bool replaces = OutputNamesTheInput(inputs, plan);
    for (const FileId& file : FilesReplacedBy(plan, job.firstFrame.value_or(0), job.endFrame))
        replaces = replaces || std::find(read.begin(), read.end(), file) != read.end();
    if (replaces) throw UsageError("OUT " + job.out + " is the same file as IN");
}

}  // namespace keyhost
