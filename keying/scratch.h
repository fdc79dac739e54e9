// Where the per-frame passes get their scratch memory. Passed in rather than global so that a
// test can make an allocation fail, and so that the module keeps no state of its own.
#pragma once

#include <cstddef>

struct ScratchAllocator {
    void* (*allocate)(void* context, std::size_t size);  // null when no memory can be had
    void (*release)(void* context, void* block);         // accepts null
    void* context;
};

// The C++ heap, without exceptions.
extern const ScratchAllocator kHeapAllocator;
