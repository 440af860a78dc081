// The session-less message record an account reports to the application.
// ctest-labels: asan
#include <gtest/gtest.h>

#include "halyn.client/Header.h"  // its message type is the one of ClientTypes.h
#include "halyn.client/NetworkMessage.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSip::SipFrom;

namespace {

// Every text differs from the others, so a sender and receiver, or a content type and content,
// exchanged on the way in would show up in the getters. Bob's display name is empty while his
// alias is not, which keeps the two from standing in for each other.
NetworkMessagePtr Make(NetworkMessageType type) {
    return NetworkMessage::Create(type, SipFrom(SipUri("alice", "example.test"), "Alice", "al"),
                                  SipFrom(SipUri("bob", "example.test"), "", "bobby"), "text/plain", "hello");
}

}  // namespace

TEST(NetworkMessage, KeepsEveryFieldOfEachType) {
    const NetworkMessageType types[] = {NetworkMessageTypeOfflineMessage, NetworkMessageTypeAdminMessage,
                                        NetworkMessageTypeSessionlessMessage};
    // The type must come back as given and must not affect how the other fields are kept.
    for (NetworkMessageType type : types) {
        SCOPED_TRACE(static_cast<unsigned>(type));
        NetworkMessagePtr m = Make(type);
        EXPECT_EQ(type, m->GetType());
        EXPECT_EQ(SipUri("alice", "example.test"), m->GetSender().GetUri());
        EXPECT_EQ("Alice", m->GetSender().GetDisplayName());
        EXPECT_EQ("al", m->GetSender().GetAliasUserName());
        EXPECT_EQ(SipUri("bob", "example.test"), m->GetReceiver().GetUri());
        EXPECT_EQ("bobby", m->GetReceiver().GetAliasUserName());
        EXPECT_EQ("text/plain", m->GetContentType());
        EXPECT_EQ("hello", m->GetContent());
    }
}

TEST(NetworkMessage, NamesItsClass) {
    NetworkMessagePtr m = Make(NetworkMessageTypeSessionlessMessage);
    EXPECT_STREQ("NetworkMessage", m->GetNameOfClass());
    EXPECT_TRUE(m->IsTypeOf("NetworkMessage"));
    // The check by name also accepts the base class, which lets code holding an EventMessagePtr
    // ask for the concrete type.
    EXPECT_TRUE(m->IsTypeOf("EventMessage"));
    EXPECT_FALSE(m->IsTypeOf("MuteForMeRequestedEvent"));
}

TEST(NetworkMessage, DeepCopyIsEqualButSeparate) {
    NetworkMessagePtr m = Make(NetworkMessageTypeOfflineMessage);
    HalynSystem::EventMessagePtr copied = m->DeepCopy();
    ASSERT_TRUE(copied);
    // The static_cast below relies on this check, so a failure has to end the test here.
    ASSERT_TRUE(copied->IsTypeOf("NetworkMessage"));
    NetworkMessage *copy = static_cast<NetworkMessage *>(copied.Get());
    EXPECT_NE(m.Get(), copy);
    // One reference means that copied is the sole owner: the raw pointer adds none, and the count
    // is not taken over from the original. copied must therefore stay in scope for as long as copy
    // is used.
    EXPECT_EQ(1u, copy->GetRefCount());
    EXPECT_EQ(m->GetType(), copy->GetType());
    EXPECT_EQ(m->GetSender(), copy->GetSender());
    EXPECT_EQ(m->GetReceiver(), copy->GetReceiver());
    EXPECT_EQ(m->GetContentType(), copy->GetContentType());
    EXPECT_EQ(m->GetContent(), copy->GetContent());
    // Dropping the original leaves the copy whole.
    m = NetworkMessagePtr();
    EXPECT_EQ("hello", copy->GetContent());
    EXPECT_EQ("al", copy->GetSender().GetAliasUserName());
}
