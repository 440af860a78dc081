// ctest-labels: asan
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "halyn.system/Log.h"
#include "support/CountingAllocator.h"
#include "support/LogCapture.h"
#include "support/Wait.h"
#include "zored.rtpext/rtpext.h"

namespace {

using HalynTest::CountingFree;
using HalynTest::CountingMalloc;
using HalynTest::CountingRealloc;
using HalynTest::g_allocations;

// The memory functions must be in place before ortp_init, as in the library.
class OrtpEnvironment : public ::testing::Environment {
public:
    // GoogleTest calls this once before the first test and TearDown after the last, so all tests
    // share one initialised oRTP.
    void SetUp() override {
        ASSERT_EQ(0, ortp_use_malloc(CountingMalloc, CountingFree, CountingRealloc));
        ortp_init();
    }
    void TearDown() override { ortp_exit(); }
};
// The initialiser registers the environment before main runs the tests. GoogleTest owns the object
// and deletes it.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new OrtpEnvironment);

// What the After hook saw of one send: a copy of the bytes as they went out, the prefix pointer it
// was given back, and the result of the send.
struct Datagram {
    int kind;
    std::vector<uint8_t> bytes;
    void *prefix;
    int result;
};

// Guards g_sent and g_before, which the hooks write and the tests read.
std::mutex g_hookLock;
std::vector<Datagram> g_sent;
int g_before = 0;
uint8_t g_prefix[4] = {'H', 'N', 'P', 'F'};
int32_t g_prefixLength = 4;  // 0: the hooks watch without changing the datagram
// Only its address is used, to show that the hooks get the registered cookie back.
int g_cookie;

// Hands out the same prefix for each datagram. The bytes are sent after this function returns, so
// they live in a global and not on the stack. With a length of 0 the pointer is still set but
// nothing is put in front.
void Before(void *cookie, int, const void *, int32_t, void **prefix, int32_t *prefixLength, void **, int32_t *) {
    EXPECT_EQ(&g_cookie, cookie);
    std::lock_guard<std::mutex> hold(g_hookLock);
    ++g_before;
    *prefix = g_prefix;
    *prefixLength = g_prefixLength;
}
// The data pointer belongs to the sender, so the bytes are copied here. They include the prefix,
// and length counts it too.
void After(void *, int kind, const void *data, int32_t length, void *prefix, int32_t, void *, int32_t, int result) {
    std::lock_guard<std::mutex> hold(g_hookLock);
    const auto *b = static_cast<const uint8_t *>(data);
    g_sent.push_back({kind, std::vector<uint8_t>(b, b + length), prefix, result});
}

// Returns a copy, so a test can go through the list without holding the lock.
std::vector<Datagram> Sent() {
    std::lock_guard<std::mutex> hold(g_hookLock);
    return g_sent;
}

// Starts each test with empty records and takes the hooks out again even when an ASSERT leaves the
// test early. Declared before the sessions, it is destroyed after them, so whatever a session
// sends while closing still meets the hooks.
struct HooksInstalled {
    HooksInstalled() {
        std::lock_guard<std::mutex> hold(g_hookLock);
        g_sent.clear();
        g_before = 0;
        ortp_use_udp_frame_callbacks(&g_cookie, Before, After);
    }
    ~HooksInstalled() { ortp_use_udp_frame_callbacks(nullptr, nullptr, nullptr); }
};

// The key belongs to the process and not to a session, so it has to be removed at the end of the
// scope or later tests would send protected payloads.
struct KeyInstalled {
    KeyInstalled(const char *key) { EXPECT_EQ(0, ortp_set_rtp_key(key, static_cast<int>(std::strlen(key)))); }
    ~KeyInstalled() { ortp_set_rtp_key(nullptr, 0); }
};

// A plain UDP socket on 127.0.0.1 that reads what a session sends.
struct RawSocket {
    int fd = -1;
    int port = 0;
    RawSocket() {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0: the kernel picks a free one, which getsockname
        // reads back below.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a));
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~RawSocket() { close(fd); }
    // One datagram, or empty after waitMs.
    std::vector<uint8_t> Read(int waitMs = 1000) {
        // The wait is bounded, so a datagram that never comes gives an empty result and not a
        // hanging test.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, waitMs) != 1) return {};
        std::vector<uint8_t> b(2048);
        ssize_t n = recv(fd, b.data(), b.size(), 0);
        b.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return b;
    }
    void SendTo(int toPort, const std::vector<uint8_t> &b) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(toPort));
        sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
};

struct Session {
    RtpSession *s;
    // Builds a two-way session that the test drives by direct calls. With scheduling and blocking
    // off, a receive returns at once, with null when nothing is there, which is why Receive has to
    // poll.
    explicit Session(bool rtcp = true) {
        s = rtp_session_new(RTP_SESSION_SENDRECV);
        // Attached before the sockets are bound and before anything is sent, so that traffic
        // passes the hooks and the key from the first datagram.
        EXPECT_EQ(0, rtpext_attach_session(s));
        rtp_session_set_scheduling_mode(s, 0);
        rtp_session_set_blocking_mode(s, 0);
        rtp_session_enable_rtcp(s, rtcp ? TRUE : FALSE);
        // Negative ports let oRTP choose free ones; tests read them back with
        // rtp_session_get_local_port.
        EXPECT_EQ(0, rtp_session_set_local_addr(s, "127.0.0.1", -1, -1));
        rtp_session_set_payload_type(s, 0);
        // With the jitter buffer on, a packet could be held back until its timestamp is due; off,
        // it is delivered once it has arrived.
        rtp_session_enable_jitter_buffer(s, FALSE);
    }
    ~Session() { rtp_session_destroy(s); }
    // A copy would destroy the same RtpSession twice.
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    void SendTo(int rtpPort, int rtcpPort) { rtp_session_set_remote_addr_and_port(s, "127.0.0.1", rtpPort, rtcpPort); }
    int Send(const std::string &payload, uint32_t ts) {
        return rtp_session_send_with_ts(s, reinterpret_cast<const uint8_t *>(payload.data()),
                                        static_cast<int>(payload.size()), ts);
    }
    // The next received packet (one block), or null after about a second.
    mblk_t *Receive(uint32_t ts) {
        // The lambda stores each attempt in m, so polling ends at the first packet. The caller
        // owns that message and releases it with freemsg.
        mblk_t *m = nullptr;
        HalynTest::WaitUntil([&] { return (m = rtp_session_recvm_with_ts(s, ts)) != nullptr; }, 1000);
        return m;
    }
};

// The payload pointer leads into the message, so the text is copied and stays valid after freemsg.
// No payload gives an empty string.
std::string PayloadOf(mblk_t *m) {
    uint8_t *start = nullptr;
    int n = rtp_get_payload(m, &start);
    return n > 0 ? std::string(reinterpret_cast<char *>(start), static_cast<size_t>(n)) : std::string();
}

TEST(RtpExtHooks, EveryDatagramPassesTheHooksWithItsKind) {
    HooksInstalled hooks;
    RawSocket rtp, rtcp;
    Session a;
    a.SendTo(rtp.port, rtcp.port);
    // A step of 160 is 20 ms at the 8000 Hz clock of payload type 0.
    for (uint32_t i = 0; i < 5; ++i) ASSERT_GT(a.Send("voice-frame", i * 160), 0);
    rtp_session_send_rtcp_APP(a.s, 0, "HNTS", reinterpret_cast<const uint8_t *>("abcd"), 4);

    for (int i = 0; i < 5; ++i) {
        auto got = rtp.Read();
        // Prefix, fixed RTP header and the 11 characters of voice-frame: 27 bytes.
        ASSERT_EQ(4u + 12u + 11u, got.size());
        EXPECT_EQ(0, std::memcmp(got.data(), "HNPF", 4));
        EXPECT_EQ(0x80, got[4]);  // RTP version 2 right after the prefix
    }
    std::vector<uint8_t> report;
    // The session may add its own reports; find the APP packet (type 204).
    for (auto got = rtcp.Read(); !got.empty(); got = rtcp.Read(200)) {
        ASSERT_GT(got.size(), 8u);
        EXPECT_EQ(0, std::memcmp(got.data(), "HNPF", 4));
        // Byte 5 is the second byte of the RTCP header once the four prefix bytes are passed, and
        // that byte holds the packet type.
        if (got[5] == 204) report = got;
    }
    EXPECT_FALSE(report.empty());

    auto sent = Sent();
    int rtpCount = 0, rtcpCount = 0;
    for (const auto &d : sent) {
        EXPECT_TRUE(d.kind == RTPEXT_KIND_RTP || d.kind == RTPEXT_KIND_RTCP);
        (d.kind == RTPEXT_KIND_RTP ? rtpCount : rtcpCount)++;
        // After receives the very pointer that Before handed out, so a hook could allocate a
        // prefix per datagram and release it there.
        EXPECT_EQ(g_prefix, d.prefix);
        EXPECT_EQ(static_cast<int>(d.bytes.size()), d.result);  // the extended datagram, all sent
        EXPECT_EQ(0, std::memcmp(d.bytes.data(), "HNPF", 4));
    }
    // The RTP count is exact, but for RTCP only a minimum is known, since the session may send
    // reports of its own.
    EXPECT_EQ(5, rtpCount);
    EXPECT_GE(rtcpCount, 1);
    // Before and After come in pairs: no datagram was announced without being reported as sent.
    EXPECT_EQ(static_cast<int>(sent.size()), g_before);
}

TEST(RtpExtHooks, RtcpOffSendsNoRtcpAndNoHooksMeansPlainDatagrams) {
    {
        HooksInstalled hooks;
        RawSocket rtp, rtcp;
        Session a(false);
        a.SendTo(rtp.port, rtcp.port);
        ASSERT_GT(a.Send("x", 0), 0);
        rtp_session_send_rtcp_APP(a.s, 0, "HNTS", reinterpret_cast<const uint8_t *>("abcd"), 4);
        // Both an APP and a BYE are asked for, and neither may reach the wire.
        rtp_session_bye(a.s, "done");
        EXPECT_FALSE(rtp.Read().empty());
        EXPECT_TRUE(rtcp.Read(200).empty());
        // The empty socket shows that nothing arrived; the records show that no RTCP send was even
        // tried.
        for (const auto &d : Sent()) EXPECT_EQ(RTPEXT_KIND_RTP, d.kind);
    }
    // Hooks removed: the datagram goes out as the session made it.
    RawSocket rtp, rtcp;
    Session a;
    a.SendTo(rtp.port, rtcp.port);
    ASSERT_GT(a.Send("plain", 0), 0);
    auto got = rtp.Read();
    ASSERT_EQ(12u + 5u, got.size());
    EXPECT_EQ(0x80, got[0]);
    EXPECT_EQ("plain", std::string(got.begin() + 12, got.end()));
}

TEST(RtpExtKey, PayloadProtectionRoundTrips) {
    // Each row gives the key on the sending and on the receiving side, whether the payload is
    // readable on the wire, and whether the receiver gets it back unchanged.
    struct Case {
        const char *name;
        const char *sendKey;     // null: none
        const char *receiveKey;  // null: none
        bool wireIsPlain;
        bool arrivesIntact;
    } cases[] = {
        {"no key", nullptr, nullptr, true, true},
        {"same key", "k3y-one", "k3y-one", false, true},
        {"wrong key", "k3y-one", "k3y-two", false, false},
    };
    const std::string payload = "twenty bytes of pcm!";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RawSocket wire;
        Session a, b;
        // RTCP goes to another port so that the wire socket reads only the RTP datagram.
        a.SendTo(wire.port, wire.port + 1);
        std::vector<uint8_t> datagram;
        {
            // There is one key for the process, so two sessions cannot hold different keys at
            // once. The datagram is therefore caught under the sender's key and passed on under
            // the receiver's.
            if (c.sendKey != nullptr) ortp_set_rtp_key(c.sendKey, static_cast<int>(std::strlen(c.sendKey)));
            ASSERT_GT(a.Send(payload, 0), 0);
            datagram = wire.Read();
            ortp_set_rtp_key(nullptr, 0);
        }
        ASSERT_EQ(12 + payload.size(), datagram.size());
        EXPECT_EQ(c.wireIsPlain, std::string(datagram.begin() + 12, datagram.end()) == payload);

        // The captured datagram into the receiving session under its key.
        if (c.receiveKey != nullptr) ortp_set_rtp_key(c.receiveKey, static_cast<int>(std::strlen(c.receiveKey)));
        wire.SendTo(rtp_session_get_local_port(b.s), datagram);
        mblk_t *m = b.Receive(0);
        // Cleared before the ASSERT, which would otherwise leave the key installed when it fails.
        ortp_set_rtp_key(nullptr, 0);
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(nullptr, m->b_cont);  // header and payload in one block
        EXPECT_EQ(c.arrivesIntact, PayloadOf(m) == payload);
        // Protection adds no bytes, and a wrong key does not stop delivery: the mismatch shows
        // only in the content.
        EXPECT_EQ(payload.size(), PayloadOf(m).size());
        freemsg(m);
    }
}

