/*
 * Reads and changes numeric statistics held in a table, whatever numeric type an entry holds. An
 * operand travels as a Number: Apply finds the entry and picks the C++ type from its tag, then
 * ApplyTyped converts the operand, computes, stores and hands the new value back as a Number.
 * SampleStatImpl builds on this to keep running figures in eight consecutive entries, and
 * GetFormattedValue turns a value into text. Loads and stores are atomic but relaxed, so they give
 * no ordering for other memory.
 */
#include "halyn.system/Stats.h"

#include <cmath>

#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"

namespace HalynSystem {

namespace StatsDetail {

namespace {

template <class V>
V Load(const V *slot) {
    V value;
    __atomic_load(slot, &value, __ATOMIC_RELAXED);
    return value;
}

template <class V>
void Store(V *slot, V value) {
    __atomic_store(slot, &value, __ATOMIC_RELAXED);
}

// Integer sums wrap like the counters they are; doubles add plainly.
template <class V>
V Sum(V a, V b) {
    // Signed overflow is undefined in C++, so the addition runs on unsigned values and is cast
    // back: INT32_MAX + 1 gives INT32_MIN.
    if constexpr (std::is_floating_point<V>::value)
        return a + b;
    else
        return V(typename std::make_unsigned<V>::type(a) + typename std::make_unsigned<V>::type(b));
}

template <class V>
Number ApplyTyped(V *slot, Op op, const Number &operand) {
    V current = Load(slot);
    // A read leaves before the store, so it never writes to the slot.
    if (op == OpGet) return From(current);
    V x = To<V>(operand);
    V result = current;
    switch (op) {
    case OpSet:
        result = x;
        break;
    case OpAdd:
        result = Sum(current, x);
        break;
    case OpMax:
        result = current < x ? x : current;
        break;
    case OpMin:
        result = x < current ? x : current;
        break;
    case OpClear:
        result = V(0);
        break;
    case OpGet:
        break;
    }
    Store(slot, result);
    return From(result);
}

// The answer when there is nothing to work on: a bad id, an unknown type or an external entry
// without a pointer.
const Number kZero = {Number::Signed, 0, 0, 0.0};

}  // namespace

// Returns null for an id outside the table or a table without entries; Apply relies on this to
// answer zero instead of indexing.
StatsEntry *Slot(StatsList &list, uint32_t id) {
    if (!HN_CHECK(id < list.m_nentries && list.m_entries != nullptr, "id < list.m_nentries")) {
        return nullptr;
    }
    return &list.m_entries[id];
}

int64_t ToInt64(const Number &n) {
    switch (n.kind) {
    case Number::Signed:
        return n.i;
    case Number::Unsigned:
        return int64_t(n.u);
    case Number::Real:
        if (std::isnan(n.d)) return 0;
        // As a double this literal rounds up to 2^63, the first value that no longer fits, so the
        // cast below sees only values in range. A cast from a double out of range would be
        // undefined.
        if (n.d >= 9223372036854775807.0) return INT64_MAX;
        if (n.d <= -9223372036854775808.0) return INT64_MIN;
        return int64_t(n.d);
    }
    return 0;
}

uint64_t ToUInt64(const Number &n) {
    switch (n.kind) {
    case Number::Signed:
        return uint64_t(n.i);
    case Number::Unsigned:
        return n.u;
    case Number::Real:
        // Negative values wrap like a signed operand would, so adding
        // -1.0 counts down.
        if (std::isnan(n.d)) return 0;
        // Goes through the signed conversion: -1.0 becomes -1 and then 2^64 - 1, and adding that
        // to a count of 5 wraps to 4.
        if (n.d < 0) return uint64_t(ToInt64(n));
        if (n.d >= 18446744073709551615.0) return UINT64_MAX;
        return uint64_t(n.d);
    }
    return 0;
}

double ToDouble(const Number &n) {
    switch (n.kind) {
    case Number::Signed:
        return double(n.i);
    case Number::Unsigned:
        return double(n.u);
    case Number::Real:
        return n.d;
    }
    return 0.0;
}

Number Apply(StatsList &list, uint32_t id, Op op, const Number &operand) {
    StatsEntry *entry = Slot(list, id);
    if (!entry) return kZero;
    StatsValue &v = entry->m_value;
    switch (v.m_type) {
    case StatsTypeInt32:
        return ApplyTyped(&v.m_value.i32, op, operand);
    case StatsTypeUInt32:
        return ApplyTyped(&v.m_value.u32, op, operand);
    case StatsTypeInt64:
        return ApplyTyped(&v.m_value.i64, op, operand);
    case StatsTypeUInt64:
        return ApplyTyped(&v.m_value.u64, op, operand);
    case StatsTypeDouble:
        return ApplyTyped(&v.m_value.d, op, operand);
    // The entry holds only a pointer here, so the operation works directly on a counter that lives
    // elsewhere.
    case StatsTypeExternalUInt32:
        if (!v.m_value.external) return kZero;
        return ApplyTyped(v.m_value.external, op, operand);
    default:
        return kZero;
    }
}

}  // namespace StatsDetail

void ClearStat(StatsList &list, uint32_t id) {
    StatsDetail::Apply(list, id, StatsDetail::OpClear, StatsDetail::From(int64_t(0)));
}

// Takes eight entries from id on: count, sum, sum of squares, mean, deviation, minimum, maximum
// and last sample. The first three are updated first because the mean and deviation are computed
// from their new values.
void SampleStatImpl(StatsList &list, uint32_t id, double x) {
    double n = IncStatImpl<double>(list, id);
    double sum = AddStat<double>(list, id + 1, x);
    double sumOfSquares = AddStat<double>(list, id + 2, x * x);
    // The first sample sets both extremes outright. Compared with a cleared 0 instead, a first
    // sample of 5 would leave the minimum at 0.
    if (n == 1) {
        SetStat<double>(list, id + 6, x);
        SetStat<double>(list, id + 5, x);
    } else {
        MaxStat<double>(list, id + 6, x);
        MinStat<double>(list, id + 5, x);
    }
    SetStat<double>(list, id + 3, n != 0 ? sum / n : 0.0);
    SetStat<double>(list, id + 7, x);
    if (n >= 2) {
        // Sample variance from the running sums. Samples 2 and 4 give n = 2, sum 6 and squares 20,
        // so (40 - 36) / 2 = 2 and a deviation of about 1.41. Fewer than two samples would divide
        // by zero.
        double v = (sumOfSquares * n - sum * sum) / ((n - 1) * n);
        SetStat<double>(list, id + 4, v >= 0 ? std::sqrt(v) : v);
    }
}

// The casts choose the stream overload that prints a number of that width. A null external pointer
// prints as 0, and an unknown type gives empty text.
String GetFormattedValue(StatsValue &value) {
    StringStream text;
    const StatsValue::Storage &s = value.m_value;
    switch (value.m_type) {
    case StatsTypeInt32:
        text << int(__atomic_load_n(&s.i32, __ATOMIC_RELAXED));
        break;
    case StatsTypeUInt32:
        text << (unsigned int)__atomic_load_n(&s.u32, __ATOMIC_RELAXED);
        break;
    case StatsTypeInt64:
        text << (long long)__atomic_load_n(&s.i64, __ATOMIC_RELAXED);
        break;
    case StatsTypeUInt64:
        text << (unsigned long long)__atomic_load_n(&s.u64, __ATOMIC_RELAXED);
        break;
    case StatsTypeDouble: {
        double d;
        __atomic_load(&s.d, &d, __ATOMIC_RELAXED);
        text << d;
        break;
    }
    case StatsTypeExternalUInt32:
        text << (unsigned int)(s.external ? __atomic_load_n(s.external, __ATOMIC_RELAXED) : 0u);
        break;
    default:
        break;
    }
    return text.str();
}

}  // namespace HalynSystem
