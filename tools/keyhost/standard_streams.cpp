/*
 * Moves whole frames through the standard input and output, looping because read and write may
 * handle only part of the bytes at a time. ReadStill joins this to the decoder: it collects the
 * bytes of a file or of the standard input under one size limit and hands them to DecodeStill.
 */
#include "tools/keyhost/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/keyhost/errors.h"

namespace keyhost {

std::string ShownName(const std::string& name, bool output) {
    if (!IsStandardStream(name)) return name;
    return output ? "the standard output" : "the standard input";
}

template <class Bytes>
Bytes ReadStandardInput(std::size_t maxBytes) {
    Bytes bytes;
    std::uint8_t block[1 << 16];
    // Input of exactly maxBytes goes round once more to meet its end; past the limit the loop
    // stops, at most one block over.
    while (bytes.size() <= maxBytes) {
        const ssize_t n = read(STDIN_FILENO, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Failure(std::string("cannot read the standard input: ") + std::strerror(errno));
        if (n == 0) return bytes;
        bytes.insert(bytes.end(), block, block + n);
    }
    throw Failure("the standard input holds more than " + std::to_string(maxBytes) +
                  " bytes, more than keyhost reads for one frame");
}

// The header only declares the template, so these two types are the ones other files can link to.
template std::vector<std::uint8_t> ReadStandardInput(std::size_t maxBytes);
template FrameBytes ReadStandardInput(std::size_t maxBytes);

void WriteStandardOutput(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw Failure(std::string("cannot write the standard output: ") + std::strerror(errno));
        p += n;
        left -= std::size_t(n);
    }
}

Image ReadStill(const std::string& name, StillInfo* info, std::int64_t maxPixels) {
    const std::size_t limit = MaxStillFileBytes(maxPixels);
    const std::vector<std::uint8_t> bytes =
        IsStandardStream(name) ? ReadStandardInput(limit) : ReadFileBytes(name, limit);
    // The standard input has no extension to fall back on, so its first bytes alone decide.
    return DecodeStill(bytes, ShownName(name), info, maxPixels,
                       IsStandardStream(name) ? std::nullopt : FormatOfName(name));
}

}  // namespace keyhost
