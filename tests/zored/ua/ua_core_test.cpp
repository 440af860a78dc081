// The agent's own pieces: address test, random texts, datagram extension,
// compact names, digest arithmetic, start and stop, options, ids, the SIP
// thread and the event FIFO.
// ctest-labels: tsan asan
#include "ua_test_support.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <set>

using namespace UaTest;
using namespace HalynZoRed::Ua;

namespace {

TEST(UaAddress, PrivateRangesAreNotPublic) {
    struct Case {
        const char *address;
        int expected;
    } cases[] = {
        {"100.64.1.1", 0},     {"169.254.10.10", 0},   {"172.31.0.1", 0},  {"10.1.2.3", 0},       {"192.168.0.1", 0},
        {"172.16.0.0", 0},     {"100.127.255.255", 0}, {"100.128.0.1", 1}, {"172.32.0.1", 1},     {"127.0.0.1", 1},
        {"172.15.255.255", 1}, {"100.63.255.255", 1},  {"8.8.8.8", 1},     {"not an address", 1}, {"", 1},
        {"10.0.0", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(eXosip_is_public_address(c.address), c.expected);
    }
    // A null pointer gets the same answer as unreadable text, not a crash.
    EXPECT_EQ(eXosip_is_public_address(nullptr), 1);
}

TEST(UaRandom, DecimalTextsThatDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 32; ++i) {
        // The largest 32-bit value, 4294967295, has ten digits, so 16 bytes hold any draw with its
        // terminator.
        char buf[16];
        ASSERT_EQ(eXosip_generate_random(buf, sizeof buf), 0);
        std::string s = buf;
        // This has to be fatal, because std::stoull below throws when there is no digit to
        // convert.
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s.find_first_not_of("0123456789"), std::string::npos) << s;
        EXPECT_LE(std::stoull(s), 0xffffffffULL);
        seen.insert(s);
    }
    // At least 31 of the 32 texts must differ, so one chance repeat does not fail the test.
    EXPECT_GT(seen.size(), 30u);
    EXPECT_LT(eXosip_generate_random(nullptr, 4), 0);
}

TEST(UaRandom, NumbersOverTheWholeRangeWithoutTheLock) {
    // No eXosip_lock held: the glue draws ports and ids outside it.
    std::set<uint32_t> seen;
    // The OR of all draws gathers every bit that was ever 1, the AND keeps only bits that were
    // never 0. Ending at all ones and at zero shows that each of the 32 bits took both values. A
    // source limited to 31 bits would leave the top bit of the OR clear; with 64 fair draws a
    // given bit stays constant with a chance of only 2 in 2^64.
    uint32_t any = 0;
    uint32_t all = 0xffffffffu;
    for (int i = 0; i < 64; ++i) {
        uint32_t v = halyn_ua_random_u32();
        seen.insert(v);
        any |= v;
        all &= v;
    }
    EXPECT_GT(seen.size(), 62u);
    EXPECT_EQ(any, 0xffffffffu);
    EXPECT_EQ(all, 0u);
}

TEST(UaLocalIp, DefaultRouteOrLoopbackFallback) {
    char buf[64];
    int rc = eXosip_guess_localip(AF_INET, buf, sizeof buf);
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, buf, &a), 1) << buf;
    // A failed lookup still leaves a usable address in the buffer, which is why inet_pton is
    // checked before the return code is looked at.
    if (rc != 0) {
        EXPECT_STREQ(buf, "127.0.0.1");
    }
    EXPECT_LT(eXosip_guess_localip(AF_INET, nullptr, 0), 0);
}

