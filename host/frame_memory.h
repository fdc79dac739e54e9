// Memory for the frames a host hands to an effect. Real hosts commonly start a frame on a
// 64-byte boundary (a cache line, and a whole number of vectors of every instruction set the
// effect uses), and the effect's vector passes run measurably slower on frames that do not. Only
// the first byte is aligned: rows after it lie wherever the frame's rowBytes puts them, padded,
// bottom-up or oddly strided as a host chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace host {

inline constexpr std::size_t kFrameAlignment = 64;

// A std::vector allocator whose blocks start on a kFrameAlignment boundary.
template <typename T>
struct FrameAllocator {
    using value_type = T;

    FrameAllocator() = default;
    template <typename U>
    FrameAllocator(const FrameAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{kFrameAlignment}));
    }
    void deallocate(T* p, std::size_t) noexcept {
        ::operator delete(p, std::align_val_t{kFrameAlignment});
    }

    // Stateless: memory from one is given back through any other.
    template <typename U>
    bool operator==(const FrameAllocator<U>&) const noexcept {
        return true;
    }
};

// A frame's bytes, the first of them on a kFrameAlignment boundary.
using FrameBytes = std::vector<std::uint8_t, FrameAllocator<std::uint8_t>>;

}  // namespace host
