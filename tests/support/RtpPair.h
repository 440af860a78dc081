// RTP sessions for voice tests, built the way the SIP layer builds a call's
// session: profile "RtpProfile1" with PCMU at 0 and the voice payload, 1500
// byte receive buffer, scheduling and blocking off, 20 ms adaptive jitter
// compensation with the library's jitter buffer off, a random SSRC, the
// extension layer attached and its quality entry started. Bound to
// 127.0.0.1 on free ports. Whatever a test does not hand over is destroyed
// with the object.
#pragma once

#include <ortp/ortp.h>

namespace HalynTest {

struct RtpEnd {
    RtpSession *session = nullptr;
    RtpProfile *profile = nullptr;
    int port = 0;
};

// One session on a free port sending to remotePort (0: no remote yet);
// mime "VEVAVOZUD" (payload 127) or "SIREN14-3D" (111) or "PCMU" (0).
RtpEnd MakeRtpEnd(const char *mime, int remotePort);
// Destroys both (a null member is skipped).
void FreeRtpEnd(RtpEnd &end);

class RtpPair {
public:
    explicit RtpPair(const char *mime = "VEVAVOZUD");
    ~RtpPair();
    RtpPair(const RtpPair &) = delete;
    RtpPair &operator=(const RtpPair &) = delete;

    bool Ok() const { return m_a.session && m_b.session; }
    RtpEnd &A() { return m_a; }
    RtpEnd &B() { return m_b; }
    // The end now belongs to the caller (a voice processor frees it).
    RtpEnd ReleaseA();
    RtpEnd ReleaseB();

private:
    RtpEnd m_a, m_b;
};

// The payload number tests use for a voice mime type.
int PayloadNumberOf(const char *mime);

}  // namespace HalynTest
