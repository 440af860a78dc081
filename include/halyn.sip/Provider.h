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

    typedef HalynSystem::Event<ProviderPtr, HalynSystem::SmartPtr<ProviderStateChangedEvent>> EventProviderStateChanged;

    // Starts the stack. reserved is handed to the stack, which ignores it.
    virtual HalynSystem::VoidMethodResult Initialize(uint32_t maxCalls, const HalynSystem::Nullable<uint16_t> &minPort,
                                                     const HalynSystem::Nullable<uint16_t> &maxPort,
                                                     const HalynSystem::String &clientName,
                                                     const HalynSystem::String &stunServer,
                                                     const HalynSystem::TimeSpan &stunTimeout,
                                                     const HalynSystem::TimeSpan &defaultSubscriptionExpiration,
                                                     uint32_t reserved) = 0;
    // A new registration in state Unregistered, kept by the provider. flags:
    // bit 0 SRTP, bit 1 deflate, bit 2 sipSecret is a precomputed digest;
    // busy refuses every incoming call with 486.
    virtual RegistrationPtr CreateRegistration(const SipProxy &registrar, const HalynCore::SipUri &uri,
                                               const HalynSystem::String &displayName,
                                               const HalynSystem::String &sipSecret,
                                               const HalynSystem::TimeSpan &preferredRefreshInterval,
                                               const HalynSystem::TimeSpan &preferredTimeout,
                                               const SipHeaders &additionalHeaders, const HalynSystem::String &userName,
                                               const HalynSystem::String &qValue, uint32_t flags, bool busy) = 0;
    virtual void DeleteRegistration(const RegistrationPtr &registration) = 0;
    // The NAT type found.
    virtual HalynSystem::String GetNatInfo() = 0;
    // The mapped public address.
    virtual HalynSystem::String GetFirewallIP() = 0;
    // The local SIP port.
    virtual uint32_t GetPort() = 0;
    virtual HalynSystem::VoidMethodResult Shutdown(const HalynSystem::TimeSpan &timeout) = 0;
    // Stores the available-codecs mask offered in SDP; the stack's result.
    virtual uint32_t SetAvailableCodecs(uint32_t mask) = 0;
    virtual uint32_t GetAvailableCodecs() = 0;
    // In milliseconds; an absent value keeps none.
    virtual void SetJitterCompensation(const HalynSystem::Nullable<uint32_t> &jitterCompensation) = 0;
    virtual HalynSystem::Nullable<uint32_t> GetJitterCompensation() = 0;
    // key is Base64 text.
    virtual void SetRTPEncryptionKey(const HalynSystem::String &key) = 0;
    virtual HalynSystem::String GetRTPEncryptionKey() = 0;

    EventProviderStateChanged &_EventProviderStateChanged() { return m_eventProviderStateChanged; }

private:
    EventProviderStateChanged m_eventProviderStateChanged;
};

}  // namespace HalynSip
