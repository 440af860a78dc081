// Configuration, start-up and shutdown, and the two queues, through the
// exported functions.
#include <osipparser2/osip_port.h>
#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "halyn.api/CommandHandler.h"
#include "halyn.system/Log.h"
#include "halyn.system/SdkConfig.h"
#include "halyn/halyn.h"
#include "hnintercept/HncMemoryallocator.h"
#include "support/LogCapture.h"
#include "support/Wait.h"

namespace {

// These are not fixed values: once a configuration has been installed, the call hands that one out
// again. A test that installs callbacks or another mode therefore has to think of the tests after
// it.
hn_sdk_config Defaults() {
    hn_sdk_config c;
    EXPECT_EQ(0, hn_get_default_config(&c));
    return c;
}

// Waits for one message, which the caller must destroy. Null is a valid message, so the address 1
// marks "nothing came"; a caller that expects null then fails on a timeout instead of passing by
// mistake.
hn_message_base *TakeOne() {
    hn_message_base *m = reinterpret_cast<hn_message_base *>(1);
    bool got = HalynTest::WaitUntil([&] { return hn_get_message(&m) == 0; });
    EXPECT_TRUE(got);
    return got ? m : reinterpret_cast<hn_message_base *>(1);
}

// Sets no server, so the library refuses the request in process with status 1008. That gives the
// tests a quick, certain response without any network.
hn_req_base *ConnectorCreate() {
    hn_req_connector_create *req = nullptr;
    hn_req_connector_create_create(&req);
    return &req->base;
}

// Counts the failed internal checks among the captured lines of level 1; each line that contains
// the text adds one.
int Checks(const HalynTest::LogCapture &log) {
    int n = 0;
    for (const std::string &l : log.Lines(1)) n += l.find("Assertion Failure - '") != std::string::npos;
    return n;
}

// The callback is a plain function, so the counter reaches it through the cookie. Tests that leave
// it registered keep the object static, so that it outlives them.
struct Counter {
    std::atomic<int> calls{0};
    static void Notify(void *cookie) { static_cast<Counter *>(cookie)->calls++; }
};

}  // namespace

// Runs first: the global copy is untouched until the defaults are asked for.
TEST(SdkConfigDefaults, HandedOutDefaultsDifferFromTheUntouchedGlobal) {
    EXPECT_EQ(3u, g_hn_sdk_config.render_buffer_count);
    EXPECT_EQ(0u, g_hn_sdk_config.codec_mask);
    hn_sdk_config c = Defaults();
    EXPECT_EQ(4u, c.render_buffer_count);
    EXPECT_EQ(39u, c.codec_mask);
    EXPECT_EQ(2u, c.capture_buffer_count);
    EXPECT_EQ(39u, hn_get_available_codecs_mask());
    EXPECT_EQ(39u, hn_get_default_codecs_mask());
    // A missing record gives -1 here, not the 1008 that a bad record gets.
    EXPECT_EQ(-1, hn_get_default_config(nullptr));
}

TEST(SdkConfigDefaults, SizeLimitsWhatIsZeroedAndFilled) {
    struct Case {
        size_t size;
        size_t filled;
    } cases[] = {{100, 100}, {1000, 536}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        // The fill byte makes three zones visible. For size 1000, bytes 0 to 535 must equal the
        // global copy, 536 to 999 must be zero, and 1000 to 1099 must still be 0xAB. For size 100
        // the middle zone is empty.
        std::vector<unsigned char> buffer(1100, 0xAB);
        hn_sdk_config *config = reinterpret_cast<hn_sdk_config *>(buffer.data());
        ASSERT_EQ(0, hn_get_default_config3(config, c.size));
        EXPECT_EQ(0, std::memcmp(buffer.data(), &g_hn_sdk_config, c.filled));
        for (size_t i = c.filled; i < c.size; ++i) ASSERT_EQ(0, buffer[i]) << i;
        for (size_t i = c.size; i < buffer.size(); ++i) ASSERT_EQ(0xAB, buffer[i]) << i;
    }
}

