// Dispatch, rate shaping and completion on the live command handler.
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "halyn.api/CommandHandler.h"
#include "halyn.system/Log.h"
#include "halyn.system/SdkConfig.h"
#include "halyn/halyn.h"
#include "support/Wait.h"

using HalynApi::CommandHandler;

namespace {

// Stands still until a test adds to it, so a refill of the rate shaper depends on the test and not
// on how fast the machine is. Nothing sets it back between tests; it only moves forward.
std::atomic<int64_t> g_tick{100000};
int64_t FakeTick() { return g_tick.load(); }

// Knows two request types: whatever is not the mute request comes back as a connector create
// record. Each creation also binds the type's handler again, so a test that installs its own
// handler must do so after its last call here.
hn_req_base *Create(hn_request_type type) {
    if (type == req_connector_mute_local_mic) {
        hn_req_connector_mute_local_mic *r = nullptr;
        hn_req_connector_mute_local_mic_create(&r);
        return &r->base;
    }
    hn_req_connector_create *r = nullptr;
    hn_req_connector_create_create(&r);
    return &r->base;
}

// Takes every queued response and returns their request types in order.
std::vector<int> Drain() {
    std::vector<int> types;
    hn_message_base *m = nullptr;
    // The result is 0 even for a null message, so the loop ends on the result and the pointer is
    // tested separately.
    while (hn_get_message(&m) == 0) {
        if (m && m->type == msg_response) types.push_back(reinterpret_cast<hn_resp_base *>(m)->type);
        hn_destroy_message(m);
    }
    return types;
}

// Polls for the whole time instead of stopping at the first response. An empty result therefore
// means that nothing came in that time, and a count also shows that no surplus followed.
std::vector<int> DrainFor(int ms) {
    std::vector<int> all;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        for (int t : Drain()) all.push_back(t);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return all;
}

// Each test starts the library itself, because the processing mode differs and the fake clock has
// to be in place before the start.
class Dispatch : public ::testing::Test {
protected:
    void Start(uint32_t mode) {
        hn_sdk_config config;
        hn_get_default_config(&config);
        config.processing_mode = mode;
        ASSERT_EQ(0, hn_initialize2(&config));
    }
    void TearDown() override {
        // The library goes down before the real clock comes back, so a running shaper never sees
        // the time jump. The result is not checked, since a test may have shut down already.
        hn_uninitialize();
        CommandHandler::SetRateShaperTickForTesting(nullptr);
    }
};

}  // namespace

TEST_F(Dispatch, QueuedModeShapesBurstsAndKeepsOrder) {
    CommandHandler::SetRateShaperTickForTesting(&FakeTick);
    Start(1);
    // Before the handler exists the setter is lost.
    hn_set_message_rate_params(1, 15.0f, 1);
    // Compared by difference, so the test does not depend on episodes counted earlier in the
    // process.
    unsigned int episodesBefore = CommandHandler::getMessageOverloadCount();
    // One more than the full bucket pays for. With the clock standing still 30 go through and the
    // 31st stays queued; had the setter above taken effect, only one would have passed.
    for (int i = 0; i < 31; ++i) ASSERT_EQ(0, hn_issue_request(Create(req_connector_create)));
    ASSERT_TRUE(HalynTest::WaitUntil([] { return CommandHandler::tryGetObjectProxy() != nullptr; }));
    std::vector<int> first = DrainFor(300);
    EXPECT_EQ(30u, first.size());
    // An exempt request behind the held-back one waits with it.
    ASSERT_EQ(0, hn_issue_request(Create(req_connector_mute_local_mic)));
    EXPECT_TRUE(DrainFor(200).empty());
    // Two requests are waiting by now, but they belong to one overload episode, so the count has
    // risen by one and not by two.
    EXPECT_EQ(episodesBefore + 1, CommandHandler::getMessageOverloadCount());
    g_tick += 66;  // one token: the pump releases the front, then the exempt one
    std::vector<int> released = DrainFor(300);
    EXPECT_EQ((std::vector<int>{resp_connector_create, resp_connector_mute_local_mic}), released);
    // With the queue empty an exempt request runs at once on an empty bucket.
    ASSERT_EQ(0, hn_issue_request(Create(req_connector_mute_local_mic)));
    EXPECT_EQ(1u, DrainFor(200).size());
    // Once the handler exists the setter applies: two tokens, then one held.
    hn_set_message_rate_params(2, 15.0f, 1);
    // The bucket of two pays for the first two. The third is held and opens the second episode.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(0, hn_issue_request(Create(req_connector_create)));
    EXPECT_EQ(2u, DrainFor(300).size());
    EXPECT_EQ(episodesBefore + 2, CommandHandler::getMessageOverloadCount());
    // A refused speed keeps the old one; defaults come back with a full bucket.
    hn_set_message_rate_params(2, 0.0f, 0);
    // The clock has not moved since the burst, so the one response expected below can only be paid
    // for by the refilled bucket, not by elapsed time.
    hn_set_default_message_rate_params();
    EXPECT_EQ(1u, DrainFor(300).size());
}