TEST(UaExtendMessage, PrefixAndSuffixMakeANewBuffer) {
    // The buffer comes from osip_malloc because the last call in this test passes it over to be
    // freed by extend_message. It holds six bytes with the terminator, but the length given is 5,
    // so the terminator is no part of the datagram.
    char *plain = static_cast<char *>(osip_malloc(6));
    std::memcpy(plain, "hello", 6);
    int32_t len = 5;
    struct Case {
        const char *name;
        const void *prefix;
        int32_t prefixLen;
        const void *suffix;
        int32_t suffixLen;
        const char *expected;  // nullptr: the data itself comes back
    } cases[] = {
        {"nothing", nullptr, 0, nullptr, 0, nullptr},      {"zero lengths", "ab", 0, "cd", 0, nullptr},
        {"negative lengths", "ab", -3, "cd", -1, nullptr}, {"missing pointers", nullptr, 2, nullptr, 2, nullptr},
        {"prefix", "ab", 2, nullptr, 0, "abhello"},        {"suffix", nullptr, 0, "cd", 2, "hellocd"},
        {"both", "ab", 2, "cd", 2, "abhellocd"},           {"negative suffix", "ab", 2, "cd", -7, "abhello"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The odd start value shows whether the length was written. When nothing is added the call
        // returns the same pointer and leaves this at -42, so a caller must go on using its own
        // length in that case.
        int32_t newLen = -42;
        char *out = extend_message(plain, len, c.prefix, c.prefixLen, c.suffix, c.suffixLen, &newLen, 0);
        if (c.expected == nullptr) {
            EXPECT_EQ(out, plain);
            EXPECT_EQ(newLen, -42);
        } else {
            // Only a new buffer may be freed in the loop; plain is needed again by the following
            // cases and is still intact, since free_old is 0.
            ASSERT_NE(out, plain);
            EXPECT_EQ(std::string(out, static_cast<size_t>(newLen)), c.expected);
            osip_free(out);
        }
    }
    // Above the largest UDP payload the send fails instead of wrapping round.
    static char big[65507];
    int32_t newLen = 0;
    // 65503 + 5 is 65508, one byte over the limit of 65507, so this is the smallest total that
    // must be refused.
    EXPECT_EQ(extend_message(plain, len, big, 65503, nullptr, 0, &newLen, 0), nullptr);
    // Adding these three lengths in 32 bits would overflow. They are also far longer than the real
    // buffers, so the refusal has to come before any byte is copied.
    EXPECT_EQ(extend_message(plain, 0x7fffffff, big, 0x7fffffff, big, 0x7fffffff, &newLen, 0), nullptr);
    // free_old hands the old buffer back to oSIP's allocator.
    char *out = extend_message(plain, len, "x", 1, nullptr, 0, &newLen, 1);
    // plain is gone from here on and must not be touched; out is the only buffer left to free.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out, 6), "xhello");
    osip_free(out);
}

TEST(UaDigest, Rfc2617Example) {
    // RFC 2617 section 3.5 (method GET, as in the RFC).
    std::string ha1 = DigestHa1("Mufasa", "testrealm@host.com", "Circle Of Life");
    EXPECT_EQ(DigestResponse(ha1, "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b", "auth", "GET",
                             "/dir/index.html"),
              "6629fae49393a05397450978507c4ef1");
    // Without qop (RFC 2069 form): MD5(HA1:nonce:HA2).
    EXPECT_EQ(DigestResponse(ha1, "n", "", "", "", "GET", "/"), Md5Hex(ha1 + ":n:" + Md5Hex("GET:/")));
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(UaCompact, HeaderNamesAreShortenedInTheHeaderSectionOnly) {
    std::string in =
        "MESSAGE sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h\r\nFrom: <sip:f@x>\r\nTo: <sip:t@x>\r\n"
        "Call-ID: c\r\nCSeq: 1 MESSAGE\r\nContact: <sip:m@x>\r\nContent-Type: text/plain\r\n"
        "Supported: path\r\nSubject: s\r\nEvent: e\r\nAllow-Events: u\r\nRefer-To: <sip:r@x>\r\n"
        "Referred-By: <sip:b@x>\r\nContent-Encoding: gzip\r\nX-Other: 1\r\nContent-Length: 9\r\n\r\n"
        "To: body!";
    // The input mixes names that have a short form with CSeq and X-Other, which have none and must
    // pass through unchanged. The body begins with "To:" on purpose: it follows the blank line, so
    // it must stay as it is. Only headers shrink, which keeps the Content-Length of 9 right for
    // the nine characters of "To: body!".
    std::string out = CompactHeaderNames(in);
    EXPECT_EQ(out,
              "MESSAGE sip:a@b SIP/2.0\r\nv: SIP/2.0/UDP h\r\nf: <sip:f@x>\r\nt: <sip:t@x>\r\n"
              "i: c\r\nCSeq: 1 MESSAGE\r\nm: <sip:m@x>\r\nc: text/plain\r\n"
              "k: path\r\ns: s\r\no: e\r\nu: u\r\nr: <sip:r@x>\r\n"
              "b: <sip:b@x>\r\ne: gzip\r\nX-Other: 1\r\nl: 9\r\n\r\n"
              "To: body!");
}

// Looks the name up in /proc, where Linux lists one directory per thread of the process with its
// name in the file comm. If the directory can't be opened the answer is false.
bool ThreadNamed(const char *name) {
    DIR *d = opendir("/proc/self/task");
    bool found = false;
    while (dirent *e = d != nullptr ? readdir(d) : nullptr) {
        // A thread may end between readdir and this open. The stream then yields an empty line,
        // which matches no real name, so the scan goes on.
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string comm;
        std::getline(f, comm);
        found = found || comm == name;
    }
    if (d != nullptr) {
        closedir(d);
    }
    return found;
}

TEST(UaLifecycle, ThreadStartsOnTheFirstSocketAndIdsNeverRestart) {
    ASSERT_EQ(eXosip_init(), 0);
    EXPECT_LT(eXosip_init(), 0);  // once
    // Setting up the agent starts no thread; that waits for the first socket opened successfully.
    EXPECT_FALSE(ThreadNamed("Halyn SIP"));
    int firstTid = 0;
    {
        Locked l;
        // A UDP port someone holds fails, and leaves nothing open.
        RawUdpPeer holder;
        EXPECT_LT(eXosip_listen_addr(IPPROTO_UDP, "127.0.0.1", holder.Port(), AF_INET, 0), 0);
        // The failed listen must not have started the thread on its way out.
        EXPECT_FALSE(ThreadNamed("Halyn SIP"));
        // An IPv4 address with the IPv6 family is refused, and so is text that is no address.
        // Neither may count as the one UDP socket, or the good call after them would fail.
        EXPECT_LT(eXosip_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET6, 0), 0);
        EXPECT_LT(eXosip_listen_addr(IPPROTO_UDP, "not-an-ip", 0, AF_INET, 0), 0);
        ASSERT_EQ(eXosip_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0), 0);
        // The name must already be visible when the listen call returns, as there is no waiting or
        // retry here.
        EXPECT_TRUE(ThreadNamed("Halyn SIP"));
        EXPECT_LT(eXosip_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0), 0);  // one UDP socket
        osip_message_t *m = nullptr;
        ASSERT_EQ(eXosip_message_build_request(&m, "OPTIONS", "<sip:x@127.0.0.1:9>", "<sip:a@b.c>", nullptr), 0);
        // The id is kept to compare with one handed out after quit and a second init.
        firstTid = eXosip_message_send_request(m);
        EXPECT_GT(firstTid, 0);
    }
    // quit while holding the lock must not deadlock on the thread.
    eXosip_lock();
    eXosip_quit();
    eXosip_unlock();
    // Checked at once after quit, so quit must have waited for the thread to end.
    EXPECT_FALSE(ThreadNamed("Halyn SIP"));
    EXPECT_EQ(eXosip_event_wait(0, 0), nullptr);

    ASSERT_EQ(eXosip_init(), 0);
    {
        Locked l;
        ASSERT_EQ(eXosip_listen_addr(IPPROTO_TCP, "127.0.0.1", 0, AF_INET, 0), 0);
        osip_message_t *m = nullptr;
        ASSERT_EQ(
            eXosip_message_build_request(&m, "OPTIONS", "<sip:x@127.0.0.1:9;transport=tcp>", "<sip:a@b.c>", nullptr),
            0);
        int tid = eXosip_message_send_request(m);
        // The count goes on across quit and init, so an id still held from the earlier run can't
        // name a new transaction.
        EXPECT_GT(tid, firstTid);
    }
    eXosip_quit();
}

