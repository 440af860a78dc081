// Sending one RTP packet through a session: plain, with the datagram hooks,
// and with hooks and the payload key.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "zored.rtpext/rtpext.h"

namespace {

uint8_t g_prefix[4] = {'H', 'N', 'P', 'F'};
void Before(void *, int, const void *, int32_t, void **prefix, int32_t *prefixLength, void **, int32_t *) {
    *prefix = g_prefix;
    *prefixLength = 4;
}
void After(void *, int, const void *, int32_t, void *, int32_t, void *, int32_t, int) {}

void Send(benchmark::State &state, bool hooks, bool key) {
    static bool started = (ortp_init(), true);
    (void)started;
    int sink = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(sink, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(sink, reinterpret_cast<sockaddr *>(&a), &len);

    ortp_use_udp_frame_callbacks(nullptr, hooks ? Before : nullptr, hooks ? After : nullptr);
    if (key) ortp_set_rtp_key("bench-key", 9);
    RtpSession *s = rtp_session_new(RTP_SESSION_SENDONLY);
    rtpext_attach_session(s);
    rtp_session_set_scheduling_mode(s, 0);
    rtp_session_set_blocking_mode(s, 0);
    rtp_session_enable_rtcp(s, FALSE);
    rtp_session_set_local_addr(s, "127.0.0.1", -1, -1);
    rtp_session_set_remote_addr_and_port(s, "127.0.0.1", ntohs(a.sin_port), ntohs(a.sin_port) + 1);
    rtp_session_set_payload_type(s, 0);
    uint8_t frame[160] = {0};
    uint32_t ts = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rtp_session_send_with_ts(s, frame, sizeof frame, ts));
        ts += 160;
    }
    rtp_session_destroy(s);
    ortp_set_rtp_key(nullptr, 0);
    ortp_use_udp_frame_callbacks(nullptr, nullptr, nullptr);
    close(sink);
}

void BM_RtpSendPlain(benchmark::State &state) { Send(state, false, false); }
void BM_RtpSendHooks(benchmark::State &state) { Send(state, true, false); }
void BM_RtpSendHooksKey(benchmark::State &state) { Send(state, true, true); }

}  // namespace

BENCHMARK(BM_RtpSendPlain);
BENCHMARK(BM_RtpSendHooks);
BENCHMARK(BM_RtpSendHooksKey);
