// A message an account received outside any session: the unclaimed-MESSAGE
// handler builds it on the command handler's apartment and posts it on the
// login's network-message event. Crosses apartments as a deep copy.
#pragma once

#include "halyn.client/ClientTypes.h"
#include "halyn.sip/SipFrom.h"
#include "halyn.system/EventMessage.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"

namespace HalynClient {

class NetworkMessage : public HalynSystem::EventMessage {
    HALYN_CLASS_NAME(NetworkMessage, HalynSystem::EventMessage)

    // The receiver is the account's own URI with the user name it was
    // addressed under as alias.
    static HalynSystem::SmartPtr<NetworkMessage> Create(NetworkMessageType type, const HalynSip::SipFrom &sender,
                                                        const HalynSip::SipFrom &receiver,
                                                        const HalynSystem::String &contentType,
                                                        const HalynSystem::String &content);

    NetworkMessageType GetType() const { return m_type; }
    const HalynSip::SipFrom &GetSender() const { return m_sender; }
    const HalynSip::SipFrom &GetReceiver() const { return m_receiver; }
    const HalynSystem::String &GetContentType() const { return m_contentType; }
    const HalynSystem::String &GetContent() const { return m_content; }

    HalynSystem::EventMessagePtr DeepCopy() const override;

protected:
    NetworkMessage(NetworkMessageType type, const HalynSip::SipFrom &sender, const HalynSip::SipFrom &receiver,
                   const HalynSystem::String &contentType, const HalynSystem::String &content)
        : m_type(type), m_sender(sender), m_receiver(receiver), m_contentType(contentType), m_content(content) {}
    ~NetworkMessage() override {}

private:
    NetworkMessageType m_type;
    HalynSip::SipFrom m_sender;
    HalynSip::SipFrom m_receiver;
    HalynSystem::String m_contentType;
    HalynSystem::String m_content;
};

typedef HalynSystem::SmartPtr<NetworkMessage> NetworkMessagePtr;

}  // namespace HalynClient
