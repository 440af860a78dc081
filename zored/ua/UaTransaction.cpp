// Messages in and out: parsing and checking what arrives, the server
// transactions of incoming requests, the client transactions of our
// requests, the request and answer builders, and the events they raise.
#include "zored/ua/UaCore.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace HalynZoRed {
namespace Ua {

namespace {

// Methods this agent takes; 405 answers carry the list.
const char kAllow[] = "INVITE, ACK, CANCEL, BYE, OPTIONS, MESSAGE, NOTIFY, SUBSCRIBE, INFO, PRACK, REFER";

// A tag parameter without a value counts as no tag. OnIncomingRequest takes a tag as a claim to an
// existing dialog and answers 481, and BuildResponseFor adds our own tag only where this returns
// false.
bool HasToTag(const osip_message_t *msg)
{
    osip_generic_param_t *tag = nullptr;
    return msg->to != nullptr && osip_to_get_tag(msg->to, &tag) == 0 && tag != nullptr && tag->gvalue != nullptr;
}

// A response carries no sip_method, so it matches no method here. The exact compare is right
// because SIP method names are case-sensitive.
bool MethodIs(const osip_message_t *msg, const char *method)
{
    return msg->sip_method != nullptr && std::strcmp(msg->sip_method, method) == 0;
}

// A header named "Event..." whose value begins with "x-halyn-", both in any case.
bool IsServiceNotify(const osip_message_t *msg)
{
    osip_list_iterator_t it;
    auto *h = static_cast<osip_header_t *>(osip_list_get_first(const_cast<osip_list_t *>(&msg->headers), &it));
    for (; h != nullptr; h = static_cast<osip_header_t *>(osip_list_get_next(&it))) {
        if (h->hname != nullptr && h->hvalue != nullptr && strncasecmp(h->hname, "Event", 5) == 0 &&
            strncasecmp(h->hvalue, "x-halyn-", 8) == 0) {
            return true;
        }
    }
    return false;
}

// Splits a value such as "terminated;reason=timeout" into EXOSIP_SUBCRSTATE_TERMINATED and reason
// 3. The state is compared as a prefix so that parameters may follow it.
void ReadSubscriptionState(const osip_message_t *msg, int &status, int &reason)
{
    // Both results are set before the first return, so a NOTIFY without the header, or with an
    // unknown state or reason, still gives the caller defined values.
    status = EXOSIP_SUBCRSTATE_UNKNOWN;
    reason = DEACTIVATED;
    osip_header_t *h = nullptr;
    if (osip_message_header_get_byname(msg, "subscription-state", 0, &h) < 0 || h == nullptr || h->hvalue == nullptr) {
        return;
    }
    const char *v = h->hvalue;
    if (strncasecmp(v, "pending", 7) == 0) {
        status = EXOSIP_SUBCRSTATE_PENDING;
    } else if (strncasecmp(v, "active", 6) == 0) {
        status = EXOSIP_SUBCRSTATE_ACTIVE;
    } else if (strncasecmp(v, "terminated", 10) == 0) {
        status = EXOSIP_SUBCRSTATE_TERMINATED;
    }
    const char *r = strcasestr(v, "reason=");
    if (r == nullptr) {
        return;
    }
    // Steps over the 7 characters of "reason=", so r stands on the reason word itself.
    r += 7;
    // The index in this table is the reason reported, so the order must stay that of eXosip's
    // reason constants, starting with DEACTIVATED at 0. No entry is a prefix of another, so at
    // most one can match.
    static const char *const names[] = {"deactivated", "probation", "rejected", "timeout", "giveup", "noresource"};
    for (int i = 0; i < 6; ++i) {
        if (strncasecmp(r, names[i], std::strlen(names[i])) == 0) {
            reason = i;
        }
    }
}

// RFC 3261 18.2.1 and RFC 3581: note where the request really came from.
void MarkReceived(osip_message_t *req, const Flow &from)
{
    // Entry 0 is the topmost Via, the one added by whoever sent us the request directly. The Vias
    // below it belong to earlier hops and stay as they are.
    auto *via = static_cast<osip_via_t *>(osip_list_get(&req->vias, 0));
    if (via == nullptr) {
        return;
    }
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.peer.sin_addr, ip, sizeof ip);
    osip_generic_param_t *rport = nullptr;
    osip_via_param_get_byname(via, const_cast<char *>("rport"), &rport);
    if (rport != nullptr) {
        char port[8];
        snprintf(port, sizeof port, "%u", ntohs(from.peer.sin_port));
        // An rport normally arrives without a value and asks us to fill it in. A value the sender
        // wrote itself is replaced by the real source port as well.
        osip_free(rport->gvalue);
        rport->gvalue = osip_strdup(port);
    }
    // With rport present, received is written even if the host already equals the source address.
    // Without rport it is written only when the two texts differ, which includes every Via that
    // holds a host name.
    if (rport != nullptr || via->host == nullptr || std::strcmp(via->host, ip) != 0) {
        osip_generic_param_t *received = nullptr;
        osip_via_param_get_byname(via, const_cast<char *>("received"), &received);
        // A received parameter that came with the request is overwritten in place, so the Via ends
        // up with one such parameter, holding the address we saw.
        if (received != nullptr) {
            osip_free(received->gvalue);
            received->gvalue = osip_strdup(ip);
        } else {
            osip_via_set_received(via, osip_strdup(ip));
        }
    }
}

// Where a request goes first, before any name lookup. The empty host of a default NextHop makes
// ResolveHop fail, and transportGiven tells an explicit UDP from the mere default.
struct NextHop {
    std::string host;
    int port = 5060;
    Transport transport = Transport::Udp;
    bool transportGiven = false;
};

NextHop NextHopOf(const osip_message_t *msg)
{
    NextHop hop;
    const osip_uri_t *uri = msg->req_uri;
    // The first Route decides where the request goes, and the Request-URI counts only when there
    // is no Route with a usable host.
    auto *route = static_cast<osip_route_t *>(osip_list_get(&msg->routes, 0));
    if (route != nullptr && route->url != nullptr && route->url->host != nullptr) {
        uri = route->url;
    }
    if (uri == nullptr || uri->host == nullptr) {
        return hop;
    }
    hop.host = uri->host;
    bool secure = uri->scheme != nullptr && strcasecmp(uri->scheme, "sips") == 0;
    hop.port = secure ? 5061 : 5060;
    if (uri->port != nullptr && uri->port[0] != '\0') {
        // Text that is not a number gives 0 here, which ResolveHop refuses as a port.
        hop.port = std::atoi(uri->port);
    }
    osip_uri_param_t *t = nullptr;
    osip_uri_uparam_get_byname(const_cast<osip_uri_t *>(uri), const_cast<char *>("transport"), &t);
    if (t != nullptr && t->gvalue != nullptr) {
        hop.transportGiven = true;
        hop.transport = strcasecmp(t->gvalue, "tcp") == 0 ? Transport::Tcp : Transport::Udp;
    }
    return hop;
}

// Accepts dotted IPv4 text only and does no lookup. Family and port are filled in even when it
// returns false, and ResolveHop builds on that.
bool ParseLiteral(const std::string &host, int port, sockaddr_in &out)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1;
}

