// The call table's ports and records, the media direction table, and the
// RTP session built from an answer and an offer: payload choice, RTCP,
// symmetric RTP, addresses, and what happens without an owner.
// ctest-labels: asan
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "halyn.system/SdkConfig.h"
#include "support/Net.h"
#include "support/RtpOwner.h"
#include "zored.rtpext/rtpext.h"
#include "zored.ua/eXosip.h"
#include "zored/src/zored.h"

namespace {

using Owner = HalynTest::RtpOwner;
const am_media_callbacks_t kCallbacks = {HalynTest::RtpOwner::Start, HalynTest::RtpOwner::Stop};

// Guards the log lines, since the handler runs on whichever thread writes the message.
std::mutex g_logLock;
std::vector<std::string> g_rtpLog;
void RtpLog(const char *, BctbxLogLevel, const char *fmt, va_list args) {
    char line[256];
    // Formatted before the lock is taken; a message longer than 255 characters is cut, not
    // overrun.
    vsnprintf(line, sizeof line, fmt, args);
    std::lock_guard<std::mutex> hold(g_logLock);
    g_rtpLog.push_back(line);
}

// The local side of every media start that parses. It lists payloads 127, 111, 0 and 101 without
// rtpmap lines and puts them on port 30250.
const char kOffer[] =
    "v=0\r\no=zored 0 0 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 30250 RTP/AVP 127 111 0 101\r\n";

std::string AnswerWith(const std::string &media) {
    return "v=0\r\no=ms 0 0 IN IP4 127.0.0.5\r\ns=-\r\nc=IN IP4 127.0.0.5\r\nt=0 0\r\n" + media;
}

class Calls : public ::testing::Test {
protected:
    // The 20 is the size of the call table, which the full-table test relies on when it marks
    // records 0 to 19.
    void SetUp() override { ASSERT_EQ(0, am_init("Client", 20, nullptr, 0, 0, malloc, free, realloc)); }
    void TearDown() override { am_quit(); }
    am_call_t *Record(int i) { return &palometc.calls[i]; }
    // The first record, cleared, in the state media start from, owned by owner.
    am_call_t *OwnedCall(Owner &owner) {
        am_call_t *call = Record(0);
        // Clears what an earlier case left in the record, so that a table of cases can use the
        // same one again and again.
        std::memset(call, 0, sizeof *call);
        call->state = 5;
        call->media_callbacks = &kCallbacks;
        call->user_data = &owner;
        return call;
    }
};

TEST_F(Calls, OutgoingPortsFromTheDefaultRange) {
    // With both bounds at zero the first request for a port falls back to the default range, which
    // the end of the test reads back as 10500 to 10532.
    palometc.initial_audio_port = 0;
    palometc.maximum_audio_port = 0;
    // The tests call the table functions with the stack's lock held, and so should any new one
    // here.
    eXosip_lock();
    std::vector<int> ports;
    // Two more tries than there are pairs: (10532 - 10500) / 2 is 16, so the seventeenth call
    // returns null with -2 and ends the loop.
    for (int i = 0; i < 18; ++i) {
        // Begins at a value other than success, so the 0 expected below must have been written by
        // the function.
        int status = 1;
        am_call_t *c = _am_calls_new_audio_connection(&status, time(nullptr) + 10);
        if (c == nullptr) {
            EXPECT_EQ(-2, status);
            break;
        }
        EXPECT_EQ(0, status);
        EXPECT_EQ(-1, c->state);
        ports.push_back(c->stun_candidates[0].port);
    }
    eXosip_unlock();
    ASSERT_EQ(16u, ports.size());
    for (size_t i = 0; i < ports.size(); ++i) EXPECT_EQ(10500 + 2 * static_cast<int>(i), ports[i]);
    EXPECT_EQ(10500u, palometc.initial_audio_port);
    EXPECT_EQ(10532u, palometc.maximum_audio_port);
}

TEST_F(Calls, TenPortRangeAndFullTable) {
    am_option_set_initial_audio_port(20000, 20010);
    eXosip_lock();
    // The ten ports hold five pairs, 20000 to 20008, which these calls use up.
    for (int i = 0; i < 5; ++i) ASSERT_NE(nullptr, _am_calls_new_audio_connection(nullptr, 0));
    int status = 0;
    EXPECT_EQ(nullptr, _am_calls_new_audio_connection(&status, 0));
    // -2 stands for no free port pair; 15 of the 20 records are still unused at this point.
    EXPECT_EQ(-2, status);
    // An incoming call past the range gets no RTP port (its answer fails).
    am_call_t *incoming = Record(5);
    incoming->state = EXOSIP_CALL_INVITE;
    incoming->cid = 9;
    incoming->tid = 3;
    incoming->did = 4;
    // The record is still found and returned by its transaction and dialog ids; only its port
    // remains 0, and the media start below then fails with -1.
    EXPECT_EQ(incoming, _am_calls_find_audio_connection(3, 4, 0));
    EXPECT_EQ(0, incoming->stun_candidates[0].port);
    EXPECT_EQ(-1, _calls_start_audio_with_id(3, 4, &kCallbacks, nullptr, nullptr));
    // A free pair again: the incoming call takes the first one.
    am_call_release(Record(1));
    incoming->stun_candidates[0] = am_candidate_t{};
    EXPECT_EQ(incoming, _am_calls_find_audio_connection(3, 4, 0));
    EXPECT_EQ(20002, incoming->stun_candidates[0].port);
    // All five pairs are taken again by now, yet the status is -3 and not -2: a full table is
    // reported ahead of missing ports.
    for (int i = 0; i < 20; ++i) Record(i)->state = 5;
    EXPECT_EQ(nullptr, _am_calls_new_audio_connection(&status, 0));
    EXPECT_EQ(-3, status);
    eXosip_unlock();
}

// A first port drawn near the top of the range: calls go on with the pairs
// below it.
TEST_F(Calls, OutgoingPortsWrapBelowTheDrawnFirstPort) {
    // The range itself yields only 20016, since, as with the other ranges here, a pair is used
    // only if two more ports fit up to the upper bound. The floor of 20000 then opens the eight
    // pairs from 20000 to 20014, nine calls in all.
    am_option_set_initial_audio_port(20016, 20019);
    am_option_set_audio_port_floor(20000);
    eXosip_lock();
    std::vector<int> ports;
    int status = 0;
    // Takes ports until none is left; the status of the last, failed call is checked after the
    // lock is released.
    for (am_call_t *c = _am_calls_new_audio_connection(&status, 0); c != nullptr;
         c = _am_calls_new_audio_connection(&status, 0))
        ports.push_back(c->stun_candidates[0].port);
    eXosip_unlock();
    EXPECT_EQ(-2, status);
    EXPECT_EQ((std::vector<int>{20016, 20000, 20002, 20004, 20006, 20008, 20010, 20012, 20014}), ports);
}

// The offered RTP pair is bound from the moment it is chosen, so what the
// server sends before the answer is handled waits in the socket; releasing
// the call frees it.
TEST_F(Calls, OfferedPortIsHeldUntilTheCallGoes) {
    int audio = HalynTest::FreePort() & ~1;
    am_option_set_initial_audio_port(static_cast<uint32_t>(audio), static_cast<uint32_t>(audio + 10));
    // Tries to bind a plain UDP socket to the port and closes it again at once, so the probe
    // itself does not keep the port. It fails as long as the call's socket is bound there.
    auto bindable = [](int port) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        close(fd);
        return ok;
    };
    eXosip_lock();
    am_call_t *call = _am_calls_new_audio_connection(nullptr, 0);
    ASSERT_NE(nullptr, call);
    const int port = call->stun_candidates[0].port;
    EXPECT_NE(nullptr, call->held_rtp);
    EXPECT_FALSE(bindable(port));
    am_call_release(call);
    // The record is a slot of the table and not freed memory, so it may be read after the release.
    EXPECT_EQ(nullptr, call->held_rtp);
    EXPECT_TRUE(bindable(port));
    eXosip_unlock();
}

