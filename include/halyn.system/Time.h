// Durations and points in time. Plain values without a lock: each object is
// used by one thread at a time; Now, GetNow and GetTickCount may be called
// from any thread.
#pragma once

#include <cstdint>

#include "halyn.system/Stream.h"
#include "halyn.system/String.h"

namespace HalynSystem {

// A signed duration in microseconds. Arithmetic wraps (two's complement);
// the infinite span is an ordinary number to it.
class TimeSpan {
public:
    TimeSpan() : m_microseconds(0) {}
    TimeSpan(int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds);

    static TimeSpan FromMicroseconds(int64_t n) { return Make(n); }
    static TimeSpan FromMilliseconds(int64_t n) { return Make(Mul(n, 1000)); }
    static TimeSpan FromSeconds(int64_t n) { return Make(Mul(n, 1000000)); }
    static TimeSpan FromMinutes(int64_t n) { return Make(Mul(n, 60000000)); }
    static TimeSpan FromHours(int64_t n) { return Make(Mul(n, 3600000000LL)); }
    static TimeSpan FromDays(int64_t n) { return Make(Mul(n, 86400000000LL)); }
    static TimeSpan GetZero() { return TimeSpan(); }
    // The largest signed 64-bit value: a wait without limit.
    static TimeSpan GetInfinite() { return Make(INT64_MAX); }

    void Clear() { m_microseconds = 0; }
    int64_t GetTotalMicroseconds() const { return m_microseconds; }
    int64_t GetTotalMilliseconds() const { return m_microseconds / 1000; }  // toward zero
    int64_t GetTotalSeconds() const { return m_microseconds / 1000000; }
    double ToSeconds() const { return double(m_microseconds) / 1e6; }
    bool IsZero() const { return m_microseconds == 0; }
    bool IsInfinite() const { return m_microseconds == INT64_MAX; }

    bool operator==(const TimeSpan &o) const { return m_microseconds == o.m_microseconds; }
    bool operator!=(const TimeSpan &o) const { return m_microseconds != o.m_microseconds; }
    bool operator<(const TimeSpan &o) const { return m_microseconds < o.m_microseconds; }
    bool operator<=(const TimeSpan &o) const { return m_microseconds <= o.m_microseconds; }
    bool operator>(const TimeSpan &o) const { return m_microseconds > o.m_microseconds; }
    bool operator>=(const TimeSpan &o) const { return m_microseconds >= o.m_microseconds; }

    TimeSpan operator+(const TimeSpan &o) const { return Make(Add(m_microseconds, o.m_microseconds)); }
    TimeSpan operator-(const TimeSpan &o) const { return Make(Sub(m_microseconds, o.m_microseconds)); }
    TimeSpan &operator+=(const TimeSpan &o) {
        m_microseconds = Add(m_microseconds, o.m_microseconds);
        return *this;
    }
    TimeSpan operator*(const TimeSpan &o) const { return Make(Mul(m_microseconds, o.m_microseconds)); }
    TimeSpan operator*(int n) const { return Make(Mul(m_microseconds, n)); }
    TimeSpan &operator*=(int n) {
        m_microseconds = Mul(m_microseconds, n);
        return *this;
    }
    // Quotient truncated toward zero; a zero divisor gives 0.
    int64_t operator/(const TimeSpan &o) const;

    // "TimeSpan::m_microseconds=" and the signed value.
    String ToString() const;

private:
    static TimeSpan Make(int64_t us) {
        TimeSpan t;
        t.m_microseconds = us;
        return t;
    }
    static int64_t Add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
    static int64_t Sub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
    static int64_t Mul(int64_t a, int64_t b) { return int64_t(uint64_t(a) * uint64_t(b)); }

    int64_t m_microseconds;
};

inline TimeSpan operator*(int n, const TimeSpan &t) { return t * n; }
OStream &operator<<(OStream &stream, const TimeSpan &span);

// A point in time: unsigned microseconds since 1970-01-01 00:00:00 UTC.
class Time {
public:
    Time() : m_microseconds(0) {}
    explicit Time(uint64_t microseconds) : m_microseconds(microseconds) {}

