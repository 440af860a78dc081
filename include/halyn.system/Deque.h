// Deque: a double-ended queue on a Vector. Pushing at the back doubles from N
// inline slots; taking from the front shifts the rest down, which suits the
// short queues it holds (requests waiting for their turn). No lock.
#pragma once

#include "halyn.system/Vector.h"

namespace HalynSystem {

template <class T, std::size_t N = 8>
class Deque : public Vector<T, LessThan<T>, N> {
public:
    void push_front(const T &value) {
        T copy(value);  // value may live inside this deque
        this->OpenSlot(0);
        this->RawData()[0] = copy;
    }
};

}  // namespace HalynSystem
