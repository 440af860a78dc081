// Vector: a growable array with N slots inline. Up to N elements need no heap
// allocation; growth doubles. Every slot of a buffer holds a constructed T, and
// a slot an element leaves is reset to T(), which releases what it held.
// No lock: one thread at a time; shared vectors are guarded by their owner.
#pragma once

#include <cstddef>

#include "halyn.system/Pair.h"

namespace HalynSystem {

template <class T, class S = LessThan<T>, std::size_t N = 8>
class Vector : public CustomAlloc {
    static_assert(N >= 1, "a Vector needs at least one inline slot");

public:
    typedef T value_type;
    typedef std::size_t size_type;

    // Iterators address by index, so they stay meaningful across growth.
    class iterator {
    public:
        iterator() : m_v(nullptr), m_idx(0) {}
        iterator(Vector *v, std::size_t idx) : m_v(v), m_idx(idx) {}

        T &operator*() const {
            HALYN_CONTAINER_CHECK(m_idx < m_v->m_size);
            return m_v->m_data[m_idx];
        }
        T *operator->() const { return &**this; }
        iterator &operator++() {
            ++m_idx;
            return *this;
        }
        iterator operator++(int) {
            iterator r = *this;
            ++m_idx;
            return r;
        }
        iterator &operator--() {
            --m_idx;
            return *this;
        }
        iterator operator--(int) {
            iterator r = *this;
            --m_idx;
            return r;
        }
        iterator operator+(std::ptrdiff_t n) const { return iterator(m_v, m_idx + n); }
        iterator operator-(std::ptrdiff_t n) const { return iterator(m_v, m_idx - n); }
        std::ptrdiff_t operator-(const iterator &o) const {
            return static_cast<std::ptrdiff_t>(m_idx) - static_cast<std::ptrdiff_t>(o.m_idx);
        }
        bool operator==(const iterator &o) const { return m_v == o.m_v && m_idx == o.m_idx; }
        bool operator!=(const iterator &o) const { return !(*this == o); }
        bool operator<(const iterator &o) const { return m_idx < o.m_idx; }

        Vector *m_v;
        std::size_t m_idx;
    };

    class const_iterator {
    public:
        const_iterator() : m_v(nullptr), m_idx(0) {}
        const_iterator(const Vector *v, std::size_t idx) : m_v(v), m_idx(idx) {}
        const_iterator(const iterator &it) : m_v(it.m_v), m_idx(it.m_idx) {}

        const T &operator*() const {
            HALYN_CONTAINER_CHECK(m_idx < m_v->m_size);
            return m_v->m_data[m_idx];
        }
        const T *operator->() const { return &**this; }
        const_iterator &operator++() {
            ++m_idx;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator r = *this;
            ++m_idx;
            return r;
        }
        const_iterator &operator--() {
            --m_idx;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator r = *this;
            --m_idx;
            return r;
        }
        const_iterator operator+(std::ptrdiff_t n) const { return const_iterator(m_v, m_idx + n); }
        const_iterator operator-(std::ptrdiff_t n) const { return const_iterator(m_v, m_idx - n); }
        std::ptrdiff_t operator-(const const_iterator &o) const {
            return static_cast<std::ptrdiff_t>(m_idx) - static_cast<std::ptrdiff_t>(o.m_idx);
        }
        bool operator==(const const_iterator &o) const { return m_v == o.m_v && m_idx == o.m_idx; }
        bool operator!=(const const_iterator &o) const { return !(*this == o); }
        bool operator<(const const_iterator &o) const { return m_idx < o.m_idx; }

        const Vector *m_v;
        std::size_t m_idx;
    };

    Vector() : m_size(0), m_capacity(0), m_data(nullptr), m_inline() {}
    Vector(const Vector &other) : m_size(0), m_capacity(0), m_data(nullptr), m_inline() { *this = other; }
    ~Vector() { cleanup(); }