// Tries the host as a literal first, and only then asks the resolver, which can block the calling
// thread for as long as the lookup takes.
bool ResolveHop(const NextHop &hop, sockaddr_in &out)
{
    // The range check has to come before ParseLiteral, which cuts the port down to 16 bits: 65536
    // would otherwise turn into port 0.
    if (hop.host.empty() || hop.port <= 0 || hop.port > 65535) {
        return false;
    }
    if (ParseLiteral(hop.host, hop.port, out)) {
        return true;
    }
    addrinfo hints{};
    // Asking for IPv4 only is what makes the cast of ai_addr to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    addrinfo *res = nullptr;
    if (getaddrinfo(hop.host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) {
        return false;
    }
    // Only the address is taken from the first result. Family and port are still in out from the
    // failed ParseLiteral call.
    out.sin_addr = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

} // namespace

// Filters raw bytes from the network, parses them and hands the event on. Until that hand-over
// each early return must free evt, which also frees its message. Afterwards OnIncomingRequest or
// OnIncomingResponse owns it.
void Core::OnIncoming(const char *data, size_t len, const Flow &from)
{
    // Keep-alives ("jaK", CRLF) and scraps are no messages.
    if (len < 16 || data == nullptr) {
        return;
    }
    // Without a blank line the whole input counts as header section, and the body available below
    // is then 0 bytes.
    size_t head = len;
    if (const void *end = memmem(data, len, "\r\n\r\n", 4)) {
        head = static_cast<size_t>(static_cast<const char *>(end) - data);
    }
    // Only the header section is searched, because a body may be binary and hold NULs.
    if (std::memchr(data, '\0', head) != nullptr) {
        return; // NUL in the header section: nothing sane to parse
    }
    std::string text(data, len); // oSIP reads past length on some inputs; give it a terminator
    osip_event_t *evt = osip_parse(text.c_str(), text.size());
    if (evt == nullptr) {
        return;
    }
    if (evt->sip == nullptr || !ValidateIncoming(evt->sip)) {
        osip_event_free(evt);
        return;
    }
    // A body shorter than announced is a cut message (RFC 3261 18.3): drop it.
    const osip_content_length_t *cl = evt->sip->content_length;
    if (cl != nullptr && cl->value != nullptr) {
        // The 4 bytes are the blank line's CRLFCRLF. With 500 bytes and head at 380, 116 are left
        // for the body: a Content-Length of 116 passes, 117 is dropped. Surplus bytes are
        // accepted.
        size_t available = head + 4 <= len ? len - head - 4 : 0;
        const char *v = cl->value;
        // Counting digits refuses signs, blanks and an empty value, and the limit of 7 characters
        // keeps strtoul far from overflowing.
        bool digits = *v != '\0' && std::strlen(v) <= 7 && std::strspn(v, "0123456789") == std::strlen(v);
        if (!digits || std::strtoul(v, nullptr, 10) > available) {
            osip_event_free(evt);
            return;
        }
    }
    if (MSG_IS_REQUEST(evt->sip)) {
        OnIncomingRequest(evt, from);
    } else {
        OnIncomingResponse(evt, from);
    }
}

void Core::OnIncomingResponse(osip_event_t *evt, const Flow &)
{
    // On success the event belongs to the matching transaction. Any other result leaves it with
    // us, so it has to be freed here.
    if (osip_find_transaction_and_add_event(m_osip, evt) != 0) {
        osip_event_free(evt); // answers nothing of ours
    }
}

// Opens a transaction for a new request and queues the request in it. When it returns nullptr, evt
// still belongs to the caller, and after success the caller must not free it.
TxContext *Core::NewServerTx(osip_event_t *evt, const Flow &from, osip_fsm_type_t fsm)
{
    osip_transaction_t *tr = nullptr;
    if (osip_transaction_init(&tr, fsm, m_osip, evt->sip) != 0 || tr == nullptr) {
        return nullptr;
    }
    TxContext *ctx = NewTxContext(tr, fsm);
    ctx->flow = from;
    // This is a borrowed pointer to the message inside evt, not a copy. AnswerNow and BuildAnswer
    // build their responses from it.
    ctx->request = evt->sip;
    // Answering is now due by this time. Sending a final answer sets the field back to 0, while a
    // provisional one leaves it running.
    ctx->answerDeadlineMs = NowMs() + s_serverAnswerTimeoutMs.load();
    osip_transaction_add_event(tr, evt);
    return ctx;
}

// Answers with a final code without asking the application. It does not look at finalSent itself,
// so call it at most once per transaction, as the branches of OnIncomingRequest do by returning
// right after it.
void Core::AnswerNow(TxContext *ctx, int code)
{
    osip_message_t *answer = nullptr;
    // A transaction whose answer can't be built would never complete, so it is ended at once.
    if (BuildResponseFor(ctx, ctx->request, code, &answer) != 0) {
        KillTx(ctx);
        return;
    }
    if (code == 405) {
        osip_message_set_allow(answer, kAllow);
    }
    // From here on BuildAnswer and SendAnswer refuse this transaction with OSIP_WRONG_STATE, so no
    // second final answer can follow.
    ctx->finalSent = true;
    ctx->answerDeadlineMs = 0;
    osip_transaction_add_event(ctx->tr, osip_new_outgoing_sipmessage(answer));
}

// Sorts a request in a fixed order: ACK, retransmission, new transaction, To tag, then method. A
// new request is either answered here by AnswerNow or raised as an event, and then its transaction
// stays open for the application to answer through SendAnswer.
void Core::OnIncomingRequest(osip_event_t *evt, const Flow &from)
{
    osip_message_t *req = evt->sip;
    // This must come before anything answers, because BuildResponseFor copies the Vias of this
    // message into the response.
    MarkReceived(req, from);
    // An ACK is never answered, so it must not reach NewServerTx. One that belongs to no
    // transaction is simply freed.
    if (MSG_IS_ACK(req)) {
        if (osip_find_transaction_and_add_event(m_osip, evt) != 0) {
            osip_event_free(evt);
        }
        return;
    }
    if (osip_find_transaction_and_add_event(m_osip, evt) == 0) {
        return; // a retransmission, absorbed by its transaction
    }
    TxContext *ctx = NewServerTx(evt, from, MSG_IS_INVITE(req) ? IST : NIST);
    if (ctx == nullptr) {
        osip_event_free(evt);
        return;
    }
    // Tested before the method, so a MESSAGE or OPTIONS that carries a To tag also gets 481 and
    // raises no event.
    if (HasToTag(req)) {
        AnswerNow(ctx, 481); // no dialog of ours matches
        return;
    }
    if (MethodIs(req, "MESSAGE") || MethodIs(req, "OPTIONS")) {
        // OPTIONS goes to the application from any source. The source check applies to MESSAGE
        // only.
        if (MethodIs(req, "MESSAGE") && !IsTrusted(from)) {
            AnswerNow(ctx, 403);
            return;
        }
        PushEvent(NewEvent(EXOSIP_MESSAGE_NEW, ctx, req, nullptr));
        return;
    }
    if (MethodIs(req, "NOTIFY")) {
        // Comes before the source check, so a NOTIFY for some other event package gets 481
        // wherever it comes from.
        if (!IsServiceNotify(req)) {
            AnswerNow(ctx, 481);
            return;
        }
        if (!IsTrusted(from)) {
            AnswerNow(ctx, 403);
            return;
        }
        ctx->purpose = TxPurpose::XHalynNotify;
        eXosip_event_t *e = NewEvent(EXOSIP_SUBSCRIPTION_NOTIFY, ctx, req, nullptr);
        // The event's fields are written below, so it must exist. Answering 500 keeps the request
        // from waiting for an application that never hears of it.
        if (e == nullptr) {
            AnswerNow(ctx, 500);
            return;
        }
        ReadSubscriptionState(req, e->ss_status, e->ss_reason);
        PushEvent(e);
        return;
    }
    if (MethodIs(req, "CANCEL")) {
        AnswerNow(ctx, 481); // no pending INVITE of ours matches
        return;
    }
    if (MethodIs(req, "INVITE") || MethodIs(req, "SUBSCRIBE")) {
        AnswerNow(ctx, 501); // calls and subscriptions are not handled by this agent yet
        return;
    }
    AnswerNow(ctx, 405);
}

// Turns a response to one of our requests into an event. Provisional answers may raise several,
// but finalSeen lets just one final result through, shared with the timeout and transport error
// paths.
void Core::RaiseClientAnswer(TxContext *ctx, const osip_message_t *response)
{
    int code = response->status_code;
    if (code >= 200) {
        if (ctx->finalSeen) {
            return;
        }
        ctx->finalSeen = true;
    }
    static const eXosip_event_type_t byClass[] = {EXOSIP_MESSAGE_PROCEEDING,     EXOSIP_MESSAGE_ANSWERED,
                                                  EXOSIP_MESSAGE_REDIRECTED,     EXOSIP_MESSAGE_REQUESTFAILURE,
                                                  EXOSIP_MESSAGE_SERVERFAILURE,  EXOSIP_MESSAGE_GLOBALFAILURE};
    // The hundreds digit picks the entry: 180 gives 0 (proceeding), 200 gives 1 (answered), 404
    // gives 3 (request failure), 603 gives 5 (global failure). The check below keeps codes such as
    // 99 or 700 out of the table.
    int cls = code / 100 - 1;
    if (cls < 0 || cls > 5) {
        return;
    }
    PushEvent(NewEvent(byClass[cls], ctx, ctx->request, response));
}

void Core::OnNictMessage(int type, osip_transaction_t *tr, osip_message_t *msg)
{
    auto *ctx = static_cast<TxContext *>(osip_transaction_get_your_instance(tr));
    if (ctx == nullptr) {
        return;
    }
    // A timeout has no response to show, so it is reported as a request failure with a null
    // response, unless a final result was already raised.
    if (type == OSIP_NICT_STATUS_TIMEOUT || msg == nullptr) {
        if (!ctx->finalSeen) {
            ctx->finalSeen = true;
            PushEvent(NewEvent(EXOSIP_MESSAGE_REQUESTFAILURE, ctx, ctx->request, nullptr));
        }
        return;
    }
    // Done before the event is raised, so that an application reacting to it already gets the new
    // address from ContactFor.
    LearnFromAnswer(ctx, msg);
    RaiseClientAnswer(ctx, msg);
}

// The answer to a REGISTER sent over UDP returns our own Via with the address and port the other
// side saw. They are kept for ContactFor, which uses them when m_learnPort is set.
void Core::LearnFromAnswer(const TxContext *ctx, const osip_message_t *response)
{
    if (m_learnPort == 0 || ctx->flow.transport != Transport::Udp || response->cseq == nullptr ||
        response->cseq->method == nullptr || std::strcmp(response->cseq->method, "REGISTER") != 0) {
        return;
    }
    auto *via = static_cast<osip_via_t *>(osip_list_get(&response->vias, 0));
    if (via == nullptr) {
        return;
    }
    osip_generic_param_t *received = nullptr;
    osip_generic_param_t *rport = nullptr;
    osip_via_param_get_byname(via, const_cast<char *>("received"), &received);
    osip_via_param_get_byname(via, const_cast<char *>("rport"), &rport);
    in_addr addr{};
    if (received == nullptr || received->gvalue == nullptr || inet_pton(AF_INET, received->gvalue, &addr) != 1) {
        return; // only an address goes into our Contact, never a text from the answer
    }
    // Without an rport value in the answer, the learned address is paired with our own Via port.
    int port = ViaPort(Transport::Udp);
    if (rport != nullptr && rport->gvalue != nullptr) {
        const char *v = rport->gvalue;
        char *end = nullptr;
        long p = std::strtol(v, &end, 10);
        // The whole text must be a port from 1 to 65535. A value like "5062x" discards the address
        // too.
        if (end == v || *end != '\0' || p <= 0 || p > 65535) {
            return;
        }
        port = static_cast<int>(p);
    }
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &addr, text, sizeof text);
    // Host and port are stored together and only after every check, so a rejected answer leaves
    // the previous pair untouched.
    m_learnedHost = text;
    m_learnedPort = port;
}

