/*
 * Collects timed events into fixed time periods and, inside a period, into buckets keyed by event
 * name, status code, status string and uri. An added event finds its period by rounding its time
 * down, then its bucket, which keeps the time range and duration statistics. The state can be
 * rendered as a name=value report, or written to a stream and read back behind version numbers.
 * Periods and buckets are owned through raw pointers in the lists, so whatever removes an entry
 * must also delete it.
 */
#include "halyn.core/EventAggregator.h"

#include "halyn.system/HttpConnection.h"
#include "halyn.system/MachineInfo.h"
#include "halyn.system/ProcessManager.h"
#include "halyn.system/StringStream.h"

using HalynSystem::DateTime;
using HalynSystem::InStream;
using HalynSystem::OStream;
using HalynSystem::String;
using HalynSystem::StringStream;
using HalynSystem::TimeSpan;

namespace HalynCore {

namespace {

const uint64_t kPeriodMilliseconds = EventAggregator::kPeriodSeconds * 1000;

// Callers may pass null for the uri, event name or status string; it becomes an empty string, so
// null and "" land in the same bucket.
String Text(const char *text) { return String(text ? text : ""); }

// An environment value wins over the network address, and an empty one counts as not set.
String MachineId() {
    String id = HalynSystem::ProcessManager::GetEnvVar("HALYN_MACHINE_ID");
    return id.empty() ? HalynSystem::get_network_address() : id;
}

bool ReadTime(InStream &stream, DateTime *time) {
    String text;
    if (!stream.Read(text)) return false;
    *time = DateTime::ParseUtcString(text);
    return true;
}

// The field name carries both numbers: name ev, period 0, index 2 and value login give the line
// ev0_2=login.
template <class T>
void Bucket(StringStream &out, const char *name, uint32_t period, uint32_t index, const T &value) {
    out << name << period << "_" << index << "=" << value << "\n";
}

}  // namespace

// ---------------------------------------------------------------- measures

EventMeasures::EventMeasures() : m_earliest(DateTime::GetMaxTime()), m_latest(DateTime::GetMinTime()) {}

void EventMeasures::Add(const DateTime &time, const TimeSpan &duration) {
    m_durations.Add(static_cast<int>(static_cast<uint32_t>(duration.GetTotalMilliseconds())));
    // The constructor starts the earliest time at the maximum and the latest at the minimum, so
    // the first event has to pass both tests; an else between them would break that.
    if (time < m_earliest) m_earliest = time;
    if (m_latest < time) m_latest = time;
}

void EventMeasures::Write(OStream &stream) const {
    // The leading 1 is the format version that Read insists on; a change in field order or type
    // here needs the same change there.
    stream << 1 << m_earliest.ToUtcString() << m_latest.ToUtcString();
    m_durations.Write(stream);
}

bool EventMeasures::Read(InStream &stream) {
    int version = 0;
    if (!stream.Read(version) || version != 1) return false;
    if (!ReadTime(stream, &m_earliest) || !ReadTime(stream, &m_latest)) return false;
    return m_durations.Read(stream);
}

// ---------------------------------------------------------------- keys

EventAggregatorKey::EventAggregatorKey() : m_statusCode(0) {}

EventAggregatorKey::EventAggregatorKey(const String &uri, int statusCode, const String &statusString,
                                       const String &eventName)
    : m_uri(uri), m_statusCode(statusCode), m_statusString(statusString), m_eventName(eventName) {}

bool EventAggregatorKey::operator==(const EventAggregatorKey &other) const {
    return m_uri == other.m_uri && m_statusCode == other.m_statusCode && m_statusString == other.m_statusString &&
           m_eventName == other.m_eventName;
}

// Event name decides first, then status code, status string and uri, so (login, 200) comes before
// (login, 404), and that before (logout, 200). The same four fields make up operator==, so a field
// added to one operator must be added to the other.
bool EventAggregatorKey::operator<(const EventAggregatorKey &other) const {
    if (m_eventName != other.m_eventName) return m_eventName < other.m_eventName;
    if (m_statusCode != other.m_statusCode) return m_statusCode < other.m_statusCode;
    if (m_statusString != other.m_statusString) return m_statusString < other.m_statusString;
    return m_uri < other.m_uri;
}

void EventAggregatorKey::Write(OStream &stream) const {
    stream << 1 << m_uri << m_statusCode << m_statusString << m_eventName;
}

bool EventAggregatorKey::Read(InStream &stream) {
    int version = 0;
    if (!stream.Read(version) || version != 1) return false;
    return stream.Read(m_uri) && stream.Read(m_statusCode) && stream.Read(m_statusString) && stream.Read(m_eventName);
}

// ---------------------------------------------------------------- periods

TimePeriodAggregation::TimePeriodAggregation() {}

TimePeriodAggregation::TimePeriodAggregation(const DateTime &start) : m_start(start) {}

TimePeriodAggregation::~TimePeriodAggregation() { Clear(); }

void TimePeriodAggregation::Add(const DateTime &time, const char *uri, const char *eventName, int statusCode,
                                const char *statusString, const TimeSpan &duration) {
    EventAggregatorKey key(Text(uri), statusCode, Text(statusString), Text(eventName));
    size_t found = m_measures.bsearch(key);
    // bsearch returns size() for an unknown key. The new measures belong to the list from here on
    // and are freed by Clear.
    if (found == m_measures.size()) found = m_measures.insert(key, new EventMeasures()).first.m_idx;
    m_measures.at(found).second->Add(time, duration);
}

void TimePeriodAggregation::Clear() {
    for (size_t i = 0; i < m_measures.size(); ++i) delete m_measures.at(i).second;
    m_measures.clear();
}

const EventMeasures *TimePeriodAggregation::Find(const EventAggregatorKey &key) const {
    size_t found = m_measures.bsearch(key);
    return found == m_measures.size() ? nullptr : m_measures.at(found).second;
}

// Nothing is emptied here despite the name: the method is const and just renders the buckets. The
// period argument serves as a number in the field names, next to the bucket's position in the
// list.
String TimePeriodAggregation::Flush(uint32_t period) const {
    StringStream out;
    for (size_t i = 0; i < m_measures.size(); ++i) {
        const EventAggregatorKey &key = m_measures.at(i).first;
        const EventMeasures &m = *m_measures.at(i).second;
        const Measure<int, long long> &d = m.GetDurations();
        uint32_t index = static_cast<uint32_t>(i);
        Bucket(out, "ev", period, index, key.m_eventName);
        Bucket(out, "llu", period, index, key.m_uri);
        Bucket(out, "status_code", period, index, key.m_statusCode);
        Bucket(out, "status_string", period, index, key.m_statusString);
        Bucket(out, "min_time", period, index, m.GetEarliest().ToUtcString());
        Bucket(out, "max_time", period, index, m.GetLatest().ToUtcString());
        Bucket(out, "delta_count", period, index, static_cast<int>(d.GetCount()));
        Bucket(out, "delta_sum", period, index, d.GetSum());
        Bucket(out, "delta_min", period, index, d.GetMin());
        Bucket(out, "delta_max", period, index, d.GetMax());
        Bucket(out, "delta_last", period, index, d.GetLast());
        Bucket(out, "delta_first", period, index, d.GetFirst());
        Bucket(out, "delta_sos", period, index, d.GetSumOfSquares());
    }
    return out.str();
}

void TimePeriodAggregation::Write(OStream &stream) const {
    stream << 1 << m_start.ToUtcString() << static_cast<unsigned long>(m_measures.size());
    for (size_t i = 0; i < m_measures.size(); ++i) {
        m_measures.at(i).first.Write(stream);
        m_measures.at(i).second->Write(stream);
    }
}

bool TimePeriodAggregation::Read(InStream &stream) {
    // Old buckets go first, so a failed read leaves no buckets rather than a mix of old and new.
    Clear();
    int version = 0;
    if (!stream.Read(version) || version != 1) return false;
    if (!ReadTime(stream, &m_start)) return false;
    unsigned long keys = 0;
    if (!stream.Read(keys)) return false;
    for (unsigned long k = 0; k < keys; ++k) {
        EventAggregatorKey key;
        EventMeasures *measures = new EventMeasures();
        // Until the insert below, the measures belong to this loop, so a failed read has to delete
        // them here.
        if (!key.Read(stream) || !measures->Read(stream)) {
            delete measures;
            Clear();
            return false;
        }
        size_t before = m_measures.size();
        m_measures.insert(key, measures);
        // An insert that finds the key present leaves the size as it was and does not keep the
        // pointer, so the new object must still be deleted here.
        if (m_measures.size() != before + 1) {  // a key written twice
            delete measures;
            Clear();
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- aggregator

EventAggregator::EventAggregator() : m_totalBuckets(0) {}

EventAggregator::EventAggregator(const String &sessionId) : m_sessionId(sessionId), m_totalBuckets(0) {}

EventAggregator::~EventAggregator() { Clear(); }

HalynSystem::SmartPtr<EventAggregator> EventAggregator::Create() {
    return HalynSystem::SmartPtr<EventAggregator>::FromNew(new EventAggregator());
}

HalynSystem::SmartPtr<EventAggregator> EventAggregator::Create(const String &sessionId) {
    return HalynSystem::SmartPtr<EventAggregator>::FromNew(new EventAggregator(sessionId));
}

void EventAggregator::Add(const DateTime &time, const char *uri, const char *eventName, int statusCode,
                          const char *statusString, const TimeSpan &duration) {
    // Integer division rounds down to a period boundary. With a period of 60 seconds, say, 125000
    // ms gives q = 2 and a start of 120 seconds, so times from 120000 to 179999 ms share one
    // period.
    uint64_t q = time.GetTotalMilliseconds() / kPeriodMilliseconds;
    DateTime start = DateTime::FromSeconds(q * kPeriodSeconds);
    size_t found = m_periods.bsearch(start);
    if (found == m_periods.size()) found = m_periods.insert(start, new TimePeriodAggregation(start)).first.m_idx;
    TimePeriodAggregation *period = m_periods.at(found).second;
    // The count grows by 1 for a new key and by 0 for a known one; adding the difference keeps the
    // total right without summing over the periods.
    const uint32_t before = period->GetBucketCount();
    period->Add(time, uri, eventName, statusCode, statusString, duration);
    m_totalBuckets += period->GetBucketCount() - before;
}

uint32_t EventAggregator::GetTotalBuckets() const { return m_totalBuckets; }

// Relies on the list being sorted by start time, which puts the oldest period at index 0. Returns
// false when there is nothing to drop, so a caller can loop on it.
bool EventAggregator::DropOldestPeriod() {
    if (m_periods.empty()) return false;
    TimePeriodAggregation *oldest = m_periods.at(0).second;
    m_totalBuckets -= oldest->GetBucketCount();
    m_periods.erase(m_periods.at(0).first);
    delete oldest;
    return true;
}

// The pointer is borrowed and valid until the period is dropped or cleared; dropping the oldest
// period moves the later ones down by one index.
const TimePeriodAggregation *EventAggregator::GetPeriod(uint32_t i) const {
    return i < m_periods.size() ? m_periods.at(i).second : nullptr;
}

// Writes four header lines, then for each period a period_id line, its buckets and an empty line.
// The realm is serialized by Write but does not appear here.
String EventAggregator::GetString() const {
    StringStream out;
    out << "session_id=" << m_sessionId << "\n";
    out << "machine_id=" << MachineId() << "\n";
    out << "ua=" << HalynSystem::HttpConnection::GetUserAgent(m_userAgentSuffix) << "\n";
    out << "hn_app=" << m_applicationId << "\n";
    for (size_t p = 0; p < m_periods.size(); ++p) {
        uint32_t period = static_cast<uint32_t>(p);
        out << "period_id" << period << "=" << m_periods.at(p).first.ToUtcString() << "\n";
        out << m_periods.at(p).second->Flush(period);
        out << "\n";
    }
    return out.str();
}

String EventAggregator::Flush() {
    // The report must be built before Clear, which deletes the data it is made from. The session,
    // application and user agent strings survive for the next report.
    String report = GetString();
    Clear();
    return report;
}

void EventAggregator::Clear() {
    for (size_t i = 0; i < m_periods.size(); ++i) delete m_periods.at(i).second;
    m_periods.clear();
    m_totalBuckets = 0;
}

void EventAggregator::Write(OStream &stream) const {
    stream << 1 << m_sessionId << m_applicationId << m_userAgentSuffix << m_realm
           << static_cast<unsigned long>(m_periods.size());
    for (size_t i = 0; i < m_periods.size(); ++i) {
        // The start time goes out twice, here as the list key and again inside the period's own
        // record; Read consumes both.
        stream << m_periods.at(i).first.ToUtcString();
        m_periods.at(i).second->Write(stream);
    }
}

bool EventAggregator::Read(InStream &stream) {
    Clear();
    int version = 0;
    if (!stream.Read(version) || version != 1) return false;
    if (!stream.Read(m_sessionId) || !stream.Read(m_applicationId) || !stream.Read(m_userAgentSuffix) ||
        !stream.Read(m_realm))
        return false;
    unsigned long periods = 0;
    if (!stream.Read(periods)) return false;
    for (unsigned long p = 0; p < periods; ++p) {
        DateTime start;
        if (!ReadTime(stream, &start)) {
            Clear();
            return false;
        }
        TimePeriodAggregation *period = new TimePeriodAggregation();
        if (!period->Read(stream)) {
            delete period;
            Clear();
            return false;
        }
        // A rejected duplicate is just deleted here; the size check after the loop then fails,
        // since 3 announced periods with one repeat leave 2 in the list.
        if (!m_periods.insert(start, period).second) delete period;  // a period written twice
    }
    if (m_periods.size() != periods) {
        Clear();
        return false;
    }
    // The total is not part of the stream and Clear has set it to 0, so it is counted again from
    // the periods.
    for (size_t i = 0; i < m_periods.size(); ++i) m_totalBuckets += m_periods.at(i).second->GetBucketCount();
    return true;
}

}  // namespace HalynCore