TEST(SdkConfigDefaults, PreferredSipPortTakesOnlyTheOpenRange) {
    // A refused value leaves the field as it was, so the order matters.
    struct Case {
        // Both ends, 1024 and 65534, are outside; 1025 and 65533 are the first and last accepted.
        // The second "65534" follows an accepted value and must leave 1025 in place.
        const char *value;
        uint32_t expected;
    } cases[] = {{"1024", 0}, {"65534", 0}, {"abc", 0}, {"1025", 1025}, {"65534", 1025}, {"65533", 65533}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        setenv("HALYN_PREFERRED_SIP_PORT", c.value, 1);
        EXPECT_EQ(c.expected, Defaults().preferred_sip_port);
    }
    unsetenv("HALYN_PREFERRED_SIP_PORT");
    // The accepted port stays in the global copy, from which later defaults are made, so removing
    // the variable alone would not undo it.
    __atomic_store_n(&g_hn_sdk_config.preferred_sip_port, 0u, __ATOMIC_RELAXED);
}

class Entry : public ::testing::Test {
protected:
    void TearDown() override {
        // The order is fixed: hn_on_application_exit returns 1086 while the library is still
        // running. The result here is ignored because many tests have shut down already and get
        // 1012.
        hn_uninitialize();
        ASSERT_EQ(0, hn_on_application_exit());
    }
};

TEST_F(Entry, BadRecordsReturn1008AndLeaveTheLibraryDown) {
    auto plainMalloc = [](size_t n) { return malloc(n); };
    auto alignedAlloc = [](size_t, size_t n) { return malloc(n); };
    auto hook = [](void *, int, const void *, int32_t, void **, int32_t *, void **, int32_t *) {};
    // Each row spoils one setting of an otherwise good record, so the 1008 can only come from that
    // setting. The rows with a hook alone lack the functions that must be given along with it.
    struct Case {
        const char *name;
        void (*change)(hn_sdk_config &);
    } cases[] = {
        {"version_1 2", [](hn_sdk_config &c) { c.version_1 = 2; }},
        {"version_2 0", [](hn_sdk_config &c) { c.version_2 = 0; }},
        {"processing_mode 0", [](hn_sdk_config &c) { c.processing_mode = 0; }},
        {"processing_mode 2049", [](hn_sdk_config &c) { c.processing_mode = 2049; }},
        {"range_word_1 51", [](hn_sdk_config &c) { c.range_word_1 = 51; }},
        {"range_word_2 0", [](hn_sdk_config &c) { c.range_word_2 = 0; }},
        {"before_send_hook alone",
         [](hn_sdk_config &c) {
             c.before_send_hook = +[](void *, int, const void *, int32_t, void **, int32_t *, void **, int32_t *) {};
         }},
        {"malloc_hook alone", [](hn_sdk_config &c) { c.malloc_hook = +[](size_t n) { return malloc(n); }; }},
        {"memalign_hook alone",
         [](hn_sdk_config &c) { c.memalign_hook = +[](size_t, size_t n) { return malloc(n); }; }},
    };
    (void)plainMalloc;
    (void)alignedAlloc;
    (void)hook;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hn_sdk_config config = Defaults();
        c.change(config);
        EXPECT_EQ(1008, hn_initialize2(&config));
        // 1012 shows that the refused call left nothing running that would need a shutdown.
        EXPECT_EQ(1012, hn_uninitialize());
        // The record is refused before its allocator hooks are put in place, also in the rows that
        // set one.
        EXPECT_EQ(nullptr, vpfMallocFunc);
    }
    EXPECT_EQ(-1, hn_initialize3(nullptr, 536));
}

TEST_F(Entry, ShortRecordNeverSplitsAWord) {
    hn_sdk_config config = Defaults();
    config.processing_mode = 4;
    // A pattern that is not zero, so the comparison below also notices reserved bytes that were
    // not copied.
    std::memset(config.reserved_1, 0x5A, sizeof config.reserved_1);
    // Half of this pointer lies inside 300 bytes; none of it may be taken.
    config.malloc_hook = +[](size_t n) { return malloc(n); };
    // Lies beyond the 300 bytes, so this value must be ignored and the mask stay at 39.
    config.codec_mask = 7;
    ASSERT_EQ(0, hn_initialize3(&config, 300));
    // Only whole 8-byte words are taken: 300 bytes hold 37 of them, which is 296. The hook starts
    // right there and must stay null; half a pointer would be an address that nobody supplied.
    EXPECT_EQ(0, std::memcmp(&g_hn_sdk_config, &config, 296));
    EXPECT_EQ(nullptr, g_hn_sdk_config.malloc_hook);
    EXPECT_EQ(39u, g_hn_sdk_config.codec_mask);
    EXPECT_EQ(4u, g_hn_sdk_config.processing_mode);
}

