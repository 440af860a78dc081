// The publication usage (RFC 3903): one context per target holding the
// entity tag of its last 2xx and the CSeq of its last PUBLISH. Nothing is
// re-published by the agent itself.
#pragma once

#include "UaTransactions.h"

#include <map>
#include <string>

namespace HalynZoRed {
namespace Ua {

class Core;

struct Publication {
    std::string etag;
    unsigned long cseq = 0;
};

struct Publications {
    explicit Publications(Core &core) : core(core) {}
    Core &core;
    std::map<std::string, Publication> byTarget;

    int Build(osip_message_t **out, const char *to, const char *from, const char *route, const char *event,
              const char *expires, const char *ctype, const char *body);
    int Publish(osip_message_t *msg, const char *to);
    // A final answer (null: time-out) to one of our PUBLISH requests.
    bool OnFinal(const TxContext *ctx, const osip_message_t *response);
    void FreeAll() { byTarget.clear(); }
};

}  // namespace Ua
}  // namespace HalynZoRed
