// The owner of a call's RTP session in the SIP glue's tests: its start and
// stop functions fit the glue's media callback table; it takes session and
// profile over and destroys them when told to stop, replaced or gone.
#pragma once

#include <cstdint>
#include <string>

#include "zored.rtpext/rtpext.h"

namespace HalynTest {

struct RtpOwner {
    RtpSession *session = nullptr;
    RtpProfile *profile = nullptr;
    std::string payload;
    uint32_t mask = 0;
    int starts = 0;
    int stops = 0;

    RtpOwner() = default;
    RtpOwner(const RtpOwner &) = delete;
    RtpOwner &operator=(const RtpOwner &) = delete;
    ~RtpOwner() { Drop(); }

    void Drop() {
        if (session != nullptr) {
            emodel_erase(session);
            rtp_session_destroy(session);
        }
        if (profile != nullptr) rtp_profile_destroy(profile);
        session = nullptr;
        profile = nullptr;
    }

    // The callback table's functions; user is the RtpOwner.
    static void Start(void *user, void *session, void *profile, const char *payload, uint32_t mask) {
        auto *o = static_cast<RtpOwner *>(user);
        o->Drop();
        o->session = static_cast<RtpSession *>(session);
        o->profile = static_cast<RtpProfile *>(profile);
        o->payload = payload != nullptr ? payload : "";
        o->mask = mask;
        o->starts++;
    }
    static void Stop(void *user) {
        auto *o = static_cast<RtpOwner *>(user);
        o->stops++;
        o->Drop();
    }
};

}  // namespace HalynTest