TEST(UaLifecycle, AdoptedSocketIsUsedAndItsPortAdvertised) {
    ASSERT_EQ(eXosip_init(), 0);
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks one. The number 40123 given to the agent below is
    // independent of it, and finding it in the Via shows that the caller's number is advertised.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    RawUdpPeer peer;
    {
        Locked l;
        // The refusal must leave the descriptor open, since the same one is adopted as UDP on the
        // next line.
        EXPECT_LT(eXosip_set_socket(IPPROTO_TCP, fd, 4000), 0);
        ASSERT_EQ(eXosip_set_socket(IPPROTO_UDP, fd, 40123), 0);
        osip_message_t *m = nullptr;
        std::string to = "<sip:x@127.0.0.1:" + std::to_string(peer.Port()) + ">";
        ASSERT_EQ(eXosip_message_build_request(&m, "OPTIONS", to.c_str(), "<sip:a@b.c>", nullptr), 0);
        EXPECT_GT(eXosip_message_send_request(m), 0);
    }
    std::string d = peer.Recv(2000);
    EXPECT_NE(RawUdpPeer::HeaderLine(d, "Via").find("127.0.0.1:40123;"), std::string::npos) << d;
    eXosip_quit();  // closes the adopted socket too
    // F_GETFD fails on a descriptor that is no longer open. After a successful adoption the agent
    // owns the socket, so the test does not close it itself.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST(UaLifecycle, OptionsAndCalls) {
    ASSERT_EQ(eXosip_init(), 0);
    {
        Locked l;
        int v = 32000;
        // These five option numbers read an int through the pointer; 4 and 8 take text. The
        // numbers on either side of the range, 0 and 9, are refused with exactly -1.
        for (int opt : {1, 2, 3, 6, 7}) {
            EXPECT_EQ(eXosip_set_option(opt, &v), 0) << opt;
        }
        EXPECT_EQ(eXosip_set_option(4, "proxy"), 0);
        EXPECT_EQ(eXosip_set_option(5, nullptr), 0);
        EXPECT_EQ(eXosip_set_option(8, "192.0.2.7"), 0);
        EXPECT_LT(eXosip_set_option(8, "bogus"), 0);
        EXPECT_EQ(eXosip_set_option(9, &v), -1);
        EXPECT_EQ(eXosip_set_option(0, &v), -1);
        EXPECT_EQ(eXosip_add_authentication_info("u", "", "p", nullptr, "r"), 0);
        EXPECT_LT(eXosip_add_authentication_info("", "", "p", nullptr, "r"), 0);
        EXPECT_LT(eXosip_add_authentication_info("u", "", "", nullptr, "r"), 0);
        // Here 32 hex digits, the length of an MD5 digest, are accepted as the credential.
        EXPECT_EQ(eXosip_add_authentication_info("u", "", "", "0123456789abcdef0123456789abcdef", "r"), 0);
        // The user name is sent inside a quoted string in digest headers, and a quote in it would
        // end that string early.
        EXPECT_LT(eXosip_add_authentication_info("u\"x", "", "p", nullptr, "r"), 0);
        EXPECT_LT(eXosip_default_action(nullptr), 0);
        EXPECT_EQ(eXosip_set_option(8, ""), 0);
    }
    // (0, 0) never blocks.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(eXosip_event_wait(0, 0), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));  // no wait; generous under load
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(eXosip_event_wait(0, 120), nullptr);
    // The arguments are seconds and milliseconds. Only a lower bound is checked, with 10 ms of
    // slack under the 120 asked for, because a loaded machine may wake up late.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(110));
    eXosip_event_free(nullptr);
    eXosip_quit();
    eXosip_quit();  // twice is harmless
}

