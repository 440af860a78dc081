// ctest-labels: tsan
#include "halyn.api/ResponseQueue.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "halyn.api/CommandHandler.h"
#include "halyn/hn_api_events.h"
#include "halyn/hn_memory.h"

using HalynApi::ResponseQueue;

namespace {
hn_message_base *NewEvent() {
    hn_evt_idle_state_changed *e = nullptr;
    hn_evt_idle_state_changed_create(&e);
    return reinterpret_cast<hn_message_base *>(e);
}
}  // namespace

TEST(ResponseQueue, EnqueueTakesOverAndSignalIsAFlag) {
    ResponseQueue q;
    hn_message_base *m = NewEvent();
    hn_message_base *keep = m;
    q.Enqueue(m);
    EXPECT_EQ(nullptr, m);
    hn_message_base *empty = nullptr;
    q.Enqueue(empty);
    EXPECT_TRUE(q.WaitForMessage(0));   // set once by both enqueues
    EXPECT_FALSE(q.WaitForMessage(0));  // and consumed by one wait
    hn_message_base *out = nullptr;
    ASSERT_TRUE(q.Dequeue(out));
    EXPECT_EQ(keep, out);
    hn_destroy_message(out);
    out = reinterpret_cast<hn_message_base *>(1);
    ASSERT_TRUE(q.Dequeue(out));
    EXPECT_EQ(nullptr, out);
    EXPECT_FALSE(q.Dequeue(out));
}

TEST(ResponseQueue, OneSetWakesEveryWaiter) {
    ResponseQueue q;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { woken += q.WaitForMessage(5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    hn_message_base *empty = nullptr;
    q.Enqueue(empty);
    for (auto &t : waiters) t.join();
    EXPECT_EQ(3, woken.load());
    EXPECT_FALSE(q.WaitForMessage(0));  // clear again afterwards
}

TEST(ResponseQueue, FreeingReleasesEveryEntryPastEmptyOnes) {
    HalynApi::CommandHandler::FreeResponseQueue();
    const uint64_t baseline = gCurrentAllocatedMemory;
    ResponseQueue *q = HalynApi::CommandHandler::GetResponseQueue();
    hn_message_base *a = NewEvent(), *empty = nullptr, *b = NewEvent();
    q->Enqueue(a);
    q->Enqueue(empty);
    q->Enqueue(b);
    EXPECT_GT(gCurrentAllocatedMemory, baseline);
    HalynApi::CommandHandler::FreeResponseQueue();
    EXPECT_EQ(nullptr, HalynApi::CommandHandler::tryGetResponseQueue());
    EXPECT_EQ(baseline, gCurrentAllocatedMemory);
}
