// keyhost video's progress line, in ffmpeg's manner, from the frames done and the time taken.
#include "tools/keyhost/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace keyhost {
namespace {

// The strings are compared whole, so padding counts too: done fills at least five places and fps
// keeps one decimal. The time left is the frames to go over the rate so far, cut to whole seconds:
// 180 frames at 48.0 a second take 3.75 s, shown as 0:03.
TEST(KeyhostProgress, LineOfTheFramesDone) {
    struct Case {
        const char* name;
        std::int64_t done;
        std::optional<std::int64_t> total;
        double seconds;
        // Drops the time left even when the total and the rate are known. Without it, a count past
        // the total gives left=0:00, not a negative time.
        bool final;
        const char* want;
    };
    const Case cases[] = {
        {"frames of the total, the rate and the time left", 120, 300, 2.5, false,
         "frame=  120/300 fps= 48.0 left=0:03"},
        {"minutes left", 1000, 100000, 10, false, "frame= 1000/100000 fps=100.0 left=16:30"},
        {"no total: no time left", 120, std::nullopt, 2.5, false, "frame=  120 fps= 48.0"},
        {"before the first frame no rate, so no time left", 0, 300, 0, false,
         "frame=    0/300 fps=  0.0"},
        {"the end says no time left", 300, 300, 6.25, true, "frame=  300/300 fps= 48.0"},
        {"past a total that was short, none left", 310, 300, 1, false,
         "frame=  310/300 fps=310.0 left=0:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProgressLine(c.done, c.total, c.seconds, c.final), c.want);
    }
}

// The blocks --progress writes for a program, as ffmpeg's -progress does.
TEST(KeyhostProgress, ReportForAProgram) {
    struct Case {
        const char* name;
        std::int64_t done;
        std::optional<std::int64_t> total;
        // seconds is the time spent, fps the rate of the output. The reported fps is done /
        // seconds, and speed is the output's length over seconds: 90000 frames at 25 are 3600 s,
        // made in 3000 s, so 1.2x. At 0 seconds there is no ratio to give, and speed is N/A.
        double seconds, fps;
        bool final;
        const char* want;
    };
    const Case cases[] = {
        // 120 frames at 25 a second are 4.8 s of output, made in 2.4 s: twice real time.
        {"on the way", 120, 300, 2.4, 25, false,
         "frame=120\ntotal_frames=300\nfps=50.00\nout_time_us=4800000\n"
         "out_time=00:00:04.800000\nspeed=2x\nprogress=continue\n"},
        // 3 frames at 30000/1001 a second: 100100 microseconds.
        {"the end, with no total", 3, std::nullopt, 0.5, 30000.0 / 1001, true,
         "frame=3\nfps=6.00\nout_time_us=100100\nout_time=00:00:00.100100\nspeed=0.2x\n"
         "progress=end\n"},
        {"before any time has passed", 0, 8, 0, 10, false,
         "frame=0\ntotal_frames=8\nfps=0.00\nout_time_us=0\nout_time=00:00:00.000000\n"
         "speed=N/A\nprogress=continue\n"},
        {"hours", 90000, 90000, 3000, 25, true,
         "frame=90000\ntotal_frames=90000\nfps=30.00\nout_time_us=3600000000\n"
         "out_time=01:00:00.000000\nspeed=1.2x\nprogress=end\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProgressReport(c.done, c.total, c.seconds, c.fps, c.final), c.want);
    }
}

}  // namespace
}  // namespace keyhost