TEST_F(Calls, IncomingPortFollowsTheIndexWhenFree) {
    am_option_set_initial_audio_port(20000, 20032);
    eXosip_lock();
    am_call_t *c = Record(3);
    c->state = EXOSIP_CALL_INVITE;
    c->tid = 7;
    c->did = 8;
    EXPECT_EQ(c, _am_calls_find_audio_connection(7, 8, 0));
    // The preferred port is the start of the range plus twice the record's index: 20000 + 2 * 3 =
    // 20006.
    EXPECT_EQ(20006, c->stun_candidates[0].port);
    // By dialog only (tid -2): found, nothing gathered.
    am_call_t *d = Record(4);
    d->state = EXOSIP_CALL_INVITE;
    d->did = 11;
    EXPECT_EQ(d, _am_calls_find_audio_connection(-2, 11, 0));
    EXPECT_EQ(0, d->stun_candidates[0].port);
    // Its index pair held by another call: the first free pair instead.
    Record(0)->stun_candidates[0].port = 20008;
    Record(0)->state = 5;
    // The same dialog as above, but with transaction 0 in place of -2, so this time a port is
    // gathered.
    EXPECT_EQ(d, _am_calls_find_audio_connection(0, 11, 0));
    EXPECT_EQ(20000, d->stun_candidates[0].port);
    eXosip_unlock();
}

