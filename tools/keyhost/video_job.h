// A video job as its parts see it (the probe, the argument vectors, the runs of ffmpeg and
// ffprobe, the pipeline): the input and the output as the user named them, and how the work is
// done. keyhost video fills it from its command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace keyhost {

// Keying threads unless -j says otherwise: the module keys a frame in a small part of the time
// the encoder takes for it (a 4K frame with Smoothing High too), so more threads gain nothing
// and each holds a frame more (docs/video-speed.md).
inline constexpr std::int32_t kDefaultThreads = 1;

// The frame buffers a job may hold at most unless --max-memory says otherwise: 4 GiB.
inline constexpr std::int64_t kDefaultMaxMemoryBytes = std::int64_t{4} << 30;

struct VideoJob {
    std::string in, out;
    std::int32_t threads = kDefaultThreads;
    std::int64_t maxMemoryBytes = kDefaultMaxMemoryBytes;  // frame buffers, checked beforehand
    // --codec and --quality as given (encoder_settings.h); empty: the output format's own.
    std::string codec, quality;
    std::optional<std::int64_t> firstFrame, endFrame;  // --frames A:B, B exclusive
    std::string ffmpeg = "ffmpeg", ffprobe = "ffprobe";
    // A child program that sends, takes or ends nothing for this long is stopped; 0: never.
    std::int32_t timeoutSeconds = 60;
    bool progress = true;  // on a terminal only
    bool noAudio = false;  // -an
    // The number of the input's frame 0 in a PNG sequence's names: frame A is file A + this.
    std::int64_t startNumber = 0;
};

}  // namespace keyhost
