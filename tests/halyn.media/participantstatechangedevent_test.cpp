#include <gtest/gtest.h>

#include "halyn.media/ParticipantStateChangedEvent.h"
#include "halyn.system/EventBindingMessage.h"

using namespace HalynCore;
using namespace HalynMedia;
using HalynSip::SipFrom;
using HalynSystem::String;

namespace {

const SipUri kChannel("confctl-g-chan", "voice.example.org");

SipFrom Identity(const char *user) { return SipFrom(SipUri(user, "example.org"), "Name", "alias"); }

void Fill(ParticipantStateChangedEventItem &item, int n) {
    item.SetInAudio(n & 1);
    item.SetModeratorMutedAudio(n & 2);
    item.SetLocallyMutedAudio(true);
    item.SetLeftAudioReason(LeftChannelReason(n % 4));
    item.SetInText(true);
    item.SetModeratorMutedText(n & 1);
    item.SetLocallyMutedText(true);
    if (n == 2) item.SetLeftTextReason(LeftChannelReasonBanned);
    item.AddHasSpokenWhileMutedCode(AudioHasSpokenWhileMutedCodeNotTransmitting);
    if (n) item.AddHasSpokenWhileMutedCode(AudioHasSpokenWhileMutedCodeCaptureMuted);
    item.SetHandRaised(true);
    item.SetTyping(n & 1);
    item.SetIsSpeaking(true);
    item.SetVolume(40 + n);
    item.SetEnergy(0.25 * n);
    item.SetSessionAuthorizationRole(ParticipantType(n % 3));
    item.SetIsAnonymousLogin(n);
}

void ExpectSame(const ParticipantStateChangedEventItem &a, const ParticipantStateChangedEventItem &b) {
    EXPECT_NE(&a, &b);
    EXPECT_EQ(a.GetSessionUri(), b.GetSessionUri());
    EXPECT_EQ(a.GetIdentity(), b.GetIdentity());
    EXPECT_EQ(a.GetInAudio(), b.GetInAudio());
    EXPECT_EQ(a.GetModeratorMutedAudio(), b.GetModeratorMutedAudio());
    EXPECT_EQ(a.GetLocallyMutedAudio(), b.GetLocallyMutedAudio());
    EXPECT_EQ(a.GetLeftAudioReason(), b.GetLeftAudioReason());
    EXPECT_EQ(a.GetInText(), b.GetInText());
    EXPECT_EQ(a.GetModeratorMutedText(), b.GetModeratorMutedText());
    EXPECT_EQ(a.GetLocallyMutedText(), b.GetLocallyMutedText());
    EXPECT_EQ(a.GetLeftTextReason(), b.GetLeftTextReason());
    EXPECT_EQ(a.GetHasSpokenWhileMutedCodes(), b.GetHasSpokenWhileMutedCodes());
    EXPECT_EQ(a.GetHandRaised(), b.GetHandRaised());
    EXPECT_EQ(a.GetTyping(), b.GetTyping());
    EXPECT_EQ(a.GetIsSpeaking(), b.GetIsSpeaking());
    EXPECT_EQ(a.GetVolume(), b.GetVolume());
    EXPECT_EQ(a.GetEnergy(), b.GetEnergy());
    EXPECT_EQ(a.GetSessionAuthorizationRole(), b.GetSessionAuthorizationRole());
    EXPECT_EQ(a.GetIsAnonymousLogin(), b.GetIsAnonymousLogin());
    EXPECT_EQ(1u, b.GetRefCount());
}

TEST(ParticipantStateChangedEvent, DeepCopyOfNoneAndThreeItems) {
    ParticipantStateChangedEventPtr empty = ParticipantStateChangedEvent::Create();
    ParticipantStateChangedEventPtr emptyCopy(empty->DeepCopy());
    ASSERT_TRUE(emptyCopy);
    EXPECT_NE(empty.Get(), emptyCopy.Get());
    EXPECT_TRUE(emptyCopy->GetItems().empty());

    ParticipantStateChangedEventPtr event = ParticipantStateChangedEvent::Create();
    const char *users[] = {"ann", "ben", "cat"};
    for (int i = 0; i < 3; ++i) Fill(*event->AddParticipantStateChange(kChannel, Identity(users[i])), i);
    ParticipantStateChangedEventPtr copy(event->DeepCopy());
    ASSERT_TRUE(copy);
    ASSERT_EQ(3u, copy->GetItems().size());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ExpectSame(*event->GetItems()[i], *copy->GetItems()[i]);
        EXPECT_EQ(SipUri(users[i], "example.org"), copy->GetItems()[i]->GetUserUri());
    }
    // The copy does not follow later changes of the original.
    event->GetItems()[0]->SetVolume(99);
    event->GetItems()[0]->AddHasSpokenWhileMutedCode(AudioHasSpokenWhileMutedCodeCaptureVolumeZero);
    EXPECT_EQ(40u, copy->GetItems()[0]->GetVolume());
    EXPECT_EQ(1u, copy->GetItems()[0]->GetHasSpokenWhileMutedCodes().size());
}