TEST(UaLifecycle, ContactUsesTheMasqueradeAddressOnlyForAPrivateLocalAddress) {
    ASSERT_EQ(eXosip_init(), 0);
    Locked l;
    ASSERT_EQ(eXosip_listen_addr(IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0), 0);
    Core *core = GetCore();
    // The listener was opened on port 0, so the real port has to be read back from the core.
    std::string port = std::to_string(core->UdpPort());
    sockaddr_in loop{};
    loop.sin_family = AF_INET;
    loop.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    eXosip_masquerade_contact("203.0.113.5", 7000);
    // 127.0.0.1 counts as public: no masquerade towards loopback.
    EXPECT_EQ(core->ContactFor("alice", Transport::Udp, &loop, ";line=abc"),
              "<sip:alice@127.0.0.1:" + port + ";line=abc>");
    char local[64];
    eXosip_guess_localip(AF_INET, local, sizeof local);
    std::string expected = eXosip_is_public_address(local) ? std::string(local) + ":" + port : "203.0.113.5:7000";
    EXPECT_EQ(core->ContactFor("alice", Transport::Udp, nullptr, ""), "<sip:alice@" + expected + ">");
    // A null address switches the masquerade off, and the plain local address and port come back.
    eXosip_masquerade_contact(nullptr, 0);
    EXPECT_EQ(core->ContactFor("alice", Transport::Udp, nullptr, ""),
              std::string("<sip:alice@") + local + ":" + port + ">");
    EXPECT_EQ(core->ContactFor(nullptr, Transport::Tcp, &loop, ""), "<sip:127.0.0.1:" + port + ";transport=tcp>");
    // The lock is given up around quit and taken again afterwards, so that l, which is still in
    // scope, finds it held when it ends.
    eXosip_unlock();
    eXosip_quit();
    eXosip_lock();
}

