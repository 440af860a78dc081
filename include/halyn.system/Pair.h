// Pair, the comparators of the sorted containers, element transfer and the
// bounds check shared by every container. Values: no lock, one thread at a time.
#pragma once

#include <cstddef>

#include "halyn.system/MemoryAllocator.h"

namespace HalynSystem {

// Writes "assertion failed: <file>:<line> (<function>), <expression>" to
// stderr and aborts. Bounds are a precondition; a violation is a bug.
[[noreturn]] void ContainerAssertFailed(const char *file, int line, const char *function, const char *expression);

#define HALYN_CONTAINER_CHECK(expression)                                                                              \
    do {                                                                                                               \
        if (!(expression)) ::HalynSystem::ContainerAssertFailed(__FILE__, __LINE__, __PRETTY_FUNCTION__, #expression); \
    } while (0)

template <class A, class B>
class Pair : public CustomAlloc {
public:
    Pair() : first(), second() {}
    Pair(const A &a, const B &b) : first(a), second(b) {}
    template <class A2, class B2>
    Pair(const Pair<A2, B2> &other) : first(other.first), second(other.second) {}

    bool operator==(const Pair &other) const {
        return this == &other || (first == other.first && second == other.second);
    }
    bool operator!=(const Pair &other) const { return !(*this == other); }
    bool operator<(const Pair &other) const {
        return first < other.first || (first == other.first && second < other.second);
    }

    A first;
    B second;
};

template <class A, class B>
Pair<A, B> MakePair(A a, B b) {
    return Pair<A, B>(a, b);
}

// Element order by T's own operator<; for pointers and SmartPtrs that is the
// order of the addresses.
template <class T>
struct LessThan {
    bool operator()(const T &a, const T &b) const { return a < b; }
};

// Pairs ordered by their first fields only.
template <class K, class V, class C = LessThan<K>>
struct LessThanFirst {
    bool operator()(const Pair<K, V> &a, const Pair<K, V> &b) const { return C()(a.first, b.first); }
};

// Moves an element while a buffer grows or elements shift. The default copies;
// element types that own a unique resource overload it (found through ADL)
// to hand the resource over and leave the source empty.
template <class T>
inline void CopyOrMove(T &dst, T &src) {
    dst = src;
}

}  // namespace HalynSystem
