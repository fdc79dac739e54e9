// The frame buffers of a video job: made once, on a page boundary and left uninitialised (every
// byte is written before it is read: by the decoder's pipe, or by the module), and handed round
// between the stages instead of being allocated, cleared and given back for every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace keyhost {

// One frame's bytes.
class FrameBuffer {
  public:
    FrameBuffer() = default;
    explicit FrameBuffer(std::size_t bytes);

    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::span<std::uint8_t> span() { return {bytes_.get(), size_}; }
    std::span<const std::uint8_t> span() const { return {bytes_.get(), size_}; }
    explicit operator bool() const { return bytes_ != nullptr; }

  private:
    // Gives the memory back with the alignment it was allocated with.
    struct Free {
        std::size_t alignment;
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t[], Free> bytes_;
    std::size_t size_ = 0;
};

// Buffers of one size, made when none is free and kept for the next taker. Safe to use from many
// threads at once.
class FramePool {
  public:
    explicit FramePool(std::size_t frameBytes) : frameBytes_(frameBytes) {}

    // A free buffer, or a new one when there is none.
    FrameBuffer Take();
    void Give(FrameBuffer buffer);
    // How many buffers it has made.
    std::int64_t made() const;

  private:
    std::size_t frameBytes_;
    mutable std::mutex lock_;
    std::vector<FrameBuffer> free_;
    std::int64_t made_ = 0;
};

}  // namespace keyhost