TEST_F(Dispatch, DirectModeHoldsNothingBack) {
    CommandHandler::SetRateShaperTickForTesting(&FakeTick);
    Start(2);
    // Ten more than queued mode lets through on the same frozen clock, so shaping in this mode
    // would leave the wait below short of 40.
    for (int i = 0; i < 40; ++i) ASSERT_EQ(0, hn_issue_request(Create(req_connector_create)));
    size_t got = 0;
    ASSERT_TRUE(HalynTest::WaitUntil([&] {
        // Draining removes what it counts, and the responses may arrive over several polls, so the
        // counts are added up. A surplus would step past 40 and fail the wait.
        got += Drain().size();
        return got == 40;
    }));
}

namespace {

struct Outcome {
    int returnCode, statusCode;
    std::string text;
};

// Tells the handler which row to play. Handlers are plain function pointers and cannot capture
// anything, so the index travels through a global.
std::atomic<int> g_case{0};
// The code and text handed to the command, and what the response must then carry. For example 3001
// with a null text becomes status 1008 with "Invalid Parameter.", while "my own words" are kept;
// 4242 goes through unchanged. The return code is 1 for each failure and 0 for a pass, where the
// code column is not used.
struct CompletionCase {
    int code;
    const char *text;
    bool pass;
    Outcome expected;
} const kCompletionCases[] = {
    {3001, nullptr, false, {1, 1008, "Invalid Parameter."}},
    {3001, "my own words", false, {1, 1008, "my own words"}},
    {1013, "", false, {1, 1013, ""}},
    {1054, nullptr, false, {1, 1054, ""}},
    {10007, "", false, {1, 10007, "Failed to connect to server"}},
    {4242, nullptr, false, {1, 4242, ""}},
    {0, "", true, {0, 0, ""}},
    {0, "done", true, {0, 0, "done"}},
};

std::atomic<uint32_t> g_rowsBefore{0}, g_rowsAfterEvent{0};

// Takes the place of the request's own handler. Exactly one of the two completions runs, which
// gives the one response the test waits for.
void CompleteByCase(CommandHandler *handler, hn_req_base *request) {
    const CompletionCase &c = kCompletionCases[g_case.load()];
    HalynApi::CommandPtr command = HalynApi::Command<hn_req_base, hn_resp_base>::Create(request);
    if (c.pass) {
        handler->PassCommand(command, c.text);
    } else {
        handler->FailCommand(command, c.code, c.text);
    }
}

// Posts the event before it completes the request, so the event must leave the queue first. The
// bucket totals are read on both sides of the post, with nothing else in between that could change
// them here.
void PostOneEvent(CommandHandler *handler, hn_req_base *request) {
    g_rowsBefore = handler->GetEventAggregator()->GetTotalBuckets();
    hn_evt_idle_state_changed *event = nullptr;
    hn_evt_idle_state_changed_create(&event);
    handler->PostEvent(event, false);
    // The pointer is passed by reference and cleared, so the event is no longer this function's to
    // release.
    EXPECT_EQ(nullptr, event);
    g_rowsAfterEvent = handler->GetEventAggregator()->GetTotalBuckets();
    handler->PassCommand(HalynApi::Command<hn_req_base, hn_resp_base>::Create(request), "");
}

}  // namespace

