// The aggregator runs in a zone east of UTC: periods follow the epoch and
// every time text is UTC, whatever the local zone says.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "halyn.core/EventAggregator.h"
#include "halyn.system/FileOutputStream.h"
#include "halyn.system/IFileStream.h"
#include "halyn.system/MachineInfo.h"
#include "halyn.system/ProcessManager.h"

using namespace HalynCore;
using HalynSystem::DateTime;
using HalynSystem::String;
using HalynSystem::TimeSpan;

namespace {

const bool kZoneSet = [] {
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    return true;
}();

std::string S(const String &s) { return std::string(s.c_str(), s.length()); }

// 2024-03-05 00:00:00 UTC plus an offset.
DateTime At(int h, int m, int s, int ms) {
    return DateTime(uint64_t(1709596800) * 1000000 + uint64_t(((h * 60 + m) * 60 + s) * 1000 + ms) * 1000);
}

TimeSpan Ms(int64_t ms) { return TimeSpan::FromMilliseconds(ms); }

class TempDir {
public:
    TempDir() {
        char dir[] = "/tmp/halyn_events_XXXXXX";
        if (mkdtemp(dir)) m_path = dir;
    }
    ~TempDir() {
        std::remove(File().c_str());
        rmdir(m_path.c_str());
    }
    std::string File() const { return m_path + "/events.txt"; }

private:
    std::string m_path;
};

bool WriteThenRead(const EventAggregator &from, EventAggregator &to, const TempDir &dir) {
    HalynSystem::FileOutputStream out;
    out.Open(String(dir.File().c_str()));
    if (!out.IsOpen()) return false;
    from.Write(out);
    out.Close();
    HalynSystem::IFileStream in;
    in.open(String(dir.File().c_str()));
    return to.Read(in);
}

void WriteFile(const TempDir &dir, const std::string &text) { std::ofstream(dir.File(), std::ios::binary) << text; }

bool ReadFile(EventAggregator &to, const TempDir &dir) {
    HalynSystem::IFileStream in;
    in.open(String(dir.File().c_str()));
    return to.Read(in);
}

}  // namespace

TEST(EventAggregator, TheZoneIsNotUtc) {
    ASSERT_TRUE(kZoneSet);
    time_t t = 1709596800;
    struct tm local;
    localtime_r(&t, &local);
    EXPECT_EQ(19800, local.tm_gmtoff);
}

TEST(EventAggregator, FifteenMinutePeriods) {
    EventAggregatorPtr a = EventAggregator::Create(String("s1"));
    a->Add(At(0, 0, 0, 0), "sip:a@h", "ev", 0, "", Ms(1));
    a->Add(At(0, 14, 59, 0), "sip:a@h", "ev", 0, "", Ms(1));
    EXPECT_EQ(1u, a->GetPeriodCount());
    a->Add(At(0, 14, 59, 999), "sip:a@h", "ev", 0, "", Ms(1));
    a->Add(At(0, 15, 0, 0), "sip:a@h", "ev", 0, "", Ms(1));
    ASSERT_EQ(2u, a->GetPeriodCount());
    EXPECT_EQ("2024-03-05 00:00:00.000000+00", S(a->GetPeriod(0)->GetStart().ToUtcString()));
    EXPECT_EQ("2024-03-05 00:15:00.000000+00", S(a->GetPeriod(1)->GetStart().ToUtcString()));
    EXPECT_EQ(3u, a->GetPeriod(0)
                      ->Find(EventAggregatorKey(String("sip:a@h"), 0, String(), String("ev")))
                      ->GetDurations()
                      .GetCount());
}

