// The message queues the codec filters read and write, allocated through the
// SDK's allocator like every other piece of the RTP glue.
#pragma once

#include <ortp/ortp.h>

#include "halyn/hn_memory.h"

namespace HalynClient {

inline queue_t *NewRtpQueue() {
    queue_t *q = static_cast<queue_t *>(hn_calloc_internal(1, sizeof(queue_t)));
    if (q) qinit(q);
    return q;
}

inline void FreeRtpQueue(queue_t *q) {
    if (!q) return;
    flushq(q, FLUSHALL);
    hn_free_internal(q);
}

}  // namespace HalynClient