void Core::FailClientTx(TxContext *ctx)
{
    // The event is built from ctx and its request, so it has to be raised before KillTx ends the
    // transaction.
    if (!ctx->finalSeen) {
        ctx->finalSeen = true;
        PushEvent(NewEvent(EXOSIP_MESSAGE_REQUESTFAILURE, ctx, ctx->request, nullptr));
    }
    KillTx(ctx);
}

// Reports the failure but leaves the transaction in place, unlike FailClientTx. Server
// transactions are skipped, as there is no request of ours to report on.
void Core::OnTransportError(osip_transaction_t *tr, int)
{
    auto *ctx = static_cast<TxContext *>(osip_transaction_get_your_instance(tr));
    if (ctx != nullptr && (ctx->fsm == NICT || ctx->fsm == ICT) && !ctx->finalSeen) {
        ctx->finalSeen = true;
        PushEvent(NewEvent(EXOSIP_MESSAGE_REQUESTFAILURE, ctx, ctx->request, nullptr));
    }
}

void Core::FailClientTxOnConn(int connId)
{
    // The matches are collected first because FailClientTx ends transactions, and removing entries
    // from m_txById inside the loop over it would invalidate the iterator.
    std::vector<TxContext *> hit;
    for (auto &entry : m_txById) {
        TxContext *ctx = entry.second;
        if ((ctx->fsm == NICT || ctx->fsm == ICT) && ctx->flow.transport == Transport::Tcp &&
            ctx->flow.connId == connId && !ctx->finalSeen) {
            hit.push_back(ctx);
        }
    }
    for (TxContext *ctx : hit) {
        FailClientTx(ctx);
    }
}

