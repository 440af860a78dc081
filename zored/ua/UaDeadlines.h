// One deadline queue for the agent's own timers; its earliest entry sets the
// SIP thread's poll time-out. Entries are never removed early: whoever takes
// a due one checks that what it names still wants it (a stale entry is
// skipped), which keeps adding and taking O(log n).
#pragma once

#include <cstdint>
#include <queue>
#include <vector>

namespace HalynZoRed {
namespace Ua {

enum class DeadlineKind {
    TxTimers,              // id = tid: the oSIP timers of one transaction
    ServerAnswer,          // id = tid: a server transaction nobody answered
    RingingBound,          // id = tid: a server INVITE left ringing, 480 when due
    ForgetEnded,           // id = tid: an ended client transaction's facts
    KeepAlive,             // id = 0
    TcpIdle,               // id = connection
    RegisterRefresh,       // id = rid
    CallResend,            // id = cid: our 2xx or reliable 1xx again, or the end of the wait for its ACK
    InSubscriptionExpiry,  // id = did: an in-subscription unanswered or run out
    ForgetAnswered,        // id = 0: kept answers past their retransmission time
};

struct Deadline {
    int64_t dueMs;
    DeadlineKind kind;
    int id;
    bool operator>(const Deadline &o) const { return dueMs > o.dueMs; }
};

class DeadlineQueue {
public:
    void Add(int64_t dueMs, DeadlineKind kind, int id) { m_heap.push({dueMs, kind, id}); }
    // Ms until the earliest entry (0 when due), or -1 when empty.
    int64_t MsUntilNext(int64_t nowMs) const {
        if (m_heap.empty()) {
            return -1;
        }
        int64_t d = m_heap.top().dueMs - nowMs;
        return d > 0 ? d : 0;
    }
    // Takes one due entry; false when none is due.
    bool PopDue(int64_t nowMs, Deadline &out) {
        if (m_heap.empty() || m_heap.top().dueMs > nowMs) {
            return false;
        }
        out = m_heap.top();
        m_heap.pop();
        return true;
    }
    size_t Size() const { return m_heap.size(); }
    void Clear() { m_heap = {}; }

private:
    std::priority_queue<Deadline, std::vector<Deadline>, std::greater<Deadline>> m_heap;
};

}  // namespace Ua
}  // namespace HalynZoRed
