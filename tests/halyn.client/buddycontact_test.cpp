// ctest-labels: asan
// A contact's own subscription: what its NOTIFYs change (first atom only,
// offline to offline says nothing, an empty body clears it), the id rule,
// and a re-init that ends the old dialog before making the new one.
#include <gtest/gtest.h>

#include <string>

#include "halyn.client/BuddyContact.h"
#include "halyn.client/PresenceDocument.h"
#include "presence_test_support.h"
#include "support/Apartments.h"
#include "support/FakeSip.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::TimeSpan;
using HalynTest::FakeProvider;
using HalynTest::FakeRegistration;
using HalynTest::FakeSubscription;
using HalynTest::HeaderList;
using HalynTest::Str;
using HalynTest::Xpidf;

namespace {

class Changes : public HalynSystem::SharedStaObject {
public:
    void OnChanged(const BuddyContact::EventChanged::args_t &) { ++count; }
    int count = 0;
};

class BuddyContactTest : public ::testing::Test {
protected:
    void SetUp() override {
        provider = FakeProvider::Create();
        registration = FakeRegistration::Create(HalynSip::ProviderPtr(provider), SipUri(String("alice"), String("h")));
        changes = SmartPtr<Changes>::FromNew(new Changes());
    }
    void TearDown() override {
        if (contact) contact->_EventChanged().RemoveEventListener(&Changes::OnChanged, changes.Get());
        contact = BuddyContactPtr();
        apartment.RunPending();
    }
    void Make(bool serverPresence) {
        auto made = BuddyContact::CreateAndInitialize(
            HalynSip::RegistrationPtr(registration), SipUri::Parse(String("sip:bob@10.0.0.1:5060")).GetValue(),
            String("Bob"), TimeSpan::FromMinutes(20), TimeSpan::FromMinutes(5), TimeSpan::FromMinutes(1),
            String("App"), serverPresence);
        ASSERT_TRUE(made.Succeeded());
        contact = made.GetValue();
        contact->_EventChanged().AddEventListener(&Changes::OnChanged, changes.Get());
    }
    void Notify(const std::string &body, const char *from = "Bob") {
        registration->m_subscriptions.back()->RaiseContentFrom(from, "application/xpidf+xml", body,
                                                               {{"HnApplication", "App"}});
        apartment.RunPending();
    }

