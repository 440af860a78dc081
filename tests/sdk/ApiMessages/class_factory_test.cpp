// The class factory, lazy and all-at-once registration, the handler binding
// and the not-implemented handler.
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "apm_test_support.h"
#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"
#include "sdk/ApiMessages/Common/ApiMessagesXmlSerializer.h"
#include "sdk/ApiMessages/Common/ApmHooks.h"
#include "sdk/ApiMessages/Common/ApmRecords.h"

namespace {

// The types whose records exist, from the library's own list, so that every
// family added later is checked below too.
struct RegisteredType {
    hn_request_type type;
    // The sizes bound the raw byte scans below, which start right after the common base and run to
    // the end of the record, padding included.
    size_t requestSize, responseSize;
} const kRegistered[] = {
#define HN_RECORD(number, name) {req_##name, sizeof(hn_req_##name), sizeof(hn_resp_##name)},
#include "sdk/ApiMessages/Common/ApmRecords.def"
};

// The types whose request side is never registered.
struct ResponseOnlyType {
    hn_response_type type;
    // Only the response size is kept: the factory has no request record of these types whose bytes
    // could be scanned.
    size_t responseSize;
} const kResponseOnly[] = {
#define HN_RESPONSE_RECORD(number, name) {resp_##name, sizeof(hn_resp_##name)},
#include "sdk/ApiMessages/Common/ApmRecords.def"
};

// Requests created with values other than zero (the defaults tests check them).
const std::set<int> kWithDefaults = {
    req_connector_create,
    req_account_login,
    req_account_set_login_properties,
    req_account_anonymous_login,
    req_account_authtoken_login,
    req_session_create,
    req_session_media_connect,
    req_session_mute_local_speaker,
    req_session_set_participant_mute_for_me,
    req_account_channel_create,
    req_account_channel_update,
    req_account_channel_favorite_set,
    req_aux_connectivity_info,
    req_aux_capture_audio_start,
    req_aux_set_idle_timeout,
    req_aux_play_audio_buffer,
    req_aux_notify_application_state_change,
};

// A retired type number: no records ever exist for it.
constexpr hn_request_type kRetired = static_cast<hn_request_type>(17);

// Asks for the instance on each call instead of keeping it, because two tests destroy the factory
// and go on with a new one.
ApiMessageClassFactory *Factory() { return ApiMessageClassFactory::GetInstance(); }

// Command hooks outlive a single test. Resetting them in TearDown, which runs even after a failed
// ASSERT, keeps RecordBinding, Post or ProxyHandle from being called during a later test.
class ClassFactory : public apmtest::CountingAllocatorTest {
protected:
    void TearDown() override {
        ApmResetCommandHooks();
        apmtest::CountingAllocatorTest::TearDown();
    }
};

// First in this file: nothing is registered in a fresh factory.
TEST_F(ClassFactory, FreshFactoryKnowsNoType) {
    // Dropping both singletons makes the factory empty again even if registrations have already
    // run in this process.
    ApiMessageSerializer::DestroyInstance();
    ApiMessageClassFactory::DestroyInstance();
    HalynTest::LogCapture checks;
    EXPECT_EQ(nullptr, Factory()->Create(ApiMessageTypeId(req_connector_create)));
    // The check text tells two failures apart: an empty factory stops at this one, while a filled
    // factory that lacks the type gets as far as the end() check expected below.
    EXPECT_TRUE(checks.SawAssert("!m_classes.empty()"));
    EXPECT_EQ(nullptr, hn_create_resp(resp_connector_create));

    hn_register_all_requests();
    EXPECT_FALSE(Factory()->ClassRegistered(ApiMessageTypeId(kRetired)));
    EXPECT_TRUE(checks.SawAssert("i != m_classes.end()"));
    EXPECT_TRUE(Factory()->ClassRegistered(ApiMessageTypeId(req_connector_create)));
}

TEST_F(ClassFactory, EveryRegisteredTypeIsCreatedWithDefaultsAndReleased) {
    hn_register_all_requests();
    for (const RegisteredType &t : kRegistered) {
        SCOPED_TRACE(t.type);
        hn_message_base *req = Factory()->Create(ApiMessageTypeId(t.type));
        ASSERT_NE(nullptr, req);
        // The cast relies on the message being the first member of hn_req_base, so both pointers
        // name the same address.
        auto *head = reinterpret_cast<hn_req_base *>(req);
        EXPECT_EQ(msg_request, req->type);
        EXPECT_EQ(t.type, head->type);
        EXPECT_EQ(req->create_time_ms, req->last_step_time_ms);
        // The bound tells a wall clock in milliseconds since 1970 from a zero, a count in seconds
        // or an uptime.
        EXPECT_GT(req->create_time_ms, 1600000000000ull);
        EXPECT_EQ(nullptr, head->cookie);
        // Everything after the head is zero unless the type gives a default.
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(req);
        size_t nonZero = 0;
        // The scan skips the head, which already holds the time stamps and the type. Counting
        // instead of asserting each byte lets types with defaults go through the same loop.
        for (size_t i = sizeof(hn_req_base); i < t.requestSize; ++i) nonZero += bytes[i] != 0;
        // A listed type is excused from the zero check as a whole. A type that gains its first
        // non-zero default must be added to kWithDefaults, or it fails here.
        if (!kWithDefaults.count(t.type)) {
            EXPECT_EQ(0u, nonZero);
        }

        // A request and its response share one number, which is why the request type can be cast
        // to name the response.
        hn_resp_base *resp = hn_create_resp(static_cast<hn_response_type>(t.type));
        ASSERT_NE(nullptr, resp);
        EXPECT_EQ(msg_response, resp->message.type);
        EXPECT_EQ(0u, resp->message.sdk_handle);
        EXPECT_EQ(nullptr, resp->request);
        bytes = reinterpret_cast<const unsigned char *>(resp);
        if (t.type != req_account_anonymous_login) {  // its display name starts as ""
            for (size_t i = sizeof(hn_resp_base); i < t.responseSize; ++i) EXPECT_EQ(0, bytes[i]) << i;
        }

        // A response owns its request: releasing it releases both.
        resp->request = head;
        // Only the response is handed over, so a count of zero afterwards shows that the request
        // went with it. Checking inside the loop pins a leak to the type in the trace.
        EXPECT_TRUE(Factory()->Destroy(&resp->message, false));
        EXPECT_EQ(0, Outstanding());
    }
}

TEST_F(ClassFactory, NoOtherRequestTypeIsCreatable) {
    hn_register_all_requests();
    std::set<int> listed;
    for (const RegisteredType &t : kRegistered) listed.insert(t.type);
    HalynTest::LogCapture checks;  // each refusal logs its lookup failure
    // The range takes in 0 and one number past req_max. The comparison works both ways: a listed
    // number must be registered and an unlisted one must not be.
    for (int n = 0; n <= req_max + 1; ++n) {
        SCOPED_TRACE(n);
        // Retired numbers, the state dump (129) and types not built yet.
        EXPECT_EQ(listed.count(n) == 1, Factory()->ClassRegistered(ApiMessageTypeId(static_cast<hn_request_type>(n))));
    }
}

TEST_F(ClassFactory, ResponseOnlyTypesAreRegisteredByTheAllAtOnceRegistrationOnly) {
    ApiMessageSerializer::DestroyInstance();
    ApiMessageClassFactory::DestroyInstance();
    HalynTest::LogCapture checks;
    // The exported create registers nothing, before or after the others.
    hn_req_aux_diagnostic_state_dump *req = reinterpret_cast<hn_req_aux_diagnostic_state_dump *>(&checks);
    // The pointer starts as a non-null marker, so finding null afterwards proves that the create
    // call wrote to it even though it made no record.
    hn_req_aux_diagnostic_state_dump_create(&req);
    EXPECT_EQ(nullptr, req);
    EXPECT_EQ(nullptr, hn_create_resp(resp_aux_diagnostic_state_dump));

    hn_register_all_requests();
    for (const ResponseOnlyType &t : kResponseOnly) {
        SCOPED_TRACE(t.type);
        // The response's number is cast to a request type on purpose: registering the response
        // must not make the request side known.
        EXPECT_FALSE(Factory()->ClassRegistered(ApiMessageTypeId(static_cast<hn_request_type>(t.type))));
        hn_resp_base *resp = hn_create_resp(t.type);
        ASSERT_NE(nullptr, resp);
        EXPECT_EQ(t.type, resp->type);
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(resp);
        for (size_t i = sizeof(hn_resp_base); i < t.responseSize; ++i) EXPECT_EQ(0, bytes[i]) << i;
        destroy_resp(resp);
        EXPECT_EQ(0, Outstanding());
    }
    // The marker is set again because the first call left null behind, which would let this check
    // pass without any write.
    req = reinterpret_cast<hn_req_aux_diagnostic_state_dump *>(&checks);
    hn_req_aux_diagnostic_state_dump_create(&req);
    EXPECT_EQ(nullptr, req);
}

TEST_F(ClassFactory, RegistrationKeepsTheFirstEntry) {
    hn_register_all_requests();
    // This creator returns null, so had it replaced the first entry, the creates below would give
    // no records.
    auto create = [](const ApiMessageTypeId &) -> hn_message_base * { return nullptr; };
    EXPECT_FALSE(register_class_impl(req_connector_create, create, nullptr));
    hn_req_connector_create *a = nullptr, *b = nullptr;
    hn_req_connector_create_create(&a);
    hn_req_connector_create_create(&b);  // registers nothing new
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    // The default of 4 comes from the original creator, which shows that the refused registration
    // changed nothing.
    EXPECT_EQ(4, b->max_calls);
    destroy_req(&a->base);
    destroy_req(&b->base);
    EXPECT_EQ(0, Outstanding());
}

TEST_F(ClassFactory, TypeWithoutRequestSideAndLookupFailures) {
    hn_register_all_requests();
    HalynTest::LogCapture checks;
    // 129's request side is never registered: no record, and its action reads
    // as unknown.
    EXPECT_EQ(nullptr, Factory()->Create(ApiMessageTypeId(req_aux_diagnostic_state_dump)));
    EXPECT_TRUE(checks.SawAssert("i != m_classes.end()"));
    void *record = nullptr;
    char *error = nullptr;
    EXPECT_EQ(req_none,
              hn_xml_to_request("<Request requestId=\"\" action=\"Aux.DiagnosticStateDump.1\" />", &record, &error));
    EXPECT_EQ("Error 3003", apmtest::Take(error));

    EXPECT_FALSE(Factory()->Destroy(nullptr, false));
    EXPECT_TRUE(checks.SawAssert("message != NULL"));
    destroy_req(nullptr);
    EXPECT_TRUE(checks.SawAssert("base != NULL"));
    // The record lives on the stack and has a number without an entry. Destroy must refuse it by
    // type before any release, since this memory never came from the allocator.
    hn_req_base retired{};
    retired.message.type = msg_request;
    retired.type = static_cast<hn_request_type>(17);
    EXPECT_FALSE(Factory()->Destroy(&retired.message, false));
    EXPECT_EQ(nullptr, hn_get_response_for(nullptr));
    EXPECT_EQ(nullptr, hn_create_resp(static_cast<hn_response_type>(17)));

    // The internal creates check their argument themselves, each under its own parameter name, so
    // the two texts tell the calls apart.
    hn_req_connector_create_create_internal(nullptr);
    EXPECT_TRUE(checks.SawAssert("req != NULL"));
    hn_resp_connector_create_create_internal(nullptr);
    EXPECT_TRUE(checks.SawAssert("resp != NULL"));
}

// The hook functions get no context argument, so what they see goes into globals. Each test clears
// or sets the ones it uses first.
std::vector<std::pair<hn_request_type, CommandProcessingFunction>> g_bindings;
void RecordBinding(hn_request_type t, CommandProcessingFunction h) { g_bindings.emplace_back(t, h); }
void RealHandler(HalynApi::CommandHandler *, hn_req_base *) {}
CommandProcessingFunction HandlerForTypeOne(hn_request_type t) {
    // Null for every other type makes the library fall back to handle_not_implemented, which the
    // binding test expects.
    return t == req_connector_create ? RealHandler : nullptr;
}
unsigned int g_proxyHandle = 0;
unsigned int ProxyHandle() { return g_proxyHandle; }
std::vector<hn_resp_base *> g_posted;
void Post(HalynApi::CommandHandler *, hn_resp_base *r) { g_posted.push_back(r); }

TEST_F(ClassFactory, AllHandlersAreBoundExceptTheStateDump) {
    g_bindings.clear();
    ApmCommandHooks hooks{};
    hooks.setCommandProcessingFunction = RecordBinding;
    hooks.findHandler = HandlerForTypeOne;
    // The hooks must be in place before the registration, because it is that call which reports
    // the bindings.
    ApmSetCommandHooks(hooks);
    hn_register_all_requests();
    ASSERT_EQ(114u, g_bindings.size());
    std::set<int> bound;
    for (auto &b : g_bindings) {
        bound.insert(b.first);
        EXPECT_EQ(b.first == req_connector_create ? RealHandler : handle_not_implemented, b.second) << b.first;
    }
    // The list and the set both hold 114, so no type was bound twice.
    EXPECT_EQ(114u, bound.size());
    EXPECT_EQ(0u, bound.count(req_aux_diagnostic_state_dump));

    // The exported create binds its own type every time.
    g_bindings.clear();
    hn_req_connector_initiate_shutdown *r = nullptr;
    hn_req_connector_initiate_shutdown_create(&r);
    ASSERT_EQ(1u, g_bindings.size());
    EXPECT_EQ(req_connector_initiate_shutdown, g_bindings[0].first);
    destroy_req(&r->base);
}

TEST_F(ClassFactory, NotImplementedHandlerAnswersWith1017) {
    hn_register_all_requests();
    g_posted.clear();
    ApmCommandHooks hooks{};
    hooks.postResponse = Post;
    ApmSetCommandHooks(hooks);
    hn_req_connector_initiate_shutdown *r = nullptr;
    hn_req_connector_initiate_shutdown_create(&r);
    ASSERT_NE(nullptr, r);
    // No findHandler hook is set here, so the lookup yields the not-implemented handler. It runs
    // without a CommandHandler, and Post ignores that argument.
    ApmFindHandler(req_connector_initiate_shutdown)(nullptr, &r->base);
    ASSERT_EQ(1u, g_posted.size());
    hn_resp_base *resp = g_posted[0];
    EXPECT_EQ(resp_connector_initiate_shutdown, resp->type);
    // The response now owns the request, so the single destroy_resp at the end releases both and r
    // must not be released separately.
    EXPECT_EQ(&r->base, resp->request);
    EXPECT_EQ(1, resp->return_code);
    EXPECT_EQ(1017, resp->status_code);
    EXPECT_STREQ("Not Implemented", resp->status_string);
    destroy_resp(resp);
}

TEST_F(ClassFactory, RequestsCarryTheDefaultHandleOfTheirCreation) {
    hn_register_all_requests();
    ApmCommandHooks hooks{};
    hooks.getDefaultProxyHandle = ProxyHandle;
    ApmSetCommandHooks(hooks);
    g_proxyHandle = 7;
    hn_req_connector_create *before = nullptr, *after = nullptr;
    hn_req_connector_create_create(&before);
    // Changing the value between the two creates shows when it is read: the first record keeps 7
    // although the hook now returns 9.
    g_proxyHandle = 9;
    hn_req_connector_create_create(&after);
    ASSERT_NE(nullptr, before);
    ASSERT_NE(nullptr, after);
    EXPECT_EQ(7u, before->base.message.sdk_handle);
    EXPECT_EQ(9u, after->base.message.sdk_handle);
    hn_resp_base *resp = hn_get_response_for(&after->base);
    ASSERT_NE(nullptr, resp);
    // A response does not inherit the handle: it starts at 0 although its request carries 9.
    EXPECT_EQ(0u, resp->message.sdk_handle);
    resp->request = &after->base;
    destroy_resp(resp);
    destroy_req(&before->base);
}

TEST_F(ClassFactory, FailedAllocationGivesNoRecord) {
    hn_register_all_requests();
    HalynTest::LogCapture checks;
    // Refusing by record size aims the failure at the record itself rather than at some smaller
    // allocation on the way.
    apmtest::CountingHooks::RefuseSize() = sizeof(hn_req_connector_create);
    hn_req_connector_create *r = reinterpret_cast<hn_req_connector_create *>(&checks);
    hn_req_connector_create_create(&r);
    EXPECT_EQ(nullptr, r);
    EXPECT_TRUE(checks.SawAssert("hn_malloc_internal() != NULL"));
    apmtest::CountingHooks::RefuseSize() = sizeof(hn_resp_connector_create);
    EXPECT_EQ(nullptr, hn_create_resp(resp_connector_create));
}

// The application's allocator must be free to use the library: the factory
// lock is not held while a record is allocated or released.
std::atomic<bool> g_probe{false};
// Tests set this to 0 first, so expecting 1 also proves that the hook ran at all.
std::atomic<int> g_probeOutcome{0};  // 1: factory reachable, 2: blocked
void LookUpFactory() { ApiMessageClassFactory::GetInstance()->ClassRegistered(ApiMessageTypeId(req_connector_create)); }
// A repeated registration: refused, but it needs the codec registry exclusively.
void RegisterCodec() { req_connector_create_serializer_registration(); }
// Chooses the lock to be tested: LookUpFactory needs the factory's, RegisterCodec the codec
// registry's.
std::atomic<void (*)()> g_probeCall{LookUpFactory};
void ProbeFactory() {
    // The exchange disarms the probe before it starts, so allocations made by the probe itself go
    // straight through instead of probing again.
    if (!g_probe.exchange(false)) return;
    // Detached: should the lock be held, the probe ends once it is released.
    auto reached = std::make_shared<std::promise<void>>();
    // The promise is shared with the thread, because after a timeout this function returns while
    // the thread may still be waiting to fulfil it.
    std::future<void> done = reached->get_future();
    void (*call)() = g_probeCall.load();
    // The call needs a thread of its own: on the calling thread a held lock would either deadlock
    // or, if recursive, go unnoticed.
    std::thread([reached, call] {
        call();
        reached->set_value();
    }).detach();
    // A lookup that gets the lock ends well within two seconds, so running out of time is taken as
    // blocked.
    g_probeOutcome = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready ? 1 : 2;
}
void *ProbingMalloc(size_t size) {
    ProbeFactory();
    // Passing the request on to the counting hook keeps Outstanding() balanced.
    return apmtest::CountingHooks::Malloc(size);
}
void ProbingFree(void *p) {
    ProbeFactory();
    apmtest::CountingHooks::Free(p);
}
// The counting hooks, with malloc and free as given.
int InstallHooks(decltype(hn_sdk_config::malloc_hook) mallocHook, decltype(hn_sdk_config::free_hook) freeHook) {
    hn_sdk_config config{};
    config.malloc_hook = mallocHook;
    config.free_hook = freeHook;
    // Realloc and calloc stay with the plain counting hooks, so a probe can start only from the
    // malloc or free given by the test.
    config.realloc_hook = apmtest::CountingHooks::Realloc;
    config.calloc_hook = apmtest::CountingHooks::Calloc;
    return hn_memory_install_hooks(&config);
}

TEST_F(ClassFactory, AllocatorHookRunsOutsideTheFactoryLock) {
    hn_register_all_requests();
    ASSERT_EQ(0, InstallHooks(ProbingMalloc, apmtest::CountingHooks::Free));
    g_probeOutcome = 0;
    // Armed last, because the probe fires once: the first allocation after this line has to be the
    // one under test.
    g_probe = true;
    hn_resp_base *resp = hn_create_resp(resp_connector_create);
    EXPECT_EQ(1, g_probeOutcome.load());
    destroy_resp(resp);
}

// A refused lookup logs its check, and the log line is built with the
// application's allocator: that too happens after the locks are released.
TEST_F(ClassFactory, FailedLookupsLogOutsideTheRegistryLocks) {
    hn_register_all_requests();
    ASSERT_EQ(0, InstallHooks(ProbingMalloc, apmtest::CountingHooks::Free));
    g_probeOutcome = 0;
    g_probe = true;
    EXPECT_EQ(nullptr, Factory()->Create(ApiMessageTypeId(kRetired)));
    EXPECT_EQ(1, g_probeOutcome.load());

    // The same for a record the codec registry has no writer for.
    hn_resp_base login{};
    // A stack record is enough here, since the writer lookup goes by kind and number, and 17 has
    // no writer.
    login.message.type = msg_response;
    login.type = static_cast<hn_response_type>(17);
    char *xml = nullptr;
    g_probeCall = RegisterCodec;
    g_probeOutcome = 0;
    g_probe = true;
    hn_response_to_xml(&login, &xml);
    // Put back because the pointer is global and the release test below relies on it naming the
    // factory lookup.
    g_probeCall = LookUpFactory;
    EXPECT_EQ(nullptr, xml);
    EXPECT_EQ(1, g_probeOutcome.load());
}

TEST_F(ClassFactory, ReleaseHookRunsOutsideTheFactoryLock) {
    hn_register_all_requests();
    // Only free probes here, so creating the two records cannot use up the single shot.
    ASSERT_EQ(0, InstallHooks(apmtest::CountingHooks::Malloc, ProbingFree));
    hn_req_connector_initiate_shutdown *req = nullptr;
    hn_req_connector_initiate_shutdown_create(&req);
    ASSERT_NE(nullptr, req);
    hn_resp_base *resp = hn_get_response_for(&req->base);
    ASSERT_NE(nullptr, resp);
    resp->request = &req->base;
    // The first block released is the request's, from inside the response's
    // release: the nested release must not hold the lock either.
    g_probeOutcome = 0;
    g_probe = true;
    destroy_resp(resp);
    EXPECT_EQ(1, g_probeOutcome.load());
}

}  // namespace
