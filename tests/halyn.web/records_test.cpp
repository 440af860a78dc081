// The web records as values: presence rule matching and ordering, the list
// shapes' class name, and texts that never carry reply content.
#include <gtest/gtest.h>

#include <string>

#include "halyn.system/Log.h"
#include "halyn.web/Account.h"
#include "halyn.web/Buddy.h"
#include "halyn.web/Channel.h"
#include "halyn.web/MatchRule.h"
#include "halyn.web/Participant.h"
#include "support/LogCapture.h"

using namespace HalynSystem;
using namespace HalynWeb;
using HalynCore::SipUri;

namespace {

std::string Std(const String &s) { return std::string(s.data(), s.length()); }

SipUri Uri(const char *text) { return SipUri::Parse(text).GetValue(); }

TEST(MatchRuleRecord, MatchesByKind) {
    struct Case {
        MatchRuleType type;
        const char *mask;
        const char *uri;
        bool matches;
    } cases[] = {
        {MatchRuleTypeUri, "bob@h.test", "sip:bob@h.test", true},
        {MatchRuleTypeUri, "sip:bob@h.test", "sip:BOB@H.test", true},
        {MatchRuleTypeUri, "bob@h.test", "sip:bob@other.test", false},
        {MatchRuleTypeDomain, "H.test", "sip:x@h.test:5060", true},
        {MatchRuleTypeDomain, "h.test", "sip:x@g.test", false},
        {MatchRuleTypeAll, "", "", true},
        {static_cast<MatchRuleType>(9), "bob@h.test", "sip:bob@h.test", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(c.matches, MatchRule(c.type, c.mask).Matches(c.uri[0] ? Uri(c.uri) : SipUri()));
    }
    HalynTest::LogCapture log;
    MatchRule none;
    EXPECT_EQ(MatchRuleTypeUri, none.GetType());
    EXPECT_EQ(std::string(73, 'X'), Std(none.GetMask()));
    EXPECT_FALSE(none.Matches(Uri("sip:XXX@h")));
    log.Stop();
    EXPECT_TRUE(log.SawAssert("!VFAILED(vr)"));
}

TEST(MatchRuleRecord, OrdersByMaskThenType) {
    MatchRule aAll(MatchRuleTypeAll, "a"), bUri(MatchRuleTypeUri, "b"), aUri(MatchRuleTypeUri, "a");
    EXPECT_TRUE(aAll < bUri);
    EXPECT_FALSE(bUri < aAll);
    EXPECT_TRUE(aUri < aAll);
    EXPECT_FALSE(aUri == aAll);
    EXPECT_TRUE(aUri == MatchRule(MatchRuleTypeUri, "a"));
}

TEST(WebRecords, TextsAndClassNames) {
    EXPECT_STREQ("ContainersAndLeaves", BuddyContainer().GetNameOfClass());
    EXPECT_STREQ("ContainersAndLeaves", ParticipantPage().GetNameOfClass());
    EXPECT_TRUE(ChannelPage().IsTypeOf("ContainersAndLeaves"));

    WebResponsePtr response = WebResponse::Create();
    response->SetContent("secret reply body");
    EXPECT_EQ(std::string::npos, Std(response->ToString()).find("secret"));
    EXPECT_NE(std::string::npos, Std(response->ToString()).find("17 bytes"));

    BuddyPtr buddy = Buddy::Create(Uri("sip:b@h"), "B", 3, "data");
    EXPECT_TRUE(*buddy == *Buddy::Create(Uri("sip:B@H"), "B", 3, "data"));
    EXPECT_FALSE(*buddy == *Buddy::Create(Uri("sip:b@h"), "B", 3, "other"));
    EXPECT_EQ(std::string::npos, Std(buddy->ToString()).find("data"));

    ChannelPtr channel = Channel::Create();
    channel->SetMode(ChannelModeAuditorium);
    std::string text = Std(channel->ToString());
    EXPECT_NE(std::string::npos, text.find(" m_name=(not set)"));
    EXPECT_NE(std::string::npos, text.find(" m_mode=ChannlModelAuditorium"));
    EXPECT_NE(std::string::npos, text.find(" m_persistent=(not set)"));
}

}  // namespace
