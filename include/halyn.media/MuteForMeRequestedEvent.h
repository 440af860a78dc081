// A request to mute (or unmute) one user for the local user only, raised by
// the voice processor when a roster or a block changes that user's local
// mute. Made on the audio apartment; crosses apartments as a deep copy.
#pragma once

#include "halyn.core/SipUri.h"
#include "halyn.system/EventMessage.h"
#include "halyn.system/SmartPtr.h"

namespace HalynMedia {

class MuteForMeRequestedEvent : public HalynSystem::EventMessage {
    HALYN_CLASS_NAME(MuteForMeRequestedEvent, HalynSystem::EventMessage)

    static HalynSystem::SmartPtr<MuteForMeRequestedEvent> Create(const HalynCore::SipUri &sessionUri,
                                                                 const HalynCore::SipUri &userUri, bool muted);

    const HalynCore::SipUri &GetSessionUri() const { return m_sessionUri; }
    const HalynCore::SipUri &GetUserUri() const { return m_userUri; }
    bool GetMuteForMeRequested() const { return m_muted; }

    HalynSystem::EventMessagePtr DeepCopy() const override;

protected:
    MuteForMeRequestedEvent(const HalynCore::SipUri &sessionUri, const HalynCore::SipUri &userUri, bool muted)
        : m_sessionUri(sessionUri), m_userUri(userUri), m_muted(muted) {}
    ~MuteForMeRequestedEvent() override {}

private:
    HalynCore::SipUri m_sessionUri;
    HalynCore::SipUri m_userUri;
    bool m_muted;
};

typedef HalynSystem::SmartPtr<MuteForMeRequestedEvent> MuteForMeRequestedEventPtr;

}  // namespace HalynMedia