void Core::AddCommonHeaders(osip_message_t *msg)
{
    if (!m_userAgent.empty()) {
        osip_message_set_user_agent(msg, m_userAgent.c_str());
    }
}

// Builds a request outside any dialog, with fresh From tag, Call-ID and Via branch. On success the
// caller owns *out until it passes it to SendRequest; on failure *out is null, provided out itself
// was not.
int Core::BuildRequest(osip_message_t **out, const char *method, const char *to, const char *from, const char *route)
{
    if (out == nullptr) {
        return OSIP_BADPARAMETER;
    }
    *out = nullptr;
    // A CR or LF in these texts would start a new header line in the message, so they are refused
    // before they are parsed.
    if (!IsToken(method) || to == nullptr || from == nullptr || HasLineBreakOrControl(to) ||
        HasLineBreakOrControl(from) || HasLineBreakOrControl(route)) {
        return -1;
    }
    osip_to_t *toH = nullptr;
    osip_from_t *fromH = nullptr;
    osip_route_t *routeH = nullptr;
    // Each step runs only if those before it succeeded, and pointers not yet reached stay null.
    // The single cleanup block below can therefore free them all, whichever step failed.
    bool ok = osip_to_init(&toH) == 0 && osip_to_parse(toH, to) == 0 && toH->url != nullptr &&
              toH->url->host != nullptr && toH->url->host[0] != '\0';
    ok = ok && osip_from_init(&fromH) == 0 && osip_from_parse(fromH, from) == 0 && fromH->url != nullptr &&
         fromH->url->host != nullptr;
    if (ok && route != nullptr && route[0] != '\0') {
        ok = osip_route_init(&routeH) == 0 && osip_route_parse(routeH, route) == 0 && routeH->url != nullptr &&
             routeH->url->host != nullptr && routeH->url->host[0] != '\0';
    }
    osip_message_t *msg = nullptr;
    osip_uri_t *ruri = nullptr;
    // The URI clone comes last on purpose: if it fails there is no ruri to release, which is why
    // the cleanup doesn't mention it.
    ok = ok && osip_message_init(&msg) == 0 && osip_uri_clone(toH->url, &ruri) == 0;
    if (!ok) {
        osip_to_free(toH);
        osip_from_free(fromH);
        osip_route_free(routeH);
        osip_message_free(msg);
        return -1;
    }
    osip_message_set_method(msg, osip_strdup(method));
    osip_message_set_version(msg, osip_strdup("SIP/2.0"));
    osip_message_set_uri(msg, ruri);
    // URI headers ("?subject=...") of the target are not part of the Request-URI.
    osip_uri_param_freelist(&ruri->url_headers);
    // From here msg owns the parsed parts, so freeing msg releases them too. Freeing toH or fromH
    // separately after this point would free them twice.
    msg->to = toH;
    msg->from = fromH;
    osip_from_set_tag(fromH, osip_strdup(RandomHex(12).c_str()));
    osip_call_id_t *callId = nullptr;
    osip_call_id_init(&callId);
    osip_call_id_set_number(callId, osip_strdup(RandomHex(24).c_str()));
    msg->call_id = callId;
    osip_cseq_t *cseq = nullptr;
    osip_cseq_init(&cseq);
    osip_cseq_set_number(cseq, osip_strdup("1"));
    osip_cseq_set_method(cseq, osip_strdup(method));
    msg->cseq = cseq;
    if (routeH != nullptr) {
        // The Route has to be in the message before NextHopOf is called below, or the hop would be
        // taken from the Request-URI.
        osip_list_add(&msg->routes, routeH, -1);
    }
    osip_message_set_max_forwards(msg, "70");

    NextHop hop = NextHopOf(msg);
    // A transport parameter in the hop's URI wins. Otherwise it is UDP, and TCP only when there is
    // a TCP listener but no UDP socket.
    Transport t = hop.transportGiven ? hop.transport : (m_udpFd >= 0 || m_tcpListenFd < 0 ? Transport::Udp : Transport::Tcp);
    sockaddr_in dest{};
    // A host name is not looked up here, so building never waits for DNS. LocalHostFor then gets
    // no destination, and SendRequest does the real resolving.
    bool literal = ParseLiteral(hop.host, hop.port, dest);
    std::string local = LocalHostFor(literal ? &dest : nullptr);
    char via[256];
    // The transport written here is the one SendRequest later reads back to choose how to send.
    // The branch must start with z9hG4bK, which marks it as unique under RFC 3261.
    snprintf(via, sizeof via, "SIP/2.0/%s %s:%d;branch=z9hG4bK%s%s", t == Transport::Tcp ? "TCP" : "UDP", local.c_str(),
             ViaPort(t), RandomHex(24).c_str(), m_useRport ? ";rport" : "");
    osip_message_set_via(msg, via);
    AddCommonHeaders(msg);
    ForgetCompact(msg);
    *out = msg;
    return OSIP_SUCCESS;
}

