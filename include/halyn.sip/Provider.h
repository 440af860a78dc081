// The SIP stack's provider: one per client, made by the stack's factory. An
// object of the client's apartment: every call and every event there.
#pragma once

#include <cstdint>

#include "halyn.sip/SipEvents.h"
#include "halyn.sip/SipHeader.h"
#include "halyn.sip/SipProxy.h"
#include "halyn.sip/SipTypes.h"
#include "halyn.core/SipUri.h"
#include "halyn.system/Event.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"

namespace HalynSip {

class Provider : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(Provider, HalynSystem::SharedStaObject)

    typedef HalynSystem::Event<ProviderPtr, HalynSystem::SmartPtr<ProviderStateChangedEvent>>
        EventProviderStateChanged;

    virtual HalynSystem::VoidMethodResult Initialize(uint32_t maxCalls,
                                                     HalynSystem::Nullable<uint16_t> minPort,
                                                     HalynSystem::Nullable<uint16_t> maxPort,
                                                     HalynSystem::String, HalynSystem::String,
                                                     HalynSystem::TimeSpan, HalynSystem::TimeSpan,
                                                     uint32_t) = 0;
    virtual RegistrationPtr CreateRegistration(SipProxy registrar, HalynCore::SipUri uri,
                                               HalynSystem::String, HalynSystem::String,
                                               HalynSystem::TimeSpan refreshInterval,
                                               HalynSystem::TimeSpan timeout, SipHeaders,
                                               HalynSystem::String, HalynSystem::String, uint32_t,
                                               bool) = 0;
    virtual void DeleteRegistration(RegistrationPtr registration) = 0;
    // The NAT type found.
    virtual HalynSystem::String GetNatInfo() = 0;
    // The mapped public address.
    virtual HalynSystem::String GetFirewallIP() = 0;
    // The local SIP port.
    virtual uint32_t GetPort() = 0;
    virtual HalynSystem::VoidMethodResult Shutdown(HalynSystem::TimeSpan timeout) = 0;
    // The available-codecs mask.
    virtual void SetAvailableCodecs(uint32_t mask) = 0;
    virtual uint32_t GetAvailableCodecs() = 0;
    virtual void SetJitterCompensation(HalynSystem::Nullable<uint32_t> ms) = 0;
    virtual HalynSystem::Nullable<uint32_t> GetJitterCompensation() = 0;
    virtual void SetRTPEncryptionKey(HalynSystem::String key) = 0;
    virtual HalynSystem::String GetRTPEncryptionKey() = 0;

    EventProviderStateChanged &_EventProviderStateChanged() { return m_eventProviderStateChanged; }

private:
    EventProviderStateChanged m_eventProviderStateChanged;
};

}  // namespace HalynSip
