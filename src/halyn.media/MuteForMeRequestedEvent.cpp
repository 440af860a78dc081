#include "halyn.media/MuteForMeRequestedEvent.h"

namespace HalynMedia {

HalynSystem::SmartPtr<MuteForMeRequestedEvent> MuteForMeRequestedEvent::Create(const HalynCore::SipUri &sessionUri,
                                                                               const HalynCore::SipUri &userUri,
                                                                               bool muted) {
    return HalynSystem::SmartPtr<MuteForMeRequestedEvent>::FromNew(
        new MuteForMeRequestedEvent(sessionUri, userUri, muted));
}

HalynSystem::EventMessagePtr MuteForMeRequestedEvent::DeepCopy() const {
    return HalynSystem::EventMessagePtr::FromNew(new MuteForMeRequestedEvent(m_sessionUri, m_userUri, m_muted));
}

}  // namespace HalynMedia