TEST_F(Calls, DirectionTable) {
    // With zero set the result is 2 in every row. Otherwise a local direction other than 0 is
    // kept, and if it is 0 the remote one is mirrored: remote 1 gives 2 and remote 2 gives 1. A
    // remote value of -1 counts as no direction and gives 0.
    struct Case {
        int local, remote, zero, direction;
    } cases[] = {
        {1, 0, 0, 1}, {1, 0, 1, 2}, {2, 0, 0, 2}, {2, 1, 1, 2}, {0, 1, 0, 2},
        {0, 2, 0, 1}, {0, 2, 1, 2}, {0, 0, 0, 0}, {0, 0, 1, 2}, {0, -1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.local) + "/" + std::to_string(c.remote) + "/" + std::to_string(c.zero));
        EXPECT_EQ(c.direction, _calls_media_direction(c.local, c.remote, c.zero));
    }
}

TEST_F(Calls, SessionPayloadChoice) {
    // The first usable payload of the answer wins. telephone-event is passed over for the PCMU
    // behind it, and an answer with nothing but PCMA has no usable payload, so the start fails and
    // the name stays empty.
    struct Case {
        const char *name;
        std::string media;
        const char *payload;
        uint32_t mask;
        int result;
    } cases[] = {
        {"VEVAVOZUD first", "m=audio 40000 RTP/AVP 127 0\r\na=rtpmap:127 VEVAVOZUD/32000\r\na=rtpmap:0 PCMU/8000\r\n",
         "VEVAVOZUD", 39, 0},
        {"telephone-event first", "m=audio 40000 RTP/AVP 101 0\r\na=rtpmap:101 telephone-event/8000\r\n", "PCMU", 0, 0},
        {"SIREN14-3D", "m=audio 40000 RTP/AVP 111\r\na=rtpmap:111 SIREN14-3D/32000\r\n", "SIREN14-3D", 0, 0},
        {"only PCMA", "m=audio 40000 RTP/AVP 8\r\n", "", 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        am_call_t *call = OwnedCall(owner);
        EXPECT_EQ(c.result, os_sound_start(call, AnswerWith(c.media).c_str(), kOffer, 30250, "127.0.0.5", 40000));
        EXPECT_EQ(c.payload, owner.payload);
        EXPECT_STREQ(c.payload, call->payload_name);
        if (c.result == 0) {
            EXPECT_EQ(1, owner.starts);
            EXPECT_EQ(c.mask, owner.mask);
            EXPECT_EQ(1, call->audio_state);
            // Bound to the port passed as argument, since the cleared record has no mapped
            // candidate.
            EXPECT_EQ(30250, rtp_session_get_local_port(owner.session));
            os_sound_close(call);
            // The state is 1 while a session runs and -1 once it has been closed.
            EXPECT_EQ(-1, call->audio_state);
        } else {
            // A refused start never reaches the start callback, but the owner still gets its stop.
            EXPECT_EQ(0, owner.starts);
        }
        EXPECT_EQ(c.result == 0 ? 1 : 1, owner.stops);
        EXPECT_EQ(nullptr, call->user_data);  // the owner is forgotten after its stop
    }
}

TEST_F(Calls, UndefinedPayloadWritesTheRtpErrorLine) {
    rtpext_set_log_handler(RtpLog);
    // Handler and mask are set before the media start, so that the one line it writes is caught.
    rtpext_set_log_level_mask(24);
    {
        std::lock_guard<std::mutex> hold(g_logLock);
        g_rtpLog.clear();
    }
    am_call_t *call = Record(0);
    call->state = 5;
    Owner owner;
    call->media_callbacks = &kCallbacks;
    call->user_data = &owner;
    // Payload 8 is PCMA, which is not accepted, so the start fails and writes the message.
    EXPECT_EQ(
        -1, os_sound_start(call, AnswerWith("m=audio 40000 RTP/AVP 8\r\n").c_str(), kOffer, 30250, "127.0.0.5", 40000));
    // Taken out before the checks: a failing ASSERT leaves the test at once and would otherwise
    // leave the handler installed for the tests that follow.
    rtpext_set_log_handler(nullptr);
    std::lock_guard<std::mutex> hold(g_logLock);
    ASSERT_EQ(1u, g_rtpLog.size());
    EXPECT_EQ("am_ms2_win32: undefined payload type.", g_rtpLog[0]);
}

TEST_F(Calls, SessionSettings) {
    // Each row changes one thing against a plain PCMU answer. hn_rtcp:0 turns RTCP off, and of the
    // three agents only "Halyn zored/1" gets symmetric RTP, though "PALOMET/2 zored" has the word
    // zored as well.
    struct Case {
        const char *name;
        std::string media;
        const char *userAgent;
        int remotePort;
        int mappedPort;
        bool rtcp, symmetric, remote;
        int localPort;
    } cases[] = {
        {"hn_rtcp first", "m=audio 40000 RTP/AVP 0\r\na=hn_rtcp:0\r\na=rtpmap:0 PCMU/8000\r\n", "", 40000, 0, false,
         false, true, 30250},
        {"RTCP on", "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n", "", 40000, 0, true, false, true, 30250},
        {"zored agent", "m=audio 40000 RTP/AVP 0\r\n", "Halyn zored/1", 40000, 0, true, true, true, 30250},
        {"palomet agent", "m=audio 40000 RTP/AVP 0\r\n", "PALOMET/2 zored", 40000, 0, true, false, true, 30250},
        {"other agent", "m=audio 40000 RTP/AVP 0\r\n", "baresip", 40000, 0, true, false, true, 30250},
        {"remote port 0", "m=audio 40000 RTP/AVP 0\r\n", "", 0, 0, true, false, false, 30250},
        {"mapped port", "m=audio 40000 RTP/AVP 0\r\n", "", 40000, 41000, true, false, true, 30262},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        am_call_t *call = Record(0);
        std::memset(call, 0, sizeof *call);
        call->state = 5;
        std::strcpy(call->remote_user_agent, c.userAgent);
        // Set in every row but used in the last one only: the session binds to the candidate's own
        // port if it has a mapped port, else to the 30250 passed below.
        call->stun_candidates[0].port = 30262;
        call->stun_candidates[0].mapped_port = c.mappedPort;
        Owner owner;
        call->media_callbacks = &kCallbacks;
        call->user_data = &owner;
        ASSERT_EQ(0, os_sound_start(call, AnswerWith(c.media).c_str(), kOffer, 30250, "127.0.0.5", c.remotePort));
        ASSERT_NE(nullptr, owner.session);
        EXPECT_EQ(c.rtcp, rtp_session_rtcp_enabled(owner.session) != 0);
        EXPECT_EQ(c.symmetric, owner.session->symmetric_rtp != 0);
        // A length of zero means that the session was given no remote address, as is expected for
        // remote port 0.
        EXPECT_EQ(c.remote, owner.session->rtp.gs.rem_addrlen != 0);
        EXPECT_EQ(c.localPort, rtp_session_get_local_port(owner.session));
        os_sound_close(call);
    }
}

// A burst of packets at once, on the call's own stream or on a stream of
// another SSRC, holds the real stream back for a few packets only: within 40
// reads (800 ms of ticks) the session hands out genuine packets sent at most
// 30 reads before. Paced as the audio tick reads, since the session's clock
// follows arrivals.
TEST_F(Calls, ABurstHoldsTheRealStreamBackForAFewPacketsOnly) {
    struct Case {
        const char *name;
        int burst;
        bool foreign;  // a burst of another SSRC, its own numbers
    } cases[] = {{"own stream", 200, false}, {"foreign stream", 800, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        am_call_t *call = OwnedCall(owner);
        // Both ports are free ones here, since real packets are sent to the session, unlike in the
        // tests that only look at its settings.
        const int port = HalynTest::FreePort();
        ASSERT_EQ(0, os_sound_start(call, AnswerWith("m=audio 40000 RTP/AVP 0\r\n").c_str(), kOffer, port,
                                    "127.0.0.1", HalynTest::FreePort()));
        ASSERT_NE(nullptr, owner.session);
        HalynTest::UdpEndpoint sender;
        ASSERT_TRUE(sender.Ok());
        auto send = [&](uint16_t seq, uint32_t ts, uint32_t ssrc) {
            // A bare RTP packet: 12 header bytes and 160 payload bytes of 0xFF, which is silence
            // in mu-law.
            std::string packet(12 + 160, '\xFF');
            // 0x80 is RTP version 2 without padding, extension or contributing sources. The zero
            // after it is payload type 0 with no marker.
            packet[0] = '\x80';
            packet[1] = 0;
            packet[2] = char(seq >> 8), packet[3] = char(seq);
            for (int i = 0; i < 4; ++i) {
                // Timestamp and SSRC are written highest byte first, the network order RTP uses: i
                // = 0 shifts by 24, i = 3 by 0.
                packet[4 + i] = char(ts >> (24 - 8 * i));
                packet[8 + i] = char(ssrc >> (24 - 8 * i));
            }
            ASSERT_TRUE(sender.SendTo(port, packet));
        };
        uint32_t readTs = 0;
        // One read a tick; the sequence number of what came out, or -1.
        auto read = [&]() {
            mblk_t *m = rtp_session_recvm_with_ts(owner.session, readTs);
            // The read clock moves on by one frame even if nothing came out, as an audio tick
            // would.
            readTs += 160;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const int seq = m != nullptr ? rtp_get_seqnumber(m) : -1;
            if (m != nullptr) freemsg(m);
            return seq;
        };
        const uint32_t kSsrc = 0x1234ABCD;
        uint16_t seq = 1000;
        uint32_t ts = 50000;
        // One second of regular traffic. Every packet must come out in its own tick, so the
        // session follows the stream without delay before the burst arrives.
        for (int i = 0; i < 50; ++i, ++seq, ts += 160) {
            send(seq, ts, kSsrc);
            EXPECT_EQ(seq, read());
        }
        for (int i = 0; i < c.burst; ++i) {
            if (c.foreign)
                send(uint16_t(0x4000 + i), 0x60000000u + 160u * i, 0x5EED5EED);
            else
                send(uint16_t(seq + i), ts + 160u * i, kSsrc);
        }
        // After a burst of its own the stream resumes behind it: 1050 + 200 = 1250 for the number
        // and 58000 + 32000 = 90000 for the timestamp. A foreign burst leaves both as they were.
        if (!c.foreign) seq = uint16_t(seq + c.burst), ts += 160u * c.burst;
        const uint16_t first = seq;
        int reads = 0;
        for (; reads < 100; ++reads, ++seq, ts += 160) {
            send(seq, ts, kSsrc);
            const int got = read();
            // The unsigned 16-bit difference from first drops packets of either burst: 1100 - 1250
            // wraps to 65386, and 0x4000 - 1050 is 15334, both well above 100. The second
            // difference is how many packets the one read lags behind the one just sent.
            if (got >= 0 && uint16_t(got - first) < 100 && uint16_t(seq - got) < 30) break;
        }
        // If no genuine packet comes out in time, the loop ends with 100 reads and the check
        // fails.
        EXPECT_LT(reads, 40) << "genuine packets held back";
        os_sound_close(call);
    }
}

TEST_F(Calls, NoSessionForOneWayMediaOrWithoutOwner) {
    for (int direction : {1, 2}) {
        SCOPED_TRACE(direction);
        am_call_t *call = Record(0);
        std::memset(call, 0, sizeof *call);
        // The owner and the answer are both in order, so the one-way direction alone must prevent
        // the session.
        call->media_direction = direction;
        Owner owner;
        call->media_callbacks = &kCallbacks;
        call->user_data = &owner;
        EXPECT_EQ(-1, os_sound_start(call, AnswerWith("m=audio 40000 RTP/AVP 0\r\n").c_str(), kOffer, 30250,
                                     "127.0.0.5", 40000));
        EXPECT_EQ(0, owner.starts);
        // The owner hears of the refusal through a stop without a start.
        EXPECT_EQ(1, owner.stops);
    }
    // Callbacks cleared (or an unowned call): the session goes at once.
    am_call_t *call = Record(0);
    std::memset(call, 0, sizeof *call);
    // Without callbacks nobody could take the session. The start fails, and the audio state is 0
    // here, not the -1 that a closed session leaves.
    EXPECT_EQ(
        -1, os_sound_start(call, AnswerWith("m=audio 40000 RTP/AVP 0\r\n").c_str(), kOffer, 30250, "127.0.0.5", 40000));
    EXPECT_EQ(0, call->audio_state);
    // Texts that do not parse: PCMU.
    Owner owner;
    call->media_callbacks = &kCallbacks;
    call->user_data = &owner;
    // Neither body can be read, yet the start succeeds, so unreadable text must not be taken for
    // an answer without a usable payload.
    EXPECT_EQ(0, os_sound_start(call, "not sdp", "nor this", 30250, "127.0.0.5", 40000));
    EXPECT_EQ("PCMU", owner.payload);
    os_sound_close(call);
}

TEST_F(Calls, MediaStartFromTwoSdpBodiesAndRelease) {
    // The caller owns the parsed message and frees it at the end of the test.
    auto parse = [](const std::string &text) {
        sdp_message_t *s = nullptr;
        sdp_message_init(&s);
        EXPECT_EQ(0, sdp_message_parse(s, text.c_str()));
        return s;
    };
    am_call_t *call = Record(2);
    call->state = 5;
    call->cid = 4;
    Owner owner;
    call->media_callbacks = &kCallbacks;
    call->user_data = &owner;
    sdp_message_t *local = parse(kOffer);
    sdp_message_t *remote = parse(AnswerWith("m=audio 40000 RTP/AVP 0\r\n"));
    ASSERT_EQ(0, _calls_start_audio_from_sdpmessage(call, local, remote, 0));
    EXPECT_EQ(1, call->audio_state);
    // Put together from the answer's connection address and the port of its audio line.
    EXPECT_STREQ("127.0.0.5:40000", call->remote_rtp_address);
    EXPECT_EQ(0, call->media_direction);
    // A new start closes the running one first.
    ASSERT_EQ(0, _calls_start_audio_from_sdpmessage(call, local, remote, 0));
    // The second start reaches the same owner, so the stop in between has not detached it from the
    // call.
    EXPECT_EQ(2, owner.starts);
    EXPECT_EQ(1, owner.stops);
    sdp_message_t *zero = parse(
        "v=0\r\no=ms 0 0 IN IP4 0.0.0.0\r\ns=-\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
        "m=audio 40000 RTP/AVP 0\r\n");
    ASSERT_EQ(0, _calls_start_audio_from_sdpmessage(call, local, zero, 0));
    EXPECT_EQ(2, call->media_direction);
    EXPECT_EQ(-1, call->audio_state);  // no session for it
    EXPECT_EQ(2, owner.starts);
    // A closed event releases every record of its call.
    Record(5)->state = 5;
    Record(5)->cid = 4;
    Record(6)->state = 5;
    Record(6)->cid = 8;
    eXosip_event_t closed{};
    closed.type = EXOSIP_CALL_CLOSED;
    closed.cid = 4;
    // call_closed changes the call table, so it is called with the stack's lock held.
    eXosip_lock();
    call_closed(&closed);
    eXosip_unlock();
    EXPECT_EQ(0, call->state);
    EXPECT_EQ(0, Record(5)->state);
    EXPECT_EQ(5, Record(6)->state);
    sdp_message_free(local);
    sdp_message_free(remote);
    sdp_message_free(zero);
}

// The SSRC of each RTCP datagram sent (kind 1), from the after-hook.
std::mutex g_rtcpLock;
// Filled by the after-hook and searched by the test, both under the lock above.
std::vector<uint32_t> g_rtcpSenders;
// Leaves its output arguments untouched, so the datagram goes out without anything added.
void NoPrefix(void *, int, const void *, int32_t, void **, int32_t *, void **, int32_t *) {}
void SeeRtcp(void *, int kind, const void *data, int32_t length, void *, int32_t, void *, int32_t, int) {
    // The sender's SSRC occupies bytes 4 to 7 of an RTCP packet, so anything shorter than 8 bytes
    // has none to read.
    if (kind != RTPEXT_KIND_RTCP || length < 8) return;
    const auto *b = static_cast<const uint8_t *>(data);
    std::lock_guard<std::mutex> hold(g_rtcpLock);
    // The top byte is widened to unsigned before the shift; as an int, a value of 0x80 or more
    // would run into the sign bit.
    g_rtcpSenders.push_back(static_cast<uint32_t>(b[4]) << 24 | b[5] << 16 | b[6] << 8 | b[7]);
}

// Does not use the fixture, because the hooks have to be in the configuration before am_init runs.
TEST(CallsRtcp, HnRtcpZeroSendsNoRtcpDatagram) {
    g_hn_sdk_config.before_send_hook = NoPrefix;
    g_hn_sdk_config.after_send_hook = SeeRtcp;
    ASSERT_EQ(0, am_init("Client", 4, nullptr, 0, 0, malloc, free, realloc));
    Owner on, off;
    // Two sessions that differ in the hn_rtcp:0 line. Their RTP ports are two apart, which leaves
    // the odd port after each free for RTCP.
    struct Case {
        Owner *owner;
        const char *media;
        int port;
    } cases[] = {
        {&on, "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n", 30250},
        {&off, "m=audio 40000 RTP/AVP 0\r\na=hn_rtcp:0\r\na=rtpmap:0 PCMU/8000\r\n", 30252},
    };
    for (int i = 0; i < 2; ++i) {
        am_call_t *call = &palometc.calls[i];
        call->state = 5;
        call->media_callbacks = &kCallbacks;
        call->user_data = cases[i].owner;
        ASSERT_EQ(0, os_sound_start(call, AnswerWith(cases[i].media).c_str(), kOffer, cases[i].port, "127.0.0.1",
                                    40000 + 2 * i));
    }
    // oRTP draws the time of its first report at random: mostly within five
    // seconds of sending, but about one run in fifty needed more than eight
    // (400 frames), and the draw can come out late again and again. The
    // bound covers that tail; a run still ends at the first report.
    const uint32_t onSsrc = rtp_session_get_send_ssrc(on.session);
    const uint32_t offSsrc = rtp_session_get_send_ssrc(off.session);
    // Searches under the lock because the hook may be adding to the list at the same time.
    auto sawOn = [&] {
        std::lock_guard<std::mutex> hold(g_rtcpLock);
        return std::find(g_rtcpSenders.begin(), g_rtcpSenders.end(), onSsrc) != g_rtcpSenders.end();
    };
    uint8_t frame[160] = {};
    // The bound is 1500 frames of 20 ms, or 30 seconds. Both sessions send the same frames, so the
    // silent one has had as much traffic as the one whose report ends the loop.
    for (int f = 0; f < 1500 && !sawOn(); ++f) {
        rtp_session_send_with_ts(on.session, frame, sizeof frame, static_cast<uint32_t>(f * 160));
        rtp_session_send_with_ts(off.session, frame, sizeof frame, static_cast<uint32_t>(f * 160));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(sawOn());
    {
        std::lock_guard<std::mutex> hold(g_rtcpLock);
        // An empty list would pass this check as well, so it has meaning only together with the
        // report seen above.
        EXPECT_EQ(g_rtcpSenders.end(), std::find(g_rtcpSenders.begin(), g_rtcpSenders.end(), offSsrc));
    }
    am_quit();
    // The configuration is global, so the hooks are taken out for later tests, and only after
    // am_quit has shut down the stack that was set up with them.
    g_hn_sdk_config.before_send_hook = nullptr;
    g_hn_sdk_config.after_send_hook = nullptr;
}

}  // namespace
