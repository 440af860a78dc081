// Records created, converted and released on eight threads at once, from a
// fresh registry, while another thread registers everything and dispatches.
// ctest-labels: tsan
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "apm_test_support.h"
#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"
#include "sdk/ApiMessages/Common/ApiMessagesXmlSerializer.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 150;

// One round trip of a request and its response; false on any fault.
bool RoundTrip(int thread, int round) {
    std::string cookie = "t" + std::to_string(thread) + "-" + std::to_string(round);
    hn_req_base *req = nullptr;
    if (thread % 2 == 0) {
        hn_req_connector_create *r = nullptr;
        hn_req_connector_create_create(&r);
        if (!r) return false;
        r->client_name = hn_strdup_internal(cookie.c_str());
        r->max_calls = round;
        req = &r->base;
    } else {
        hn_req_connector_initiate_shutdown *r = nullptr;
        hn_req_connector_initiate_shutdown_create(&r);
        if (!r) return false;
        r->connector_handle = hn_strdup_internal(cookie.c_str());
        req = &r->base;
    }
    hn_cookie_create(cookie.c_str(), &req->cookie);

    hn_resp_base *resp = hn_get_response_for(req);
    if (!resp) {
        destroy_req(req);
        return false;
    }
    resp->request = req;
    char *xml = nullptr;
    hn_response_to_xml(resp, &xml);
    destroy_resp(resp);
    if (!xml) return false;

    void *back = nullptr;
    char *error = nullptr;
    int type = hn_xml_to_response(xml, &back, &error);
    hn_free(xml);
    hn_free(error);
    if (type == 0) return false;
    auto *read = static_cast<hn_resp_base *>(back);
    bool ok = read->request && std::string(read->request->cookie) == cookie;
    destroy_resp(read);
    return ok;
}

TEST(RecordThreads, EightThreadsCreateConvertAndRelease) {
    ApiMessageSerializer::DestroyInstance();
    ApiMessageClassFactory::DestroyInstance();

    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures, &go] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i)
                if (!RoundTrip(t, i)) ++failures;
        });
    }
    // Registration and dispatch racing the first creates.
    threads.emplace_back([&failures, &go] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            if (i % 10 == 0) hn_register_all_requests();
            void *record = nullptr;
            int type = hn_xml_to_request(apmtest::Golden("connector_create_request.xml").c_str(), &record, nullptr);
            if (record) destroy_req(static_cast<hn_req_base *>(record));
            // Before the first registration the action is unknown.
            if (type != 0 && type != req_connector_create) ++failures;
            hn_get_error_string(1017 + i % 3);
            hn_get_request_type_string(static_cast<hn_request_type>(i));
        }
    });
    go = true;
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(0, failures.load());
}

}  // namespace
