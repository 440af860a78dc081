// One device or presence atom through which a buddy (or our own account, for
// the watcher list) is online, with its own presence subscription unless the
// service reports it inside its owner's NOTIFYs. Command handler's apartment
// only, no lock.
#pragma once

#include "halyn.client/ClientTypes.h"
#include "halyn.core/SipUri.h"
#include "halyn.sip/Registration.h"
#include "halyn.sip/Subscription.h"
#include "halyn.system/Event.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"

namespace HalynClient {

class PresenceAtom;

class BuddyContact : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(BuddyContact, HalynSystem::SharedStaObject)

    typedef HalynSystem::Event<HalynSystem::SmartPtr<BuddyContact>, HalynSystem::SmartPtr<HalynSystem::EmptyEventArgs>>
        EventChanged;

    // State offline, empty texts, no subscription.
    static HalynSystem::SmartPtr<BuddyContact> Create(const HalynCore::SipUri &contact);
    static HalynSystem::MethodResult<HalynSystem::SmartPtr<BuddyContact>> CreateAndInitialize(
        const HalynSip::RegistrationPtr &registration, const HalynCore::SipUri &contact,
        const HalynSystem::String &sipDisplayName, const HalynSystem::TimeSpan &expiration,
        const HalynSystem::TimeSpan &retry, const HalynSystem::TimeSpan &failedSubscribeTime,
        const HalynSystem::String &application, bool serverPresence);
    // Detaches from the subscription (left running; the registration ends it).
    ~BuddyContact() override;

    // Stores the values and, unless the service reports the contact,
    // subscribes to the contact's presence.
    HalynSystem::VoidMethodResult Init(const HalynSip::RegistrationPtr &registration, const HalynCore::SipUri &contact,
                                       const HalynSystem::String &sipDisplayName,
                                       const HalynSystem::TimeSpan &expiration, const HalynSystem::TimeSpan &retry,
                                       const HalynSystem::TimeSpan &failedSubscribeTime,
                                       const HalynSystem::String &application, bool serverPresence);
    // A contact with a subscription stops it and subscribes afresh through
    // registration; one without does nothing.
    HalynSystem::VoidMethodResult ReinitIfNecessary(const HalynSip::RegistrationPtr &registration);
    // For good: the subscription is stopped and let go.
    void Release();
    void Update() {}

    void OnSubscriptionContentChanged(const HalynSip::Subscription::EventSubscriptionContentChanged::args_t &args);
    void OnSubscriptionStateChanged(const HalynSip::Subscription::EventSubscriptionStateChanged::args_t &) {}

    const HalynCore::SipUri &GetContact() const { return m_contact; }
    const HalynSystem::String &GetSipDisplayName() const { return m_sipDisplayName; }
    PresenceState GetPresenceState() const { return m_state; }
    const HalynSystem::String &GetApplication() const { return m_application; }
    const HalynSystem::String &GetPresenceMessage() const { return m_presenceMessage; }
    const HalynSystem::String &GetPriority() const { return m_priority; }
    const HalynSystem::String &GetId() const { return m_id; }
    const HalynSip::SubscriptionPtr &GetSubscription() const { return m_subscription; }
    bool GetServerPresence() const { return m_serverPresence; }

    void SetContact(const HalynCore::SipUri &contact) { m_contact = contact; }
    void SetSipDisplayName(const HalynSystem::String &name) { m_sipDisplayName = name; }
    void SetPresenceState(PresenceState state) { m_state = state; }
    void SetApplication(const HalynSystem::String &application) { m_application = application; }
    void SetPresenceMessage(const HalynSystem::String &message) { m_presenceMessage = message; }
    void SetPriority(const HalynSystem::String &priority) { m_priority = priority; }
    void SetId(const HalynSystem::String &id) { m_id = id; }

    EventChanged &_EventChanged() { return m_eventChanged; }

    // The atom says nothing new about this contact: the same application,
    // contact URI, state, message and priority.
    bool SameAs(const PresenceAtom &atom) const;

    // Atom ids of up to this many characters are made unique by the contact.
    static constexpr size_t kShortIdLength = 10;
    // The id a contact takes from an atom: a short id is followed by the
    // contact's full URI (with requirePort, only when that carries a port).
    static HalynSystem::String ContactId(const HalynSystem::String &atomId, const HalynSystem::String &fullUri,
                                         bool requirePort);

    HalynSystem::String ToString() const override { return HalynSystem::String(); }

private:
    explicit BuddyContact(const HalynCore::SipUri &contact);
    void Attach(const HalynSip::SubscriptionPtr &subscription);
    void Detach();

    EventChanged m_eventChanged;
    HalynCore::SipUri m_contact;
    HalynSystem::String m_sipDisplayName;
    PresenceState m_state;
    HalynSystem::String m_application;
    HalynSystem::String m_presenceMessage;
    HalynSystem::String m_priority;
    HalynSystem::String m_id;
    bool m_serverPresence;
    HalynSip::SubscriptionPtr m_subscription;
    HalynSystem::TimeSpan m_expiration;
    HalynSystem::TimeSpan m_retry;
    HalynSystem::TimeSpan m_failedSubscribeTime;
};

typedef HalynSystem::SmartPtr<BuddyContact> BuddyContactPtr;

}  // namespace HalynClient