// Picks the address others should reach us at, with later choices overriding earlier ones: the
// local address, the one learned from a REGISTER answer over UDP, then the configured m_masqIp.
std::string Core::ContactFor(const char *user, Transport t, const sockaddr_in *dest, const std::string &uriParams) const
{
    std::string host = LocalHostFor(dest);
    int port = ViaPort(t);
    if (t == Transport::Udp && m_learnPort != 0 && !m_learnedHost.empty()) {
        host = m_learnedHost;
        port = m_learnedPort;
    }
    // The masquerade address replaces only a host that is not public, so a public address that was
    // learned stays in use.
    if (!m_masqIp.empty() && eXosip_is_public_address(host.c_str()) == 0) {
        host = m_masqIp;
        // A masquerade port of 0 means none is set, and the port chosen above is kept.
        if (m_masqPort != 0) {
            port = m_masqPort;
        }
    }
    std::string uri = "<sip:";
    if (user != nullptr && user[0] != '\0') {
        uri += std::string(user) + "@";
    }
    uri += host + ":" + std::to_string(port);
    if (t == Transport::Tcp) {
        uri += ";transport=tcp";
    }
    // uriParams goes inside the angle brackets and so belongs to the URI, not to the Contact
    // header. It is added as it is, so it must bring its own leading semicolon.
    return uri + uriParams + ">";
}

