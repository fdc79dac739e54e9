// The frames of a video job: made once, at the job's frame size, and handed round between the
// stages instead of being allocated, cleared and given back for every frame. Each is written in
// full before it is read again: by the decoder's pipe, or by the module.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "tools/keyhost/image.h"

namespace keyhost {

// Frames of one size, made when none is free and kept for the next taker. Safe to use from many
// threads at once.
class FramePool {
  public:
    FramePool(std::int32_t width, std::int32_t height) : width_(width), height_(height) {}

    // A free frame, or a new one when there is none.
    Image Take();
    void Give(Image frame);
    // How many frames it has made.
    std::int64_t made() const;

  private:
    std::int32_t width_, height_;
    mutable std::mutex lock_;
    std::vector<Image> free_;
    std::int64_t made_ = 0;
};

}  // namespace keyhost
