/*
 * Keeps the blocked users keyed by the 32-bit hash of their URI, which blocking and unblocking
 * must compute in the same way.
 */
#include "halyn.client/voice/SessionBlocker.h"

#include "halyn.client/voice/VoiceProcessor.h"

using HalynCore::SipUri;

namespace HalynClient {

SessionBlocker::SessionBlocker(const Users &users) {
    for (const SipUri &u : users) m_blocked[VoiceProcessor::ComputeHash(u)] = u;
}

bool SessionBlocker::Block(const SipUri &user) {
    // False means that hash was already in the map.
    return m_blocked.insert(VoiceProcessor::ComputeHash(user), user).second;
}

bool SessionBlocker::Unblock(const SipUri &user) { return m_blocked.erase(VoiceProcessor::ComputeHash(user)) != 0; }

SessionBlocker::Users SessionBlocker::Clear() {
    Users users;
    for (const auto &entry : m_blocked) users.insert(entry.second);
    m_blocked.clear();
    return users;
}

}  // namespace HalynClient
