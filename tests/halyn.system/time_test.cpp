#include "halyn.system/Time.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>

#include "halyn.system/StringStream.h"
#include "halyn.system/platform.h"

using namespace HalynSystem;

namespace {

// Runs a scope in another local zone.
class ZoneScope {
public:
    explicit ZoneScope(const char *zone) {
        const char *old = getenv("TZ");
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had;
};

const uint64_t k20240305 = 1709629623042000ULL;  // 2024-03-05 09:07:03.042 UTC

}  // namespace

TEST(TimeSpan, ArithmeticAndLimits) {
    EXPECT_EQ(3723004000LL, TimeSpan(1, 2, 3, 4).GetTotalMicroseconds());
    TimeSpan minus = TimeSpan::FromMilliseconds(-1500);
    EXPECT_EQ(-1500, minus.GetTotalMilliseconds());
    EXPECT_EQ(-1, minus.GetTotalSeconds());
    EXPECT_DOUBLE_EQ(-1.5, minus.ToSeconds());
    EXPECT_EQ(86400000000LL, TimeSpan::FromDays(1).GetTotalMicroseconds());
    EXPECT_EQ(TimeSpan::FromMinutes(90), TimeSpan::FromHours(1) + TimeSpan::FromSeconds(1800));
    EXPECT_EQ(TimeSpan::FromSeconds(3), 3 * TimeSpan::FromSeconds(1));
    EXPECT_EQ(4, TimeSpan::FromSeconds(9) / TimeSpan::FromSeconds(2));
    EXPECT_EQ(-4, TimeSpan::FromSeconds(-9) / TimeSpan::FromSeconds(2));
    EXPECT_EQ(0, TimeSpan::FromSeconds(9) / TimeSpan());  // no trap on a zero divisor
    TimeSpan lowest = TimeSpan::FromMicroseconds(INT64_MIN);
    EXPECT_EQ(INT64_MIN, lowest / TimeSpan::FromMicroseconds(-1));  // wraps, no trap
    TimeSpan t = TimeSpan::FromSeconds(2);
    t *= 3;
    t += TimeSpan::FromMicroseconds(1);
    EXPECT_EQ(6000001, t.GetTotalMicroseconds());
    EXPECT_TRUE(TimeSpan().IsZero());
    t.Clear();
    EXPECT_TRUE(t.IsZero());

    TimeSpan inf = TimeSpan::GetInfinite();
    EXPECT_TRUE(inf.IsInfinite());
    EXPECT_GT(inf, TimeSpan::FromDays(1000000));
    EXPECT_FALSE((inf + TimeSpan::FromMicroseconds(1)).IsInfinite());
    EXPECT_LT(inf + TimeSpan::FromMicroseconds(1), TimeSpan());  // two's-complement wrap

    EXPECT_STREQ("TimeSpan::m_microseconds=20000", TimeSpan::FromMilliseconds(20).ToString().c_str());
    StringStream s;
    s << TimeSpan::FromMicroseconds(-5) << " " << DateTime();
    EXPECT_STREQ("TimeSpan::m_microseconds=-5 1970-01-01 00:00:00.000000+00", s.str().c_str());
}

TEST(DateTime, ValuesAndComparisons) {
    EXPECT_STREQ("1970-01-01 00:00:00.000000+00", DateTime(0).ToUtcString().c_str());
    EXPECT_EQ(-2000000, (DateTime(1000000) - DateTime(3000000)).GetTotalMicroseconds());
    EXPECT_EQ(0x8FFFFFFFFFFFFFFFULL, DateTime::GetMaxTime().GetTotalMicroseconds());
    EXPECT_GT(DateTime::GetMaxTime(), DateTime::GetNow());
    // Unsigned order: values beyond the largest signed number are later.
    EXPECT_GT(DateTime(0x9000000000000000ULL), DateTime::GetMaxTime());
    EXPECT_EQ(0u, DateTime::GetMinTime().GetTotalMicroseconds());
    EXPECT_EQ(DateTime(5, 7), DateTime(5000007));
    EXPECT_EQ(DateTime::FromUnixTime(5, 7), DateTime(5000007));
    EXPECT_EQ(DateTime::FromSeconds(5), DateTime::FromUnixTime(5));
    EXPECT_EQ(5000u, DateTime(5000007).GetTotalMilliseconds());
    DateTime d(1000);
    d += TimeSpan::FromMicroseconds(500);
    EXPECT_EQ(DateTime(1500), d);
    d -= TimeSpan::FromMicroseconds(2000);
    EXPECT_EQ(uint64_t(-500), d.GetTotalMicroseconds());  // wraps
    EXPECT_EQ(DateTime(10), DateTime(4) + TimeSpan::FromMicroseconds(6));
    EXPECT_TRUE(DateTime(1) <= DateTime(1) && DateTime(1) >= DateTime(1) && DateTime(1) != DateTime(2));

    Time t = Time::FromUnixTime(2, 5);
    EXPECT_EQ(2000005u, t.GetTotalMicroseconds());
    EXPECT_EQ(-1999995, Time(10).DifferenceInMicroseconds(t));
    t.AddMicroseconds(-5);
    EXPECT_EQ(Time(2000000), t);
    EXPECT_TRUE(Time(1) < Time(2));
}

TEST(DateTime, UtcTextsAndTheirFormsOfParse) {
    String text = DateTime(k20240305).ToUtcString();
    EXPECT_STREQ("2024-03-05 09:07:03.042000+00", text.c_str());
    EXPECT_EQ(29u, text.length());

    struct Case {
        const char *text;
        uint64_t expected;
    } cases[] = {
        {"2024-03-05 09:07:03.042000+00", k20240305},
        {"2024-03-05 09:07:03+00", k20240305 - 42000},                 // 22 bytes: no fraction
        {"2024-03-05 14:37:03.042000+05", k20240305 + 1800000000ULL},  // whole hours only
        {"2024-03-05 04:07:03.042000-05", k20240305},
        {"2024-03-05 09:07:03.42+00xxxx", k20240305 - 42000 + 42},  // the fraction as it stands
        {"2024-03-05", 1709596800000000ULL},                        // unread fields stay 0
        {"1970-01-01 00:00:00.000000+00", 0},
    };
    for (const char *zone : {"UTC", "Asia/Kolkata", "America/New_York"}) {
        ZoneScope scope(zone);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.text);
            EXPECT_EQ(c.expected, DateTime::ParseUtcString(c.text).GetTotalMicroseconds());
        }
    }
    // The text is read up to its first 0 byte.
    String withZero("2024-03-05 09:07:03+00\0 12:00:00", 32);
    EXPECT_EQ(k20240305 - 42000, DateTime::ParseUtcString(withZero).GetTotalMicroseconds());
}

