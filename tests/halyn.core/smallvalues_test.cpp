/*
 * Checks small value and bookkeeping types by comparing their results with literal expectations.
 * The helpers build URIs and URI sets from bare user names and turn library strings and vectors
 * into standard ones, which the test macros can compare and print. The block list and hash tests
 * run a sequence of calls on one object, so their steps depend on order. The statistics tests fix
 * the exact text of a dump, so renaming or moving a dumped field shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halyn.core/BlockManager.h"
#include "halyn.core/MediaCookie.h"
#include "halyn.core/MediaStats.h"
#include "halyn.core/SessionHashResolver.h"
#include "halyn.core/Splitters.h"
#include "halyn/hn_util.h"

using namespace HalynCore;
using HalynSystem::String;

namespace {

std::string S(const String &s) { return std::string(s.c_str(), s.length()); }

// The host is the same for every URI made here, so the user name alone tells them apart.
SipUri U(const char *user) { return SipUri(String(user), String("host1")); }

SipUriSet Of(std::initializer_list<const char *> users) {
    SipUriSet set;
    for (const char *u : users) set.insert(U(u));
    return set;
}

std::vector<std::string> Pieces(const HalynSystem::Vector<String> &v) {
    std::vector<std::string> out;
    for (size_t i = 0; i < v.size(); ++i) out.push_back(S(v[i]));
    return out;
}

}  // namespace

// Each call returns only the users whose state it changed: blocking a and b when a is already
// blocked gives b, and unblocking b and c gives b because c was never blocked. Clearing returns
// what was left, so a second clear gives an empty set.
TEST(BlockManager, BlockUnblockClear) {
    HalynSystem::SmartPtr<BlockManager> m = BlockManager::Create();
    ASSERT_EQ(1u, m->GetRefCount());
    EXPECT_TRUE(m->BlockUsers(Of({"a"})) == Of({"a"}));
    EXPECT_TRUE(m->BlockUsers(Of({"a", "b"})) == Of({"b"}));
    EXPECT_TRUE(m->UserBlocked(U("a")));
    // Lookup ignores case in both user and host.
    EXPECT_TRUE(m->UserBlocked(SipUri(String("B"), String("HOST1"))));
    EXPECT_TRUE(m->UnblockUsers(Of({"b", "c"})) == Of({"b"}));
    EXPECT_FALSE(m->UserBlocked(U("b")));
    EXPECT_TRUE(m->ClearBlockedUsers() == Of({"a"}));
    EXPECT_TRUE(m->ClearBlockedUsers().empty());
    EXPECT_FALSE(m->UserBlocked(U("a")));
}

TEST(SessionHashResolver, RegistersUnderTheVoicePacketHash) {
    SessionHashResolver r;
    SipUri u = U("alice"), v = U("bob");
    // A hash of 0 asks the resolver to compute it from the full URI text, sip: included.
    r.AddUri(u, 0);
    uint32_t h = static_cast<uint32_t>(hn_str_hash("sip:alice@host1"));
    EXPECT_EQ(h, SessionHashResolver::HashOf(u));
    EXPECT_TRUE(r.GetUriByHash(h) == u);
    r.AddUri(v, h);  // the first URI of a hash stays
    EXPECT_EQ("alice", S(r.GetUriByHash(h).GetUsername()));
    r.AddUri(v, 7);
    EXPECT_TRUE(r.GetUriByHash(7) == v);
    // An unknown hash yields an invalid URI, so callers must test IsValid before using the result.
    EXPECT_FALSE(r.GetUriByHash(8).IsValid());
}

// DelimSplitter drops the separators and any empty pieces. PrefixSplitter starts a piece at each
// occurrence and keeps the separator in it; text before the first occurrence is lost. In aaa the
// separator aa occurs at 0 and 1, so the first piece is cut to a and the second is aa.
TEST(Splitters, Table) {
    struct Case {
        const char *text, *sep;
        bool prefix;
        std::vector<std::string> pieces;
    } cases[] = {
        {"\na\n\nb", "\n", false, {"a", "b"}},
        {"", "\n", false, {}},
        {"abc", "\n", false, {"abc"}},
        {"a\n", "\n", false, {"a"}},
        {"\n\n", "\n", false, {}},
        {"xPA=1PA=2", "PA=", true, {"PA=1", "PA=2"}},
        {"PA=", "PA=", true, {"PA="}},
        {"nothing", "PA=", true, {}},
        {"aaa", "aa", true, {"a", "aa"}},  // occurrences may overlap
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        HalynSystem::Vector<String> got =
            c.prefix ? PrefixSplitter(String(c.text), String(c.sep)) : DelimSplitter(String(c.text), String(c.sep));
        EXPECT_EQ(c.pieces, Pieces(got));
    }
}

TEST(MediaCookie, Value) {
    MediaCookie empty;
    EXPECT_TRUE(empty.GetValue().empty());
    MediaCookie c(String("k=1"));
    MediaCookie d = c;
    EXPECT_EQ("k=1", S(d.GetValue()));
}

TEST(RtpStats, DumpOfANewRecord) {
    RtpStats s;
    // Bars starts at 3 but is absent from the dump below.
    EXPECT_EQ(3, s.Bars);
    EXPECT_EQ(
        "s.PacketLoss=0\ns.IncomingReceived=0\ns.IncomingExpected=0\ns.IncomingPacketLoss=0\n"
        "s.IncomingOutOfTime=0\ns.IncomingDiscarded=0\ns.OutgoingSent=0\ns.OutgoingCodecMode=0\n"
        "s.IntervalsWithLoss=0\ns.TotalIntervals=0\ns.RTT=0\ns.RFactor=0\ns.JitterCompensation=0\n"
        "s.SampleIntervalBegin=-1\ns.SampleIntervalEnd=-1\ns.SumRoundTripTime=0\n"
        "s.CountRoundTripTime=0\ns.LastRoundTripTime=0\ns.MinRoundTripTime=0\n"
        "s.MaxRoundTripTime=0\ns.CountPingPacketsSent=0\ns.CountPingPacketsDropped=0\n"
        "s.CountPingPacketsMalformed=0\ns.CountNegativeRoundtripTimes=0\n",
        S(s.ToStringVar("s")));
}

TEST(MediaStats, DumpOrderAndNesting) {
    HalynSystem::SmartPtr<MediaStats> m = MediaStats::Create();
    // Index 4 is a valid element, yet the dump stops at index 3 in both arrays.
    m->CaptureDevicePacketsConsecutivelyReadCount[4] = 9;  // never dumped
    m->RenderDevicePacketsConsecutivelyReadCount[3] = 5;
    m->CurrentRtpStats.PacketLoss = 2;
    m->BaselineRtpStats.PacketLoss = 1;
    EXPECT_EQ(-1, m->OpusBitRate);
    EXPECT_EQ(-1, m->OpusMaxPacketBytes);
    std::string dump = S(m->ToStringVar("m"));
    const char *head =
        "m.VadSensitivity=0\nm.VadNoiseFloor=0\nm.VadHangover=0\nm.MicVolume=0\nm.SpeakerVolume=0\n"
        "m.UpstreamMediaFormat={ m_codecType=CodecTypeNone,  m_samplesPerSecond=0, "
        "m_bitsPerChannel=0,m_channelsPerSample=0 }\nm.CaptureDeviceUnavailable=0\n"
        "m.CaptureDevicePacketsConsecutivelyReadCount[0]=0\n"
        "m.CaptureDevicePacketsConsecutivelyReadCount[1]=0\n"
        "m.CaptureDevicePacketsConsecutivelyReadCount[2]=0\n"
        "m.CaptureDevicePacketsConsecutivelyReadCount[3]=0\nm.RenderDeviceUnavailable=0\n"
        "m.RenderDevicePacketsConsecutivelyReadCount[0]=0\n"
        "m.RenderDevicePacketsConsecutivelyReadCount[1]=0\n"
        "m.RenderDevicePacketsConsecutivelyReadCount[2]=0\n"
        "m.RenderDevicePacketsConsecutivelyReadCount[3]=5\nm.RenderRecvUnderruns=0\n"
        "m.RenderMixUnderruns=0\nm.CurrentRtpStats.PacketLoss=2\n";
    // Only the beginning is compared, up to the first nested field; what follows is free to change
    // apart from the two searches below.
    EXPECT_EQ(head, dump.substr(0, std::string(head).size()));
    EXPECT_EQ(std::string::npos, dump.find("[4]"));
    EXPECT_NE(std::string::npos, dump.find("m.CurrentRtpStats.CountNegativeRoundtripTimes=0\n"));
}
