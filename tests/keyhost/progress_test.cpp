// keyhost video's progress line, in ffmpeg's manner, from the frames done and the time taken.
#include "tools/keyhost/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace keyhost {
namespace {

TEST(KeyhostProgress, LineOfTheFramesDone) {
    struct Case {
        const char* name;
        std::int64_t done;
        std::optional<std::int64_t> total;
        double seconds;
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

}  // namespace
}  // namespace keyhost
