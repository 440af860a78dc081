#include "halyn.core/SessionHashResolver.h"

#include "halyn/hn_util.h"

namespace HalynCore {

uint32_t SessionHashResolver::HashOf(const SipUri &uri) {
    return static_cast<uint32_t>(hn_str_hash(uri.GetFullUri(false).c_str()));
}

SipUri SessionHashResolver::GetUriByHash(uint32_t hash) const {
    size_t found = m_uris.bsearch(hash);
    return found == m_uris.size() ? SipUri() : m_uris.at(found).second;
}

void SessionHashResolver::AddUri(const SipUri &uri, uint32_t hash) {
    if (hash == 0) hash = HashOf(uri);
    m_uris.insert(hash, uri);
}

}  // namespace HalynCore
