// Helpers of the general-heap records that own library-allocator texts (the
// entity and state records) and of their list arrays.
#pragma once

#include <cstddef>
#include <new>

#include "halyn/hn_memory.h"

namespace ApmHeapRecords {

// Releases each owned text in the order given and clears the member.
template <typename T, size_t N>
void FreeTexts(T *record, char *T::*const (&texts)[N]) {
    for (char *T::*m : texts) {
        hn_free_internal(record->*m);
        record->*m = nullptr;
    }
}

// A list of count NULL entries; nothing for a count below 1.
template <typename T>
void NewList(int count, T ***out) {
    if (!out || count <= 0) return;
    *out = new (std::nothrow) T *[static_cast<size_t>(count)]();
}

// Releases the entries that are set, then the array.
template <typename T>
void FreeList(T **list, int count, void (*freeRecord)(T *)) {
    if (!list || count < 1) return;
    for (int i = 0; i < count; ++i)
        if (list[i]) freeRecord(list[i]);
    delete[] list;
}

}  // namespace ApmHeapRecords
