// Shared by the channel sessions' tests (livesessiongroup_test.cpp,
// quillonsession_test.cpp): a session group on a client apartment with a
// real voice processor on an audio apartment and a real web client against
// the account-service fixture; the registration and its media dialog are
// the FakeSip fakes, so each test moves the dialog through the states a
// media server would.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/http/AccountServiceFixture.h"
#include "halyn.client/LiveSessionGroup.h"
#include "halyn.media/AudioConfManagerProxy.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn.web/WebClient.h"
#include "support/Apartments.h"
#include "support/FakeSip.h"
#include "support/SessionRecorder.h"

namespace HalynTest {

const HalynCore::SipUri kMe("alice", "halyn.test");
const HalynCore::SipUri kCh1("confctl-1", "halyn.test");
const HalynCore::SipUri kCh2("confctl-2", "halyn.test");
const char kAnswer[] = "v=0\r\na=hn_media_cookie:c1\r\na=hn_chan_type:positional\r\n";

inline HalynSystem::String Wifi() { return HalynSystem::String("wifi"); }

class ChannelSessionsTest : public ApartmentsFixture {
protected:
    void SetUp() override {
        setenv("no_proxy", "*", 1);
        ASSERT_TRUE(service.IsRunning());
        ASSERT_EQ(0u, HalynSystem::HttpConnection::Initialize().GetError());
        HalynClient::QuillonSession::SetNetworkTypeSource(&Wifi);
        api = StartApartment("api");
        audio = StartApartment("Halyn Audio");
        recorder = HalynSystem::SmartPtr<SessionRecorder>::FromNew(new SessionRecorder());
        RunOn(api, [this] {
            provider = FakeProvider::Create();
            reg = FakeRegistration::Create(HalynSip::ProviderPtr(provider), kMe);
            reg->m_state = HalynSip::RegistrationStateRegistered;
            reg->m_displayName = "Alice";
            broker = HalynClient::SipIncomingEventBroker::Create(HalynSip::RegistrationPtr(reg), "App", "");
            pool = HalynSystem::HttpConnectionPool::Create(1, 1);
            web = HalynWeb::WebClient::Create(HalynSystem::HttpUrl::Parse(service.BaseUrl().c_str()).GetValue(), pool,
                                              HalynSystem::HttpCookieManager::Create(), HalynSystem::String(), 0);
            web->SetUri(kMe);
            manager = HalynMedia::AudioConfManagerProxy::Create(audio);
            group = MakeGroup(true);
            recorder->Bind(*group);
        });
    }
    // A new group in place of the test's, the recorder on it and cleared:
    // the next case starts afresh. On the api apartment.
    void ReplaceGroup() {
        recorder->Bind(*group, false);
        recorder->Clear();
        group = MakeGroup(true);
        recorder->Bind(*group);
    }
    void TearDown() override {
        RunOn(api, [this] {
            if (group) recorder->Bind(*group, false);
            group = nullptr;
            broker = nullptr;
            reg = nullptr;
            provider = nullptr;
            web = nullptr;
            manager = nullptr;
            if (pool) pool->Close();
            pool = nullptr;
        });
        HalynClient::QuillonSession::SetNetworkTypeSource(nullptr);
        ApartmentsFixture::TearDown();
        HalynSystem::HttpConnection::Shutdown(reinterpret_cast<void *>(1));
        service.Stop();
    }

    HalynClient::LiveSessionGroupPtr MakeGroup(bool textEnabled) {
        return HalynClient::LiveSessionGroup::Create(
            "acct", HalynClient::ObjectHandle(), broker, HalynMedia::AudioConfiguration(), web,
            HalynMedia::AudioEventFrequencyNever, manager, HalynMedia::VadConfiguration(100, 43, 576, 0), nullptr,
            audio, "", HalynMedia::AudioConfigurationUpdate(), HalynSystem::TimeSpan(), textEnabled);
    }

    uint32_t Add(const HalynCore::SipUri &uri, bool audioOn, bool textOn, HalynClient::LiveSessionPtr *out = nullptr,
                 const HalynClient::SessionCredentials &credentials = HalynClient::SessionCredentials(),
                 uint32_t jitter = 0, uint32_t font = 0, HalynClient::LiveSessionGroup *target = nullptr) {
        uint32_t error = 0;
        RunOn(api, [&] {
            HalynClient::LiveSessionGroupPtr g = target ? HalynClient::LiveSessionGroupPtr(target) : group;
            HalynSystem::MethodResult<HalynClient::LiveSessionPtr> r =
                g->AddSession(HalynClient::ObjectHandle(), uri, "name", audioOn, textOn, credentials, manager, manager,
                              HalynMedia::AudioConfigurationUpdate(), HalynMedia::VadConfiguration(100, 43, 576, 0),
                              font, jitter, HalynClient::SipUriSet());
            error = r.GetError();
            if (out) *out = r.GetValue();
        });
        return error;
    }

    // The registration keeps its dialogs: a plain pointer, so the test's
    // thread never counts an object of the apartment.
    FakeMediaSession *Anchor(size_t i = 0) {
        FakeMediaSession *a = nullptr;
        RunOn(api, [&] {
            if (i < reg->m_sessions.size()) a = reg->m_sessions[i].Get();
        });
        return a;
    }

    // The first channel joined with audio and text and the dialog answered.
    FakeMediaSession *JoinFirst(const HalynCore::SipUri &uri, HalynClient::LiveSessionPtr *session = nullptr) {
        size_t anchors = 0;
        RunOn(api, [&] { anchors = reg->m_sessions.size(); });
        EXPECT_EQ(0u, Add(uri, true, true, session));
        FakeMediaSession *anchor = Anchor(anchors);
        EXPECT_TRUE(anchor);
        if (!anchor) return anchor;
        RunOn(api, [&] {
            anchor->RaiseState(HalynSip::SessionStateRinging);
            anchor->RaiseState(HalynSip::SessionStateConnected, "application/sdp", kAnswer);
        });
        EXPECT_TRUE(recorder->WaitFor(User(uri) + " text 1 0"));
        return anchor;
    }

    static std::string User(const HalynCore::SipUri &uri) { return uri.GetUsername().c_str(); }

    AccountServiceFixture service;
    HalynSystem::ApartmentId api, audio;
    HalynSystem::SmartPtr<FakeProvider> provider;
    HalynSystem::SmartPtr<FakeRegistration> reg;
    HalynClient::SipIncomingEventBrokerPtr broker;
    HalynSystem::HttpConnectionPoolPtr pool;
    HalynWeb::WebClientPtr web;
    HalynClient::AudioManagerPtr manager;
    HalynClient::LiveSessionGroupPtr group;
    HalynSystem::SmartPtr<SessionRecorder> recorder;
};

}  // namespace HalynTest
