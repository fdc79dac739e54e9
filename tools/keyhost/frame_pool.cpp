#include "tools/keyhost/frame_pool.h"

#include <utility>

namespace keyhost {

Image FramePool::Take() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!free_.empty()) {
            Image frame = std::move(free_.back());
            free_.pop_back();
            return frame;
        }
        ++made_;
    }
    // Not cleared: a frame of the pool is read into or keyed into in full before it is used.
    // Made outside the lock: the first touch of its pages is slow.
    return Image::Uncleared(width_, height_);
}

void FramePool::Give(Image frame) {
    if (frame.bgra.empty()) return;
    std::lock_guard<std::mutex> guard(lock_);
    free_.push_back(std::move(frame));
}

std::int64_t FramePool::made() const {
    std::lock_guard<std::mutex> guard(lock_);
    return made_;
}

}  // namespace keyhost
