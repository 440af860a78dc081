// Class-level allocation through the SDK allocator. A class that derives from
// CustomAlloc or MemoryAllocator gets its objects from hn_malloc_internal's
// routing and returns them through hn_free_internal's; safe on any thread.
// Derive from one of the two only: each declares its own operators.
#pragma once

#include <cstddef>
#include <new>

#include "halyn/hn_memory.h"

namespace HalynSystem {

namespace MemoryDetail {

// A new-expression must never see null, and new T[0] still needs a distinct
// pointer, so a zero-byte request takes one byte.
inline void *Allocate(std::size_t size) {
    void *p = hn_malloc_internal(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

inline void Release(void *p) noexcept { hn_free_internal(p); }

}  // namespace MemoryDetail

class CustomAlloc {
public:
    static void *operator new(std::size_t size) { return MemoryDetail::Allocate(size); }
    static void *operator new[](std::size_t size) { return MemoryDetail::Allocate(size); }
    static void *operator new(std::size_t, void *place) noexcept { return place; }
    static void operator delete(void *p) noexcept { MemoryDetail::Release(p); }
    static void operator delete[](void *p) noexcept { MemoryDetail::Release(p); }
    static void operator delete(void *, void *) noexcept {}
};

class MemoryAllocator {
public:
    static void *operator new(std::size_t size) { return MemoryDetail::Allocate(size); }
    static void *operator new[](std::size_t size) { return MemoryDetail::Allocate(size); }
    static void *operator new(std::size_t, void *place) noexcept { return place; }
    static void operator delete(void *p) noexcept { MemoryDetail::Release(p); }
    static void operator delete[](void *p) noexcept { MemoryDetail::Release(p); }
    static void operator delete(void *, void *) noexcept {}
};

}  // namespace HalynSystem