TEST(RtpExtKey, SessionToSessionWithHooksAndKey) {
    // Session b reads the datagram as it comes, and nothing takes a prefix off, so four extra
    // bytes would stand where it expects the RTP header.
    g_prefixLength = 0;
    HooksInstalled hooks;
    KeyInstalled key("session-key");
    Session a, b(false);
    EXPECT_EQ(0, rtpext_attach_session(a.s));  // again: still one cipher
    a.SendTo(rtp_session_get_local_port(b.s), rtp_session_get_local_rtcp_port(b.s));
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_GT(a.Send("frame-" + std::to_string(i), i * 160), 0);
        mblk_t *m = b.Receive(i * 160);
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(nullptr, m->b_cont);
        EXPECT_EQ("frame-" + std::to_string(i), PayloadOf(m));
        freemsg(m);
    }
    // The hooks saw the protected datagrams, as the socket took them.
    int rtp = 0;
    // Session b sends no RTP, so the records come in the sending order of a, and rtp - 1 is the
    // number of the frame.
    for (const auto &d : Sent()) {
        if (d.kind != RTPEXT_KIND_RTP) continue;
        ++rtp;
        // Header plus the seven characters of frame-0; the result below is their sum, 19, with no
        // prefix in it.
        ASSERT_EQ(12u + 7u, d.bytes.size());
        EXPECT_NE(std::string(d.bytes.begin() + 12, d.bytes.end()), "frame-" + std::to_string(rtp - 1));
        EXPECT_EQ(19, d.result);
    }
    EXPECT_EQ(3, rtp);
    // The length is shared with the other hook tests, which expect the prefix.
    g_prefixLength = 4;
}

