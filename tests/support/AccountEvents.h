// What one account raised about requests no session claimed, as lines of a
// SessionRecorder: "network <type> <sender alias> <content>" for network
// messages, "notify" for passed-on notifications, and the events of each
// group it made. Bind and unbind on the client apartment; unbinding lets
// the groups go.
// Header only: the tests that include it link the client layer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halyn.client/LoginContext.h"
#include "support/LoginHarness.h"
#include "support/SessionRecorder.h"

namespace HalynTest {

class AccountEvents : public HalynSystem::SharedStaObject {
public:
    void Bind(HalynClient::LoginContext *l, bool bind) {
        l->_EventAfterSessionGroupAdded().UpdateEventListener(&AccountEvents::OnGroup, this, bind);
        l->_EventNetworkMessageReceived().UpdateEventListener(&AccountEvents::OnNetworkMessage, this, bind);
        l->_EventOutOfBandNotifyReceived().UpdateEventListener(&AccountEvents::OnNotify, this, bind);
        if (!bind)
            for (const HalynClient::LiveSessionGroupPtr &g : groups) recorder->Bind(*g, false);
        if (!bind) groups.clear();
    }
    void OnGroup(const HalynClient::LoginContext::EventSessionGroup::args_t &a) {
        groups.push_back(a.GetArgs());
        recorder->Bind(*a.GetArgs());
    }
    void OnNetworkMessage(const HalynClient::LoginContext::EventNetworkMessageReceived::args_t &a) {
        recorder->Add("network " + std::to_string(a.GetArgs()->GetType()) + " " +
                      a.GetArgs()->GetSender().GetAliasUserName().c_str() + " " + a.GetArgs()->GetContent().c_str());
    }
    void OnNotify(const HalynClient::LoginContext::EventOutOfBandNotifyReceived::args_t &) { recorder->Add("notify"); }

    std::vector<HalynClient::LiveSessionGroupPtr> groups;  // client apartment only
    HalynSystem::SmartPtr<SessionRecorder> recorder =
        HalynSystem::SmartPtr<SessionRecorder>::FromNew(new SessionRecorder());
};

// ann and bob logged in on one connector, each with its AccountEvents
// bound; set the harness up before StartAccounts.
class TwoAccounts : public ::testing::Test {
protected:
    void StartAccounts() {
        ASSERT_TRUE(harness.Start());
        ann = harness.Login("ann");
        ASSERT_NE(nullptr, ann);
        bob = harness.Login("bob");
        ASSERT_NE(nullptr, bob);
        harness.On([&] {
            annSide->Bind(ann, true);
            bobSide->Bind(bob, true);
        });
    }
    void StopAccounts() {
        if (bob)
            harness.On([&] {
                annSide->Bind(ann, false);
                bobSide->Bind(bob, false);
            });
        harness.Stop();
    }

    LoginHarness harness;
    HalynClient::LoginContext *ann = nullptr;
    HalynClient::LoginContext *bob = nullptr;
    HalynSystem::SmartPtr<AccountEvents> annSide = HalynSystem::SmartPtr<AccountEvents>::FromNew(new AccountEvents()),
                                         bobSide = HalynSystem::SmartPtr<AccountEvents>::FromNew(new AccountEvents());
};

}  // namespace HalynTest
