// Statistics lists: fixed, process-wide tables of typed counters that each
// library keeps for diagnosis (its g_stats), and the operations that set, add
// to, count, compare and sample one slot by its number. The operations take no
// lock and are not atomic as a whole: a slot is written by the code that owns
// it, mostly from one thread, and a reader elsewhere may see a value in the
// middle of an update. Single loads and stores are relaxed atomics, so such a
// reader is not a data race.
#pragma once

#include <cstdint>
#include <type_traits>

#include "halyn.system/String.h"

namespace HalynSystem {

// The type codes of a slot's value.
enum StatsType : uint32_t {
    StatsTypeInt32 = 0,
    StatsTypeUInt32 = 1,
    StatsTypeInt64 = 2,
    StatsTypeUInt64 = 3,
    StatsTypeDouble = 4,
    // A pointer to an unsigned 32-bit variable that lives elsewhere; the
    // slot reads and writes that variable.
    StatsTypeExternalUInt32 = 5,
};

struct StatsValue {
    union Storage {
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        double d;
        uint32_t *external;
        constexpr Storage() : u64(0) {}
        constexpr explicit Storage(uint32_t *variable) : external(variable) {}
    };

    constexpr StatsValue() : m_type(StatsTypeUInt32), m_value() {}
    constexpr explicit StatsValue(uint32_t type) : m_type(type), m_value() {}
    // A type-5 value reading and writing variable.
    constexpr explicit StatsValue(uint32_t *variable) : m_type(StatsTypeExternalUInt32), m_value(variable) {}

    uint32_t m_type;
    Storage m_value;
};

// One slot: an informational number (never read by the operations), the
// slot's name and its value.
struct StatsEntry {
    uint64_t m_number;
    const char *m_name;
    StatsValue m_value;
};

struct StatsList {
    StatsEntry *m_entries;
    uint32_t m_nentries;  // valid slot numbers are 0 to m_nentries - 1
};

namespace StatsDetail {

// The slot, or null after the contract check for a number out of range.
StatsEntry *Slot(StatsList &list, uint32_t id);

// Numbers travel between the caller's type and the slot's as one of these.
struct Number {
    enum Kind { Signed, Unsigned, Real } kind;
    int64_t i;
    uint64_t u;
    double d;
};

template <class T>
Number From(T value) {
    Number n = {Number::Signed, 0, 0, 0.0};
    if constexpr (std::is_floating_point<T>::value) {
        n.kind = Number::Real;
        n.d = double(value);
    } else if constexpr (std::is_signed<T>::value) {
        n.kind = Number::Signed;
        n.i = int64_t(value);
    } else {
        n.kind = Number::Unsigned;
        n.u = uint64_t(value);
    }
    return n;
}

// Conversions of a double truncate toward zero; values beyond the target's
// range saturate instead of being undefined, and NaN gives 0.
int64_t ToInt64(const Number &n);
uint64_t ToUInt64(const Number &n);
double ToDouble(const Number &n);

template <class T>
T To(const Number &n) {
    if constexpr (std::is_floating_point<T>::value)
        return T(ToDouble(n));
    else if constexpr (std::is_signed<T>::value)
        return T(ToInt64(n));
    else
        return T(ToUInt64(n));
}

enum Op { OpGet, OpSet, OpAdd, OpMax, OpMin, OpClear };

// Applies op with the operand to the slot and returns the slot's new value
// (OpGet only reads); a bad slot number or type code gives 0 and changes
// nothing.
Number Apply(StatsList &list, uint32_t id, Op op, const Number &operand);

}  // namespace StatsDetail

template <class T>
void SetStat(StatsList &list, uint32_t id, T value) {
    StatsDetail::Apply(list, id, StatsDetail::OpSet, StatsDetail::From(value));
}

// Returns the new value.
template <class T>
T AddStat(StatsList &list, uint32_t id, T value) {
    return StatsDetail::To<T>(StatsDetail::Apply(list, id, StatsDetail::OpAdd, StatsDetail::From(value)));
}

template <class T = uint32_t>
T IncStatImpl(StatsList &list, uint32_t id) {
    return StatsDetail::To<T>(StatsDetail::Apply(list, id, StatsDetail::OpAdd, StatsDetail::From(int64_t(1))));
}

template <class T = uint32_t>
T DecStatImpl(StatsList &list, uint32_t id) {
    return StatsDetail::To<T>(StatsDetail::Apply(list, id, StatsDetail::OpAdd, StatsDetail::From(int64_t(-1))));
}

template <class T>
void MaxStat(StatsList &list, uint32_t id, T value) {
    StatsDetail::Apply(list, id, StatsDetail::OpMax, StatsDetail::From(value));
}

template <class T>
void MinStat(StatsList &list, uint32_t id, T value) {
    StatsDetail::Apply(list, id, StatsDetail::OpMin, StatsDetail::From(value));
}

// Reads a slot as T; 0 for a bad slot number or type code.
template <class T>
T GetStat(StatsList &list, uint32_t id) {
    return StatsDetail::To<T>(StatsDetail::Apply(list, id, StatsDetail::OpGet, StatsDetail::From(int64_t(0))));
}

// Sets the value to 0 (for type 5, the external variable).
void ClearStat(StatsList &list, uint32_t id);

// Updates the eight-slot block from id: count, sum, sum of squares, mean,
// standard deviation, minimum, maximum, last. The deviation is written from
// the second sample on; a slightly negative variance from rounding is stored
// as it is.
void SampleStatImpl(StatsList &list, uint32_t id, double sample);
template <class T>
void SampleStat(StatsList &list, uint32_t id, T sample) {
    SampleStatImpl(list, id, double(sample));
}

// The value as text: "%d", "%u", "%lld", "%llu", "%g" (C locale), or the
// external variable with "%u"; empty for an unknown type code.
String GetFormattedValue(StatsValue &value);

}  // namespace HalynSystem
