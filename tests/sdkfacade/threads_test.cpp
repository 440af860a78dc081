// ctest-labels: tsan
// Several application threads on the queues at once.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "halyn.api/SdkCounters.h"
#include "halyn/halyn.h"
#include "support/Wait.h"

namespace {

hn_req_base *ConnectorCreate() {
    hn_req_connector_create *r = nullptr;
    hn_req_connector_create_create(&r);
    return &r->base;
}

std::atomic<int> g_takenInCallback{0};
// Gates the callback, so that it takes messages just during the counted part of a cycle and leaves
// the queue alone once shutdown is near.
std::atomic<bool> g_callbackTakes{false};

void TakeSome(void *) {
    if (!g_callbackTakes.load()) return;
    hn_message_base *m = nullptr;
    // A result of 0 does not promise a message: the pointer can still be null, and then nothing is
    // counted.
    if (hn_get_message(&m) == 0) {
        if (m) g_takenInCallback++;
        hn_destroy_message(m);
    }
}

void Cycle(int issuers, int perThread) {
    hn_sdk_config config;
    hn_get_default_config(&config);
    config.processing_mode = 2;  // no rate shaping: all at once
    ASSERT_EQ(0, hn_initialize2(&config));
    hn_register_message_notification_handler(&TakeSome, nullptr);
    // The counters run on from one cycle to the next, so the checks at the end compare
    // differences.
    const uint32_t issuedBefore = g_request_count.load(), takenBefore = g_response_count.load();
    std::atomic<int> taken{0};
    std::atomic<bool> done{false};
    g_takenInCallback = 0;
    g_callbackTakes = true;
    std::vector<std::thread> threads;
    // Every issuer races to create the handler with its first request.
    for (int i = 0; i < issuers; ++i) {
        threads.emplace_back([&] {
            // A failed ASSERT inside the lambda ends that issuer thread, not the test; the total
            // is then missed below.
            for (int k = 0; k < perThread; ++k) ASSERT_EQ(0, hn_issue_request(ConnectorCreate()));
        });
    }
    // The same loop serves as a busy poller and as a waiter. The waiter's short timeout sends it
    // back to look at the done flag, so neither can hang at the join.
    auto taker = [&](bool wait) {
        while (!done.load()) {
            if (wait && hn_wait_for_message(5) != 0) continue;
            hn_message_base *m = nullptr;
            if (hn_get_message(&m) == 0) {
                if (m) taken++;
                hn_destroy_message(m);
            }
        }
    };
    std::thread poller(taker, false), waiter(taker, true);
    for (auto &t : threads) t.join();
    const int total = issuers * perThread;
    // Which of the three takers gets a message is open, so only the sum is checked: 4 issuers with
    // 50 requests each must give 200.
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return taken.load() + g_takenInCallback.load() == total; }, 20000));
    done = true;
    hn_issue_request(ConnectorCreate());  // wakes the waiter for its last look
    poller.join();
    waiter.join();
    g_callbackTakes = false;
    // The extra one is the waking request: a cycle of 4 times 50 counts 201.
    EXPECT_EQ(static_cast<uint32_t>(total + 1), g_request_count.load() - issuedBefore);
    // Just a lower bound, because the answer to the waking request may or may not have been taken
    // by now.
    EXPECT_LE(static_cast<uint32_t>(total), g_response_count.load() - takenBefore);
    EXPECT_EQ(0, hn_uninitialize());
}

}  // namespace

TEST(Threads, LazyRegistrationFromEightThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> made{0};
    for (int i = 0; i < 8; ++i) {
        // The threads create two request types at once without initialising the library here, so
        // first use is contended. 8 threads with 20 rounds make 160 pairs, each freed by its own
        // thread.
        threads.emplace_back([&] {
            for (int k = 0; k < 20; ++k) {
                hn_req_session_create *s = nullptr;
                hn_req_session_create_create(&s);
                hn_req_account_logout *l = nullptr;
                hn_req_account_logout_create(&l);
                if (s && l) made++;
                destroy_req(&s->base);
                destroy_req(&l->base);
            }
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(160, made.load());
}

TEST(Threads, IssueTakeAndWaitFromManyThreads) {
    Cycle(2, 5);  // warm-up: singletons that live for the process
    // Read after the first cycle, which has already paid for what stays allocated. The larger
    // second cycle must then give back everything it took, to the byte.
    const uint64_t baseline = gCurrentAllocatedMemory;
    Cycle(4, 50);
    EXPECT_EQ(baseline, gCurrentAllocatedMemory);
    EXPECT_EQ(0, hn_on_application_exit());
}
