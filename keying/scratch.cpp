/*
 * Backs the scratch allocator with non-throwing operator new and its matching delete; the context
 * goes unused.
 */
#include "keying/scratch.h"

#include <new>

namespace {

void* HeapAllocate(void*, std::size_t size) {
    return ::operator new(size, std::nothrow);
}

void HeapRelease(void*, void* block) {
    ::operator delete(block);
}

}  // namespace

const ScratchAllocator kHeapAllocator = {HeapAllocate, HeapRelease, nullptr};
