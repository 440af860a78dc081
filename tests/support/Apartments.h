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

// The test's own thread as an apartment that runs nothing by itself: the
// test steps it one message at a time (a deferred raise, a completion, a
// proxied call), so it sees every state in between. Made and stepped on one
// thread; the router goes with it when the test made the router.
class SteppedApartment {
public:
    SteppedApartment() : m_ownsRouter(!MessageRouter::IsActive()) {
        m_id = MessageRouter::Get()->CreateStaApartment();
        m_apartment = MessageRouter::Get()->GetApartment(m_id);
        MessageRouter::Get()->SetRunningApartment(m_id);
    }
    ~SteppedApartment() {
        RunPending();
        m_apartment = nullptr;
        MessageRouter::Get()->DeleteStaApartment();
        if (m_ownsRouter) MessageRouter::DestroyInstance();
    }
    SteppedApartment(const SteppedApartment &) = delete;
    SteppedApartment &operator=(const SteppedApartment &) = delete;

    const ApartmentId &GetId() const { return m_id; }
    const SmartPtr<Apartment> &Get() const { return m_apartment; }

    // Runs the due timers, then the next message when one is queued or
    // arrives within wait; false when none came. A quit message is run
    // (its flag kept in QuitSeen) like any other.
    bool Step(const TimeSpan &wait = TimeSpan()) {
        m_apartment->RunTimers();
        Object *message = wait.GetTotalMicroseconds() > 0 ? m_apartment->GetNextMessage(wait)
                                                          : m_apartment->GetNextMessage(TimeSpan::FromMilliseconds(1));
        if (message == nullptr) return false;
        bool quit = false;
        m_apartment->ProcessSingleMessage(message, quit);
        m_quitSeen = m_quitSeen || quit;
        return true;
    }
    // Steps until the queue is empty or limit messages ran; how many ran.
    size_t RunPending(size_t limit = 10000) {
        size_t ran = 0;
        while (ran < limit && Step()) ++ran;
        return ran;
    }
    bool QuitSeen() const { return m_quitSeen; }

private:
    bool m_ownsRouter;
    bool m_quitSeen = false;
    ApartmentId m_id;
    SmartPtr<Apartment> m_apartment;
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
