// The agent's own log lines (drops, refusals, failing system calls). They go
// to the hook set with halyn_ua_set_log_hook, else into the library's log
// under "SIP". Lines of one kind are rate-limited to one a second, with the
// count of those left out; no line ever carries a credential.
#pragma once

namespace HalynZoRed {
namespace Ua {

enum class LogKind {
    BadInput,        // unparsable or invalid datagram or frame
    Refused,         // request answered by the agent with an error
    StrayResponse,   // answer matching no transaction of ours
    ServerTxCap,     // too many outstanding server transactions
    EventQueueFull,  // event dropped: the application does not read
    TcpCap,          // connection refused or not opened: too many
    TcpTimeout,      // idle or half-received connection closed
    SystemCall,      // a failing system call
    Auth,            // a challenge not answered
    Count
};

// level: 0 error, 1 warning, 2 info.
void UaLog(LogKind kind, int level, const char *format, ...) __attribute__((format(printf, 3, 4)));

// Lines left out by the rate limit so far, for tests.
unsigned long UaLogSuppressed(LogKind kind);
// Test seam: the next line of every kind goes out.
void UaLogResetForTest();

}  // namespace Ua
}  // namespace HalynZoRed
