#include "sdk/ApiMessages/Common/ApmCommon.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "halyn.system/Time.h"
#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"
#include "sdk/ApiMessages/Common/ApmHooks.h"

void *ApmAllocRecord(size_t size) {
    void *p = hn_malloc_internal(size);
    if (!HN_CHECK(p != nullptr, "hn_malloc_internal() != NULL")) return nullptr;
    std::memset(p, 0, size);
    return p;
}

unsigned long long ApmNowMs() { return HalynSystem::DateTime::GetNow().GetTotalMicroseconds() / 1000u; }

static void StampHead(hn_message_base *head, hn_message_type kind) {
    head->type = kind;
    unsigned long long now = ApmNowMs();  // read once: both times are equal
    head->create_time_ms = now;
    head->last_step_time_ms = now;
}

void basic_request_constructor_impl(hn_req_base **out, hn_request_type type, size_t size) {
    if (!out) return;
    auto *r = static_cast<hn_req_base *>(ApmAllocRecord(size));
    *out = r;
    if (!r) return;
    r->type = type;
    r->message.type = msg_request;
    r->message.sdk_handle = ApmGetDefaultProxyHandle();
    StampHead(&r->message, msg_request);
}

void basic_response_constructor_impl(hn_resp_base **out, hn_response_type type, size_t size) {
    if (!out) return;
    auto *r = static_cast<hn_resp_base *>(ApmAllocRecord(size));
    *out = r;
    if (!r) return;
    r->type = type;
    StampHead(&r->message, msg_response);
}

void basic_request_destructor_impl(hn_req_base *request) {
    if (!request) return;
    hn_free_internal(request->cookie);
    hn_free_internal(request);
}

void basic_response_destructor_impl(hn_resp_base *response) {
    if (!response) return;
    if (response->request) ApiMessageClassFactory::GetInstance()->Destroy(&response->request->message, true);
    hn_free_internal(response->status_string);
    hn_free_internal(response->extended_status_info);
    hn_free_internal(response);
}

void destroy_req_internal(hn_req_base *request, bool alreadyLocked) {
    if (!HN_CHECK(request != nullptr, "base != NULL")) return;
    ApiMessageClassFactory::GetInstance()->Destroy(&request->message, alreadyLocked);
}

void destroy_resp_internal(hn_resp_base *response, bool alreadyLocked) {
    if (!HN_CHECK(response != nullptr, "base != NULL")) return;
    ApiMessageClassFactory::GetInstance()->Destroy(&response->message, alreadyLocked);
}

char *safe_strdup(const char *text) { return text ? hn_strdup_internal(text) : nullptr; }

const char *safe_str(const char *text) { return text ? text : ""; }

void hn_cookie_create_internal(const char *text, char **out) {
    if (!out) return;
    *out = safe_strdup(text);
}

void hn_cookie_free_internal(char **cookie) {
    if (!cookie) return;
    hn_free_internal(*cookie);
}

void hn_string_list_create_internal(int count, char ***out) {
    if (!out) return;
    *out = nullptr;
    if (count <= 0) return;
    // count + 1 in size_t: INT_MAX must not overflow.
    *out = new (std::nothrow) char *[static_cast<size_t>(count) + 1]();
    HN_CHECK(*out != nullptr, "list != NULL");
}

void hn_string_list_free_internal(char **list) {
    if (!list) return;
    for (char **p = list; *p; ++p) hn_free_internal(*p);
    delete[] list;
}

char *default_token() {
    const char *v = std::getenv("HALYN_USE_ACCESS_TOKENS");
    return (v && *v) ? hn_strdup_internal(v) : nullptr;
}