std::string g_bctbxText;
// Formats as oRTP would and collects the lines. A line longer than 1023 characters is cut.
void CaptureBctbx(const char *, BctbxLogLevel, const char *fmt, va_list args) {
    char line[1024];
    vsnprintf(line, sizeof line, fmt, args);
    g_bctbxText += line;
    g_bctbxText += '\n';
}

TEST(RtpExtKey, KeyNeverReachesALog) {
    g_bctbxText.clear();
    rtpext_set_log_handler(CaptureBctbx);
    EXPECT_EQ(&CaptureBctbx, ortp_get_logv_out());
    rtpext_set_log_level_mask(31);
    uint32_t oldMask = HalynSystem::GetLogMask();
    // Both logs are opened wide first: with a narrow mask the key could be missing merely because
    // its line was filtered out.
    HalynSystem::SetLogMask(0xFFFFFFFF);
    {
        // The capture starts before the key is set, so that messages from setting it are caught
        // too.
        HalynTest::LogCapture log;
        KeyInstalled key("SECRETKEY0123456");
        Session a, b;
        a.SendTo(rtp_session_get_local_port(b.s), rtp_session_get_local_rtcp_port(b.s));
        ASSERT_GT(a.Send("payload", 0), 0);
        mblk_t *m = b.Receive(0);
        ASSERT_NE(nullptr, m);
        freemsg(m);
        log.Stop();
        // The stars show that the key's line was written in masked form; without this check an
        // empty log would pass the next one.
        EXPECT_TRUE(log.Contains("********"));
        // Searching for only the start of the key also finds a text that was cut short.
        EXPECT_FALSE(log.Contains("SECRETKEY"));
    }
    HalynSystem::SetLogMask(oldMask);
    EXPECT_FALSE(g_bctbxText.empty());  // oRTP did log through the handler
    EXPECT_EQ(std::string::npos, g_bctbxText.find("SECRETKEY"));
    rtpext_set_log_level_mask(16);
    rtpext_set_log_handler(nullptr);
    EXPECT_EQ(nullptr, ortp_get_logv_out());
}