TEST(EventAggregator, BucketsAndMeasures) {
    EventAggregatorPtr a = EventAggregator::Create();
    DateTime t = At(1, 0, 0, 0);
    a->Add(t, "u", "ev", 200, "OK", Ms(10));
    a->Add(t, "u", "ev", 404, "OK", Ms(10));
    a->Add(t, "v", "ev", 200, "OK", Ms(10));
    a->Add(t, "u", "ev", 200, "OK", Ms(20));
    a->Add(t + Ms(5), "u", "ev", 200, "OK", Ms(30));
    EXPECT_EQ(3u, a->GetTotalBuckets());
    const EventMeasures *m = a->GetPeriod(0)->Find(EventAggregatorKey(String("u"), 200, String("OK"), String("ev")));
    ASSERT_NE(nullptr, m);
    const Measure<int, long long> &d = m->GetDurations();
    EXPECT_EQ(3u, d.GetCount());
    EXPECT_EQ(60, d.GetSum());
    EXPECT_EQ(1400, d.GetSumOfSquares());
    EXPECT_EQ(10, d.GetMin());
    EXPECT_EQ(30, d.GetMax());
    EXPECT_EQ(10, d.GetFirst());
    EXPECT_EQ(30, d.GetLast());
    EXPECT_TRUE(m->GetEarliest() == t);
    EXPECT_TRUE(m->GetLatest() == t + Ms(5));

    Measure<int, long long> order;
    for (int v : {30, 10, 20}) order.Add(v);
    EXPECT_EQ(30, order.GetFirst());
    EXPECT_EQ(20, order.GetLast());
    Measure<int, long long> zero;
    EXPECT_EQ(-1, zero.GetMax());
    zero.Add(0);
    EXPECT_EQ(0, zero.GetMax());
    EXPECT_EQ(0, zero.GetMin());

    // Sub-millisecond parts are cut, not rounded.
    EventMeasures cut;
    cut.Add(t, TimeSpan::FromMicroseconds(1999));
    EXPECT_EQ(1, cut.GetDurations().GetSum());
}

TEST(EventAggregator, TotalBucketsAcrossPeriods) {
    EventAggregatorPtr a = EventAggregator::Create();
    for (int i = 0; i < 3; ++i) a->Add(At(2, 0, 0, 0), "u", "ev", i, "", Ms(1));
    for (int i = 0; i < 5; ++i) a->Add(At(2, 20, 0, 0), "u", "ev", i, "", Ms(1));
    EXPECT_EQ(8u, a->GetTotalBuckets());
}

TEST(EventAggregator, ReportText) {
    setenv("HALYN_MACHINE_ID", "machine-7", 1);
    EventAggregatorPtr a = EventAggregator::Create(String("sess"));
    a->m_applicationId = String("app");
    a->m_userAgentSuffix = String("x");
    a->m_realm = String("realm-not-reported");
    a->Add(At(0, 1, 0, 0), "sip:b@h", "resp_b", 0, "", Ms(7));
    a->Add(At(0, 2, 0, 0), "sip:a@h", "resp_a", -1, "Failed", Ms(3));
    std::string expected =
        "session_id=sess\nmachine_id=machine-7\nua=Halyn-SDK-4.9.0002.30313M-x\nhn_app=app\n"
        "period_id0=2024-03-05 00:00:00.000000+00\n"
        "ev0_0=resp_a\nllu0_0=sip:a@h\nstatus_code0_0=-1\nstatus_string0_0=Failed\n"
        "min_time0_0=2024-03-05 00:02:00.000000+00\nmax_time0_0=2024-03-05 00:02:00.000000+00\n"
        "delta_count0_0=1\ndelta_sum0_0=3\ndelta_min0_0=3\ndelta_max0_0=3\ndelta_last0_0=3\n"
        "delta_first0_0=3\ndelta_sos0_0=9\n"
        "ev0_1=resp_b\nllu0_1=sip:b@h\nstatus_code0_1=0\nstatus_string0_1=\n"
        "min_time0_1=2024-03-05 00:01:00.000000+00\nmax_time0_1=2024-03-05 00:01:00.000000+00\n"
        "delta_count0_1=1\ndelta_sum0_1=7\ndelta_min0_1=7\ndelta_max0_1=7\ndelta_last0_1=7\n"
        "delta_first0_1=7\ndelta_sos0_1=49\n\n";
    EXPECT_EQ(expected, S(a->GetString()));
    EXPECT_EQ(expected, S(a->Flush()));
    EXPECT_EQ(0u, a->GetPeriodCount());
    EXPECT_EQ("session_id=sess\nmachine_id=machine-7\nua=Halyn-SDK-4.9.0002.30313M-x\nhn_app=app\n", S(a->Flush()));

    setenv("HALYN_MACHINE_ID", "", 1);
    EXPECT_NE(std::string::npos, S(a->GetString()).find("machine_id=" + S(HalynSystem::get_network_address()) + "\n"));
    unsetenv("HALYN_MACHINE_ID");
    EXPECT_NE(std::string::npos, S(a->GetString()).find("machine_id=" + S(HalynSystem::get_network_address()) + "\n"));
    a->m_userAgentSuffix = String();
    EXPECT_NE(std::string::npos, S(a->GetString()).find("ua=Halyn-SDK-4.9.0002.30313M\n"));
}

