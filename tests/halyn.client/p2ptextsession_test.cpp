// The text leg of a one-to-one session on its own: which MESSAGE may open a
// chat. The chat itself is in p2psession_test.cpp, through the session.
#include <gtest/gtest.h>

#include "halyn.client/P2PTextSession.h"
#include "support/FakeSip.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSip::SipFrom;
using HalynSystem::String;
using HalynTest::FakeIncomingMessage;
using HalynTest::HeaderList;

namespace {

const SipUri kMe("alice", "halyn.test");
const SipUri kBob("bob", "halyn.test");

SipFrom From(const SipUri &uri) { return SipFrom(uri, String("Name"), String()); }

}  // namespace

TEST(P2PTextSessionRules, WhatMayStartAChat) {
    struct Case {
        const char *what;
        HeaderList headers;
        const char *type, *body;
        bool starts;
    } cases[] = {
        {"text with an id", {{"HnSessionId", "1a2b"}}, "text/plain", "hi", true},
        {"no id", {}, "text/plain", "hi", false},
        {"empty body", {{"HnSessionId", "1a2b"}}, "text/plain", "", false},
        {"no content type", {{"HnSessionId", "1a2b"}}, "", "hi", false},
        {"typing", {{"HnSessionId", "1a2b"}, {"HnNotification", "1"}}, "text/plain", "hi", false},
        {"end of text", {{"HnSessionId", "1a2b"}, {"HnEndText", "1"}}, "text/text", "x", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.starts, P2PTextSession::CanStartNewSession(
                                FakeIncomingMessage::Create(From(kBob), kMe, c.type, c.body, c.headers)));
    }
}