TEST(RtpExtEModel, CountsReceivedAndLost) {
    // Received counts distinct sequence numbers, and lost counts the gaps between the lowest and
    // the highest. For 1, 2, 5, 6, 9 the span is 9 and 5 arrived, so 3, 4, 7 and 8 are lost. A
    // late packet fills its gap again, duplicates do not count, and 65535 followed by 2 misses 0
    // and 1.
    struct Case {
        const char *name;
        std::vector<uint16_t> sequence;
        uint32_t received, lost;
    } cases[] = {
        {"in order", {10, 11, 12, 13}, 4, 0},     {"gaps", {1, 2, 5, 6, 9}, 5, 4},
        {"reordered", {1, 3, 2, 4}, 4, 0},        {"late loss filled", {1, 2, 4, 5, 3}, 5, 0},
        {"wrap", {65534, 65535, 0, 1}, 4, 0},     {"wrap with gap", {65535, 2}, 2, 2},
        {"duplicates", {1, 2, 2, 3, 3, 1}, 3, 0}, {"late packet before the first", {5, 6, 4}, 3, 0},
        {"far jump forward", {1, 1001}, 2, 999},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the address matters to the table.
        auto *fake = reinterpret_cast<RtpSession *>(0x1000);
        emodel_init(fake, 127);
        for (uint16_t s : c.sequence) emodel_recvd_packet(fake, s);
        // Starting at 99 shows that the call writes both values, zeros included.
        uint32_t received = 99, lost = 99;
        ASSERT_EQ(0, emodel_get_counts(fake, &received, &lost));
        EXPECT_EQ(c.received, received);
        EXPECT_EQ(c.lost, lost);
        // All rows use the same address, so the entry has to go before the next one starts.
        emodel_erase(fake);
        EXPECT_EQ(-1, emodel_get_counts(fake, &received, &lost));
    }
}