    HalynTest::SteppedApartment apartment;
    SmartPtr<FakeProvider> provider;
    SmartPtr<FakeRegistration> registration;
    SmartPtr<Changes> changes;
    BuddyContactPtr contact;
};

const std::string kBob = "sip:bob@10.0.0.1:5060";

TEST_F(BuddyContactTest, OwnNotifiesSetTheContactFromTheFirstAtom) {
    Make(false);
    ASSERT_EQ(1u, registration->m_subscriptions.size());
    EXPECT_EQ("CreateSubscription presence " + kBob, registration->m_calls.at(0));
    EXPECT_EQ((HeaderList{{"HnApplication", "App"}}), registration->m_subscriptions[0]->m_headers);

    Notify(Xpidf(kBob, {{"abc", kBob, "inuse", "busy", "Call", "App"}, {"zzz", kBob, "open", "online", "", "App"}}));
    EXPECT_EQ(1, changes->count);
    EXPECT_EQ(PresenceStateBusy, contact->GetPresenceState());
    EXPECT_EQ("Call", Str(contact->GetPresenceMessage()));
    EXPECT_EQ("0.80", Str(contact->GetPriority()));
    // A short id with a port in the contact carries the contact.
    EXPECT_EQ("abc" + kBob, Str(contact->GetId()));

    Notify(Xpidf(kBob, {{"abc", kBob, "inuse", "busy", "Call", "App"}}));
    EXPECT_EQ(1, changes->count);  // nothing new

    Notify("");
    EXPECT_EQ(2, changes->count);
    EXPECT_EQ(PresenceStateOffline, contact->GetPresenceState());
    EXPECT_EQ("", Str(contact->GetApplication()));
    EXPECT_EQ("abc" + kBob, Str(contact->GetId()));  // the id stays
    Notify("");
    Notify(Xpidf(kBob, {{"abc", kBob, "closed", "", "", "App"}}), "Other");
    EXPECT_EQ(2, changes->count);  // offline stays offline: no word
}

TEST_F(BuddyContactTest, ServiceReportedContactsNeitherSubscribeNorChange) {
    Make(true);
    EXPECT_TRUE(registration->m_subscriptions.empty());
    EXPECT_TRUE(contact->GetSubscription().IsNull());
    EXPECT_TRUE(contact->ReinitIfNecessary(HalynSip::RegistrationPtr(registration)).Succeeded());
    EXPECT_TRUE(registration->m_subscriptions.empty());
}

TEST_F(BuddyContactTest, ReinitEndsTheOldDialogBeforeMakingANewOne) {
    Make(false);
    SmartPtr<FakeSubscription> old = registration->m_subscriptions.back();
    ASSERT_TRUE(contact->ReinitIfNecessary(HalynSip::RegistrationPtr(registration)).Succeeded());
    EXPECT_EQ("Stop", old->m_calls.back());
    EXPECT_EQ(0u, old->_EventSubscriptionContentChanged().GetListenerCount());
    ASSERT_EQ(2u, registration->m_subscriptions.size());
    EXPECT_EQ(contact->GetSubscription().Get(), registration->m_subscriptions.back().Get());

    registration->m_subscribeError = 3010;
    EXPECT_EQ(3010u, contact->ReinitIfNecessary(HalynSip::RegistrationPtr(registration)).GetError());
    EXPECT_TRUE(contact->GetSubscription().IsNull());
}

TEST(BuddyContactId, ShortIdsTakeTheContact) {
    struct Case {
        const char *id, *uri;
        bool requirePort;
        const char *expected;
    } cases[] = {
        {"abc", "sip:bob@10.0.0.1:5060", true, "abcsip:bob@10.0.0.1:5060"},
        {"abc", "sip:bob@host", true, "abc"},
        {"abc", "sip:bob@host", false, "abcsip:bob@host"},
        {"", "sip:bob@host", false, "sip:bob@host"},
        {"abcdefghijk", "sip:bob@10.0.0.1:5060", true, "abcdefghijk"},
        {"abcdefghij", "sip:bob@10.0.0.1:5060", true, "abcdefghijsip:bob@10.0.0.1:5060"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.expected, Str(BuddyContact::ContactId(String(c.id), String(c.uri), c.requirePort)));
    }
}

TEST(BuddyContactSameAs, EveryAtomFieldCounts) {
    struct Case {
        const char *name;
        PresenceState state;
        const char *message, *contact, *priority, *application;
        bool same;
    } cases[] = {
        {"all alike", PresenceStateOnline, "hi", "sip:bob@10.0.0.1:5060", "0.80", "App", true},
        {"state", PresenceStateBusy, "hi", "sip:bob@10.0.0.1:5060", "0.80", "App", false},
        {"message", PresenceStateOnline, "bye", "sip:bob@10.0.0.1:5060", "0.80", "App", false},
        {"contact", PresenceStateOnline, "hi", "sip:bob@10.0.0.2:5060", "0.80", "App", false},
        {"priority", PresenceStateOnline, "hi", "sip:bob@10.0.0.1:5060", "0.50", "App", false},
        {"application", PresenceStateOnline, "hi", "sip:bob@10.0.0.1:5060", "0.80", "Other", false},
    };
    BuddyContactPtr contact = BuddyContact::Create(SipUri::Parse(String("sip:bob@10.0.0.1:5060")).GetValue());
    contact->SetPresenceState(PresenceStateOnline);
    contact->SetPresenceMessage(String("hi"));
    contact->SetPriority(String("0.80"));
    contact->SetApplication(String("App"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PresenceAtomPtr atom = PresenceAtom::Create(c.state, String(c.message), String("id"), String(c.contact),
                                                    String(c.priority), String(c.application), String("Bob"));
        EXPECT_EQ(c.same, contact->SameAs(*atom));
    }
}

}  // namespace
