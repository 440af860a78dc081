// A web client on an apartment of its own, talking to the account-service
// fixture through a one-connection pool. Everything that touches the client
// runs on that apartment (RunOnCaller); every wait is bounded.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "fixtures/http/AccountServiceFixture.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpConnectionPool.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.web/WebClient.h"
#include "support/Delegates.h"
#include "support/Wait.h"

namespace HalynWebTest {

using namespace HalynSystem;
using namespace HalynWeb;

using Call = HalynTest::FunctionDelegate;
using Callback = HalynTest::FunctionCallback;

inline HttpUrl Url(const std::string &text) { return HttpUrl::Parse(String(text.c_str())).GetValue(); }
inline std::string Std(const String &s) { return std::string(s.data(), s.length()); }

class WebClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("no_proxy", "*", 1);
        ASSERT_TRUE(service.IsRunning());
        ASSERT_EQ(0u, HttpConnection::Initialize().GetError());
        m_caller = MessageRouter::Get()->CreateStaApartmentThreadNamed("web test caller", false, 0, -1);
        ASSERT_TRUE(m_caller.IsValid());
        RunOnCaller([this] {
            pool = HttpConnectionPool::Create(1, 1);
            client = WebClient::Create(Url(service.BaseUrl()), pool, HttpCookieManager::Create(), String(), 0);
        });
    }

    void TearDown() override {
        RunOnCaller([this] {
            client = WebClientPtr();
            if (pool) pool->Close();
            pool = HttpConnectionPoolPtr();
        });
        MessageRouter::Get()->QuitAll();
        MessageRouter::Get()->WaitAll();
        MessageRouter::DestroyInstance();
        HttpConnection::Shutdown(reinterpret_cast<void *>(1));
        service.Stop();
    }

    void RunOnCaller(const std::function<void()> &f) {
        auto finished = std::make_shared<std::promise<void>>();
        std::future<void> done = finished->get_future();
        MessageRouter::Get()->GetApartment(m_caller)->InvokeLater(Call([f, finished] {
                                                                      f();
                                                                      finished->set_value();
                                                                  }),
                                                                  TimeSpan());
        ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(20)));
    }

    // A callback that runs end on the caller apartment and counts.
    AsyncCallbackPtr Then(std::function<void(const AsyncResultPtr &)> end) {
        return Callback::Create([this, end](const AsyncResultPtr &ar) {
            if (end) end(ar);
            ++completed;
        });
    }
    bool WaitCompleted(int count, int ms = 10000) {
        return HalynTest::WaitUntil([&] { return completed.load() >= count; }, ms);
    }

    // Begins one operation on the caller, waits for it, and gives the
    // error end reports.
    uint32_t Run(const std::function<AsyncResultPtr(const AsyncCallbackPtr &)> &begin,
                 const std::function<uint32_t(const AsyncResultPtr &)> &end) {
        uint32_t error = 0xFFFFFFFFu;
        int target = completed.load() + 1;
        RunOnCaller([&] { begin(Then([&](const AsyncResultPtr &ar) { error = end(ar); })); });
        EXPECT_TRUE(WaitCompleted(target));
        return error;
    }
    uint32_t SignIn(const std::string &user = "ann", const std::string &password = "pa55") {
        return Run(
            [&](const AsyncCallbackPtr &cb) {
                return client->BeginLogin(user.c_str(), password.c_str(), "", "", "", "", "", cb, SharedStaObjectPtr());
            },
            [&](const AsyncResultPtr &ar) { return client->EndLogin(ar).GetError(); });
    }
    uint32_t Execute(const std::string &script) {
        return Run(
            [&](const AsyncCallbackPtr &cb) {
                return client->Execute(client->GetScriptUrl(script.c_str()), cb, SharedStaObjectPtr());
            },
            [&](const AsyncResultPtr &ar) { return WebClient::EndRequest(ar).GetError(); });
    }
    uint32_t SignOut() {
        return Run([&](const AsyncCallbackPtr &cb) { return client->BeginLogout(cb, SharedStaObjectPtr()); },
                   [&](const AsyncResultPtr &ar) { return client->EndLogout(ar).GetError(); });
    }
    bool LoggedIn() {
        bool in = false;
        RunOnCaller([&] { in = client->GetIsLoggedIn(); });
        return in;
    }

    HalynTest::AccountServiceFixture service;
    ApartmentId m_caller;
    HttpConnectionPoolPtr pool;
    WebClientPtr client;
    std::atomic<int> completed{0};
};

}  // namespace HalynWebTest