// The time two hours east of UTC, and on both sides of a daylight-saving
// change, comes back as the value it was written from.
TEST(DateTime, UtcRoundTripInEveryZone) {
    const uint64_t values[] = {
        0,
        k20240305,
        1710054000123456ULL,  // 2024-03-10 07:00 UTC: New York springs forward
        1730613600999999ULL,  // 2024-11-03 06:00 UTC: New York falls back
        1720170423000001ULL,  // July, daylight saving in New York
        4102444800000000ULL,  // 2100-01-01
    };
    for (const char *zone : {"UTC", "Europe/Helsinki", "Asia/Kolkata", "America/New_York"}) {
        ZoneScope scope(zone);
        for (uint64_t v : values) {
            SCOPED_TRACE(std::string(zone) + " " + std::to_string(v));
            DateTime t(v);
            EXPECT_EQ(t, DateTime::ParseUtcString(t.ToUtcString()));
        }
    }
}

namespace {
int64_t g_wall = 0;
int64_t fake_wall() { return g_wall; }
}  // namespace

TEST(DateTime, WallClockChangeMovesOnlyGetNow) {
    DateTime now = DateTime::GetNow();
    DateTime tick = DateTime::GetTickCount();
    g_wall = int64_t(now.GetTotalMicroseconds()) + 3600LL * 1000000;  // clock set an hour ahead
    set_wall_clock_source(fake_wall);
    DateTime jumped = DateTime::GetNow();
    DateTime tick2 = DateTime::GetTickCount();
    set_wall_clock_source(nullptr);
    EXPECT_GE((jumped - now).GetTotalSeconds(), 3599);
    EXPECT_GE(tick2, tick);
    EXPECT_LT((tick2 - tick).GetTotalSeconds(), 1);
    EXPECT_LT((DateTime::GetNow() - now).GetTotalSeconds(), 5);
}