TEST(RtpExtEModel, ASessionAtAReusedAddressStartsFromZero) {
    RtpSession *first = nullptr;
    {
        Session s;
        first = s.s;
        emodel_init(s.s, 0);
        emodel_recvd_packet(s.s, 1);
        emodel_recvd_packet(s.s, 5);
        uint32_t received = 0, lost = 0;
        ASSERT_EQ(0, emodel_get_counts(s.s, &received, &lost));
        EXPECT_EQ(2u, received);
        // Sequence numbers 2, 3 and 4 are missing between 1 and 5.
        EXPECT_EQ(3u, lost);
    }
    // Destroyed without an erase: the transport took the entry with it.
    EXPECT_EQ(-1, emodel_get_counts(first, nullptr, nullptr));
    // A new session (often at the same address) has its own, empty entry.
    Session again;
    uint32_t received = 9, lost = 9;
    // There is no emodel_init for this session: creating and attaching it must be enough to give
    // it an entry.
    ASSERT_EQ(0, emodel_get_counts(again.s, &received, &lost));
    EXPECT_EQ(0u, received);
    EXPECT_EQ(0u, lost);
}

TEST(RtpExtSetup, AllocationsGoThroughTheGivenFunctions) {
    // Earlier tests have allocated too, so only the growth of the counter says anything.
    long before = g_allocations.load();
    { Session s; }
    EXPECT_GT(g_allocations.load(), before);
    EXPECT_EQ(-1, ortp_use_malloc(nullptr, CountingFree, CountingRealloc));
}

