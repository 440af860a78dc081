// One connector on the local service with two accounts, ann and bob,
// logged in through kamailio, each with a session group whose events a
// SessionRecorder turns into lines: the channel road's set-up for tests and
// benchmarks. Everything counted lives on the client apartment; On runs code
// there.
// Header only: the tests that include it link the client layer.
#pragma once

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>

#include "halyn.client/Client.h"
#include "halyn.client/LoginContext.h"
#include "halyn.client/RealtimeApartmentPool.h"
#include "halyn.media/AudioConfManagerProxy.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpConnectionPool.h"
#include "support/Apartments.h"
#include "support/Delegates.h"
#include "support/LocalService.h"
#include "support/Net.h"
#include "support/SessionRecorder.h"
#include "support/Wait.h"
#include "zored/src/zored.h"

namespace HalynTest {

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSystem::AsyncResultPtr;
using HalynSystem::SmartPtr;
using HalynSystem::String;

// The login states and their statuses, for a failure's message.
struct LoginStates : HalynSystem::SharedStaObject {
    // Each change adds " state/status" to the text. The lock is needed because changes are added
    // on the apartment that raises them, while Start reads Text on its caller's thread.
    void On(const Client::EventLoginStateChanged::args_t &a) {
        std::lock_guard<std::mutex> hold(lock);
        text += " " + std::to_string(a.GetArgs()->GetState()) + "/" + std::to_string(a.GetArgs()->GetStatusCode());
    }
    std::string Text() {
        std::lock_guard<std::mutex> hold(lock);
        return text;
    }
    std::mutex lock;
    std::string text;
};

class ChannelLogins {
public:
    ChannelLogins() = default;
    ~ChannelLogins() { Stop(); }
    ChannelLogins(const ChannelLogins &) = delete;
    ChannelLogins &operator=(const ChannelLogins &) = delete;

    // The local service, the connector and both accounts logged in, each
    // with a session group; false (and why) when any of it fails.
    bool Start(std::string &why) {
        // Set before HTTP and the client apartment start, because setenv must not run while other
        // threads read the environment; the change holds for the whole process.
        setenv("no_proxy", "*", 1);
        if (!service.Start(120)) return Why(why, "the local service: " + service.process.Log());
        domain = service.Get("sip_domain");
        if (domain.empty()) return Why(why, "no SIP domain");
        if (HalynSystem::HttpConnection::Initialize().GetError()) return Why(why, "HTTP");
        httpStarted = true;
        client = HalynSystem::MessageRouter::Get()->CreateStaApartmentThreadNamed("Client", false, 0, -1);
        if (!client.IsValid()) return Why(why, "the client apartment");
        states = SmartPtr<LoginStates>::FromNew(new LoginStates());
        for (Account &a : accounts) a.recorder = SmartPtr<SessionRecorder>::FromNew(new SessionRecorder());
        On([&] {
            connector = Client::Create(ObjectHandle());
            // Listening starts before the first login, so the text of a login failure holds the
            // changes from the beginning.
            connector->_EventLoginStateChanged().AddEventListener(&LoginStates::On, states.Get());
        });
        if (!Initialize()) return Why(why, "the connector's initialisation");
        accounts[0].user = "ann";
        accounts[1].user = "bob";
        for (Account &a : accounts)
            if (!LogIn(a)) return Why(why, a.user + ": login states" + states->Text());
        return true;
    }

    // Shuts the connector down and stops the service.
    void Stop() {
        // The id is valid from its creation in Start until Stop resets it below, so a second Stop,
        // such as the destructor's after an explicit one, returns here.
        if (!client.IsValid()) return;
        // Unbound first, while the groups still exist, so the events of the shutdown do not reach
        // the recorders.
        On([&] {
            for (Account &a : accounts)
                if (a.group) a.recorder->Bind(*a.group, false);
        });
        // -1 while pending, 0 when shut down or with nothing to shut down, 1 when the shutdown
        // could not begin; anything but -1 ends the wait. The completion writes it through a
        // reference, which holds even after a timeout, because the apartments are ended before
        // Stop returns.
        std::atomic<int> done{-1};
        On([&] {
            for (Account &a : accounts) a.group = nullptr;
            if (!connector || connector->GetState() != ClientInitializationStateInitialized) {
                done = 0;
                return;
            }
            Client::BeginResult r = connector->BeginShutdown(
                HalynSystem::TimeSpan::FromMilliseconds(3000),
                FunctionCallback::Create([&](const AsyncResultPtr &) { done = 0; }), nullptr);
            if (r.GetError()) done = 1;
        });
        WaitUntil([&] { return done.load() >= 0; }, 15000);
        // What lives on the client apartment is released there while it still runs: the listener
        // comes off before the connector goes, and the HTTP pools are freed after it.
        On([&] {
            for (Account &a : accounts) {
                a.login = nullptr;
                a.recorder = nullptr;
            }
            connector->_EventLoginStateChanged().RemoveEventListener(&LoginStates::On, states.Get());
            connector = nullptr;
            manager = nullptr;
            HalynSystem::HttpConnectionPool::FreeDefaultInstance();
            HalynSystem::HttpConnectionPool::FreeBackgroundTransferInstance();
        });
        // No On is possible after this, as the router and its apartments are gone. HTTP shuts down
        // once the apartment threads have ended, and the service stops last, so it is still there
        // during the connector's shutdown.
        ApartmentsFixture::ShutDown();
        client = HalynSystem::ApartmentId();
        if (httpStarted) HalynSystem::HttpConnection::Shutdown(reinterpret_cast<void *>(1));
        httpStarted = false;
        service.Stop();
    }

    static bool Why(std::string &why, const std::string &text) {
        why = text;
        return false;
    }

