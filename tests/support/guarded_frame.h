// Memory that faults on the first byte read or written outside it.
//
// A GuardedRegion places its bytes against a PROT_NONE page, either right after the one before
// them (kFront: a read below the first byte faults) or right before the one after them (kBack: a
// read beyond the last byte faults). Both pages are always there; the bytes between the region and
// the page on the far side hold a canary that SlackIntact() checks.
//
// A GuardedFrame lays out a BGRA frame in such a region with exactly the bytes a host would give:
// the last row ends where the region ends (no padding after it), rows are rowBytes apart (top-down
// or bottom-up), and the padding between rows holds the canary. Running a pass once against each
// guard catches an access before the first row or after the last; the canary catches a write into
// the padding; MakeReadOnly() turns a write into an input frame into a fault.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keying/scratch.h"
#include "tests/support/frame.h"

enum class GuardSide { kFront, kBack };

inline const char* GuardSideName(GuardSide side) {
    return side == GuardSide::kFront ? "against the front guard" : "against the back guard";
}

class GuardedRegion {
  public:
    static constexpr std::uint8_t kCanary = 0x5A;

    GuardedRegion(std::size_t size, GuardSide side) : size_(size) {
        const std::size_t page = PageSize();
        const std::size_t dataPages = (size + page - 1) / page;
        mappedBytes_ = (dataPages + 2) * page;
        void* map = mmap(nullptr, mappedBytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) std::abort();
        mapping_ = static_cast<std::uint8_t*>(map);
        dataStart_ = mapping_ + page;
        dataBytes_ = dataPages * page;
        if (dataBytes_ != 0 && mprotect(dataStart_, dataBytes_, PROT_READ | PROT_WRITE) != 0)
            std::abort();
        std::memset(dataStart_, kCanary, dataBytes_);
        bytes_ = side == GuardSide::kFront ? dataStart_ : dataStart_ + dataBytes_ - size;
    }
    ~GuardedRegion() { munmap(mapping_, mappedBytes_); }
    GuardedRegion(const GuardedRegion&) = delete;
    GuardedRegion& operator=(const GuardedRegion&) = delete;

    // With size 0 this points into a guard page: any access faults.
    std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }

    // From now on a write anywhere in the region faults.
    void MakeReadOnly() {
        if (dataBytes_ != 0 && mprotect(dataStart_, dataBytes_, PROT_READ) != 0) std::abort();
    }

    // True while the bytes between the region and the far guard page hold the canary.
    bool SlackIntact() const {
        for (const std::uint8_t* p = dataStart_; p < bytes_; ++p)
            if (*p != kCanary) return false;
        for (const std::uint8_t* p = bytes_ + size_; p < dataStart_ + dataBytes_; ++p)
            if (*p != kCanary) return false;
        return true;
    }

    static std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

  private:
    std::size_t size_;
    std::size_t mappedBytes_ = 0;
    std::uint8_t* mapping_ = nullptr;
    std::uint8_t* dataStart_ = nullptr;
    std::size_t dataBytes_ = 0;
    std::uint8_t* bytes_ = nullptr;
};

// A frame geometry as a host describes it.
struct FrameShape {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    std::int32_t padding;  // bytes after each row's pixels but the last row's
    bool bottomUp;

    std::int32_t Stride() const { return 4 * width + padding; }
    std::int32_t RowBytes() const { return bottomUp ? -Stride() : Stride(); }
    // From the lowest byte of the frame to its highest, with no padding after the last row.
    std::size_t SpanBytes() const {
        if (width <= 0 || height <= 0) return 0;
        return static_cast<std::size_t>(Stride()) * static_cast<std::size_t>(height - 1) +
               4 * static_cast<std::size_t>(width);
    }
};

class GuardedFrame {
  public:
    GuardedFrame(const FrameShape& shape, GuardSide side)
        : shape_(shape), region_(shape.SpanBytes(), side) {
        if (Empty()) return;
        for (std::int32_t y = 0; y < shape_.height; ++y)
            std::memset(Pixel(0, y), 0, 4 * static_cast<std::size_t>(shape_.width));
    }

    std::int32_t width() const { return shape_.width; }
    std::int32_t height() const { return shape_.height; }
    std::int32_t rowBytes() const { return shape_.RowBytes(); }

