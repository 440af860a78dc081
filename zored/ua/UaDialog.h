// Dialogs (RFC 3261 12): the state two user agents share, whatever usage
// made it (a call, a subscription, an in-subscription), its table in Core,
// and the in-dialog requests built from it. What a usage keeps of its own
// (offers, timers, subscription state) stays with the usage; the dialog only
// names its owner so that Core can hand it incoming in-dialog requests.
// Everything here runs under the agent's lock.
#pragma once

#include "UaTransport.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace HalynZoRed {
namespace Ua {

class Core;
struct TxContext;

enum class DialogState { Early, Confirmed };
enum class DialogUsage { Call, Subscription, InSubscription };

struct Dialog {
    Dialog() = default;
    ~Dialog();
    Dialog(const Dialog &) = delete;
    Dialog &operator=(const Dialog &) = delete;

    int did = 0;
    DialogUsage usage = DialogUsage::Call;
    int usageId = 0;   // the cid, sid or nid of its owner
    bool uac = false;  // we sent the request that made it
    DialogState state = DialogState::Early;

    std::string callId;
    std::string localTag;
    std::string remoteTag;               // may be empty (a peer without From tags)
    osip_from_t *local = nullptr;        // our side as From of our requests, with localTag
    osip_to_t *remote = nullptr;         // theirs as To of our requests, with remoteTag
    osip_uri_t *remoteTarget = nullptr;  // from the peer's last Contact
    std::vector<std::string> routeSet;   // Route values, next hop first
    std::string localContact;            // our Contact value on in-dialog requests
    uint32_t localCseq = 0;              // of our last request
    uint32_t remoteCseq = 0;             // of the peer's last request
    bool remoteCseqSet = false;
    bool secure = false;  // sips Request-URI or first Record-Route (RFC 3261 12.1.1)
    Flow flow;            // where the dialog's messages went or came from
};

struct Dialogs {
    explicit Dialogs(Core &core) : core(core) {}
    ~Dialogs() { FreeAll(); }
    Dialogs(const Dialogs &) = delete;
    Dialogs &operator=(const Dialogs &) = delete;
    Core &core;

    // Our request and an answer with a To-tag (1xx early, 2xx confirmed):
    // route set from the answer's Record-Route reversed, target from its
    // Contact. Null when the answer has no To-tag or a header is missing.
    Dialog *CreateAsUac(const osip_message_t *request, const osip_message_t *response, const Flow &flow,
                        DialogUsage usage, int usageId);
    // Their request and the To-tag our answers carry: route set from its
    // Record-Route in order, target from its Contact (its From URI when it
    // has none). Early until Confirm. Null when a header is missing.
    Dialog *CreateAsUas(const osip_message_t *request, const std::string &localTag, const std::string &localContact,
                        const Flow &flow, DialogUsage usage, int usageId);

    Dialog *Find(int did);
    // The dialog of an incoming request: Call-ID, To-tag ours, From-tag theirs.
    Dialog *MatchRequest(const osip_message_t *request);
    // The dialog an answer to our request belongs to: Call-ID, From-tag
    // ours, To-tag theirs (each To-tag of a forked INVITE is its own).
    Dialog *MatchResponse(const osip_message_t *response);

    // A request inside d: Request-URI = remote target (or the first route
    // when that one is a strict router), Route, From/To with tags, Call-ID,
    // CSeq (cseq, or the next local number when 0), a new Via, Contact,
    // Max-Forwards, User-Agent.
    int BuildRequest(Dialog &d, const char *method, osip_message_t **out, uint32_t cseq = 0);

    // A target refresh (re-INVITE, UPDATE, SUBSCRIBE, NOTIFY or their 2xx):
    // the remote target follows msg's Contact; the route set stays.
    void TargetRefresh(Dialog &d, const osip_message_t *msg);
    // Early to confirmed. On our side (uac) a 2xx sets the route set and
    // target again (RFC 3261 13.2.2.4); response may be null on theirs.
    void Confirm(Dialog &d, const osip_message_t *response);
    // An incoming request's CSeq in order (RFC 3261 12.2.2): false for one
    // lower than the last, which gets 500; else it becomes the last.
    bool TakeRemoteCseq(Dialog &d, const osip_message_t *request);
    // An incoming request inside d: its CSeq taken (else 500), then its
    // server transaction (else 503). Null once refused (evt freed).
    TxContext *Admit(Dialog &d, osip_event_t *evt, const Flow &from);

    void Free(int did);
    void FreeAll();
    size_t Size() const { return m_byDid.size(); }

private:
    Dialog *Insert(std::unique_ptr<Dialog> d);
    static std::string Key(const std::string &callId, const std::string &localTag, const std::string &remoteTag);

    std::map<int, std::unique_ptr<Dialog>> m_byDid;
    std::unordered_map<std::string, int> m_byKey;
};

}  // namespace Ua
}  // namespace HalynZoRed