TEST_F(Dispatch, CompletionFillsStatusByCodeAndText) {
    Start(2);
    // Every creation binds the type again, so the records come first.
    const size_t n = sizeof kCompletionCases / sizeof kCompletionCases[0];
    std::vector<hn_req_base *> requests;
    // One record more than there are rows: eight rows make nine records, and requests[8] is kept
    // for the event step at the end.
    for (size_t i = 0; i <= n; ++i) requests.push_back(Create(req_connector_create));
    CommandHandler::SetCommandProcessingFunction(req_connector_create, &CompleteByCase);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        // Set before the request is issued. The next row starts only after this response has been
        // taken, so the index does not change under a handler that still needs it.
        g_case = static_cast<int>(i);
        ASSERT_EQ(0, hn_issue_request(requests[i]));
        hn_message_base *m = nullptr;
        ASSERT_TRUE(HalynTest::WaitUntil([&] { return hn_get_message(&m) == 0; }));
        ASSERT_NE(nullptr, m);
        auto *resp = reinterpret_cast<hn_resp_base *>(m);
        const Outcome &e = kCompletionCases[i].expected;
        EXPECT_EQ(e.returnCode, resp->return_code);
        EXPECT_EQ(e.statusCode, resp->status_code);
        ASSERT_NE(nullptr, resp->status_string);
        EXPECT_EQ(e.text, resp->status_string);
        hn_destroy_message(m);
    }
    CommandHandler::SetCommandProcessingFunction(req_connector_create, &PostOneEvent);
    ASSERT_EQ(0, hn_issue_request(requests[n]));
    std::vector<int> kinds;
    // A null message would be recorded as 0 and show up in the comparison instead of being lost.
    ASSERT_TRUE(HalynTest::WaitUntil([&] {
        hn_message_base *m = nullptr;
        while (hn_get_message(&m) == 0) {
            kinds.push_back(m ? m->type : 0);
            hn_destroy_message(m);
        }
        return kinds.size() == 2;
    }));
    EXPECT_EQ((std::vector<int>{msg_event, msg_response}), kinds);
    EXPECT_EQ(g_rowsBefore.load(), g_rowsAfterEvent.load());  // not aggregated
    // The table can be used without a started library, so shutdown is not relied on to remove the
    // test's handler.
    CommandHandler::SetCommandProcessingFunction(req_connector_create, &HalynApi::handle_not_implemented_command);
}

namespace {
// Just enough of a state change for the status functions. The arrow operator returns the object
// itself, so code that expects a pointer-like change also works with this plain value.
struct Change {
    uint32_t code;
    uint32_t GetStatusCode() const { return code; }
    const Change *operator->() const { return this; }
};
struct EventStatus {
    int status_code = 0;
    char *status_string = nullptr;
};
}  // namespace

TEST(EventStatus, StateChangesFillCodeAndText) {
    // A null message selects SetStatus, any other SetStatusMessage. Text that is already there
    // wins over the code's own: 3001 over "kept" gives 1008 and still "kept".
    struct Case {
        uint32_t change;
        const char *before;
        const char *message;
        int code;
        const char *text;
    } cases[] = {
        {0, "kept", nullptr, 0, "kept"},
        {0, nullptr, nullptr, 0, ""},
        {3001, "", nullptr, 1008, "Invalid Parameter."},
        {3001, "kept", nullptr, 1008, "kept"},
        {3001, nullptr, "from the change", 1008, "from the change"},
        {3016, nullptr, "", 3016, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.change);
        EventStatus e;
        // Comes from the library's allocator because the string is given back with hn_free below,
        // whether or not it was replaced.
        e.status_string = c.before ? hn_strdup(c.before) : nullptr;
        if (c.message) {
            CommandHandler::SetStatusMessage(Change{c.change}, &e, HalynSystem::String(c.message));
        } else {
            CommandHandler::SetStatus(Change{c.change}, &e);
        }
        EXPECT_EQ(c.code, e.status_code);
        ASSERT_NE(nullptr, e.status_string);
        EXPECT_STREQ(c.text, e.status_string);
        hn_free(e.status_string);
    }
}

TEST(DispatchTable, RangeChecks) {
    HalynSystem::SetLogMask(3);
    // 137 is the last type that takes a handler. Its binding is noted first to show that the
    // refused 138 did not end up in the neighbouring slot.
    auto before = CommandHandler::GetCommandProcessingFunction(137);
    CommandHandler::SetCommandProcessingFunction(static_cast<hn_request_type>(0), &CompleteByCase);
    CommandHandler::SetCommandProcessingFunction(static_cast<hn_request_type>(138), &CompleteByCase);
    EXPECT_EQ(nullptr, CommandHandler::GetCommandProcessingFunction(0));
    EXPECT_EQ(before, CommandHandler::GetCommandProcessingFunction(137));
    CommandHandler::SetCommandProcessingFunction(static_cast<hn_request_type>(137), &CompleteByCase);
    EXPECT_EQ(&CompleteByCase, CommandHandler::GetCommandProcessingFunction(137));
}

