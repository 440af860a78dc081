// Compact timing statistics of completed requests: samples grouped into
// 15-minute periods (from the Unix epoch, whatever the local zone) and,
// inside a period, into buckets by event name, status code, status text and
// URI. Lives on the command handler's apartment; no lock.
#pragma once

#include <climits>
#include <cstdint>

#include "halyn.system/Map.h"
#include "halyn.system/MemoryAllocator.h"
#include "halyn.system/Object.h"
#include "halyn.system/Stream.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"

namespace HalynCore {

// Count, sum, sum of squares, extremes, first and last of T samples summed
// in S. The maximum starts at -1, not at the smallest T.
template <class T, class S>
class Measure {
public:
    Measure() : m_count(0), m_sum(0), m_sumOfSquares(0), m_max(-1), m_min(INT_MAX), m_last(0), m_first(0) {}

    void Add(T value) {
        bool first = m_count == 0;
        ++m_count;
        m_sum += value;
        m_sumOfSquares += static_cast<S>(value) * static_cast<S>(value);
        if (m_max < value) m_max = value;
        if (m_min > value) m_min = value;
        m_last = value;
        if (first) m_first = value;
    }

    // Version 1, count, sum, sum of squares, maximum, minimum, last, first.
    void Write(HalynSystem::OStream &stream) const {
        stream << 1 << static_cast<int>(m_count) << static_cast<long long>(m_sum)
               << static_cast<long long>(m_sumOfSquares) << static_cast<int>(m_max) << static_cast<int>(m_min)
               << static_cast<int>(m_last) << static_cast<int>(m_first);
    }
    bool Read(HalynSystem::InStream &stream) {
        int version = 0, count = 0, max = 0, min = 0, last = 0, first = 0;
        long long sum = 0, squares = 0;
        if (!stream.Read(version) || version != 1) return false;
        if (!stream.Read(count) || !stream.Read(sum) || !stream.Read(squares) || !stream.Read(max) ||
            !stream.Read(min) || !stream.Read(last) || !stream.Read(first))
            return false;
        m_count = static_cast<uint32_t>(count);
        m_sum = sum;
        m_sumOfSquares = squares;
        m_max = max;
        m_min = min;
        m_last = last;
        m_first = first;
        return true;
    }

    uint32_t GetCount() const { return m_count; }
    S GetSum() const { return m_sum; }
    S GetSumOfSquares() const { return m_sumOfSquares; }
    T GetMax() const { return m_max; }
    T GetMin() const { return m_min; }
    T GetLast() const { return m_last; }
    T GetFirst() const { return m_first; }

private:
    uint32_t m_count;
    S m_sum;
    S m_sumOfSquares;
    T m_max;
    T m_min;
    T m_last;
    T m_first;
};

class EventMeasures : public HalynSystem::CustomAlloc {
public:
    EventMeasures();

    // The duration in whole milliseconds, cut to 32 bits.
    void Add(const HalynSystem::DateTime &time, const HalynSystem::TimeSpan &duration);
    void Write(HalynSystem::OStream &stream) const;
    bool Read(HalynSystem::InStream &stream);

    const HalynSystem::DateTime &GetEarliest() const { return m_earliest; }
    const HalynSystem::DateTime &GetLatest() const { return m_latest; }
    const Measure<int, long long> &GetDurations() const { return m_durations; }

private:
    HalynSystem::DateTime m_earliest;
    HalynSystem::DateTime m_latest;
    Measure<int, long long> m_durations;
};

class EventAggregatorKey {
public:
    EventAggregatorKey();
    EventAggregatorKey(const HalynSystem::String &uri, int statusCode, const HalynSystem::String &statusString,
                       const HalynSystem::String &eventName);

    bool operator==(const EventAggregatorKey &other) const;
    // By event name, status code (signed), status text, then URI.
    bool operator<(const EventAggregatorKey &other) const;
    void Write(HalynSystem::OStream &stream) const;
    bool Read(HalynSystem::InStream &stream);

    HalynSystem::String m_uri;
    int m_statusCode;
    HalynSystem::String m_statusString;
    HalynSystem::String m_eventName;
};

class TimePeriodAggregation : public HalynSystem::CustomAlloc {
public:
    TimePeriodAggregation();
    explicit TimePeriodAggregation(const HalynSystem::DateTime &start);
    ~TimePeriodAggregation();
    TimePeriodAggregation(const TimePeriodAggregation &) = delete;
    TimePeriodAggregation &operator=(const TimePeriodAggregation &) = delete;

    void Add(const HalynSystem::DateTime &time, const char *uri, const char *eventName, int statusCode,
             const char *statusString, const HalynSystem::TimeSpan &duration);
    void Clear();
    // The thirteen bucket lines of every key, for period number period.
    HalynSystem::String Flush(uint32_t period) const;
    void Write(HalynSystem::OStream &stream) const;
    bool Read(HalynSystem::InStream &stream);

    const HalynSystem::DateTime &GetStart() const { return m_start; }
    const HalynSystem::Map<EventAggregatorKey, EventMeasures *> &GetMeasures() const { return m_measures; }
    uint32_t GetBucketCount() const { return static_cast<uint32_t>(m_measures.size()); }
    // Null when the period has no such bucket.
    const EventMeasures *Find(const EventAggregatorKey &key) const;

private:
    HalynSystem::DateTime m_start;
    HalynSystem::Map<EventAggregatorKey, EventMeasures *> m_measures;  // owned
};

class EventAggregator : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(EventAggregator, HalynSystem::SharedStaObject)

    // Length of one period.
    static constexpr uint64_t kPeriodSeconds = 900;

    EventAggregator();
    explicit EventAggregator(const HalynSystem::String &sessionId);
    static HalynSystem::SmartPtr<EventAggregator> Create();
    static HalynSystem::SmartPtr<EventAggregator> Create(const HalynSystem::String &sessionId);

    void Add(const HalynSystem::DateTime &time, const char *uri, const char *eventName, int statusCode,
             const char *statusString, const HalynSystem::TimeSpan &duration);
    // Kept as rows arrive: O(1).
    uint32_t GetTotalBuckets() const;
    // Destroys the earliest period; false when there is none.
    bool DropOldestPeriod();
    // The text report: four header lines, then each period with its buckets.
    HalynSystem::String GetString() const;
    // GetString, then Clear.
    HalynSystem::String Flush();
    // Destroys every period; the four strings stay.
    void Clear();
    // One value per line (through FileOutputStream and IFileStream).
    void Write(HalynSystem::OStream &stream) const;
    // False for a stream that is not version 1 or repeats a period or a key;
    // the aggregator is then left without periods.
    bool Read(HalynSystem::InStream &stream);

    uint32_t GetPeriodCount() const { return static_cast<uint32_t>(m_periods.size()); }
    // Period i in ascending order of start.
    const TimePeriodAggregation *GetPeriod(uint32_t i) const;

    // Read and written directly by the owner and the poster.
    HalynSystem::String m_sessionId;
    HalynSystem::String m_applicationId;
    HalynSystem::String m_userAgentSuffix;
    HalynSystem::String m_realm;

protected:
    ~EventAggregator() override;

private:
    HalynSystem::Map<HalynSystem::DateTime, TimePeriodAggregation *> m_periods;  // owned
    uint32_t m_totalBuckets;
};

typedef HalynSystem::SmartPtr<EventAggregator> EventAggregatorPtr;

}  // namespace HalynCore