TEST_F(Entry, SecondInitialisationReturns1085AndWarnsAgain) {
    setenv("HALYN_BLOCK_RTP_IN", "yes", 1);
    hn_sdk_config config = Defaults();
    config.processing_mode = 1;
    ::testing::internal::CaptureStdout();
    // Capturing began after the defaults were fetched, so the two expected lines belong to the two
    // initialisations, the refused one included.
    EXPECT_EQ(0, hn_initialize2(&config));
    config.processing_mode = 7;
    EXPECT_EQ(1085, hn_initialize2(&config));
    std::string out = ::testing::internal::GetCapturedStdout();
    unsetenv("HALYN_BLOCK_RTP_IN");
    const std::string line = "**** WARNING: HALYN_BLOCK_RTP_IN is set to yes ****\n";
    EXPECT_EQ(line + line, out);
    // The refused call has not replaced the running configuration: the mode is still 1, not 7.
    EXPECT_EQ(1u, g_hn_sdk_config.processing_mode);
}

TEST_F(Entry, StateResultsBeforeDuringAndAfter) {
    hn_message_base *m = nullptr;
    EXPECT_EQ(1012, hn_get_message(&m));
    EXPECT_EQ(1012, hn_wait_for_message(10));
    hn_req_base *req = ConnectorCreate();
    // Unlike hn_issue_request, this call does not start the library by itself.
    EXPECT_EQ(1012, hn_issue_request2(req));
    EXPECT_EQ(0, hn_on_application_exit());
    ASSERT_EQ(0, hn_initialize());
    EXPECT_EQ(1086, hn_on_application_exit());
    EXPECT_EQ(1008, hn_get_message(nullptr));
    // Running but empty gives -1, which keeps this case apart from a library that is down (1012)
    // and from a null argument (1008).
    EXPECT_EQ(-1, hn_get_message(&m));
    EXPECT_EQ(nullptr, m);
    EXPECT_EQ(0, hn_uninitialize());
    EXPECT_EQ(1012, hn_uninitialize());
    EXPECT_EQ(0, hn_on_application_exit());
    destroy_req(req);  // refused, so still ours
}

TEST_F(Entry, InitialiseWithoutARecordReusesTheLastOne) {
    hn_sdk_config config = Defaults();
    config.processing_mode = 4;
    ASSERT_EQ(0, hn_initialize2(&config));
    ASSERT_EQ(0, hn_uninitialize());
    // The last installed configuration survives the shutdown and shows up in the defaults.
    EXPECT_EQ(4u, Defaults().processing_mode);
    ASSERT_EQ(0, hn_initialize());
    EXPECT_EQ(4u, g_hn_sdk_config.processing_mode);
    ASSERT_EQ(0, hn_uninitialize());
    // Puts mode 1 back as the last configuration, since later tests would otherwise inherit mode
    // 4. TearDown ends this third start.
    config.processing_mode = 1;
    ASSERT_EQ(0, hn_initialize2(&config));
}

TEST_F(Entry, SipParserAllocatesThroughTheLibrary) {
    ASSERT_EQ(0, hn_initialize());
    // The parser allocates through global function pointers, so comparing them is enough to show
    // whose allocator it uses.
    EXPECT_EQ(&hn_malloc_internal, osip_malloc_func);
    EXPECT_EQ(&hn_free_internal, osip_free_func);
}

namespace {
// Both callbacks get the same cookie, so one object holds a counter for each of them.
struct Seen {
    std::atomic<int> notified{0};
    std::atomic<int> logged{0};
    static void Notify(void *cookie) { static_cast<Seen *>(cookie)->notified++; }
    static void Logged(void *cookie, int, const char *, const char *) { static_cast<Seen *>(cookie)->logged++; }
};
}  // namespace

