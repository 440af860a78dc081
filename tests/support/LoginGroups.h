// The session groups a login raised (AfterSessionGroupAdded), each bound to
// one SessionRecorder, so a test reads every group's events as lines. Bind
// and Unbind on the client apartment; Unbind lets the groups go.
// Header only: the tests that include it link the client layer.
#pragma once

#include <vector>

#include "halyn.client/LoginContext.h"
#include "halyn.client/P2PSession.h"
#include "halyn.client/P2PSessionGroup.h"
#include "support/SessionRecorder.h"

namespace HalynTest {

class LoginGroups : public HalynSystem::SharedStaObject {
public:
    void Bind(HalynClient::LoginContext *login) {
        m_login = login;
        login->_EventAfterSessionGroupAdded().AddEventListener(&LoginGroups::OnGroup, this);
    }
    void Unbind() {
        if (m_login) m_login->_EventAfterSessionGroupAdded().RemoveEventListener(&LoginGroups::OnGroup, this);
        m_login = nullptr;
        for (const HalynClient::LiveSessionGroupPtr &g : groups) recorder->Bind(*g, false);
        groups.clear();
    }
    void OnGroup(const HalynClient::LoginContext::EventSessionGroup::args_t &a) {
        groups.push_back(a.GetArgs());
        recorder->Bind(*a.GetArgs());
    }
    // The one-to-one session of the last group, or null.
    HalynClient::P2PSessionPtr LastP2PSession() const {
        if (groups.empty() || !groups.back()->GetP2PSessionGroup()) return nullptr;
        return groups.back()->GetP2PSessionGroup()->GetSession();
    }

    std::vector<HalynClient::LiveSessionGroupPtr> groups;  // client apartment only
    HalynSystem::SmartPtr<SessionRecorder> recorder =
        HalynSystem::SmartPtr<SessionRecorder>::FromNew(new SessionRecorder());

private:
    HalynClient::LoginContext *m_login = nullptr;
};

}  // namespace HalynTest
