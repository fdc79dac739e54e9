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
        const double left = double(std::max<std::int64_t>(0, *total - done)) / fps;
        std::snprintf(buffer, sizeof buffer, " left=%d:%02d", int(left) / 60, int(left) % 60);
        line += buffer;
    }
    return line;
}

void Progress::Update(std::int64_t done, bool final) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (!final && now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::string line = ProgressLine(done, total_, seconds, final);
    std::fprintf(stderr, "\r%-60s%s", line.c_str(), final ? "\n" : "");
    std::fflush(stderr);
}

}  // namespace keyhost
