/*
 * Writes the bundled sample frame, and its true alpha when a path for it was given, as PNG files.
 * The paths are checked before any work, both pictures are encoded in memory before an output is
 * opened, and the outputs are fully written before CommitAll gets them together.
 */
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/keyhost/commands.h"
#include "tools/keyhost/output_file.h"
#include "tools/keyhost/png_io.h"
#include "tools/keyhost/sample.h"

namespace keyhost {

int RunSample(const SampleOptions& options) {
    RequirePng(options.out, "OUT");
    RequirePng(options.alpha, "--alpha");
    RequireDistinctOutputs({{"OUT", options.out}, {"--alpha", options.alpha}});
    RequireReplaceable({{"OUT", options.out}, {"--alpha", options.alpha}}, options.overwrite,
                       TerminalPerson());
    const Sample sample = MakeSample();
    const std::vector<std::uint8_t> frameBytes = EncodePng(sample.frame, PngLayout::kRgb);
    std::vector<std::uint8_t> alphaBytes;
    if (!options.alpha.empty()) alphaBytes = EncodePng(sample.trueAlpha, PngLayout::kGray);
    HeldSignals held;  // outlives the outputs: a signal comes after their temporary files went
    OutputFile frame(options.out);
    frame.Write(frameBytes);
    std::optional<OutputFile> alpha;
    if (!options.alpha.empty()) {
        alpha.emplace(options.alpha);
        alpha->Write(alphaBytes);
    }
    // Pointers to the locals above; without an alpha path the list holds the frame alone.
    std::vector<OutputFile*> all = {&frame};
    if (alpha) all.push_back(&*alpha);
    CommitAll(all, [&] { return held.Came(); });
    return 0;
}

}  // namespace keyhost
