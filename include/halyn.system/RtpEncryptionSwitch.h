// The application's "RTPEncryption" variable, stored inverted: 0 (the
// default) while RTP payload encryption is allowed, 1 when the application
// forced it off. Written by application threads, read by the login on any
// thread without a lock.
#pragma once

#include <cstdint>

extern "C" {
extern int32_t hn_var_force_rtp_unencrypted;
}

namespace HalynSystem {

inline bool IsRtpEncryptionForcedOff() { return __atomic_load_n(&hn_var_force_rtp_unencrypted, __ATOMIC_RELAXED) != 0; }
inline void SetRtpEncryptionForcedOff(bool off) {
    __atomic_store_n(&hn_var_force_rtp_unencrypted, off ? 1 : 0, __ATOMIC_RELAXED);
}

}  // namespace HalynSystem