TEST(EventAggregator, FileRoundTrip) {
    TempDir dir;
    EventAggregatorPtr a = EventAggregator::Create(String("sess"));
    a->m_applicationId = String("app");
    a->m_userAgentSuffix = String("ua");
    a->m_realm = String("realm");
    a->Add(At(0, 1, 0, 123), "sip:a@h", "e1", 200, "OK", Ms(15));
    a->Add(At(0, 1, 30, 456), "sip:a@h", "e1", 200, "OK", Ms(25));
    a->Add(At(3, 0, 0, 0), "", "e2", -7, "Bad thing", Ms(0));
    EventAggregatorPtr b = EventAggregator::Create();
    ASSERT_TRUE(WriteThenRead(*a, *b, dir));
    EXPECT_EQ("sess", S(b->m_sessionId));
    EXPECT_EQ("app", S(b->m_applicationId));
    EXPECT_EQ("ua", S(b->m_userAgentSuffix));
    EXPECT_EQ("realm", S(b->m_realm));
    ASSERT_EQ(2u, b->GetPeriodCount());
    EXPECT_EQ(2u, b->GetTotalBuckets());
    EXPECT_EQ(S(a->GetString()), S(b->GetString()));
    const EventMeasures *m =
        b->GetPeriod(0)->Find(EventAggregatorKey(String("sip:a@h"), 200, String("OK"), String("e1")));
    ASSERT_NE(nullptr, m);
    EXPECT_TRUE(m->GetEarliest() == At(0, 1, 0, 123));
    EXPECT_TRUE(m->GetLatest() == At(0, 1, 30, 456));
    EXPECT_EQ(15 * 15 + 25 * 25, m->GetDurations().GetSumOfSquares());
    EXPECT_EQ(25, m->GetDurations().GetLast());
}

TEST(EventAggregator, RefusedFiles) {
    TempDir dir;
    EventAggregatorPtr a = EventAggregator::Create(String("s"));
    a->Add(At(0, 1, 0, 0), "u", "e", 0, "", Ms(1));
    a->Add(At(0, 1, 0, 0), "v", "e", 0, "", Ms(1));
    HalynSystem::FileOutputStream out;
    out.Open(String(dir.File().c_str()));
    a->Write(out);
    out.Close();
    std::ifstream in(dir.File(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string good = ss.str();

    struct Case {
        const char *what;
        std::string text;
    } cases[] = {
        {"version 2", "2" + good.substr(1)},
        {"empty file", ""},
        {"cut short", good.substr(0, good.size() / 2)},
        // The second key's uri made equal to the first one's.
        {"key twice",
         [&] {
             std::string t = good;
             size_t v = t.find("\nv\n");
             return t.replace(v, 3, "\nu\n");
         }()},
        // Two periods claimed, the same one written twice.
        {"period twice",
         [&] {
             std::string t = good;
             size_t n = t.find("\n1\n2024");
             std::string periods = t.substr(n + 3);
             t.replace(n, 3, "\n2\n");
             return t + periods;
         }()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(dir, c.text);
        EventAggregatorPtr b = EventAggregator::Create();
        b->Add(At(5, 0, 0, 0), "old", "old", 0, "", Ms(1));
        EXPECT_FALSE(ReadFile(*b, dir));
        EXPECT_EQ(0u, b->GetPeriodCount());
        EXPECT_EQ(0u, b->GetTotalBuckets());
    }
    WriteFile(dir, good);
    EventAggregatorPtr ok = EventAggregator::Create();
    EXPECT_TRUE(ReadFile(*ok, dir));
    EXPECT_EQ(2u, ok->GetTotalBuckets());
}