TEST(RtpExtSetup, LogMaskTable) {
    // The classic bits 2, 4, 8 and 16 move up one place and bit 1 stays. So 24 = 16 + 8 becomes 32
    // + 16 = 48, and 31 becomes 60 + 1 = 61, with 2 never set.
    struct Case {
        int classic;
        unsigned int bctbx;
    } cases[] = {{16, 32}, {24, 48}, {28, 56}, {30, 60}, {31, 61}, {0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.classic);
        EXPECT_EQ(c.bctbx, rtpext_translate_log_mask(c.classic));
        rtpext_set_log_level_mask(c.classic);
        EXPECT_EQ(c.bctbx, ortp_get_log_level_mask());
        // The mask has to reach the bctbx log domain as well as oRTP's own.
        EXPECT_EQ(c.bctbx, bctbx_get_log_level_mask("bctbx"));
    }
    rtpext_set_log_level_mask(24);
    EXPECT_TRUE(ortp_get_log_level_mask() & ORTP_ERROR);
    EXPECT_FALSE(ortp_get_log_level_mask() & ORTP_WARNING);
    rtpext_set_log_level_mask(16);
}

TEST(RtpExtSetup, PayloadDescriptorsAndThreadName) {
    PayloadType pt;
    get_payload_type_pcmu8000(&pt);
    // Equal bytes mean an equal mime_type pointer: the getter shares the string with oRTP's
    // descriptor and does not duplicate it.
    EXPECT_EQ(0, std::memcmp(&pt, &payload_type_pcmu8000, sizeof pt));
    EXPECT_EQ(8000, pt.clock_rate);
    struct Case {
        void (*get)(PayloadType *);
        const char *mime;
        int rate;
    } cases[] = {{get_payload_type_telephone_event, "telephone-event", 8000},
                 {get_payload_type_speex_nb, "speex", 8000},
                 {get_payload_type_speex_wb, "speex", 16000},
                 {get_payload_type_ilbc, "iLBC", 8000},
                 {get_payload_type_siren14_3d, "SIREN14-3D", 32000},
                 {get_payload_type_vevavozud, "VEVAVOZUD", 32000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mime);
        c.get(&pt);
        EXPECT_STREQ(c.mime, pt.mime_type);
        EXPECT_EQ(c.rate, pt.clock_rate);
        EXPECT_EQ(1, pt.channels);
        // Cloning shows that oRTP can work with the filled descriptor. Only the clone is
        // destroyed, because pt lives on the stack.
        PayloadType *clone = payload_type_clone(&pt);
        ASSERT_NE(nullptr, clone);
        EXPECT_STREQ(c.mime, clone->mime_type);
        payload_type_destroy(clone);
    }
    get_payload_type_vevavozud(&pt);
    EXPECT_EQ(PAYLOAD_AUDIO_PACKETIZED, pt.type);

    char name[32] = "";
    EXPECT_EQ(0, ortp_set_thread_name("Halyn SIP"));
    pthread_getname_np(pthread_self(), name, sizeof name);
    EXPECT_STREQ("Halyn SIP", name);
    // Linux allows 15 characters plus the terminator and refuses longer names, so the helper has
    // to cut: 21 characters become the 15 of Halyn Command H.
    EXPECT_EQ(0, ortp_set_thread_name("Halyn Command Handler"));
    pthread_getname_np(pthread_self(), name, sizeof name);
    EXPECT_STREQ("Halyn Command H", name);
}

}  // namespace
