// keyhost video's output plan: what the output's name alone says it is to be, and the names that
// are refused before any work, as usage errors that name the output.
#include "tools/keyhost/output_plan.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/keyhost/errors.h"

namespace keyhost {
namespace {

// Each row runs one output name through PlanOutput and checks all three parts of the plan. The
// name alone decides them; no row creates a file or directory.
TEST(KeyhostOutputPlan, TheNameTellsTheFormat) {
    struct Case {
        const char* name;
        const char* out;
        VideoFormat format;
        // The video file itself, or for a PNG sequence the directory that holds the frames:
        // "frames/%05d.png" gives "frames", and a name without a directory gives ".".
        const char* target;
        // The last part of a sequence's name, with "%%" still doubled because the number has yet
        // to be formatted into it. Empty for a video, even one with a per cent sign in its name.
        const char* pattern;
    };
    const Case cases[] = {
        {".mov is ProRes 4444 into that file", "clips/out.mov", VideoFormat::kProRes,
         "clips/out.mov", ""},
        {"the extension in any case", "OUT.MOV", VideoFormat::kProRes, "OUT.MOV", ""},
        {".webm is VP9", "out.webm", VideoFormat::kVp9, "out.webm", ""},
        {"a per cent sign in a video's name is part of the name", "keyed 50%.mov",
         VideoFormat::kProRes, "keyed 50%.mov", ""},
        {"a .png pattern is a sequence in its directory", "frames/%05d.png",
         VideoFormat::kPngSequence, "frames", "%05d.png"},
        {"a pattern without a directory is in the current one", "f%d.png",
         VideoFormat::kPngSequence, ".", "f%d.png"},
        {"%% is a per cent sign beside the one number", "shots/100%%-%03d.png",
         VideoFormat::kPngSequence, "shots", "100%%-%03d.png"},
        {"a directory named like a protocol is a directory", "pipe:1/f%05d.png",
         VideoFormat::kPngSequence, "pipe:1", "f%05d.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OutputPlan plan = PlanOutput(c.out);
        EXPECT_EQ(plan.format, c.format);
        EXPECT_EQ(plan.target.string(), c.target);
        EXPECT_EQ(plan.pattern, c.pattern);
    }
}

// Every row must throw UsageError; any other exception escapes the catch and fails the test.
TEST(KeyhostOutputPlan, NamesThatCannotBeWrittenWithAlphaAreUsageErrors) {
    const std::string kFormats =
        "use .mov (ProRes 4444), .webm (VP9) or a PNG sequence such as frames/%05d.png";
    // Starts with the colon because it directly follows "OUT" and the name, where kFormats follows
    // a reason and a semicolon.
    const std::string kOnePattern = ": a sequence is named by one pattern such as frames/%05d.png";
    struct Case {
        const char* name;
        const char* out;
        std::string refused;  // the usage error's sentence
    };
    // The name is quoted as given but the extension in lower case: "out/x.TS" is refused as ".ts".
    // "out/x.png%" gets the pattern sentence, not the unknown format one.
    const Case cases[] = {
        {"mp4 cannot carry alpha", "out/x.mp4",
         "OUT out/x.mp4: .mp4 cannot carry the alpha channel; " + kFormats},
        {"nor can MPEG-TS, in any case", "out/x.TS",
         "OUT out/x.TS: .ts cannot carry the alpha channel; " + kFormats},
        {"unknown container", "out/x.mkv", "OUT out/x.mkv: unknown output format; " + kFormats},
        {"no extension", "out/x", "OUT out/x: unknown output format; " + kFormats},
        {"jpeg sequence", "out/x%05d.jpg",
         "OUT out/x%05d.jpg: an image sequence with alpha must be .png"},
        {"pattern without a number", "out/x%s.png", "OUT out/x%s.png" + kOnePattern},
        {"pattern with two numbers", "out/x%d_%d.png", "OUT out/x%d_%d.png" + kOnePattern},
        {"a per cent sign that ends the name", "out/x.png%", "OUT out/x.png%" + kOnePattern},
        {"only a per cent sign, and no number", "out/x%%.png", "OUT out/x%%.png" + kOnePattern},
        {"pattern in the directory's name", "out/%d/x%05d.png",
         "OUT out/%d/x%05d.png" + kOnePattern},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The plan is dropped, since only the throw matters; returning normally reaches the
            // failure below.
            PlanOutput(c.out);
            ADD_FAILURE() << "planned, not refused";
        } catch (const UsageError& e) {
            // Compares the whole text, as one side is a std::string, so any change of wording must
            // be made here too.
            EXPECT_EQ(e.what(), c.refused);
        }
    }
}

}  // namespace
}  // namespace keyhost
