// The registration usage: REGISTER contexts by rid, their refreshes by the
// SIP thread, their credential retries, and the registrar flows they make
// trusted (and, over UDP, kept alive).
#pragma once

#include "UaAuth.h"
#include "UaTransactions.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace HalynZoRed {
namespace Ua {

class Core;

// A refresh goes out this long before the period ends; periods of twice
// this or less are refreshed at their half, and never sooner than 1 s.
constexpr int kRefreshMarginS = 30;
// What a registrar grants is believed up to what we asked, and never
// beyond this (a day).
constexpr int kMaxGrantedExpiresS = 86400;
int RefreshDelayMs(int periodS);

struct Registration {
    int rid = 0;
    MessagePtr last;   // the last REGISTER built or sent
    std::string line;  // the Contact's line parameter
    int asked = 0;     // Expires of the last REGISTER
    int periodS = 0;   // refresh period, 0: none
    int64_t lastOkMs = 0;
    int64_t refreshDueMs = 0;  // the RegisterRefresh deadline that counts
    bool haveDest = false;
    Flow dest;  // where the REGISTERs go
    bool compact = false;
    ChallengeRound round;  // the last 401/407 and its answers by eXosip_automatic_action
};

struct Registrations {
    explicit Registrations(Core &core) : core(core) {}
    ~Registrations() { FreeAll(); }
    Core &core;
    std::map<int, Registration> byRid;

    int BuildInitial(const char *from, const char *proxy, const char *contact, int expires, const char *q,
                     osip_message_t **out);
    int Build(int rid, int expires, osip_message_t **out);
    int Send(int rid, osip_message_t *msg);
    int Remove(int rid);
    int SetTimeout(int rid, int seconds, const char *line);
    // line is the Contact line of one of our registrations.
    bool HasLine(const std::string &line) const;
    // Challenge retries that are due.
    void AutomaticAction();
    // The SIP thread's refresh of rid, when due is still its deadline.
    void Refresh(int rid, int64_t dueMs);
    // A final answer (null: time-out) to a REGISTER of ctx->rid; false when
    // the registration is gone and the answer is dropped.
    bool OnFinal(const TxContext *ctx, const osip_message_t *response);
    void FreeAll();

private:
    int SendInternal(Registration &reg, osip_message_t *msg, bool newRound);
    void Arm(Registration &reg, int64_t baseMs);
    bool FlowInUse(const Flow &flow, int exceptRid) const;
};

}  // namespace Ua
}  // namespace HalynZoRed