    Vector &operator=(const Vector &other) {
        if (this == &other) return *this;
        if (m_data == m_inline) clear();
        FreeHeapBuffer();
        m_size = 0;
        m_capacity = 0;
        m_data = nullptr;
        reserve(other.m_capacity);
        for (std::size_t i = 0; i < other.m_size; ++i) push_back(other.m_data[i]);
        return *this;
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::size_t capacity() const { return m_capacity; }

    // Capacity n at least. Above N a heap buffer of exactly n slots takes the
    // elements; at or below N the inline buffer serves.
    void reserve(std::size_t n) {
        if (m_capacity >= n) return;
        if (n > N) {
            T *buffer = new T[n];
            for (std::size_t i = 0; i < m_size; ++i) CopyOrMove(buffer[i], m_data[i]);
            if (m_data == m_inline) {
                // Copies left behind would keep their objects alive until the
                // vector dies, past clear() and erase().
                for (std::size_t i = 0; i < m_size; ++i) m_inline[i] = T();
            }
            FreeHeapBuffer();
            m_data = buffer;
        } else {
            m_data = m_inline;
        }
        m_capacity = n;
    }

    void push_back(const T &value) {
        if (m_size == m_capacity && m_data != nullptr && &value >= m_data && &value < m_data + m_size) {
            // The value lives in the buffer that growth is about to release.
            T copy(value);
            Grow();
            m_data[m_size] = copy;
        } else {
            Grow();
            m_data[m_size] = value;
        }
        ++m_size;
    }

    // Appends by CopyOrMove, leaving the source empty for types that move.
    void push_back_moved(T &value) {
        Grow();
        CopyOrMove(m_data[m_size], value);
        ++m_size;
    }

    T &front() {
        HALYN_CONTAINER_CHECK(m_size != 0);
        return m_data[0];
    }
    const T &front() const {
        HALYN_CONTAINER_CHECK(m_size != 0);
        return m_data[0];
    }
    T &back() {
        HALYN_CONTAINER_CHECK(m_size != 0);
        return m_data[m_size - 1];
    }
    const T &back() const {
        HALYN_CONTAINER_CHECK(m_size != 0);
        return m_data[m_size - 1];
    }
    T &at(std::size_t idx) {
        HALYN_CONTAINER_CHECK(idx < m_size);
        return m_data[idx];
    }
    const T &at(std::size_t idx) const {
        HALYN_CONTAINER_CHECK(idx < m_size);
        return m_data[idx];
    }
    T &operator[](std::size_t idx) { return at(idx); }
    const T &operator[](std::size_t idx) const { return at(idx); }

    void pop_front() {
        if (m_size == 0) return;
        for (std::size_t i = 1; i < m_size; ++i) m_data[i - 1] = m_data[i];
        m_data[m_size - 1] = T();
        --m_size;
    }

    void pop_back() {
        if (m_size == 0) return;
        --m_size;
        m_data[m_size] = T();
    }

    // An iterator outside the vector changes nothing.
    void erase(const const_iterator &position) {
        if (position.m_v != this || position.m_idx >= m_size) return;
        for (std::size_t i = position.m_idx + 1; i < m_size; ++i) m_data[i - 1] = m_data[i];
        m_data[m_size - 1] = T();
        --m_size;
    }
    void erase(const iterator &position) { erase(const_iterator(position)); }

    // Removes every element equal to value.
    void erase(const T &value) {
        for (;;) {
            std::size_t i = 0;
            while (i < m_size && !(m_data[i] == value)) ++i;
            if (i == m_size) return;
            erase(const_iterator(this, i));
        }
    }

    // Keeps the capacity and the buffer.
    void clear() {
        for (std::size_t i = 0; i < m_size; ++i) m_data[i] = T();
        m_size = 0;
    }

    // Destroys the heap buffer, if any, and forgets it; inline elements stay.
    void cleanup() {
        if (m_data != nullptr && m_data != m_inline) {
            FreeHeapBuffer();
            m_data = nullptr;
            m_size = 0;
            m_capacity = 0;
        }
    }

    bool operator==(const Vector &other) const {
        if (m_size != other.m_size) return false;
        for (std::size_t i = 0; i < m_size; ++i)
            if (!(m_data[i] == other.m_data[i])) return false;
        return true;
    }
    bool operator!=(const Vector &other) const { return !(*this == other); }

    // Swaps the first adjacent pair out of order and starts again, so one
    // entry appended to a sorted vector travels down to its place.
    void sort() {
        S less;
        std::size_t i = 0;
        while (i + 1 < m_size) {
            if (less(m_data[i + 1], m_data[i])) {
                T temporary;
                CopyOrMove(temporary, m_data[i]);
                CopyOrMove(m_data[i], m_data[i + 1]);
                CopyOrMove(m_data[i + 1], temporary);
                i = 0;
            } else {
                ++i;
            }
        }
    }

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, m_size); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_size); }

protected:
    // Room for one more: 0 goes to the inline buffer, a full one doubles.
    void Grow() {
        if (m_size < m_capacity) return;
        reserve(m_capacity == 0 ? N : m_size * 2);
    }

    // Opens slot idx by shifting the tail up one (last first).
    void OpenSlot(std::size_t idx) {
        push_back(T());
        for (std::size_t i = m_size - 1; i > idx; --i) m_data[i] = m_data[i - 1];
    }

    T *RawData() { return m_data; }
    const T *RawData() const { return m_data; }

private:
    void FreeHeapBuffer() {
        if (m_data != nullptr && m_data != m_inline) delete[] m_data;
    }

    std::size_t m_size;
    std::size_t m_capacity;
    T *m_data;
    T m_inline[N];
};

}  // namespace HalynSystem
