// A SIP proxy address as the sign-in reply names it ("host:port"). A value.
#pragma once

#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynSystem {
class OStream;
}

namespace HalynSip {

class SipProxy : public HalynSystem::Object {
    HALYN_CLASS_NAME(SipProxy, HalynSystem::Object)

    SipProxy();
    explicit SipProxy(const HalynSystem::String &name);
    SipProxy(const SipProxy &other) = default;
    SipProxy &operator=(const SipProxy &other) = default;
    ~SipProxy() override = default;

    const HalynSystem::String &GetProxyName() const { return m_proxyName; }
    // The name up to its last ":" (the whole name without one).
    HalynSystem::String GetProxyServer() const;

    bool operator==(const SipProxy &other) const { return m_proxyName == other.m_proxyName; }
    bool operator!=(const SipProxy &other) const { return !(*this == other); }

    HalynSystem::String ToString() const override;

private:
    HalynSystem::String m_proxyName;
};

HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, const SipProxy &proxy);

}  // namespace HalynSip