TEST_F(Entry, ARefusedRequestIsAnsweredWithBothCallbacksInstalled) {
    static Seen seen;  // later hn_initialize() calls reuse this record
    hn_sdk_config config = Defaults();
    config.callback_cookie = &seen;
    config.notification_callback = &Seen::Notify;
    config.log_callback = &Seen::Logged;
    config.log_callback_level = 3;
    ASSERT_EQ(0, hn_initialize2(&config));
    int pending = -1;
    // Issued from a thread that is no apartment yet.
    std::thread([&] { EXPECT_EQ(0, hn_issue_request3(ConnectorCreate(), &pending)); }).join();
    EXPECT_EQ(1, pending);
    EXPECT_EQ(0, hn_wait_for_message(100));
    hn_message_base *m = TakeOne();
    ASSERT_NE(nullptr, m);
    ASSERT_EQ(msg_response, m->type);
    hn_resp_base *resp = reinterpret_cast<hn_resp_base *>(m);
    EXPECT_EQ(resp_connector_create, resp->type);
    // A connector without a server is refused in process.
    EXPECT_EQ(1, resp->return_code);
    EXPECT_EQ(1008, resp->status_code);
    EXPECT_STREQ("Invalid acct_mgmt_server - Server must begin with http or https.", resp->status_string);
    ASSERT_NE(nullptr, resp->request);
    EXPECT_EQ(req_connector_create, resp->request->type);
    hn_destroy_message(m);
    // Polled because the notification need not have run by the time the message can be taken.
    EXPECT_TRUE(HalynTest::WaitUntil([&] { return seen.notified.load() == 1; }));
    EXPECT_GT(seen.logged.load(), 0);  // the command trace at Info
    config.notification_callback = nullptr;
    config.log_callback = nullptr;
    EXPECT_EQ(0, hn_uninitialize());
    // Starts once more only to install a record without callbacks; the next hn_initialize() would
    // otherwise bring these back.
    ASSERT_EQ(0, hn_initialize2(&config));
}

TEST_F(Entry, UndispatchableTypesGiveOneNullMessage) {
    static Counter counter;
    ASSERT_EQ(0, hn_initialize());
    HalynSystem::SetLogMask(3);  // the Info trace would format the record too
    hn_register_message_notification_handler(&Counter::Notify, &counter);
    // Both types pass the range check, so issuing them succeeds, but there is nothing to dispatch
    // them to. The application still gets one message and one notification, only that the message
    // is null.
    for (hn_request_type type : {static_cast<hn_request_type>(17), req_aux_diagnostic_state_dump}) {
        SCOPED_TRACE(type);
        counter.calls = 0;
        // No creation function makes these, so the record is built by hand.
        hn_req_base *req = static_cast<hn_req_base *>(hn_calloc_internal(1, sizeof(hn_req_base)));
        req->message.type = msg_request;
        req->type = type;
        // Capturing starts before the request is issued, so the check line cannot be missed.
        HalynTest::LogCapture log;
        ASSERT_EQ(0, hn_issue_request(req));
        hn_message_base *m = TakeOne();
        EXPECT_EQ(nullptr, m);
        EXPECT_TRUE(HalynTest::WaitUntil([&] { return counter.calls.load() == 1; }));
        EXPECT_EQ(1, Checks(log)) << log.Lines(1).front();
        hn_free_internal(req);  // the dispatcher cannot release a type it does not know
    }
}

TEST_F(Entry, BadRequestRecordsReturn1008WithOneCheckLine) {
    ASSERT_EQ(0, hn_initialize());
    // These two fail the range check at the call itself, so no message follows and the caller
    // learns of it from the result.
    for (int type : {0, 137}) {
        SCOPED_TRACE(type);
        // The record may live on the stack because a refused request stays with the caller and the
        // library does not release it.
        hn_req_base req{};
        req.message.type = msg_request;
        req.type = static_cast<hn_request_type>(type);
        HalynTest::LogCapture log;
        EXPECT_EQ(1008, hn_issue_request(&req));
        EXPECT_EQ(1, Checks(log)) << log.Lines(1).front();
    }
    EXPECT_EQ(1008, hn_issue_request(nullptr));
}

TEST_F(Entry, ACallbackCanTakeEveryMessage) {
    static std::atomic<int> taken;
    // Static, since a lambda used as a plain callback cannot capture it, and so it has to be reset
    // for a repeated run.
    taken = 0;
    ASSERT_EQ(0, hn_initialize());
    hn_register_message_notification_handler(
        [](void *) {
            hn_message_base *m = nullptr;
            // Empties the queue on each call, so the count comes to five even if there are fewer
            // notifications than messages.
            while (hn_get_message(&m) == 0) {
                if (m) taken++;
                hn_destroy_message(m);
            }
        },
        nullptr);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(0, hn_issue_request(ConnectorCreate()));
    ASSERT_TRUE(HalynTest::WaitUntil([] { return taken.load() == 5; }));
    hn_message_base *m = nullptr;
    // The callback has taken everything, so nothing is left for this thread.
    EXPECT_EQ(-1, hn_get_message(&m));
    hn_unregister_message_notification_handler(nullptr, nullptr);
}

