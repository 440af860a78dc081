// Resolves the 32-bit identity hashes that voice packets carry to SIP URIs.
// Filled by the session groups and read by the voice processor, on one
// apartment at a time; no lock.
#pragma once

#include <cstdint>

#include "halyn.core/SipUri.h"
#include "halyn.system/Map.h"

namespace HalynCore {

class ISessionHashResolver {
public:
    virtual ~ISessionHashResolver() {}
    // A copy of the URI registered for hash, or an empty SipUri.
    virtual SipUri GetUriByHash(uint32_t hash) const = 0;
    // hash 0 stands for hn_str_hash of the URI's full text. The first URI
    // registered for a hash stays.
    virtual void AddUri(const SipUri &uri, uint32_t hash) = 0;
};

class SessionHashResolver : public ISessionHashResolver {
public:
    SipUri GetUriByHash(uint32_t hash) const override;
    void AddUri(const SipUri &uri, uint32_t hash) override;

    // The hash voice packets carry for a URI.
    static uint32_t HashOf(const SipUri &uri);

private:
    HalynSystem::Map<uint32_t, SipUri> m_uris;
};

}  // namespace HalynCore
