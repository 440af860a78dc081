// What the legs of a one-to-one session keep of a party: the setters say
// whether the value changed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "halyn.client/P2PParticipant.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSip::SipFrom;
using HalynSystem::String;

namespace {

const SipUri kBob("bob", "halyn.test");

SipFrom From(const SipUri &uri) { return SipFrom(uri, String("Name"), String()); }

}  // namespace

TEST(P2PParticipants, SettersReportChanges) {
    P2PTextSessionParticipantPtr text = P2PTextSessionParticipant::Create(From(kBob));
    EXPECT_TRUE(text->SetIsTyping(true));
    EXPECT_FALSE(text->SetIsTyping(true));
    EXPECT_NE(std::string::npos, std::string(text->ToString().c_str()).find("m_identity="));
    P2PVoiceSessionParticipantPtr voice = P2PVoiceSessionParticipant::Create(From(kBob));
    EXPECT_FALSE(voice->SetVolume(0));
    EXPECT_FALSE(voice->SetEnergy(0.0));
    EXPECT_TRUE(voice->SetEnergy(std::nan("")));
    EXPECT_TRUE(voice->SetEnergy(std::nan("")));
}
