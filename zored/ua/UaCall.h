// The call usage: INVITE dialogs both ways (RFC 3261 13-15, RFC 3262), by
// cid, over the dialogs of UaDialog.h. It turns INVITE, ACK, CANCEL, PRACK,
// BYE and the other requests inside a call into events 5-26, resends our
// 2xx until its ACK and our reliable 1xx until its PRACK, resends the
// application's ACK on each 2xx that comes again, and keeps each dialog's
// latest SDP for the getters. Everything here runs under the agent's lock.
#pragma once

#include "UaAuth.h"
#include "UaTransactions.h"

#include <osipparser2/sdp_message.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace HalynZoRed {
namespace Ua {

class Core;
struct Dialog;

// SDP bodies above this many bytes are neither kept nor parsed.
constexpr size_t kMaxSdpBytes = HALYN_UA_MAX_SDP_BYTES;

// What a call keeps of each of its dialogs.
struct CallDialog {
    std::string localSdp;     // latest we sent
    std::string remoteSdp;    // latest we received
    uint32_t inviteCseq = 0;  // of our last INVITE in it: its ACK's CSeq
    MessagePtr ack;           // our last ACK, sent again on each repeated 2xx
    uint32_t lastRseq = 0;    // of the last reliable 1xx we received
    int prackTid = 0;         // the INVITE whose reliable 1xx that was
    bool answered = false;    // a 2xx came (ours) or went (theirs)
};

// Our 2xx or reliable 1xx sent again at T1, 2*T1, ... T2 until its ACK or
// PRACK, for at most 64*T1.
struct Resend {
    MessagePtr answer;   // what is sent again
    MessagePtr request;  // the INVITE it answers (for event 15)
    Flow flow;
    bool compact = false;
    int tid = 0;
    int did = 0;
    uint32_t rseq = 0;  // a reliable 1xx: its RSeq; 0 for a 2xx
    uint32_t cseq = 0;  // the INVITE's CSeq number
    int intervalMs = kT1;
    int64_t nextMs = 0;
    int64_t giveUpMs = 0;
};

struct Call {
    Call() = default;
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    int cid = 0;
    bool uac = false;
    int inviteTid = 0;
    std::vector<int> inviteTids;  // every INVITE transaction of the call, as indexed
    // Theirs; ours only once a challenge ended its transaction (the retry is
    // made from it): until then our INVITE is its transaction's.
    MessagePtr invite;
    std::string inviteKey;                      // theirs: its server key, to know it again after our 2xx
    std::string offerSdp;                       // ours: the initial INVITE's SDP
    std::map<int, CallDialog> dialogs;          // by did
    std::map<int, std::string> remoteSdpByTid;  // by INVITE transaction
    int confirmedDid = 0;                       // the dialog a 2xx confirmed
    bool got1xx = false;                        // ours: a provisional answer came
    bool finalSeen = false;                     // ours: a final answer came
    bool answered = false;                      // theirs: our 2xx went
    bool terminate = false;                     // ours: ended before a final answer
    bool cancelSent = false;
    int byeTid = 0;        // the BYE (either way) that ends it
    bool compact = false;  // ours: compact header names, kept for credential retries
    ChallengeRound round;  // ours: the last 401/407 to the INVITE, its answer by eXosip_automatic_action
    Resend resend;
};

struct Calls {
    explicit Calls(Core &core) : core(core) {}
    ~Calls() { FreeAll(); }
    Calls(const Calls &) = delete;
    Calls &operator=(const Calls &) = delete;
    Core &core;

    int BuildInitialInvite(osip_message_t **out, const char *to, const char *from, const char *route,
                           const char *subject);
    int SendInitialInvite(osip_message_t *invite);
    int BuildAnswer(int tid, int status, osip_message_t **out);
    int SendAnswer(int tid, int status, osip_message_t *answer);
    int BuildAck(int did, osip_message_t **out);
    int SendAck(int did, osip_message_t *ack);
    int BuildPrack(int tid, osip_message_t **out);
    int SendPrack(int tid, osip_message_t *prack);
    int BuildRequest(int did, const char *method, osip_message_t **out);
    int SendRequest(int did, osip_message_t *request);
    int BuildRefer(int did, const char *referTo, osip_message_t **out);
    int GetReferTo(int did, char *out, size_t size);
    int Terminate(int cid, int did);
    // Our INVITEs challenged with 401/407: sent again with credentials (CSeq
    // + 1, new branch), once per challenge, again only for stale=true or a
    // new realm; without credentials for it the call is released (26).
    void AutomaticAction();

    sdp_message_t *RemoteSdp(int did);
    sdp_message_t *LocalSdp(int did);
    sdp_message_t *RemoteSdpFromTid(int tid);

    // A request no transaction took: true when it is the call usage's
    // (INVITE, ACK, CANCEL of a pending INVITE, requests in call dialogs).
    bool OnRequest(osip_event_t *evt, const Flow &from);
    // An answer (null: time-out or failure) to one of our call requests.
    void OnClientAnswer(TxContext *ctx, const osip_message_t *response);
    // An answer no transaction took: a 2xx repeated after its INVITE
    // transaction ended. True when it was one (our ACK goes again).
    bool OnStrayResponse(const osip_message_t *response);
    // A server transaction of a call left unanswered for 64*T1.
    void OnServerDropped(const TxContext *ctx);
    // The CallResend deadline of cid.
    void OnTimer(int cid, int64_t dueMs);

    Call *Find(int cid);
    size_t Size() const { return m_calls.size(); }
    void FreeAll();

private:
    Call *CallOfDialog(int did, Dialog **d = nullptr);
    Call *CallOfTid(int tid);
    // Our INVITE: the one kept, else the one its live transaction holds.
    const osip_message_t *OurInvite(Call &c);
    void Raise(eXosip_event_type_t type, int tid, int cid, int did, const osip_message_t *request,
               const osip_message_t *response, const osip_message_t *ack = nullptr);
    // The same with the messages handed over.
    void RaiseTaking(eXosip_event_type_t type, int tid, int cid, int did, MessagePtr request, MessagePtr response);
    void OnInitialInviteAnswer(Call &c, TxContext *ctx, const osip_message_t *response);
    void OnInDialogAnswer(Call &c, TxContext *ctx, const osip_message_t *response);
    void OnNewInvite(osip_event_t *evt, const Flow &from);
    bool OnCancel(osip_event_t *evt, const Flow &from);
    void OnAck(osip_event_t *evt, Dialog &d);
    void OnInDialog(osip_event_t *evt, Dialog &d, const Flow &from);
    int SendCancel(Call &c);
    int SendBye(Call &c, int did);
    int SendAckMessage(Call &c, CallDialog &cd, osip_message_t *ack);
    void StartResend(Call &c, MessagePtr answer, MessagePtr request, const Flow &flow, bool compact, int tid, int did,
                     uint32_t rseq);
    void StopResend(Call &c);
    // 25 (when closed is set) and 26, and the call with its dialogs freed.
    void Release(Call &c, bool closed, int tid, MessagePtr request, MessagePtr response);

    std::map<int, std::unique_ptr<Call>> m_calls;
    std::unordered_map<std::string, int> m_byInviteKey;
    std::unordered_map<int, int> m_cidByTid;  // INVITE transactions
    void IndexInvite(Call &c, int tid);
};

// The first application/sdp body of msg (also inside multipart), or "".
std::string SdpBodyOf(const osip_message_t *msg);
// A new sdp_message_t from text, or null (empty, too long, unparsable).
sdp_message_t *ParseSdp(const std::string &text);

}  // namespace Ua
}  // namespace HalynZoRed