int Core::BuildResponseFor(TxContext *ctx, const osip_message_t *req, int status, osip_message_t **out)
{
    *out = nullptr;
    if (req == nullptr) {
        return OSIP_BADPARAMETER;
    }
    osip_message_t *r = nullptr;
    if (osip_message_init(&r) != 0) {
        return OSIP_NOMEM;
    }
    osip_message_set_version(r, osip_strdup("SIP/2.0"));
    osip_message_set_status_code(r, status);
    const char *reason = osip_message_get_reason(status);
    osip_message_set_reason_phrase(r, osip_strdup(reason != nullptr ? reason : "Unknown"));
    osip_list_iterator_t it;
    // Every Via is copied in its original order, because the response finds its way back through
    // them hop by hop.
    auto *v = static_cast<osip_via_t *>(osip_list_get_first(const_cast<osip_list_t *>(&req->vias), &it));
    for (; v != nullptr; v = static_cast<osip_via_t *>(osip_list_get_next(&it))) {
        osip_via_t *copy = nullptr;
        if (osip_via_clone(v, &copy) == 0) {
            osip_list_add(&r->vias, copy, -1);
        }
    }
    // Whatever was cloned before a failure already hangs on r, so freeing r releases it as well.
    bool ok = osip_from_clone(req->from, &r->from) == 0 && osip_to_clone(req->to, &r->to) == 0 &&
              osip_call_id_clone(req->call_id, &r->call_id) == 0 && osip_cseq_clone(req->cseq, &r->cseq) == 0;
    if (!ok) {
        osip_message_free(r);
        return OSIP_NOMEM;
    }
    // The tag is made once and kept in ctx, so a 180 and the 200 after it carry the same To tag. A
    // tag already in the request is kept, and a 100 gets none.
    if (status > 100 && !HasToTag(r)) {
        if (ctx->toTag.empty()) {
            ctx->toTag = RandomHex(12);
        }
        osip_to_set_tag(r->to, osip_strdup(ctx->toTag.c_str()));
    }
    AddCommonHeaders(r);
    ForgetCompact(r);
    *out = r;
    return OSIP_SUCCESS;
}

