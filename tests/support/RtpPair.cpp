#include "support/RtpPair.h"

#include <cstring>
#include <mutex>
#include <random>

#include "support/Net.h"
#include "zored.rtpext/rtpext.h"

namespace HalynTest {

namespace {

void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { ortp_init(); });
}

}  // namespace

int PayloadNumberOf(const char *mime) {
    if (std::strcmp(mime, "VEVAVOZUD") == 0) return 127;
    if (std::strcmp(mime, "SIREN14-3D") == 0) return 111;
    return 0;
}

RtpEnd MakeRtpEnd(const char *mime, int remotePort) {
    InitOnce();
    RtpEnd end;
    end.profile = rtp_profile_new("RtpProfile1");
    PayloadType pt;
    get_payload_type_pcmu8000(&pt);
    rtp_profile_set_payload(end.profile, 0, payload_type_clone(&pt));
    const int number = PayloadNumberOf(mime);
    if (number == 127) {
        get_payload_type_vevavozud(&pt);
        rtp_profile_set_payload(end.profile, 127, payload_type_clone(&pt));
    } else if (number == 111) {
        get_payload_type_siren14_3d(&pt);
        rtp_profile_set_payload(end.profile, 111, payload_type_clone(&pt));
    }
    RtpSession *s = rtp_session_new(RTP_SESSION_SENDRECV);
    if (!s || rtpext_attach_session(s) != 0) {
        if (s) rtp_session_destroy(s);
        rtp_profile_destroy(end.profile);
        end.profile = nullptr;
        return end;
    }
    rtp_session_set_recv_buf_size(s, 1500);
    rtp_session_set_profile(s, end.profile);
    for (int attempt = 0; attempt < 20 && end.port == 0; ++attempt) {
        const int port = FreePort();
        if (port > 0 && port % 2 == 0 && rtp_session_set_local_addr(s, "127.0.0.1", port, port + 1) == 0)
            end.port = port;
    }
    if (remotePort > 0) rtp_session_set_remote_addr_and_port(s, "127.0.0.1", remotePort, remotePort + 1);
    rtp_session_set_scheduling_mode(s, 0);
    rtp_session_set_blocking_mode(s, 0);
    rtp_session_set_payload_type(s, number);
    rtp_session_set_jitter_compensation(s, 20);
    rtp_session_enable_adaptive_jitter_compensation(s, TRUE);
    rtp_session_enable_jitter_buffer(s, FALSE);
    std::random_device rd;
    rtp_session_set_ssrc(s, rd());
    emodel_init(s, number);
    end.session = s;
    return end;
}

void FreeRtpEnd(RtpEnd &end) {
    if (end.session) {
        emodel_erase(end.session);
        rtp_session_destroy(end.session);
    }
    if (end.profile) rtp_profile_destroy(end.profile);
    end = RtpEnd();
}

RtpPair::RtpPair(const char *mime) {
    m_a = MakeRtpEnd(mime, 0);
    m_b = MakeRtpEnd(mime, m_a.port);
    if (m_a.session && m_b.port) rtp_session_set_remote_addr_and_port(m_a.session, "127.0.0.1", m_b.port, m_b.port + 1);
}

RtpPair::~RtpPair() {
    FreeRtpEnd(m_a);
    FreeRtpEnd(m_b);
}

RtpEnd RtpPair::ReleaseA() {
    RtpEnd e = m_a;
    m_a = RtpEnd();
    return e;
}

RtpEnd RtpPair::ReleaseB() {
    RtpEnd e = m_b;
    m_b = RtpEnd();
    return e;
}

}  // namespace HalynTest
