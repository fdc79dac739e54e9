#include "tools/keyhost/frame_pool.h"

#include <sys/mman.h>

#include <new>
#include <utility>

namespace keyhost {
namespace {

// Frames start on a huge page's boundary, where transparent huge pages are given on request: a
// frame then costs a few page faults instead of thousands, and the module's passes fewer misses
// of the address cache. Smaller buffers start on a page's.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;

std::size_t AlignmentFor(std::size_t bytes) { return bytes >= kHugePage ? kHugePage : kPage; }

}  // namespace

FrameBuffer::FrameBuffer(std::size_t bytes) : size_(bytes) {
    const std::size_t alignment = AlignmentFor(bytes);
    // Whole alignment units, as aligned allocation asks.
    const std::size_t rounded = bytes == 0 ? alignment : (bytes + alignment - 1) / alignment * alignment;
    bytes_ = std::unique_ptr<std::uint8_t[], Free>(
        static_cast<std::uint8_t*>(::operator new(rounded, std::align_val_t{alignment})),
        Free{alignment});
    // Only advice: where the system gives no huge pages, the buffer keeps small ones.
    if (alignment == kHugePage) madvise(bytes_.get(), rounded, MADV_HUGEPAGE);
}

void FrameBuffer::Free::operator()(std::uint8_t* p) const {
    ::operator delete(p, std::align_val_t{alignment});
}

FrameBuffer FramePool::Take() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!free_.empty()) {
            FrameBuffer buffer = std::move(free_.back());
            free_.pop_back();
            return buffer;
        }
        ++made_;
    }
    return FrameBuffer(frameBytes_);  // made outside the lock: the first touch of its pages is slow
}

void FramePool::Give(FrameBuffer buffer) {
    if (!buffer) return;
    std::lock_guard<std::mutex> guard(lock_);
    free_.push_back(std::move(buffer));
}

std::int64_t FramePool::made() const {
    std::lock_guard<std::mutex> guard(lock_);
    return made_;
}

}  // namespace keyhost
