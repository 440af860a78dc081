// The two process-wide counts behind the pending figure of hn_issue_request3:
// requests handed to the command handler and responses the application has
// taken (a handler that destroys a response unsent counts it as taken).
// Updated atomically from any thread; never reset.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<uint32_t> g_request_count;
extern std::atomic<uint32_t> g_response_count;
