#include "halyn.client/NetworkMessage.h"

namespace HalynClient {

HalynSystem::SmartPtr<NetworkMessage> NetworkMessage::Create(NetworkMessageType type, const HalynSip::SipFrom &sender,
                                                             const HalynSip::SipFrom &receiver,
                                                             const HalynSystem::String &contentType,
                                                             const HalynSystem::String &content) {
    return HalynSystem::SmartPtr<NetworkMessage>::FromNew(
        new NetworkMessage(type, sender, receiver, contentType, content));
}

// Strings and SipFroms copy by value, so the copy shares nothing with this one.
HalynSystem::EventMessagePtr NetworkMessage::DeepCopy() const {
    return HalynSystem::EventMessagePtr::FromNew(
        new NetworkMessage(m_type, m_sender, m_receiver, m_contentType, m_content));
}

}  // namespace HalynClient