namespace {
std::string g_uris[3];
// The two login responses keep their uri in different members, so the type decides which one is
// filled. Any type but resp_account_login is treated as the token login.
hn_resp_base *LoginResponse(hn_response_type type, int rc, const char *uri) {
    hn_resp_base *r = hn_create_resp(type);
    r->return_code = rc;
    char **slot = type == resp_account_login ? &reinterpret_cast<hn_resp_account_login *>(r)->uri
                                             : &reinterpret_cast<hn_resp_account_authtoken_login *>(r)->uri;
    *slot = hn_strdup(uri);
    return r;
}
// The order of the three calls is the test: the first login is remembered, the failed one must
// still yield the first uri, and the token login then replaces it. The results are copied into
// strings before the responses are destroyed.
void TrackUris(CommandHandler *handler, hn_req_base *request) {
    hn_resp_base *ok = LoginResponse(resp_account_login, 0, "sip:first@x");
    hn_resp_base *failed = LoginResponse(resp_account_login, 1, "sip:failed@x");
    hn_resp_base *token = LoginResponse(resp_account_authtoken_login, 0, "sip:token@x");
    g_uris[0] = handler->GetRelevantUri(*ok).c_str();
    g_uris[1] = handler->GetRelevantUri(*failed).c_str();
    g_uris[2] = handler->GetRelevantUri(*token).c_str();
    for (hn_resp_base *r : {ok, failed, token}) destroy_resp(r);
    handler->PassCommand(HalynApi::Command<hn_req_base, hn_resp_base>::Create(request), "");
}
std::atomic<bool> g_busyEntered{false};
// Sleeps 3.5 s, longer than the 3 s for which shutdown waits, and raises the flag first so the
// test knows that the handler is running.
void StayBusy(CommandHandler *handler, hn_req_base *request) {
    g_busyEntered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    handler->PassCommand(HalynApi::Command<hn_req_base, hn_resp_base>::Create(request), "");
}
}  // namespace

TEST_F(Dispatch, RelevantUriFollowsSuccessfulLoginsOnly) {
    Start(2);
    hn_req_account_login *login = nullptr;
    hn_req_account_login_create(&login);  // registers the login classes
    hn_req_account_authtoken_login *token = nullptr;
    hn_req_account_authtoken_login_create(&token);
    // Only the creation mattered, so both records are released without being issued.
    destroy_req(&login->base);
    destroy_req(&token->base);
    hn_req_base *req = Create(req_connector_create);
    CommandHandler::SetCommandProcessingFunction(req_connector_create, &TrackUris);
    ASSERT_EQ(0, hn_issue_request(req));
    hn_message_base *m = nullptr;
    ASSERT_TRUE(HalynTest::WaitUntil([&] { return hn_get_message(&m) == 0; }));
    // The handler completes the request after it has written the uris, so they can be read once
    // this response is here.
    hn_destroy_message(m);
    EXPECT_EQ("sip:first@x", g_uris[0]);
    EXPECT_EQ("sip:first@x", g_uris[1]);
    EXPECT_EQ("sip:token@x", g_uris[2]);
    CommandHandler::SetCommandProcessingFunction(req_connector_create, &HalynApi::handle_not_implemented_command);
}

TEST_F(Dispatch, BusyHandlerDoesNotStallShutdown) {
    Start(2);
    hn_req_base *req = Create(req_connector_create);
    CommandHandler::SetCommandProcessingFunction(req_connector_create, &StayBusy);
    ASSERT_EQ(0, hn_issue_request(req));
    ASSERT_TRUE(HalynTest::WaitUntil([] { return g_busyEntered.load(); }));
    // Shutdown waits 3 s in vain and then about half a second more for the handler to return, some
    // 3.5 s in all, well under the limit.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, hn_uninitialize());
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The wait gives up after 3 s; joining the apartment then ends with the handler.
    EXPECT_LT(took.count(), 6000);
    CommandHandler::SetCommandProcessingFunction(req_connector_create, &HalynApi::handle_not_implemented_command);
}

TEST_F(Dispatch, HeldBackRequestsGetNoResponseButAreReleased) {
    CommandHandler::SetRateShaperTickForTesting(&FakeTick);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Taken before the start, so whatever the library allocates up to its shutdown has to be
        // released again, the three held requests included.
        const uint64_t baseline = gCurrentAllocatedMemory;
        Start(1);
        // Brings the handler into being; the rate setter below would have no effect without it.
        ASSERT_EQ(0, hn_issue_request(Create(req_connector_create)));
        EXPECT_EQ(1u, DrainFor(150).size());
        hn_set_message_rate_params(0, 15.0f, 1);  // nothing passes any more
        for (int i = 0; i < 3; ++i) ASSERT_EQ(0, hn_issue_request(Create(req_connector_create)));
        EXPECT_TRUE(DrainFor(150).empty());
        ASSERT_EQ(0, hn_uninitialize());
        // The first round warms up what lives for the process.
        if (round == 1) {
            EXPECT_EQ(baseline, gCurrentAllocatedMemory);
        }
    }
}
