#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "keying/edge_mask.h"
#include "keying/engine.h"
#include "keying/kernel_set.h"
#include "keying/key_arguments.h"

namespace {

// For the matte view with smoothing: the edge mask KeyWithEdgeMask would write for the frame,
// made a band of rows at a time into scratch rows so that the output (which may be the input) is
// not touched. The smoothing passes then see the same edges as in the keyed frame.
bool MakeEdgeMask(const KernelSet& kernels, const KeyArguments& frame) {
    const auto width = static_cast<std::size_t>(frame.width);
    // The scratch rows lie rowBytes apart, as the input's do, since a kernel takes one stride for
    // both; enough of them per call to keep the per-call set-up negligible.
    const std::size_t stride = frame.rowBytes < 0 ? std::size_t(0) - std::size_t(frame.rowBytes)
                                                  : std::size_t(frame.rowBytes);
    constexpr std::size_t kBandBytes = std::size_t{1} << 18;
    const std::size_t bandRows =
        std::max<std::size_t>(1, kBandBytes / std::max<std::size_t>(stride, 1));
    const auto rows =
        static_cast<std::int32_t>(std::min<std::size_t>(bandRows, std::size_t(frame.height)));
    const std::size_t bytes = stride * std::size_t(rows - 1) + 4 * width;
    const std::unique_ptr<std::uint8_t[]> band(new (std::nothrow) std::uint8_t[bytes]);
    if (band == nullptr) return false;
    // Row 0 of the band: its first byte, or with rows going upwards, its last row.
    std::uint8_t* bandOut = band.get() + (frame.rowBytes < 0 ? stride * std::size_t(rows - 1) : 0);
    for (std::int32_t y = 0; y < frame.height; y += rows) {
        KeyArguments rowsOfBand = frame;
        rowsOfBand.in = frame.in + std::ptrdiff_t{y} * frame.rowBytes;
        rowsOfBand.out = bandOut;
        rowsOfBand.height = frame.height - y < rows ? frame.height - y : rows;
        rowsOfBand.edgeMask = frame.edgeMask + static_cast<std::size_t>(y) * width;
        CallKernel(kernels.keyWithEdgeMask, rowsOfBand);
    }
    return true;
}

}  // namespace

KeyStatus KeyFrame(const FramePair& g, KeyParams p, const ColorTables& tables) {
    if (g.width <= 0 || g.height <= 0) return KeyStatus::kDone;
    ComputeKeyChroma(tables, &p);
    LumaRamp lumaRamp;
    BlendRamp blendRamp;
    BuildLumaRamp(p.threshold, p.cutoff, &lumaRamp);
    BuildBlendRamp(p.blend, &blendRamp);

    const KernelSet& kernels = SelectKernelSet();
    std::unique_ptr<std::uint8_t[]> edgeMask;
    if (p.smoothingPasses > 0) {
        const std::size_t pixels =
            static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height);
        edgeMask.reset(new (std::nothrow) std::uint8_t[pixels]);
        // A frame without the smoothing asked for is not passed off as a good one.
        if (edgeMask == nullptr) return KeyStatus::kOutOfMemory;
    }
    const KeyArguments frame = ArgumentsFor(g, p, lumaRamp, blendRamp, tables, edgeMask.get());
    if (p.maskOnly) {
        if (edgeMask != nullptr && !MakeEdgeMask(kernels, frame)) return KeyStatus::kOutOfMemory;
        CallKernel(kernels.keyMaskOnly, frame);
        kernels.alphaToGray(g.out, g.width, g.height, g.rowBytes);
    } else if (edgeMask != nullptr) {
        CallKernel(kernels.keyWithEdgeMask, frame);
    } else {
        CallKernel(kernels.keyPlain, frame);
    }

    for (std::int32_t pass = 0; edgeMask != nullptr && pass < p.smoothingPasses; ++pass) {
        kernels.smoothEdges(g.out, g.rowBytes, g.width, g.height, edgeMask.get(), kHeapAllocator);
        // The next pass smooths the border of the marked area as this pass grew it. Re-marked
        // with kEdgeMarked, an edge mask of 0 and kEdgeMarked stays as it is; a value never in
        // the edge mask would erase every marked pixel and leave the next pass nothing to do.
        if (pass + 1 < p.smoothingPasses)
            kernels.remarkEdgeMask(edgeMask.get(), g.width, g.height, kEdgeMarked);
    }
    return KeyStatus::kDone;
}

void GrayFromAlpha(std::uint8_t* out, std::int32_t rowBytes, std::int32_t width,
                   std::int32_t height) {
    if (width <= 0 || height <= 0) return;
    SelectKernelSet().alphaToGray(out, width, height, rowBytes);
}