// Prepares a response for the application to fill in and pass to SendAnswer. It sends nothing and
// leaves finalSent alone, so an answer that is built but dropped may be built again.
int Core::BuildAnswer(int tid, int status, osip_message_t **out)
{
    if (out == nullptr) {
        return OSIP_BADPARAMETER;
    }
    *out = nullptr;
    TxContext *ctx = FindTx(tid);
    if (ctx == nullptr || (ctx->fsm != NIST && ctx->fsm != IST)) {
        return OSIP_NOTFOUND;
    }
    if (status < 101 || status > 699) {
        return OSIP_BADPARAMETER;
    }
    if (ctx->finalSent) {
        return OSIP_WRONG_STATE;
    }
    int rc = BuildResponseFor(ctx, ctx->request, status, out);
    if (rc == 0 && status == 200 && MethodIs(ctx->request, "OPTIONS")) {
        osip_message_set_allow(*out, kAllow);
    }
    return rc;
}

// Takes ownership of answer on every path, errors included, so the caller must not use or free it
// afterwards. With a null answer it builds a plain one from status.
int Core::SendAnswer(int tid, int status, osip_message_t *answer)
{
    TxContext *ctx = FindTx(tid);
    if (ctx == nullptr || (ctx->fsm != NIST && ctx->fsm != IST)) {
        osip_message_free(answer);
        return OSIP_NOTFOUND;
    }
    // A given message counts with its own status code, and the status argument is then ignored.
    int code = answer != nullptr ? answer->status_code : status;
    if (code < 101 || code > 699) {
        osip_message_free(answer);
        return OSIP_BADPARAMETER;
    }
    if (ctx->finalSent) {
        osip_message_free(answer);
        return OSIP_WRONG_STATE;
    }
    if (answer == nullptr) {
        int rc = BuildAnswer(tid, code, &answer);
        if (rc != 0) {
            return rc;
        }
    }
    bool compact = TakeCompact(answer);
    if (MSG_IS_REQUEST(answer) || !ValidateOutgoing(answer)) {
        osip_message_free(answer);
        return OSIP_SYNTAXERROR;
    }
    // Set only after validation, so a refused answer can be followed by a corrected one. A
    // provisional code changes neither field, and the final answer can still come.
    if (code >= 200) {
        ctx->finalSent = true;
        ctx->answerDeadlineMs = 0;
    }
    ctx->compactAnswer = compact;
    osip_transaction_add_event(ctx->tr, osip_new_outgoing_sipmessage(answer));
    // The SIP thread sends it: oSIP's execute walks every transaction, so
    // running it here as well would double that work under load.
    Wake();
    return OSIP_SUCCESS;
}

