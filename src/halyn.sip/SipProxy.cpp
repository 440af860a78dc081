/*
 * Keeps a proxy name exactly as given and derives the server part from it on request.
 */
#include "halyn.sip/SipProxy.h"

#include "halyn.system/Stream.h"

using HalynSystem::OStream;
using HalynSystem::String;

namespace HalynSip {

SipProxy::SipProxy() {}

SipProxy::SipProxy(const String &name) : m_proxyName(name) {}

String SipProxy::GetProxyServer() const {
    if (m_proxyName.empty()) return String();
    // Cuts at the last colon: "host:5060" gives "host", and a name without a colon comes back
    // whole.
    size_t colon = m_proxyName.find_last_of(':');
    return colon == String::npos ? m_proxyName : m_proxyName.substr(0, colon);
}

String SipProxy::ToString() const { return Object::ToString() + " m_proxyName=" + m_proxyName; }

OStream &operator<<(OStream &stream, const SipProxy &proxy) { return stream << proxy.ToString(); }

}  // namespace HalynSip