    // The wall clock.
    static Time Now();
    static Time FromUnixTime(uint64_t seconds) { return Time(seconds * 1000000); }
    static Time FromUnixTime(uint64_t seconds, uint64_t microseconds) { return Time(seconds * 1000000 + microseconds); }

    uint64_t GetTotalMicroseconds() const { return m_microseconds; }
    int64_t DifferenceInMicroseconds(const Time &other) const { return int64_t(m_microseconds - other.m_microseconds); }
    void AddMicroseconds(int64_t n) { m_microseconds += uint64_t(n); }

    bool operator==(const Time &o) const { return m_microseconds == o.m_microseconds; }
    bool operator!=(const Time &o) const { return m_microseconds != o.m_microseconds; }
    bool operator<(const Time &o) const { return m_microseconds < o.m_microseconds; }

    // "YYYY-MM-DD hh:mm:ss.uuuuuu+00" in UTC (29 characters).
    String ToUtcString() const;
    // Reads "Y-M-D h:m:s.u+Z" (23 bytes or more; u taken as microseconds as it
    // stands) or "Y-M-D h:m:s+Z" as a time in the zone of Z whole hours east
    // of UTC, so Parse(t.ToUtcString()) == t in every local zone. Fields that
    // do not match stay 0.
    static Time Parse(const String &text);

private:
    uint64_t m_microseconds;
};

// The point-in-time type of the system; wraps a Time.
class DateTime {
public:
    DateTime() {}
    explicit DateTime(uint64_t microseconds) : m_time(microseconds) {}
    DateTime(uint64_t seconds, uint64_t microseconds) : m_time(seconds * 1000000 + microseconds) {}

    // The wall clock: only for stamps and reports; measure durations with
    // GetTickCount.
    static DateTime GetNow() { return DateTime(Time::Now()); }
    // The monotonic tick in microseconds: a wall-clock change never moves it.
    static DateTime GetTickCount();
    static DateTime FromUnixTime(uint64_t seconds) { return DateTime(Time::FromUnixTime(seconds)); }
    static DateTime FromUnixTime(uint64_t seconds, uint64_t microseconds) {
        return DateTime(Time::FromUnixTime(seconds, microseconds));
    }
    static DateTime FromSeconds(uint64_t seconds) { return FromUnixTime(seconds); }
    static DateTime GetMaxTime() { return DateTime(uint64_t(0x8FFFFFFFFFFFFFFFULL)); }
    static DateTime GetMinTime() { return DateTime(uint64_t(0)); }
    // Time::Parse of the text up to its first 0 byte.
    static DateTime ParseUtcString(const String &text);

    uint64_t GetTotalMicroseconds() const { return m_time.GetTotalMicroseconds(); }
    uint64_t GetTotalMilliseconds() const { return m_time.GetTotalMicroseconds() / 1000; }

    bool operator==(const DateTime &o) const { return m_time == o.m_time; }
    bool operator!=(const DateTime &o) const { return m_time != o.m_time; }
    bool operator<(const DateTime &o) const { return m_time < o.m_time; }
    bool operator>(const DateTime &o) const { return o.m_time < m_time; }
    bool operator<=(const DateTime &o) const { return !(o.m_time < m_time); }
    bool operator>=(const DateTime &o) const { return !(m_time < o.m_time); }

    // May be negative.
    TimeSpan operator-(const DateTime &o) const {
        return TimeSpan::FromMicroseconds(m_time.DifferenceInMicroseconds(o.m_time));
    }
    DateTime &operator+=(const TimeSpan &span) {
        m_time.AddMicroseconds(span.GetTotalMicroseconds());
        return *this;
    }
    DateTime &operator-=(const TimeSpan &span) {
        m_time.AddMicroseconds(int64_t(0 - uint64_t(span.GetTotalMicroseconds())));
        return *this;
    }

    String ToString() const { return m_time.ToUtcString(); }
    String ToUtcString() const { return m_time.ToUtcString(); }

private:
    explicit DateTime(const Time &time) : m_time(time) {}

    Time m_time;
};

inline DateTime operator+(const DateTime &time, const TimeSpan &span) {
    DateTime result(time);
    result += span;
    return result;
}
OStream &operator<<(OStream &stream, const DateTime &time);

}  // namespace HalynSystem
