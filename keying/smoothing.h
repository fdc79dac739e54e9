// Edge smoothing guided by the edge mask (see edge_mask.h).
#pragma once

#include <cstdint>

#include "keying/scratch.h"

// One pass, in place. A pixel whose cross (itself and its four neighbours) holds one to four
// marked pixels lies on the border of the marked area: it becomes the average of its cross and is
// marked. Every test and average reads the frame and the edge mask as they were when the pass
// began; neighbours beyond the frame repeat the edge pixel. If the scratch rows cannot be
// allocated, frame and edge mask stay as they were.
void SmoothEdges(std::uint8_t* frame, std::int32_t rowBytes, std::int32_t width,
                 std::int32_t height, std::uint8_t* edgeMask,
                 const ScratchAllocator& allocator = kHeapAllocator);

// Between two passes: the edge mask's bytes equal to value become kEdgeMarked, all others 0.
void RemarkEdgeMask(std::uint8_t* edgeMask, std::int32_t width, std::int32_t height,
                    std::uint8_t value);