    // The address of pixel (0, 0); for an empty frame an address inside a guard page.
    std::uint8_t* data() const {
        if (Empty()) return region_.data();
        const std::size_t firstRow = shape_.bottomUp ? static_cast<std::size_t>(shape_.Stride()) *
                                                           std::size_t(shape_.height - 1)
                                                     : 0;
        return region_.data() + firstRow;
    }

    std::uint8_t* Pixel(std::int32_t x, std::int32_t y) const {
        return data() + std::ptrdiff_t{y} * rowBytes() + 4 * std::ptrdiff_t{x};
    }
    Bgra At(std::int32_t x, std::int32_t y) const {
        const std::uint8_t* p = Pixel(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
    void Set(std::int32_t x, std::int32_t y, Bgra px) {
        std::uint8_t* p = Pixel(x, y);
        p[0] = px.b;
        p[1] = px.g;
        p[2] = px.r;
        p[3] = px.a;
    }

    // Copies the pixels of a plain frame of the same size.
    void CopyFrom(const TestFrame& frame) {
        for (std::int32_t y = 0; y < shape_.height; ++y)
            for (std::int32_t x = 0; x < shape_.width; ++x)
                Set(x, y, frame.At(x, y));
    }

    void MakeReadOnly() { region_.MakeReadOnly(); }

    // True while the padding between rows and the slack beside the frame hold the canary.
    bool OutsideIntact() const {
        if (!region_.SlackIntact()) return false;
        if (Empty()) return true;
        for (std::int32_t y = 0; y + 1 < shape_.height; ++y) {
            // The padding after the row with the lower address.
            const std::int32_t lowerRow = shape_.bottomUp ? y + 1 : y;
            const std::uint8_t* p = Pixel(shape_.width, lowerRow);
            for (std::int32_t i = 0; i < shape_.padding; ++i)
                if (p[i] != GuardedRegion::kCanary) return false;
        }
        return true;
    }

  private:
    bool Empty() const { return shape_.SpanBytes() == 0; }

    FrameShape shape_;
    GuardedRegion region_;
};

// A per-frame byte array (such as the edge mask) in a guarded region.
class GuardedBytes {
  public:
    GuardedBytes(std::size_t size, GuardSide side, std::uint8_t fill) : region_(size, side) {
        std::memset(region_.data(), fill, size);
    }
    std::uint8_t* data() const { return region_.data(); }
    std::size_t size() const { return region_.size(); }
    std::vector<std::uint8_t> Copy() const { return {data(), data() + size()}; }
    bool OutsideIntact() const { return region_.SlackIntact(); }

  private:
    GuardedRegion region_;
};

// A scratch allocator whose every block lies against a guard page, so that a pass overrunning its
// scratch rows faults. It counts the blocks it hands out and takes back.
class GuardedScratch {
  public:
    explicit GuardedScratch(GuardSide side) : side_(side) {}
    ~GuardedScratch() {
        for (GuardedRegion* region : blocks_)
            delete region;
    }
    GuardedScratch(const GuardedScratch&) = delete;
    GuardedScratch& operator=(const GuardedScratch&) = delete;

    ScratchAllocator Allocator() { return {Allocate, Release, this}; }
    int Allocated() const { return allocated_; }
    int Live() const { return static_cast<int>(blocks_.size()); }
    // False once a block released had its slack overwritten.
    bool Intact() const { return intact_; }

  private:
    static void* Allocate(void* context, std::size_t size) {
        auto* self = static_cast<GuardedScratch*>(context);
        auto* region = new GuardedRegion(size, self->side_);
        // Scratch contents start undefined: fill with something a pass must not rely on.
        std::memset(region->data(), 0xCD, size);
        self->blocks_.push_back(region);
        ++self->allocated_;
        return region->data();
    }
    static void Release(void* context, void* block) {
        if (block == nullptr) return;
        auto* self = static_cast<GuardedScratch*>(context);
        for (std::size_t i = 0; i < self->blocks_.size(); ++i) {
            GuardedRegion* region = self->blocks_[i];
            if (region->data() != block) continue;
            if (!region->SlackIntact()) self->intact_ = false;
            delete region;
            self->blocks_.erase(self->blocks_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
        std::abort();  // not a block of ours
    }

    GuardSide side_;
    std::vector<GuardedRegion*> blocks_;
    int allocated_ = 0;
    bool intact_ = true;
};