TEST(ParticipantStateChangedEvent, CrossesApartmentsAsACopy) {
    ParticipantStateChangedEventPtr event = ParticipantStateChangedEvent::Create();
    Fill(*event->AddParticipantStateChange(kChannel, Identity("ann")), 1);
    HalynSystem::EventRaisingMessage<ParticipantStateChangedEventPtr> message(HalynSystem::EventAccessorKey(), event);
    ParticipantStateChangedEventPtr delivered(message.GetEventMessage());
    ASSERT_TRUE(delivered);
    EXPECT_NE(event.Get(), delivered.Get());
    ASSERT_EQ(1u, delivered->GetItems().size());
    ExpectSame(*event->GetItems()[0], *delivered->GetItems()[0]);
}

TEST(ParticipantStateChangedEventItem, DefaultsReasonsAndText) {
    ParticipantStateChangedEventPtr event = ParticipantStateChangedEvent::Create();
    ParticipantStateChangedEventItemPtr item = event->AddParticipantStateChange(kChannel, Identity("ann"));
    EXPECT_FALSE(item->GetInAudio());
    EXPECT_FALSE(item->GetLeftAudioReason().HasValue());
    EXPECT_EQ(0u, item->GetVolume());
    EXPECT_EQ(0.0, item->GetEnergy());
    EXPECT_EQ(ParticipantTypeUser, item->GetSessionAuthorizationRole());
    EXPECT_EQ(0, item->GetIsAnonymousLogin());
    EXPECT_EQ(String("Name"), item->GetDisplayName());
    EXPECT_TRUE(item->IsTypeOf("EventMessage"));
    EXPECT_STREQ("ParticipantStateChangedEventItem", item->GetNameOfClass());

    const String unsetText =
        String("{  m_sessionUri=") + kChannel.ToString() + " m_identity=" + Identity("ann").ToString() +
        " m_inAudio=0 m_inText=0 m_energy=0 m_isSpeaking=0 m_volume=0 m_moderatorMutedAudio=0"
        " m_locallyMutedAudio=0 m_leftAudioReason=(not set) m_moderatorMutedText=0 m_locallyMutedText=0"
        " m_leftTextReason=(not set) m_handRaised=0 m_typing=0 m_isAnonymousLogin=0 }";
    EXPECT_EQ(unsetText, item->ToString());

    item->SetLeftAudioReason(LeftChannelReasonKicked);
    item->SetEnergy(0.5);
    EXPECT_NE(String::npos, item->ToString().find(" m_energy=0.5 "));
    EXPECT_NE(String::npos, item->ToString().find(" m_leftAudioReason=LeftChannelReasonKicked "));
    item->SetLeftAudioReason(HalynSystem::Nullable<LeftChannelReason>());
    EXPECT_FALSE(item->GetLeftAudioReason().HasValue());

    const String eventText = event->ToString();
    EXPECT_EQ(0u, eventText.find("{ ParticipantStateChangedEvent"));
    EXPECT_NE(String::npos, eventText.find(" m_items={ {  m_sessionUri="));
    EXPECT_EQ(eventText.size() - 7, eventText.rfind(" } } } "));
}

}  // namespace
