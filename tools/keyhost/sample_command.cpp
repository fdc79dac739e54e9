#include "tools/keyhost/commands.h"
#include "tools/keyhost/output_file.h"
#include "tools/keyhost/png_io.h"
#include "tools/keyhost/sample.h"

namespace keyhost {

int RunSample(const SampleOptions& options) {
    RequireDistinctOutputs({{"OUT", options.out}, {"--alpha", options.alpha}});
    const Sample sample = MakeSample();
    OutputFile frame(options.out);
    frame.Write(EncodePng(sample.frame, PngLayout::kRgb));
    std::optional<OutputFile> alpha;
    if (!options.alpha.empty()) {
        alpha.emplace(options.alpha);
        alpha->Write(EncodePng(sample.trueAlpha, PngLayout::kGray));
    }
    frame.Commit();
    if (alpha) alpha->Commit();
    return 0;
}

}  // namespace keyhost
