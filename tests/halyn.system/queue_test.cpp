// ctest-labels: tsan
#include "halyn.system/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "halyn.system/Box.h"
#include "halyn.system/Log.h"
#include "support/LogCapture.h"

using namespace HalynSystem;

namespace {

// A payload that counts its destruction.
class Payload : public Object {
    HALYN_CLASS_NAME(Payload, Object)

    Payload(int value, std::atomic<int> *destroyed) : m_value(value), m_destroyed(destroyed) {}
    ~Payload() override {
        if (m_destroyed) ++*m_destroyed;
    }
    int m_value;
    // Borrowed, so the counter must outlive the payload; null means the destruction goes
    // uncounted.
    std::atomic<int> *m_destroyed;
};

// Returns a raw pointer that the receiver must own. The payload passes from `data` into the
// message, so `data` has nothing left to destroy on return.
Object *Message(int value, std::atomic<int> *destroyed = nullptr) {
    AutoPtr<Object> data(new Payload(value, destroyed));
    return new MessageQueueMessage(MessageHandlerId(7), MessageTypeOneWay, data);
}

// Consumes the message: `owned` deletes it on return, after the value has been read. Anything that
// is not a MessageQueueMessage, null included, gives -1. The data must be a Payload, since that
// cast is unchecked.
int ValueOf(Object *message) {
    AutoPtr<Object> owned(message);
    MessageQueueMessage *m = dynamic_cast<MessageQueueMessage *>(message);
    return m ? static_cast<Payload *>(m->GetData().Get())->m_value : -1;
}

TEST(MessageQueueTest, PriorityLaneDrainsFirstEachLaneInArrivalOrder) {
    SmartPtr<MessageQueue> queue = MessageQueue::Create();
    const struct {
        int value;
        bool priority;
    } arrivals[] = {{1, false}, {2, true}, {3, false}, {4, true}, {5, false}, {6, true}};
    for (const auto &a : arrivals) queue->Enqueue(Message(a.value), a.priority);
    std::vector<int> order;
    while (Object *m = queue->Dequeue()) order.push_back(ValueOf(m));
    // 2, 4 and 6 were enqueued with priority, so they overtake 1, which arrived first.
    EXPECT_EQ((std::vector<int>{2, 4, 6, 1, 3, 5}), order);
    EXPECT_TRUE(queue->IsEmpty());
}

TEST(MessageQueueTest, WaitsAndDeadlines) {
    SmartPtr<MessageQueue> queue = MessageQueue::Create();
    EXPECT_EQ(nullptr, queue->Dequeue(TimeSpan()));
    // Below 1 ms still waits (about 1 ms) and finds nothing.
    EXPECT_EQ(nullptr, queue->Dequeue(TimeSpan::FromMicroseconds(300)));

    // Stays queued through the past-deadline check, so the null there cannot come from an empty
    // queue.
    queue->Enqueue(Message(1), false);
    // A deadline already past returns at once without looking.
    DateTime past = DateTime::GetTickCount();
    past -= TimeSpan::FromMilliseconds(5);
    EXPECT_EQ(nullptr, queue->Dequeue(past));
    EXPECT_FALSE(queue->IsEmpty());
    DateTime future = DateTime::GetTickCount() + TimeSpan::FromSeconds(5);
    EXPECT_EQ(1, ValueOf(queue->Dequeue(future)));

    // Capture starts only now, so the count covers just the negative wait.
    HalynTest::LogCapture log;
    EXPECT_EQ(nullptr, queue->Dequeue(TimeSpan::FromMicroseconds(-1)));
    log.Stop();
    // Must be an ASSERT: it leaves the test before Lines()[0] is read from an empty list.
    ASSERT_EQ(1u, log.Count());
    EXPECT_EQ("Assertion Failure - 'wait.GetTotalMicroseconds() >= 0'", log.Lines()[0]);
}

TEST(MessageQueueTest, ClearDestroysPayloadsAndMessagesHandOverTheirData) {
    // Declared before the queue and the payload owners, so it is destroyed after them and late
    // destructor calls still find it.
    std::atomic<int> destroyed(0);
    SmartPtr<MessageQueue> queue = MessageQueue::Create();
    // Even values take the priority lane, ten in each, so Clear has to empty both.
    for (int i = 0; i < 20; ++i) queue->Enqueue(Message(i, &destroyed), i % 2 == 0);
    queue->Clear();
    EXPECT_TRUE(queue->IsEmpty());
    EXPECT_EQ(20, destroyed.load());

    // A closed queue drops what it holds and everything enqueued later.
    queue->Enqueue(Message(1, &destroyed), false);
    queue->Close();
    EXPECT_EQ(21, destroyed.load());
    queue->Enqueue(Message(2, &destroyed), true);
    // Enqueue on a closed queue still takes ownership: the message is destroyed at once, 21 to 22.
    EXPECT_EQ(22, destroyed.load());
    EXPECT_TRUE(queue->IsEmpty());
    EXPECT_EQ(nullptr, queue->Dequeue());

    AutoPtr<Object> data(new Payload(5, &destroyed));
    MessageQueueMessage message(MessageHandlerId(3), MessageTypeCall, data);
    EXPECT_TRUE(data.IsNull());
    EXPECT_EQ(MessageTypeCall, message.GetType());
    EXPECT_EQ(MessageHandlerId(3), message.GetId());
    AutoPtr<Object> taken = message.TakeData();
    EXPECT_TRUE(message.GetData().IsNull());
    EXPECT_FALSE(taken.IsNull());
}

TEST(MessageQueueTest, ASignalBeforeTheWaitIsKeptAndManyProducersLoseNothing) {
    SmartPtr<MessageQueue> queue = MessageQueue::Create();
    const int kProducers = 4;
    const int kEach = 500;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&queue, p] {
            // The value encodes its origin: producer 2 with i = 203 sends 1203, which the consumer
            // splits by / 500 and % 500. As 203 % 3 is 2, it goes to the normal lane, slot 2 * 2 +
            // 1 = 5.
            for (int i = 0; i < kEach; ++i) queue->Enqueue(Message(p * kEach + i), i % 3 == 0);
        });
    // Two slots per producer; -1 lets i = 0 pass the first comparison.
    std::vector<int> lastSeen(kProducers * 2, -1);
    int received = 0;
    // Bounds the loop, so a lost message fails the final count instead of hanging the test.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received < kProducers * kEach && std::chrono::steady_clock::now() < deadline) {
        Object *m = queue->Dequeue(TimeSpan::FromMilliseconds(100));
        if (!m) continue;
        int v = ValueOf(m);
        int producer = v / kEach, i = v % kEach;
        // Within one producer and one lane the order is kept.
        int lane = producer * 2 + (i % 3 == 0 ? 0 : 1);
        // Not an ASSERT, which would return with threads still joinable, and destroying those
        // calls std::terminate.
        EXPECT_LT(lastSeen[lane], i);
        lastSeen[lane] = i;
        ++received;
    }
    for (std::thread &t : producers) t.join();
    EXPECT_EQ(kProducers * kEach, received);
}

}  // namespace
