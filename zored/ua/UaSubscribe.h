// The subscription usages (RFC 6665) over the dialogs of UaDialog.h:
// subscriptions we make (by sid, their NOTIFYs answered 200 by the agent)
// and subscriptions made to us (in-subscriptions, by did, answered and
// notified by the application). Neither refreshes anything by itself.
// Everything here runs under the agent's lock.
#pragma once

#include "UaAuth.h"
#include "UaDialog.h"
#include "UaTransactions.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

namespace HalynZoRed {
namespace Ua {

class Core;

// In-subscriptions alive at once per registration (by the Request-URI's
// line parameter; requests without one share a count); new SUBSCRIBEs
// beyond get 503.
constexpr size_t kMaxInSubscriptionsPerRegistration = HALYN_UA_MAX_IN_SUBSCRIPTIONS_PER_REGISTRATION;
// In-subscriptions alive at once in all.
constexpr size_t kMaxInSubscriptions = HALYN_UA_MAX_IN_SUBSCRIPTIONS;

struct Subscription {
    int sid = 0;
    int did = 0;  // 0 until a 2xx or a NOTIFY made the dialog
    std::string callId;
    std::string localTag;
    std::string event;
    // Our last SUBSCRIBE as it went out: its bytes, read back only for a
    // challenge's retry or the closing event (a copy of the message itself
    // cost more than the rest of a subscription's set-up); what every
    // NOTIFY needs of it (its CSeq) is kept as read.
    std::string lastSent;
    MessagePtr last;  // instead of the bytes when they could not be had
    bool sent = false;
    unsigned long lastCseq = 0;
    bool compact = false;
    ChallengeRound round;  // the last 401/407 and its answers by eXosip_automatic_action
};

struct Subscriptions {
    explicit Subscriptions(Core &core) : core(core) {}
    ~Subscriptions() { FreeAll(); }
    Subscriptions(const Subscriptions &) = delete;
    Subscriptions &operator=(const Subscriptions &) = delete;
    Core &core;

    int BuildInitial(osip_message_t **out, const char *to, const char *from, const char *route, const char *event,
                     int expires);
    int SendInitial(osip_message_t *msg);
    int BuildRefresh(int did, osip_message_t **out);
    int SendRefresh(int did, osip_message_t *msg);
    int Remove(int id);
    void AutomaticAction();
    // A final answer (null: time-out) to one of our SUBSCRIBEs; sets the
    // event's sid and did; false when the subscription is gone.
    bool OnFinal(TxContext *ctx, const osip_message_t *response);
    // Our last SUBSCRIBE of sub, as a message of its own (null when none).
    MessagePtr LastRequest(const Subscription &sub) const;
    // A request inside one of our subscription dialogs. Takes evt.
    void OnInDialog(osip_event_t *evt, const Flow &from, Dialog &d);
    // A NOTIFY with a To-tag that no dialog matches: ours when it belongs
    // to a SUBSCRIBE not answered yet (RFC 6665 4.1.2.4). Takes evt when true.
    bool OnEarlyNotify(osip_event_t *evt, const Flow &from);
    void FreeAll();
    size_t Size() const { return m_bySid.size(); }

private:
    Subscription *FindByDid(int did);
    int Send(Subscription &sub, osip_message_t *msg);
    void OnNotify(osip_event_t *evt, const Flow &from, Subscription &sub, Dialog &d);
    void Forget(int sid);

    std::map<int, Subscription> m_bySid;
    std::unordered_map<std::string, int> m_byCallId;
};

struct InSubscription {
    int did = 0;
    int nid = 0;
    std::string event;        // the SUBSCRIBE's Event, copied into our NOTIFYs
    std::string line;         // what the cap counts by
    int initialTid = 0;       // the new SUBSCRIBE while unanswered, else 0
    long askedS = -1;         // Expires of the new SUBSCRIBE, -1 when none
    int64_t expiresAtMs = 0;  // end of the period a 2xx granted, 0 before
    int64_t dueMs = 0;        // the InSubscriptionExpiry deadline that counts
};

struct InSubscriptions {
    explicit InSubscriptions(Core &core) : core(core) {}
    InSubscriptions(const InSubscriptions &) = delete;
    InSubscriptions &operator=(const InSubscriptions &) = delete;
    Core &core;

    // A new SUBSCRIBE from a trusted sender. Takes evt.
    void OnNew(osip_event_t *evt, const Flow &from);
    // A request inside one of our in-subscription dialogs. Takes evt.
    void OnInDialog(osip_event_t *evt, const Flow &from, Dialog &d);
    int BuildAnswer(int tid, int status, osip_message_t **out);
    int SendAnswer(int tid, int status, osip_message_t *answer);
    int BuildNotify(int did, int state, int reason, osip_message_t **out);
    int SendNotify(int did, osip_message_t *msg);
    int Remove(int did);
    // A final answer (null: time-out) to one of our NOTIFYs; sets the
    // event's did and nid; false when the in-subscription is gone.
    bool OnFinal(TxContext *ctx, const osip_message_t *response);
    // The SIP thread's look at did, when due is still its deadline.
    void Expire(int did, int64_t dueMs);
    void FreeAll();
    size_t Size() const { return m_byDid.size(); }

    static std::atomic<size_t> s_maxPerRegistration;  // kMaxInSubscriptionsPerRegistration; lower in tests
    static std::atomic<size_t> s_maxOverall;          // kMaxInSubscriptions; lower in tests

private:
    InSubscription *ForTransaction(int tid, TxContext **ctx);
    void Arm(InSubscription &in, int64_t dueMs);

    std::map<int, InSubscription> m_byDid;
    std::unordered_map<std::string, int> m_byCallId;
    std::map<std::string, size_t> m_perLine;
};

}  // namespace Ua
}  // namespace HalynZoRed
