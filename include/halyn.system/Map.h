// Map: a Vector of Pairs kept sorted by key, keys unique, searched by halving.
// Keys are compared with the key type's own < and ==. No lock.
#pragma once

#include <algorithm>
#include <numeric>
#include <vector>

#include "halyn.system/Vector.h"

namespace HalynSystem {

// Shared by Map and Set: the index of the element whose key equals key among
// the count candidates from first, or notFound. Halves while more than three
// candidates remain, then compares the rest one by one.
template <class E, class K, class KeyOf>
std::size_t SortedSearch(const E *data, std::size_t size, const K &key, std::size_t first, std::size_t count,
                         KeyOf keyOf) {
    if (first >= size) return size;
    std::size_t low = first;
    std::size_t high = count > size - first ? size : first + count;
    while (high - low > 3) {
        std::size_t middle = (low + high) / 2;
        const K &candidate = keyOf(data[middle]);
        if (candidate == key) return middle;
        if (candidate < key)
            low = middle + 1;
        else
            high = middle;
    }
    for (std::size_t i = low; i < high; ++i)
        if (keyOf(data[i]) == key) return i;
    return size;
}

// The first index whose key is not less than key (the size when none is).
template <class E, class K, class KeyOf>
std::size_t SortedInsertionPoint(const E *data, std::size_t size, const K &key, KeyOf keyOf) {
    std::size_t low = 0;
    std::size_t high = size;
    while (low < high) {
        std::size_t middle = (low + high) / 2;
        if (keyOf(data[middle]) < key)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Shared by Map and Set: replaces the contents of target (sorted, unique) by
// its elements followed by entries, sorted, with equal keys made one and the
// earliest staying as insert would keep it (keys equal by == must stand
// together in the order of <, as they do for every key type in use).
// O(n log n) for n elements in all, whatever their order: the order is found
// on indices, so no element moves while sorting, and each is copied once.
// Inserting one by one shifts the tail each time: quadratic in falling order.
template <class Target, class Entries, class KeyOf>
void SortedInsertAll(Target &target, const Entries &entries, KeyOf keyOf) {
    const std::size_t held = target.size();
    const std::size_t total = held + entries.size();
    if (entries.size() == 0) return;
    auto element = [&](std::size_t i) -> const typename Entries::value_type & {
        return i < held ? target.at(i) : entries.at(i - held);
    };
    std::vector<std::size_t> order(total);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keyOf(element(a)) < keyOf(element(b)); });
    Target merged;
    merged.reserve(total);
    std::size_t kept = 0;  // the index the last element of merged came from
    for (std::size_t i : order) {
        const typename Entries::value_type &next = element(i);
        if (merged.size() != 0 && keyOf(merged.back()) == keyOf(next)) {
            // Keys equal by == may differ by < (a SIP URI's tag): the first
            // given stays, wherever the sort put it in the run.
            if (i < kept) {
                merged.back() = next;
                kept = i;
            }
            continue;
        }
        merged.push_back(next);
        kept = i;
    }
    target = merged;
}

template <class K, class V, class C = LessThan<K>, std::size_t N = 8>
class Map : public Vector<Pair<K, V>, LessThanFirst<K, V, C>, N> {
    typedef Vector<Pair<K, V>, LessThanFirst<K, V, C>, N> Base;
    struct KeyOf {
        const K &operator()(const Pair<K, V> &p) const { return p.first; }
    };

public:
    typedef K key_type;
    typedef V mapped_type;
    typedef typename Base::iterator iterator;
    typedef typename Base::const_iterator const_iterator;
    using Base::erase;

    // Index of the element with this key, or size() when there is none.
    std::size_t bsearch(const K &key, std::size_t first, std::size_t count) const {
        return SortedSearch(this->RawData(), this->size(), key, first, count, KeyOf());
    }
    std::size_t bsearch(const K &key) const { return bsearch(key, 0, this->size()); }

    iterator find(const K &key) { return iterator(this, bsearch(key)); }
    const_iterator find(const K &key) const { return const_iterator(this, bsearch(key)); }
    bool contains(const K &key) const { return bsearch(key) != this->size(); }

    // An existing key keeps its value: the result's flag is then false and
    // its iterator addresses the element that was already there.
    Pair<iterator, bool> insert(const Pair<K, V> &element) {
        std::size_t found = bsearch(element.first);
        if (found != this->size()) return Pair<iterator, bool>(iterator(this, found), false);
        std::size_t at = SortedInsertionPoint(this->RawData(), this->size(), element.first, KeyOf());
        if (at == this->size()) {
            this->push_back(element);
        } else {
            Pair<K, V> copy(element);  // element may live inside this map
            this->OpenSlot(at);
            this->RawData()[at] = copy;
        }
        return Pair<iterator, bool>(iterator(this, at), true);
    }
    Pair<iterator, bool> insert(const K &key, const V &value) { return insert(Pair<K, V>(key, value)); }

    // Adds every entry (any order) at once, O(n log n) in all; an existing key
    // keeps its value and, among the entries, the first under a key stays.
    template <class S2, std::size_t N2>
    void insert_all(const Vector<Pair<K, V>, S2, N2> &entries) {
        SortedInsertAll(*this, entries, KeyOf());
    }

    // The value under key; an absent key first gets a default value.
    V &operator[](const K &key) {
        std::size_t found = bsearch(key);
        if (found == this->size()) found = insert(Pair<K, V>(key, V())).first.m_idx;
        return this->RawData()[found].second;
    }

    // 1 when an element was removed, 0 when the key was absent.
    std::size_t erase(const K &key) {
        std::size_t found = bsearch(key);
        if (found == this->size()) return 0;
        Base::erase(const_iterator(this, found));
        return 1;
    }
};

}  // namespace HalynSystem
