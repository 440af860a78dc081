// Record heads and their lifecycle and the text helpers every record uses.
// No state of its own: any thread may call these on records it holds.
#pragma once

#include <cstddef>

#include "halyn.system/Log.h"
#include "halyn/hn_api.h"
#include "halyn/hn_memory.h"

// Zero-filled block of the library allocator; NULL (after a logged check)
// when the allocator has nothing to give.
void *ApmAllocRecord(size_t size);

// Milliseconds since the Unix epoch, truncated.
unsigned long long ApmNowMs();

void basic_request_constructor_impl(hn_req_base **out, hn_request_type type, size_t size);
void basic_response_constructor_impl(hn_resp_base **out, hn_response_type type, size_t size);
void basic_request_destructor_impl(hn_req_base *request);
void basic_response_destructor_impl(hn_resp_base *response);

void destroy_req_internal(hn_req_base *request, bool alreadyLocked);
void destroy_resp_internal(hn_resp_base *response, bool alreadyLocked);

char *safe_strdup(const char *text);
const char *safe_str(const char *text);

void hn_cookie_create_internal(const char *text, char **out);
void hn_cookie_free_internal(char **cookie);
void hn_string_list_create_internal(int count, char ***out);
void hn_string_list_free_internal(char **list);

// A copy of HALYN_USE_ACCESS_TOKENS when set and not empty, else NULL.
char *default_token();