// Takes ownership of msg on every path and returns the transaction id, or an error code. The
// result arrives later as an event raised by OnNictMessage or one of the failure paths.
int Core::SendRequest(osip_message_t *msg, TxPurpose purpose, int compactFlag)
{
    if (msg == nullptr) {
        return OSIP_BADPARAMETER;
    }
    bool compact = TakeCompact(msg);
    // A negative flag keeps the choice noted for the message, 0 forces full header names and a
    // positive one compact names.
    if (compactFlag >= 0) {
        compact = compactFlag != 0;
    }
    // This function creates only non-INVITE client transactions, so INVITE, ACK and CANCEL, which
    // follow other rules, are refused.
    if (!MSG_IS_REQUEST(msg) || MSG_IS_INVITE(msg) || MSG_IS_ACK(msg) || MSG_IS_CANCEL(msg) || !ValidateOutgoing(msg)) {
        osip_message_free(msg);
        return OSIP_BADPARAMETER;
    }
    NextHop hop = NextHopOf(msg);
    auto *via = static_cast<osip_via_t *>(osip_list_get(&msg->vias, 0));
    Transport t = (via->protocol != nullptr && strcasecmp(via->protocol, "TCP") == 0) ? Transport::Tcp : Transport::Udp;
    sockaddr_in dest{};
    // Checked before ResolveHop, so a request that could not be sent anyway costs no name lookup.
    if (!HasTransport(t)) {
        osip_message_free(msg);
        return OSIP_NO_NETWORK;
    }
    if (!ResolveHop(hop, dest)) {
        osip_message_free(msg);
        return OSIP_UNKNOWN_HOST;
    }
    osip_transaction_t *tr = nullptr;
    if (osip_transaction_init(&tr, NICT, m_osip, msg) != 0 || tr == nullptr) {
        osip_message_free(msg);
        return OSIP_UNDEFINED_ERROR;
    }
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &dest.sin_addr, ip, sizeof ip);
    // Hands oSIP the address already resolved, so that the transaction sends there and need not
    // work out a host from the message.
    osip_nict_set_destination(tr->nict_context, osip_strdup(ip), ntohs(dest.sin_port));
    TxContext *ctx = NewTxContext(tr, NICT);
    ctx->purpose = purpose;
    ctx->request = msg;
    ctx->compact = compact;
    ctx->flow.transport = t;
    ctx->flow.peer = dest;
    // Queued only after ctx is filled in, because running the transaction relies on its flow and
    // compact fields.
    osip_transaction_add_event(tr, osip_new_outgoing_sipmessage(msg));
    Wake(); // the SIP thread sends it
    return ctx->tid;
}

} // namespace Ua
} // namespace HalynZoRed
