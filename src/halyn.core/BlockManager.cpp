/*
 * Keeps the set of blocked user addresses and answers whether one is in it. Blocking and
 * unblocking return just the users whose state changed, so a repeated request yields an empty set,
 * and clearing hands back the former members.
 */
#include "halyn.core/BlockManager.h"

namespace HalynCore {

HalynSystem::SmartPtr<BlockManager> BlockManager::Create() {
    return HalynSystem::SmartPtr<BlockManager>::FromNew(new BlockManager());
}

SipUriSet BlockManager::BlockUsers(SipUriSet users) {
    SipUriSet added;
    for (size_t i = 0; i < users.size(); ++i)
        if (m_blockedUsers.insert(users.at(i)).second) added.insert(users.at(i));
    return added;
}

SipUriSet BlockManager::UnblockUsers(SipUriSet users) {
    SipUriSet removed;
    for (size_t i = 0; i < users.size(); ++i) {
        size_t found = m_blockedUsers.bsearch(users.at(i));
        // A miss comes back as size(), so users who were not blocked stay out of the result.
        if (found == m_blockedUsers.size()) continue;
        removed.insert(users.at(i));
        m_blockedUsers.erase(SipUriSet::const_iterator(&m_blockedUsers, found));
    }
    return removed;
}

SipUriSet BlockManager::ClearBlockedUsers() {
    SipUriSet was = m_blockedUsers;
    m_blockedUsers.clear();
    return was;
}

bool BlockManager::UserBlocked(const SipUri &uri) const { return m_blockedUsers.contains(uri); }

}  // namespace HalynCore
