// The users one session does not render, keyed by voice hash.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "halyn.client/voice/SessionBlocker.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn/hn_util.h"

using HalynClient::SessionBlocker;
using HalynClient::VoiceProcessor;
using HalynCore::SipUri;

namespace {

SipUri Uri(const std::string &text) { return SipUri::Parse(text.c_str()).GetValue(); }

// Two URIs of one hash, found offline (tests/fixtures/mediaserver/hash_collision.py).
struct Collision {
    SipUri first, second;
    uint32_t hash = 0;
};

Collision ReadCollision() {
    std::ifstream f(std::string(HALYN_TEST_FIXTURES) + "/mediaserver/hash_collision.txt");
    std::string a, b, h;
    f >> a >> b >> h;
    Collision c;
    c.first = Uri(a);
    c.second = Uri(b);
    c.hash = static_cast<uint32_t>(std::stoul(h, nullptr, 16));
    return c;
}

}  // namespace

TEST(SessionBlocker, CollidingPairHasOneHash) {
    Collision c = ReadCollision();
    ASSERT_TRUE(c.first.IsValid() && c.second.IsValid());
    ASSERT_NE(c.first, c.second);
    EXPECT_EQ(c.hash, static_cast<uint32_t>(hn_str_hash(c.first.GetFullUri().c_str())));
    EXPECT_EQ(c.hash, static_cast<uint32_t>(hn_str_hash(c.second.GetFullUri().c_str())));
    EXPECT_EQ(c.hash, VoiceProcessor::ComputeHash(c.second));
}

// Each step on one blocker, in order.
TEST(SessionBlocker, Operations) {
    Collision c = ReadCollision();
    const SipUri alice = Uri("sip:alice@example.test"), bob = Uri("sip:bob@example.test");
    SessionBlocker blocker;
    enum Op { Block, Unblock, Clear };
    struct Case {
        const char *what;
        Op op;
        SipUri uri;
        bool result;
        size_t cleared;
        bool aliceBlocked, pairBlocked;
    } cases[] = {
        {"clear when empty", Clear, SipUri(), false, 0, false, false},
        {"unblock never blocked", Unblock, alice, false, 0, false, false},
        {"block", Block, alice, true, 0, true, false},
        {"block again", Block, alice, false, 0, true, false},
        {"block first of pair", Block, c.first, true, 0, true, true},
        {"block second of pair", Block, c.second, false, 0, true, true},
        {"unblock second of pair removes the entry", Unblock, c.second, true, 0, true, false},
        {"unblock first of pair now absent", Unblock, c.first, false, 0, true, false},
        {"block bob", Block, bob, true, 0, true, false},
        {"clear gives both", Clear, SipUri(), false, 2, false, false},
        {"clear again", Clear, SipUri(), false, 0, false, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.op == Block) {
            EXPECT_EQ(k.result, blocker.Block(k.uri));
        } else if (k.op == Unblock) {
            EXPECT_EQ(k.result, blocker.Unblock(k.uri));
        } else {
            SessionBlocker::Users users = blocker.Clear();
            EXPECT_EQ(k.cleared, users.size());
            if (k.cleared == 2) {
                EXPECT_TRUE(users.contains(alice) && users.contains(bob));
            }
        }
        EXPECT_EQ(k.aliceBlocked, blocker.ShouldNotRenderAudio(VoiceProcessor::ComputeHash(alice)));
        EXPECT_EQ(k.pairBlocked, blocker.ShouldNotRenderAudio(c.hash));
    }
}

TEST(SessionBlocker, BuiltFromASetKeepsOneEntryPerHash) {
    Collision c = ReadCollision();
    SessionBlocker::Users users;
    users.insert(c.first);
    users.insert(c.second);
    users.insert(Uri("sip:alice@example.test"));
    SessionBlocker blocker(users);
    EXPECT_TRUE(blocker.ShouldNotRenderAudio(c.hash));
    SessionBlocker::Users out = blocker.Clear();
    EXPECT_EQ(2u, out.size());
    EXPECT_TRUE(out.contains(Uri("sip:alice@example.test")));
}
