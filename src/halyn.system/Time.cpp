/*
 * Keeps spans and times as counts of microseconds and converts them to and from text.
 * Time::ToUtcString splits the count into calendar fields and a fraction, and Time::Parse turns
 * such a text back into a count, so the two must agree on the layout. DateTime::ParseUtcString
 * goes through Time::Parse as well.
 */
#include "halyn.system/Time.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "halyn.system/platform.h"

namespace HalynSystem {

TimeSpan::TimeSpan(int64_t hours, int64_t minutes, int64_t seconds, int64_t milliseconds) {
    // Folds from hours downwards, with Add and Mul at each step: 1 h 2 min 3 s 4 ms becomes 62,
    // then 3723, then 3723004, then 3723004000 microseconds.
    int64_t total = Add(Mul(hours, 60), minutes);
    total = Add(Mul(total, 60), seconds);
    total = Add(Mul(total, 1000), milliseconds);
    m_microseconds = Mul(total, 1000);
}

int64_t TimeSpan::operator/(const TimeSpan &o) const {
    // Dividing by an empty span is defined here as 0.
    if (o.m_microseconds == 0) return 0;
    if (o.m_microseconds == -1) return Sub(0, m_microseconds);  // INT64_MIN / -1 traps
    return m_microseconds / o.m_microseconds;
}

String TimeSpan::ToString() const {
    char text[64];
    snprintf(text, sizeof text, "TimeSpan::m_microseconds=%" PRId64, m_microseconds);
    return String(text);
}

OStream &operator<<(OStream &stream, const TimeSpan &span) { return stream << span.ToString(); }

Time Time::Now() { return Time(uint64_t(get_wall_clock())); }

String Time::ToUtcString() const {
    uint64_t seconds = m_microseconds / 1000000;
    uint64_t micro = m_microseconds % 1000000;
    os_localtime_t t;
    // A time the platform cannot break down prints as 0000-00-00 00:00:00, still with its own
    // fraction.
    if (get_utc_time(int64_t(seconds), &t) != 0) std::memset(&t, 0, sizeof t);
    // The UTC breakdown reports a zone offset of 0 hours.
    long zoneHours = 0;
    char text[96];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06d%c%02ld", int(t.year), int(t.month), int(t.day),
             int(t.hour), int(t.minute), int(t.second), int(micro), zoneHours < 0 ? '-' : '+',
             zoneHours < 0 ? -zoneHours : zoneHours);
    return String(text);
}

Time Time::Parse(const String &text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, zone = 0, micro = 0;
    const char *s = text.c_str();
    // The length picks the layout: 2024-01-02 03:04:05+00 has 22 characters and no fraction, while
    // the six-digit form ToUtcString writes has 29. The last %d takes the sign of the zone along,
    // and a field that is not read stays 0.
    if (std::strlen(s) >= 23)
        std::sscanf(s, "%d-%d-%d %d:%d:%d.%d%d", &year, &month, &day, &hour, &minute, &second, &micro, &zone);
    else
        std::sscanf(s, "%d-%d-%d %d:%d:%d%d", &year, &month, &day, &hour, &minute, &second, &zone);
    // The fields are a time in the zone the text names, never the machine's
    // own zone: UTC texts come back as the value they were written from.
    int64_t seconds = make_utc_time(year, month, day, hour, minute, second) - int64_t(zone) * 3600;
    return Time(uint64_t(seconds) * 1000000 + uint64_t(int64_t(micro)));
}

DateTime DateTime::GetTickCount() { return DateTime(get_tick_count()); }

DateTime DateTime::ParseUtcString(const String &text) {
    // Up to the first 0 byte.
    return DateTime(Time::Parse(String(text.c_str())));
}

OStream &operator<<(OStream &stream, const DateTime &time) { return stream << time.ToUtcString(); }

}  // namespace HalynSystem