std::atomic<int> g_wakes{0};
void CountWake(void *) { g_wakes++; }

TEST(UaEvents, FifoKeepsOrderAcrossThreadsAndWakes) {
    ASSERT_EQ(eXosip_init(), 0);
    g_wakes = 0;
    eXosip_set_wakeup_callback(&CountWake, nullptr);
    Core *core = GetCore();
    constexpr int kPerThread = 200;
    std::vector<std::thread> producers;
    for (int t = 0; t < 3; ++t) {
        producers.emplace_back([core, t] {
            for (int i = 0; i < kPerThread; ++i) {
                eXosip_event_t *e = core->NewEvent(EXOSIP_MESSAGE_NEW, nullptr, nullptr, nullptr);
                // The id carries the producer and its position: thread 2 at step 5 pushes 200005,
                // and the reader gets 2 back by division and 5 as the remainder. kPerThread must
                // stay below 100000 for this to work.
                e->tid = t * 100000 + i;
                core->PushEvent(e);
            }
        });
    }
    // Starting at -1 lets position 0 count as an increase. How the three threads interleave is
    // open, so only the order within one producer is checked.
    std::vector<int> last(3, -1);
    int got = 0;
    while (got < 3 * kPerThread) {
        eXosip_event_t *e = eXosip_event_wait(1, 0);
        ASSERT_NE(e, nullptr);
        int t = e->tid / 100000;
        EXPECT_GT(e->tid % 100000, last[t]);
        last[t] = e->tid % 100000;
        eXosip_event_free(e);
        ++got;
    }
    for (std::thread &th : producers) {
        th.join();
    }
    // Read after the joins, when every push has returned. Each push wakes exactly once, which
    // makes 600, even if the reader was already taking events.
    EXPECT_EQ(g_wakes.load(), 3 * kPerThread);
    eXosip_set_wakeup_callback(nullptr, nullptr);
    // Queued events are freed by quit.
    core->PushEvent(core->NewEvent(EXOSIP_MESSAGE_NEW, nullptr, nullptr, nullptr));
    eXosip_quit();
}

}  // namespace