    struct Account {
        std::string user;
        LoginContextPtr login;
        LiveSessionGroupPtr group;
        SmartPtr<SessionRecorder> recorder;
    };

    // Waits until f has run, which is why callers can let it capture locals by reference. Calling
    // it on the client apartment itself would wait for a message that this same thread has to run.
    void On(const std::function<void()> &f) { RunOn(client, f); }
    // 0 stands for no port and gives an empty value.
    static HalynSystem::Nullable<uint16_t> Port(int port) {
        return port ? HalynSystem::Nullable<uint16_t>(uint16_t(port)) : HalynSystem::Nullable<uint16_t>();
    }

    // Makes up to ten attempts with the same port range. Only a completion with error 3017 is
    // tried again; a failed begin, a timeout or another error ends it with false.
    bool Initialize() {
        // Below the ephemeral ports (ConnectorPorts): a range taken from
        // FreePort() put the SIP port among other tests' sockets.
        const PortRange ports = ConnectorPorts();
        for (int attempt = 0; attempt < 10; ++attempt) {
            // Fresh for each attempt, so an earlier result cannot end this wait. It is atomic
            // because the completion may write it after On has returned, whereas begin is set
            // before that.
            std::atomic<int> end{-1};
            uint32_t begin = 0;
            On([&] {
                HalynSystem::HttpUrl url = HalynSystem::HttpUrl::Parse(service.Get("account_service").c_str()).GetValue();
                Client::BeginResult r = connector->BeginInitialize(
                    "Halyn test/1.0", "RoadApp", url, 8, Port(ports.low), Port(ports.high),
                    HalynSystem::Nullable<bool>(false), true, 65535,
                    FunctionCallback::Create(
                        [&](const AsyncResultPtr &ar) { end = int(connector->EndInitialize(ar).GetError()); }),
                    nullptr, "", HalynSystem::Nullable<uint16_t>());
                begin = r.GetError();
            });
            if (begin != 0) return false;
            if (!WaitUntil([&] { return end.load() >= 0; }, 20000)) return false;
            if (end.load() == 0) {
                // Only after a successful initialisation. LogIn passes the manager to its session
                // group, so Initialize has to come first.
                On([&] {
                    am_option_set_ipv4_for_gateway("127.0.0.1");
                    am_sdp_forget_local_address();
                    manager = HalynMedia::AudioConfManagerProxy::Create(
                        RealtimeApartmentPool::GetInstance()->GetApartmentId());
                });
                return true;
            }
            if (end.load() != 3017) return false;
        }
        return false;
    }

    // Begins the login, waits for the logged-in state, then adds the session group. BeginLogin's
    // own success says only that the login has begun.
    bool LogIn(Account &a) {
        uint32_t error = 0;
        On([&] {
            HalynSystem::MethodResult<LoginContextPtr> added =
                connector->AddLoginContext(ObjectHandle(), "", a.user.c_str(), "RoadApp", "");
            error = added.GetError();
            if (error) return;
            a.login = added.GetValue();
            error = a.login
                        ->BeginLogin(a.user.c_str(), (a.user + "-pw").c_str(), "", "", PresenceMode(),
                                     PresenceStateOnline, false, true, HalynMedia::AudioEventFrequencyOnSpeakingStateChange,
                                     BuddyManagementModeAcceptAll, false, false, "", nullptr, nullptr, false, "", "",
                                     nullptr)
                        .GetError();
        });
        if (error) return false;
        bool in = WaitUntil(
            [&] {
                LoginState s = LoginStateLoggedOut;
                // The state is read on the client apartment, so each poll is a round trip through
                // On.
                On([&] { s = a.login->GetLoginState(); });
                return s == LoginStateLoggedIn;
            },
            20000);
        if (!in) return false;
        On([&] {
            HalynSystem::MethodResult<LiveSessionGroupPtr> g = a.login->AddSessionGroup(
                ObjectHandle(), HalynSystem::TimeSpan(), manager, HalynMedia::VadConfiguration(100, 43, 576, 0),
                RealtimeApartmentPool::GetInstance()->GetApartmentId(), HalynMedia::AudioConfigurationUpdate(), "");
            error = g.GetError();
            a.group = g.GetValue();
            // Bound in the same call that makes the group, so no later work on the apartment runs
            // before the recorder listens.
            if (a.group) a.recorder->Bind(*a.group);
        });
        return error == 0;
    }

    SipUri Channel(const char *name) const { return SipUri(name, domain.c_str()); }

    // Returns AddSession's error, 0 when there is none, and waits for nothing further; what
    // follows shows in the recorder. Needs the group and login of a successful Start. session may
    // be null; a pointer received is counted, so drop it on the client apartment too.
    uint32_t Join(Account &a, const SipUri &channel, bool text, LiveSessionPtr *session,
                  const SessionCredentials &credentials = SessionCredentials()) {
        uint32_t error = 0;
        On([&] {
            HalynSystem::MethodResult<LiveSessionPtr> r = a.group->AddSession(
                ObjectHandle(), channel, "road", true, text, credentials, manager, manager,
                HalynMedia::AudioConfigurationUpdate(), HalynMedia::VadConfiguration(100, 43, 576, 0), 0, 0,
                a.login->GetBlockedUsers());
            error = r.GetError();
            if (session) *session = r.GetValue();
        });
        return error;
    }

    LocalService service;
    SmartPtr<LoginStates> states;
    std::string domain;
    bool httpStarted = false;
    HalynSystem::ApartmentId client;
    ClientPtr connector;
    AudioManagerPtr manager;
    // The recorders are made before the apartments run; every other
    // counted pointer is set and dropped on the client apartment.
    Account accounts[2];
};

}  // namespace HalynTest
