// keyhost's own allocation of large blocks, in place of the C++ runtime's: every block of 64 KiB
// or more (a frame, a file's bytes) starts on a 64-byte boundary, as a host's frames do, so that
// an Image's pixels can be handed to the module where they lie instead of being copied into a
// frame of the host's; one of 2 MiB or more starts on a huge page's boundary and asks for huge
// pages, so that its first touch costs a few page faults instead of thousands. Smaller blocks
// are the C library's as before. Every block, of either kind, goes back through free().
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kLarge = std::size_t{64} << 10;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kFrameAlignment = 64;

void* Allocate(std::size_t size) noexcept {
    if (size < kLarge) return std::malloc(size == 0 ? 1 : size);
    const std::size_t alignment = size >= kHugePage ? kHugePage : kFrameAlignment;
    if (size > SIZE_MAX - alignment) return nullptr;
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    void* block = std::aligned_alloc(alignment, rounded);
    // Only advice: where the system gives no huge pages, the block keeps small ones.
    if (block != nullptr && alignment == kHugePage) madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

void* AllocateOrThrow(std::size_t size) {
    for (;;) {
        if (void* block = Allocate(size)) return block;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
