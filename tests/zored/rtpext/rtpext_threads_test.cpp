// ctest-labels: tsan
// The audio thread sends and counts while the SIP stack's thread swaps the
// datagram hooks and the payload key.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "zored.rtpext/rtpext.h"

namespace {

class OrtpEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ortp_init(); }
    void TearDown() override { ortp_exit(); }
};
// Registered during static initialisation, so oRTP is up before the first test and shut down after
// the last; gtest owns the object and deletes it.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new OrtpEnvironment);

// Indexed by the pair number N of the hooks below. They are atomic because the hooks count on the
// sending thread.
std::atomic<int> g_before[2];
std::atomic<int> g_after[2];

template <int N>
void Before(void *, int, const void *, int32_t, void **, int32_t *, void **, int32_t *) {
    g_before[N].fetch_add(1);
}
template <int N>
void After(void *, int, const void *, int32_t, void *, int32_t, void *, int32_t, int) {
    g_after[N].fetch_add(1);
}

TEST(RtpExtThreads, HooksAndKeySwappedWhileSending) {
    int sink = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port stays zero, so the kernel picks a free one and getsockname below reads it back.
    // Nothing reads from the socket; it only gives the datagrams a real destination.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(sink, reinterpret_cast<sockaddr *>(&a), sizeof a));
    socklen_t len = sizeof a;
    getsockname(sink, reinterpret_cast<sockaddr *>(&a), &len);

    RtpSession *s = rtp_session_new(RTP_SESSION_SENDONLY);
    ASSERT_EQ(0, rtpext_attach_session(s));
    rtp_session_set_scheduling_mode(s, 0);
    rtp_session_set_blocking_mode(s, 0);
    rtp_session_enable_rtcp(s, FALSE);
    rtp_session_set_local_addr(s, "127.0.0.1", -1, -1);
    rtp_session_set_remote_addr_and_port(s, "127.0.0.1", ntohs(a.sin_port), ntohs(a.sin_port) + 1);
    rtp_session_set_payload_type(s, 0);

    std::atomic<bool> done{false};
    std::thread audio([&] {
        uint8_t frame[160] = {0};
        for (uint32_t i = 0; i < 3000; ++i) {
            rtp_session_send_with_ts(s, frame, sizeof frame, i * 160);
            emodel_recvd_packet(s, static_cast<uint16_t>(i));
        }
        done = true;
    });
    // Cycles through pair 0, pair 1 and no hooks until the audio thread has sent its 3000 frames,
    // so a swap can fall at any point of a send.
    for (int i = 0; !done; ++i) {
        if (i % 3 == 0)
            ortp_use_udp_frame_callbacks(nullptr, Before<0>, After<0>);
        else if (i % 3 == 1)
            ortp_use_udp_frame_callbacks(nullptr, Before<1>, After<1>);
        else
            ortp_use_udp_frame_callbacks(nullptr, nullptr, nullptr);
        // Pointer and length change together on every turn: 3 bytes of "one", then 5 of "other".
        ortp_set_rtp_key(i % 2 ? "one" : "other", i % 2 ? 3 : 5);
        uint32_t received = 0;
        emodel_get_counts(s, &received, nullptr);
        std::this_thread::yield();
    }
    audio.join();
    // Hooks and key belong to the process, not to the session, so they are cleared once the sender
    // has been joined.
    ortp_use_udp_frame_callbacks(nullptr, nullptr, nullptr);
    ortp_set_rtp_key(nullptr, 0);

    // Each datagram saw both hooks of one pair, never a mix.
    EXPECT_EQ(g_before[0].load(), g_after[0].load());
    EXPECT_EQ(g_before[1].load(), g_after[1].load());
    uint32_t received = 0, lost = 0;
    ASSERT_EQ(0, emodel_get_counts(s, &received, &lost));
    // The audio thread reported the sequence numbers 0 to 2999 without a gap, hence 3000 received
    // and none lost.
    EXPECT_EQ(3000u, received);
    EXPECT_EQ(0u, lost);
    rtp_session_destroy(s);
    close(sink);
}

}  // namespace