TEST_F(Entry, PendingCountsIssuedMinusTaken) {
    ASSERT_EQ(0, hn_initialize());
    int pending = 0, first = 0;
    ASSERT_EQ(0, hn_issue_request3(ConnectorCreate(), &first));
    hn_destroy_message(TakeOne());
    ASSERT_EQ(0, hn_issue_request3(ConnectorCreate(), &pending));
    ASSERT_EQ(0, hn_issue_request3(ConnectorCreate(), &pending));
    // The first result serves as the base. Issue one and the count is at the base, take it and it
    // drops by one, issue two more and it ends one above the base.
    EXPECT_EQ(first + 1, pending);  // three issued, one taken
    hn_destroy_message(TakeOne());
    hn_destroy_message(TakeOne());
}

TEST_F(Entry, WaitersWakeForAMessageAndAtShutdown) {
    ASSERT_EQ(0, hn_initialize());
    // No expected result has this value, so a waiter that never stored its result is noticed.
    std::atomic<int> result{-5};
    std::thread waiter([&] { result = hn_wait_for_message(50); });
    // Gives the waiter time to block, so that it is woken by the message rather than finding it
    // there.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(0, hn_issue_request(ConnectorCreate()));
    waiter.join();
    EXPECT_EQ(0, result.load());
    hn_destroy_message(TakeOne());
    // A message left queued is released with the queue at shutdown.
    ASSERT_EQ(0, hn_issue_request(ConnectorCreate()));
    // The response is made on another thread, so the test polls until it is really in the queue
    // before it takes it.
    ASSERT_TRUE(HalynTest::WaitUntil([] { return HalynApi::CommandHandler::tryGetResponseQueue()->Size() == 1; }));
    hn_destroy_message(TakeOne());
    std::thread blocked([&] {
        hn_wait_for_message(20);  // may end at once on a signal left set
        result = hn_wait_for_message(20);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(0, hn_issue_request(ConnectorCreate()));  // stays queued for the shutdown
    ASSERT_TRUE(HalynTest::WaitUntil([] { return HalynApi::CommandHandler::tryGetResponseQueue()->Size() == 1; }));
    blocked.join();
    EXPECT_EQ(0, result.load());
    result = -5;
    // Takes the message left from the step before, so that the queue is empty. The first wait uses
    // up a signal that may still be set; the second is the one that shutdown has to end.
    std::thread atShutdown([&] {
        hn_message_base *m = nullptr;
        hn_get_message(&m);
        hn_destroy_message(m);
        hn_wait_for_message(20);
        result = hn_wait_for_message(20);
    });
    // Time for the thread to reach its second wait before the library goes down.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(0, hn_uninitialize());
    atShutdown.join();
    // 1012 tells the waiter that the library has gone, while 0 would have sent it to fetch a
    // message.
    EXPECT_EQ(1012, result.load());
}

TEST_F(Entry, ImplicitStartThenExplicitIs1085AndShutdownClearsAudioHooks) {
    hn_sdk_config config = Defaults();
    config.processing_mode = 1;
    config.audio_started_hook = +[](void *, const char *, const char *) {};
    config.incoming_audio_hook = +[](void *, const char *, const char *, short *, int, int, int, int) {};
    ASSERT_EQ(0, hn_initialize2(&config));
    ASSERT_EQ(0, hn_uninitialize());
    // The audio hooks are the exception: other settings, such as the processing mode, are kept
    // across a shutdown.
    EXPECT_EQ(nullptr, g_hn_sdk_config.audio_started_hook);
    EXPECT_EQ(nullptr, g_hn_sdk_config.incoming_audio_hook);
    // The library is down here, so this call starts it, and the explicit start that follows finds
    // it running.
    ASSERT_EQ(0, hn_issue_request(ConnectorCreate()));  // initialises with the defaults
    EXPECT_EQ(1085, hn_initialize2(&config));
    hn_destroy_message(TakeOne());
}

// What an application sees across a shutdown and a new initialisation.
TEST_F(Entry, InitialisingLeavesTheThreadItsName) {
    pthread_setname_np(pthread_self(), "app-main");
    ASSERT_EQ(0, hn_initialize());
    // Linux limits a thread name to 15 characters and the terminating null, so 16 bytes hold any
    // name.
    char name[16] = {0};
    pthread_getname_np(pthread_self(), name, sizeof name);
    EXPECT_STREQ("app-main", name);
    // A refused initialisation does not rename it either.
    EXPECT_EQ(1085, hn_initialize());
    pthread_getname_np(pthread_self(), name, sizeof name);
    EXPECT_STREQ("app-main", name);
}

TEST_F(Entry, InitialiseAfterShutdownInstallsThePreviousConfiguration) {
    // hn_on_application_exit in between drops the allocator hooks only.
    struct Case {
        const char *name;
        bool applicationExit;
    } cases[] = {{"shutdown only", false}, {"shutdown and application exit", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Static because the configuration that points to it is installed a second time by
        // hn_initialize() further down.
        static Counter counter;
        static std::atomic<int> logged{0};
        hn_sdk_config config = Defaults();
        config.notification_callback = &Counter::Notify;
        config.log_callback = +[](void *, int, const char *, const char *) { logged++; };
        config.log_callback_level = 4;
        config.callback_cookie = &counter;
        ASSERT_EQ(0, hn_initialize2(&config));
        ASSERT_EQ(0, hn_issue_request(ConnectorCreate()));
        hn_destroy_message(TakeOne());
        EXPECT_LT(0, counter.calls.load());
        ASSERT_EQ(0, hn_uninitialize());
        if (c.applicationExit) {
            ASSERT_EQ(0, hn_on_application_exit());
        }
        // Reset between the two starts, so that what is counted from here on can only come from
        // the callbacks that the second start brought back.
        counter.calls = 0;
        logged = 0;
        ASSERT_EQ(0, hn_initialize());
        ASSERT_EQ(0, hn_issue_request(ConnectorCreate()));
        hn_destroy_message(TakeOne());
        EXPECT_LT(0, counter.calls.load());
        EXPECT_LT(0, logged.load());
        ASSERT_EQ(0, hn_uninitialize());
        // The callbacks are this test's: later tests start without them.
        g_hn_sdk_config.notification_callback = nullptr;
        g_hn_sdk_config.log_callback = nullptr;
        g_hn_sdk_config.callback_cookie = nullptr;
    }
}

TEST_F(Entry, ShutdownFreesTheEndpointsAndTheDefaultHandle) {
    ASSERT_EQ(0, hn_initialize());
    // Setting the address creates the default handle, which is stamped on new requests and sends
    // them out of this process.
    ASSERT_EQ(0, hn_set_out_of_process_server_address("127.0.0.1", 1024));
    unsigned int handle = HalynApi::CommandHandler::GetDefaultProxyHandle();
    ASSERT_NE(0u, handle);
    ASSERT_EQ(0, hn_uninitialize());
    EXPECT_EQ(0u, HalynApi::CommandHandler::GetDefaultProxyHandle());
    // Shutdown has already freed the handle, so freeing it again is refused as unknown.
    EXPECT_EQ(1001, hn_free_sdk_handle(handle));
    // Requests run in this process again: the refusal of a connector
    // without a server.
    ASSERT_EQ(0, hn_initialize());
    ASSERT_EQ(0, hn_issue_request(ConnectorCreate()));
    hn_message_base *m = TakeOne();
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(1008, reinterpret_cast<hn_resp_base *>(m)->status_code);
    hn_destroy_message(m);
}

TEST_F(Entry, FreeingTheDefaultHandleSendsRequestsInProcessAgain) {
    ASSERT_EQ(0, hn_initialize());
    ASSERT_EQ(0, hn_set_out_of_process_server_address("127.0.0.1", 1024));
    unsigned int handle = HalynApi::CommandHandler::GetDefaultProxyHandle();
    // Created before the handle is freed, because the stamp is set at creation and not when the
    // request is issued.
    hn_req_base *early = ConnectorCreate();  // stamped with the default handle
    EXPECT_EQ(handle, early->message.sdk_handle);
    // Valid, so that the route sees it.
    reinterpret_cast<hn_req_connector_create *>(early)->acct_mgmt_server = hn_strdup("http://127.0.0.1/");
    ASSERT_EQ(0, hn_free_sdk_handle(handle));
    EXPECT_EQ(0u, HalynApi::CommandHandler::GetDefaultProxyHandle());
    // The early request still carries the freed handle and gets 1071. The second is created here,
    // after the release, carries no handle and is refused in process with 1008. Without a server
    // address the early one would get 1008 too, and the two cases would look the same.
    struct Case {
        hn_req_base *request;
        int status;
    } cases[] = {{early, 1071}, {ConnectorCreate(), 1008}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        ASSERT_EQ(0, hn_issue_request(c.request));
        hn_message_base *m = TakeOne();
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(c.status, reinterpret_cast<hn_resp_base *>(m)->status_code);
        hn_destroy_message(m);
    }
}

TEST_F(Entry, ACleanShutdownLogsNoWarning) {
    HalynTest::LogCapture log;
    uint32_t mask = HalynSystem::GetLogMask();
    // Adds both levels to the mask, so that an empty capture means that nothing was logged and not
    // that the lines were filtered out.
    HalynSystem::SetLogMask(mask | HalynSystem::LogWarning | HalynSystem::LogError);
    ASSERT_EQ(0, hn_initialize());
    // The issuing thread has ended before the shutdown begins, so the shutdown must also cope
    // quietly with a thread that is gone.
    std::thread([] { ASSERT_EQ(0, hn_issue_request(ConnectorCreate())); }).join();
    hn_destroy_message(TakeOne());
    ASSERT_EQ(0, hn_uninitialize());
    log.Stop();
    HalynSystem::SetLogMask(mask);
    // Each line becomes a failure of its own, so the report shows the text and not just a count.
    for (const std::string &line : log.Lines(HalynSystem::LogWarning)) ADD_FAILURE() << line;
    for (const std::string &line : log.Lines(HalynSystem::LogError)) ADD_FAILURE() << line;
}

namespace {
// Filled from the log callbacks and read by the test, hence the lock around both.
struct Lines {
    std::mutex lock;
    std::vector<std::string> seen;
    void Add(const std::string &line) {
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(line);
    }
    // Both parts must occur in the same line; two lines with one part each do not count.
    bool Has(const char *a, const char *b) {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string &l : seen)
            if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return true;
        return false;
    }
};
}  // namespace

// A device setting that cannot be used is told while the library starts:
// both log routes get that warning like every other line of their level.
TEST_F(Entry, StartUpWarningsReachBothLogRoutes) {
    // Both variables are set before the start, because that is when the device settings are read
    // and the warning is given.
    setenv("HALYN_AUDIO_BACKEND", "virtual", 1);
    setenv("HALYN_VIRTUAL_CAPTURE", "/nonexistent/typo.wav", 1);
    static Lines record;
    hn_sdk_config config = Defaults();
    config.log_callback = +[](void *cookie, int, const char *, const char *message) {
        static_cast<Lines *>(cookie)->Add(message);
    };
    config.log_callback_level = 2;
    config.callback_cookie = &record;
    ASSERT_EQ(0, hn_initialize2(&config));
    ASSERT_EQ(0, hn_uninitialize());
    EXPECT_TRUE(record.Has("HALYN_VIRTUAL_CAPTURE: ", "using ALSA"));
    // hn_initialize() below reuses this configuration, so the callback is removed first and the
    // second half of the test exercises the registered route alone.
    g_hn_sdk_config.log_callback = nullptr;
    g_hn_sdk_config.callback_cookie = nullptr;

    // The registered route, set before the library starts; its lines name the
    // source file from the tree's root.
    static Lines registered;
    // Registered while the library is down, so that the handler is already there for the first
    // lines of the start.
    hn_register_logging_initialization(2, nullptr, nullptr, nullptr, 2,
                                       +[](const char *, const char *, const char *line) { registered.Add(line); });
    ASSERT_EQ(0, hn_initialize());
    ASSERT_EQ(0, hn_uninitialize());
    // Removed only after the shutdown, so that lines from both the start and the end can reach it.
    hn_unregister_logging_handler();
    unsetenv("HALYN_AUDIO_BACKEND");
    unsetenv("HALYN_VIRTUAL_CAPTURE");
    // (A compiler cache that rewrites paths can leave "../" before it.)
    EXPECT_TRUE(registered.Has("HALYN_VIRTUAL_CAPTURE: ", "src/halyn.media.hna/VirtualDevices.cpp "))
        << ::testing::PrintToString(registered.seen);
    // The adjacent literals join into one search text: a space, the source directory and a slash.
    // The space makes it match only where an absolute path begins.
    EXPECT_FALSE(registered.Has(" " HALYN_SOURCE_DIR "/", "")) << "no absolute source path";
}
