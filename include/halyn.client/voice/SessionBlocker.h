// SessionBlocker: the users whose audio one voice processor session does not
// render, keyed by the voice hash that packets carry. Two URIs of one hash
// share an entry, the first one kept. A plain value of the session, on the
// audio apartment; no lock.
#pragma once

#include <cstdint>

#include "halyn.core/SipUri.h"
#include "halyn.system/Map.h"
#include "halyn.system/Set.h"

namespace HalynClient {

class SessionBlocker {
public:
    typedef HalynSystem::Set<HalynCore::SipUri, 8> Users;

    SessionBlocker() {}
    // Each URI under its hash; a later URI of an equal hash replaces the URI.
    explicit SessionBlocker(const Users &users);

    // False, and nothing changes, when the hash is blocked already.
    bool Block(const HalynCore::SipUri &user);
    // False when the hash is not blocked.
    bool Unblock(const HalynCore::SipUri &user);
    bool ShouldNotRenderAudio(uint32_t userHash) const { return m_blocked.contains(userHash); }
    // The URIs of every entry; the blocker is empty afterwards.
    Users Clear();

private:
    HalynSystem::Map<uint32_t, HalynCore::SipUri, HalynSystem::LessThan<uint32_t>, 8> m_blocked;
};

}  // namespace HalynClient
