/*
 * Turns a frame count and the elapsed time into progress output in two forms: a one-line status
 * for the terminal and a block of key=value lines for a report stream. Progress::Update drives
 * both, and each keeps its own time of the last write, so either can be on without the other.
 */
#include "tools/keyhost/progress.h"

#include <algorithm>
#include <cstdio>

namespace keyhost {

std::string ProgressLine(std::int64_t done, std::optional<std::int64_t> total, double seconds,
                         bool final) {
    const double fps = seconds > 0 ? double(done) / seconds : 0;
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "frame=%5lld", static_cast<long long>(done));
    std::string line = buffer;
    if (total) {
        line += '/';
        line += std::to_string(*total);
    }
    std::snprintf(buffer, sizeof buffer, " fps=%5.1f", fps);
    line += buffer;
    if (total && fps > 0 && !final) {
        // 50 of 200 frames in 10 seconds are 5 a second, so 150 / 5 shows 0:30. A count beyond the
        // total shows 0:00 rather than a negative time.
        const double left = double(std::max<std::int64_t>(0, *total - done)) / fps;
        std::snprintf(buffer, sizeof buffer, " left=%d:%02d", int(left) / 60, int(left) % 60);
        line += buffer;
    }
    return line;
}

std::string ProgressReport(std::int64_t done, std::optional<std::int64_t> total, double seconds,
                           double fps, bool final) {
    // The fps parameter is the rate the output plays at, while the fps printed is the processing
    // speed: 50 frames at 25 a second, done in 10 seconds, give an out_time of 2 seconds, fps=5.00
    // and speed=0.2x.
    const auto micros = fps > 0 ? static_cast<std::int64_t>(double(done) * 1e6 / fps + 0.5) : 0;
    char buffer[160];
    std::string block = "frame=" + std::to_string(done) + "\n";
    if (total) block += "total_frames=" + std::to_string(*total) + "\n";
    std::snprintf(buffer, sizeof buffer, "fps=%.2f\n", seconds > 0 ? double(done) / seconds : 0.0);
    block += buffer;
    const std::int64_t s = micros / 1000000;
    std::snprintf(buffer, sizeof buffer, "out_time_us=%lld\nout_time=%02lld:%02lld:%02lld.%06lld\n",
                  static_cast<long long>(micros), static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60),
                  static_cast<long long>(micros % 1000000));
    block += buffer;
    if (seconds > 0) {
        std::snprintf(buffer, sizeof buffer, "speed=%.3gx\n", double(micros) / 1e6 / seconds);
        block += buffer;
    } else {
        block += "speed=N/A\n";
    }
    return block + (final ? "progress=end\n" : "progress=continue\n");
}

void Progress::Update(std::int64_t done, bool final) {
    // A final call skips the interval, so the closing progress=end is written however soon it
    // follows the last block.
    if (report_ && (final || Clock::now() - lastReport_ >= std::chrono::milliseconds(500))) {
        lastReport_ = Clock::now();
        const double seconds = std::chrono::duration<double>(lastReport_ - start_).count();
        std::fputs(ProgressReport(done, total_, seconds, fps_, final).c_str(), report_);
        std::fflush(report_);
    }
    if (!enabled_) return;
    const auto now = Clock::now();
    if (!final && now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::string line = ProgressLine(done, total_, seconds, final);
    // The carriage return rewrites the same terminal line, and padding to 60 columns wipes what a
    // longer one left behind.
    std::fprintf(stderr, "\r%-60s%s", line.c_str(), final ? "\n" : "");
    std::fflush(stderr);
}

}  // namespace keyhost
