// Apartments on their own threads for tests of code that lives on them
// (proxies, timers, sockets, the media and SIP objects): start them, run code
// on them and wait for it, and stop them again. Called from the test's own
// thread, never from an apartment's.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "halyn.system/Apartment.h"
#include "halyn.system/MessageQueue.h"
#include "halyn.system/MessageRouter.h"
#include "support/Delegates.h"
#include "support/Wait.h"

namespace HalynTest {

using namespace HalynSystem;

// Runs f on the apartment's thread and waits for it. Queued at the normal
// level, behind whatever was queued there before: a create message that an
// earlier RunOn queued from another apartment runs first, so f finds its
// object. (A deferred call at priority would overtake it.)
inline void RunOn(const ApartmentId &id, const std::function<void()> &f) {
    SmartPtr<Apartment> apartment = MessageRouter::Get()->GetApartment(id);
    ASSERT_FALSE(apartment.IsNull());
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    AutoPtr<Object> call(new FunctionDelegate([f, done] {
        f();
        done->set_value();
    }));
    apartment->QueueMessage(MessageHandlerId::InvalidMessageHandlerId, MessageTypeInvokeLater, call, false);
    ASSERT_EQ(std::future_status::ready, finished.wait_for(std::chrono::seconds(20)));
}

// Posts f to the apartment at priority without waiting: it overtakes the
// normal messages queued there and still runs when a quit follows it.
inline void PostTo(const ApartmentId &id, const std::function<void()> &f) {
    MessageRouter::Get()->GetApartment(id)->InvokeLater(FunctionDelegate(f), TimeSpan());
}

// A gate one thread waits at until another opens it.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool Wait(int ms = 10000) {
        std::unique_lock<std::mutex> hold(m_mutex);
        return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Apartment threads started for one test and joined at its end: the router,
// the id factory and the log go with them.
class ApartmentsFixture : public ::testing::Test {
public:
    static void ShutDown() {
        if (!MessageRouter::IsActive()) return;
        MessageRouter::Get()->QuitAll();
        MessageRouter::Get()->WaitAll();
        MessageRouter::DestroyInstance();
    }

protected:
    ApartmentId StartApartment(const char *name) {
        ApartmentId id = MessageRouter::Get()->CreateStaApartmentThreadNamed(name, false, 0, -1);
        EXPECT_TRUE(id.IsValid());
        return id;
    }
    void TearDown() override { ShutDown(); }
};

}  // namespace HalynTest
