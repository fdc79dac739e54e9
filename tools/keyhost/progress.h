// The progress of a video job on stderr, in ffmpeg's manner: "frame=  120/300 fps= 48.2
// left=0:03", rewritten in place on a terminal a few times a second, and ended with a line
// break when the job ends, so that whatever follows has a line of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace keyhost {

// The line after done frames in seconds, of total when that is known; the time left is
// estimated while the job goes on, and left out at its end (final).
std::string ProgressLine(std::int64_t done, std::optional<std::int64_t> total, double seconds,
                         bool final);

// The progress for a program, as ffmpeg's -progress writes it: a block of key=value lines
// (frame, total_frames where it is known, fps, out_time_us, out_time, speed) ended by
// "progress=continue", or by "progress=end" for the last (final). fps is the frames of the
// output (at fps of them a second) done in seconds.
std::string ProgressReport(std::int64_t done, std::optional<std::int64_t> total, double seconds,
                           double fps, bool final);

class Progress {
  public:
    // Shows nothing unless enabled.
    Progress(std::optional<std::int64_t> total, bool enabled)
        : total_(total), enabled_(enabled), start_(Clock::now()), last_(start_),
          lastReport_(start_) {}

    // Also writes ProgressReport's blocks to report (--progress), twice a second and at the end,
    // for an output of fps frames a second.
    void ReportTo(std::FILE* report, double fps) {
        report_ = report;
        fps_ = fps;
    }

    // Shows done frames, at most four times a second unless final, which ends the line.
    void Update(std::int64_t done, bool final = false);

  private:
    using Clock = std::chrono::steady_clock;
    std::optional<std::int64_t> total_;
    bool enabled_;
    Clock::time_point start_, last_, lastReport_;
    std::FILE* report_ = nullptr;
    double fps_ = 0;
};

}  // namespace keyhost
