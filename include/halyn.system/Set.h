// Set: a Vector kept sorted by T's < with no two equal elements, searched by
// halving. A set of SmartPtrs is ordered by object address. No lock.
#pragma once

#include "halyn.system/Map.h"

namespace HalynSystem {

template <class T, std::size_t N = 8>
class Set : public Vector<T, LessThan<T>, N> {
    typedef Vector<T, LessThan<T>, N> Base;
    struct Self {
        const T &operator()(const T &v) const { return v; }
    };

public:
    typedef typename Base::iterator iterator;
    typedef typename Base::const_iterator const_iterator;

    std::size_t bsearch(const T &value, std::size_t first, std::size_t count) const {
        return SortedSearch(this->RawData(), this->size(), value, first, count, Self());
    }
    std::size_t bsearch(const T &value) const { return bsearch(value, 0, this->size()); }

    iterator find(const T &value) { return iterator(this, bsearch(value)); }
    const_iterator find(const T &value) const { return const_iterator(this, bsearch(value)); }
    bool contains(const T &value) const { return bsearch(value) != this->size(); }

    // Nothing happens when an equal element is present (flag false).
    Pair<iterator, bool> insert(const T &value) {
        std::size_t found = bsearch(value);
        if (found != this->size()) return Pair<iterator, bool>(iterator(this, found), false);
        std::size_t at = SortedInsertionPoint(this->RawData(), this->size(), value, Self());
        if (at == this->size()) {
            this->push_back(value);
        } else {
            T copy(value);  // value may live inside this set
            this->OpenSlot(at);
            this->RawData()[at] = copy;
        }
        return Pair<iterator, bool>(iterator(this, at), true);
    }

    // Adds every value (any order) at once, O(n log n) in all; equal values
    // are kept once.
    template <class S2, std::size_t N2>
    void insert_all(const Vector<T, S2, N2> &values) {
        SortedInsertAll(*this, values, Self());
    }

    // For elements that own a unique resource (timer entries): appended by
    // CopyOrMove, then carried down to its place by sort().
    void move(T &value) {
        if (bsearch(value) != this->size()) return;
        this->push_back_moved(value);
        this->sort();
    }

    // True when every element of other is present; an empty other gives true.
    template <std::size_t M>
    bool includes(const Set<T, M> &other) const {
        for (std::size_t i = 0; i < other.size(); ++i)
            if (bsearch(other.at(i)) == this->size()) return false;
        return true;
    }
};

}  // namespace HalynSystem
