// The registration usage (see UaRegister.h).
#include "UaCore.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace HalynZoRed {
namespace Ua {

namespace {

// A q value: "0" to "1" with at most three decimals (RFC 3261 25.1).
bool IsQValue(const char *q) {
    size_t n = std::strlen(q);
    if (n == 0 || n > 5) {
        return false;
    }
    if (q[0] != '0' && q[0] != '1') {
        return false;
    }
    if (n == 1) {
        return true;
    }
    if (q[1] != '.') {
        return false;
    }
    for (size_t i = 2; i < n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(q[i])) || (q[0] == '1' && q[i] != '0')) {
            return false;
        }
    }
    return true;
}

std::string LineOf(const osip_contact_t *c) {
    osip_uri_param_t *p = nullptr;
    if (c == nullptr || c->url == nullptr || osip_uri_uparam_get_byname(c->url, const_cast<char *>("line"), &p) != 0 ||
        p == nullptr || p->gvalue == nullptr) {
        return std::string();
    }
    return p->gvalue;
}

bool SameFlow(const Flow &a, const Flow &b) {
    return a.transport == b.transport && a.peer.sin_addr.s_addr == b.peer.sin_addr.s_addr &&
           a.peer.sin_port == b.peer.sin_port;
}

}  // namespace

int RefreshDelayMs(int periodS) {
    if (periodS <= 0) {
        return -1;
    }
    int64_t ms = periodS > 2 * kRefreshMarginS ? (int64_t(periodS) - kRefreshMarginS) * 1000 : int64_t(periodS) * 500;
    if (ms < 1000) {
        ms = 1000;
    }
    return static_cast<int>(ms > INT32_MAX ? INT32_MAX : ms);
}

int Registrations::BuildInitial(const char *from, const char *proxy, const char *contact, int expires, const char *q,
                                osip_message_t **out) {
    if (out == nullptr) {
        return OSIP_BADPARAMETER;
    }
    *out = nullptr;
    if (from == nullptr || proxy == nullptr || HasLineBreakOrControl(from) || HasLineBreakOrControl(proxy) ||
        HasLineBreakOrControl(contact) || HasLineBreakOrControl(q)) {
        return OSIP_BADPARAMETER;
    }
    bool haveQ = q != nullptr && q[0] != '\0';
    if (haveQ && !IsQValue(q)) {
        return OSIP_BADPARAMETER;
    }
    osip_message_t *msg = nullptr;
    int rc = core.outOfDialog.BuildRequest(&msg, "REGISTER", from, from, nullptr, proxy);
    if (rc != OSIP_SUCCESS) {
        return rc;
    }
    expires = expires < 1 ? 0 : (expires < 100 ? 100 : expires);
    std::string line = RandomHex(16);
    std::string text;
    if (contact != nullptr && contact[0] != '\0') {
        text = contact;
        if (haveQ && std::strcmp(contact, "*") != 0) {
            text += std::string(";q=") + q;
        }
    } else {
        text = core.ContactForRequest(msg, ";line=" + line);
        if (haveQ) {
            text += std::string(";q=") + q;
        }
    }
    if (osip_message_set_contact(msg, text.c_str()) != 0) {
        osip_message_free(msg);
        return OSIP_SYNTAXERROR;
    }
    SetExpires(msg, expires);
    MessagePtr copy = CloneMessage(msg);
    if (copy == nullptr) {
        osip_message_free(msg);
        return OSIP_NOMEM;
    }
    int rid = NextRid();
    Registration &reg = byRid[rid];
    reg.rid = rid;
    reg.last = std::move(copy);
    reg.asked = expires;
    auto *c = static_cast<osip_contact_t *>(osip_list_get(&msg->contacts, 0));
    reg.line = LineOf(c);
    *out = msg;
    return rid;
}

int Registrations::Build(int rid, int expires, osip_message_t **out) {
    if (out == nullptr) {
        return OSIP_BADPARAMETER;
    }
    *out = nullptr;
    auto it = byRid.find(rid);
    if (it == byRid.end()) {
        return OSIP_NOTFOUND;
    }
    Registration &reg = it->second;
    MessagePtr msg = CloneMessage(reg.last.get());
    if (msg == nullptr) {
        return OSIP_NOMEM;
    }
    DropCredentials(msg.get());
    RenumberForRetry(msg.get(), CseqOf(msg.get()) + 1);
    SetExpires(msg.get(), expires < 1 ? 0 : (expires < 100 ? 100 : expires));
    if (reg.round.challenge != nullptr) {
        core.auth.AnswerChallenge(msg.get(), reg.round.challenge.get());
    }
    core.ForgetCompact(msg.get());
    *out = msg.release();
    return OSIP_SUCCESS;
}

int Registrations::Send(int rid, osip_message_t *msg) {
    auto it = byRid.find(rid);
    if (msg == nullptr || it == byRid.end() || !MSG_IS_REGISTER(msg) || msg->cseq == nullptr ||
        msg->cseq->number == nullptr) {
        osip_message_free(msg);
        return it == byRid.end() ? OSIP_NOTFOUND : OSIP_BADPARAMETER;
    }
    it->second.compact = core.TakeCompact(msg);
    int tid = SendInternal(it->second, msg, true);
    return tid < 0 ? tid : OSIP_SUCCESS;
}

int Registrations::SendInternal(Registration &regIn, osip_message_t *msg, bool newRound) {
    int rid = regIn.rid;
    MessagePtr copy = CloneMessage(msg);
    if (copy == nullptr) {
        osip_message_free(msg);
        return OSIP_NOMEM;
    }
    long expires = ExpiresOf(msg, kMaxGrantedExpiresS);
    int tid = core.SendRequest(msg, TxPurpose::Register, regIn.compact ? 1 : 0, TxTags::Registration(rid));
    // The lock may have been let go while a name was resolved.
    auto it = byRid.find(rid);
    if (tid < 0 || it == byRid.end()) {
        return tid < 0 ? tid : OSIP_WRONG_STATE;
    }
    Registration &reg = it->second;
    reg.last = std::move(copy);
    if (expires >= 0) {
        reg.asked = static_cast<int>(expires);
    }
    if (newRound) {
        reg.round.NewRound();
    }
    reg.round.retryDue = false;
    if (TxContext *ctx = core.FindTx(tid)) {
        if (!reg.haveDest || !SameFlow(reg.dest, ctx->flow)) {
            if (reg.haveDest && !FlowInUse(reg.dest, rid)) {
                core.RemoveKeepAliveFlow(reg.dest.peer);
                core.RemoveTrustedPeer(reg.dest.peer.sin_addr.s_addr);
            }
            reg.dest = ctx->flow;
            reg.haveDest = true;
            core.AddTrustedPeer(reg.dest.peer.sin_addr.s_addr);
            if (reg.dest.transport == Transport::Udp) {
                core.AddKeepAliveFlow(reg.dest.peer);
            }
        }
    }
    return tid;
}

bool Registrations::HasLine(const std::string &line) const {
    for (const auto &entry : byRid) {
        if (!entry.second.line.empty() && entry.second.line == line) {
            return true;
        }
    }
    return false;
}

bool Registrations::FlowInUse(const Flow &flow, int exceptRid) const {
    for (const auto &entry : byRid) {
        if (entry.first != exceptRid && entry.second.haveDest &&
            entry.second.dest.peer.sin_addr.s_addr == flow.peer.sin_addr.s_addr &&
            (flow.transport == Transport::Tcp || SameFlow(entry.second.dest, flow))) {
            return true;
        }
    }
    return false;
}

int Registrations::Remove(int rid) {
    auto it = byRid.find(rid);
    if (it == byRid.end()) {
        return OSIP_NOTFOUND;
    }
    Registration reg = std::move(it->second);
    byRid.erase(it);
    if (reg.haveDest) {
        if (!FlowInUse(reg.dest, rid)) {
            core.RemoveKeepAliveFlow(reg.dest.peer);
        }
        bool addrInUse = false;
        for (const auto &entry : byRid) {
            addrInUse = addrInUse || (entry.second.haveDest &&
                                      entry.second.dest.peer.sin_addr.s_addr == reg.dest.peer.sin_addr.s_addr);
        }
        if (!addrInUse) {
            core.RemoveTrustedPeer(reg.dest.peer.sin_addr.s_addr);
        }
    }
    return OSIP_SUCCESS;
}

int Registrations::SetTimeout(int rid, int seconds, const char *line) {
    auto it = byRid.find(rid);
    if (it == byRid.end()) {
        return OSIP_NOTFOUND;
    }
    Registration &reg = it->second;
    if (line != nullptr && line[0] != '\0' && reg.line != line) {
        return 1;
    }
    // Never more than was asked (as sent: 1-99 went out as 100), as the
    // period learnt from a 2xx is bounded.
    int asked = reg.asked < 1 ? 0 : (reg.asked < 100 ? 100 : reg.asked);
    reg.periodS = seconds > 0 ? (seconds < asked ? seconds : asked) : 0;
    Arm(reg, reg.lastOkMs != 0 ? reg.lastOkMs : NowMs());
    return OSIP_SUCCESS;
}

void Registrations::Arm(Registration &reg, int64_t baseMs) {
    int delay = RefreshDelayMs(reg.periodS);
    if (delay < 0) {
        reg.refreshDueMs = 0;
        return;
    }
    int64_t now = NowMs();
    int64_t due = baseMs + delay;
    reg.refreshDueMs = due > now ? due : now;
    core.deadlines.Add(reg.refreshDueMs, DeadlineKind::RegisterRefresh, reg.rid);
    core.WakeForDeadlines();
}

void Registrations::Refresh(int rid, int64_t dueMs) {
    auto it = byRid.find(rid);
    if (it == byRid.end() || it->second.refreshDueMs != dueMs || dueMs == 0) {
        return;
    }
    Registration &reg = it->second;
    reg.refreshDueMs = 0;
    if (reg.asked == 0) {
        return;
    }
    osip_message_t *msg = nullptr;
    if (Build(rid, reg.asked, &msg) != OSIP_SUCCESS) {
        return;
    }
    int rc = SendInternal(reg, msg, true);
    if (rc < 0) {
        UaLog(LogKind::SystemCall, 1, "registration %d: refresh not sent (%d)", rid, rc);
    }
}

void Registrations::AutomaticAction() {
    std::vector<int> due;
    for (auto &entry : byRid) {
        if (entry.second.round.Due()) {
            due.push_back(entry.first);
        }
    }
    for (int rid : due) {
        auto it = byRid.find(rid);
        if (it == byRid.end()) {
            continue;
        }
        Registration &reg = it->second;
        MessagePtr msg = reg.round.Retry(core.auth, reg.last.get());
        if (msg == nullptr) {
            continue;  // no credentials for that realm
        }
        RenumberForRetry(msg.get(), CseqOf(reg.last.get()) + 1);
        SetExpires(msg.get(), reg.asked < 1 ? 0 : (reg.asked < 100 ? 100 : reg.asked));
        SendInternal(reg, msg.release(), false);
    }
}

bool Registrations::OnFinal(const TxContext *ctx, const osip_message_t *response) {
    auto it = byRid.find(ctx->rid);
    if (it == byRid.end()) {
        return false;  // removed: its answers are nobody's
    }
    Registration &reg = it->second;
    if (response == nullptr) {
        return true;
    }
    int code = response->status_code;
    if (code == 401 || code == 407) {
        reg.round.Keep(response);
        return true;
    }
    if (code < 200 || code >= 300) {
        return true;
    }
    long asked = ExpiresOf(ctx->request, kMaxGrantedExpiresS);
    if (asked < 0) {
        asked = reg.asked;
    }
    long granted = -1;
    osip_list_iterator_t li;
    auto *c = static_cast<osip_contact_t *>(osip_list_get_first(const_cast<osip_list_t *>(&response->contacts), &li));
    for (; c != nullptr && granted < 0; c = static_cast<osip_contact_t *>(osip_list_get_next(&li))) {
        osip_generic_param_t *p = nullptr;
        if (!reg.line.empty() && LineOf(c) == reg.line &&
            osip_contact_param_get_byname(c, const_cast<char *>("expires"), &p) == 0 && p != nullptr) {
            granted = ParseCount(p->gvalue, kMaxGrantedExpiresS);
        }
    }
    if (granted < 0) {
        granted = ExpiresOf(response, kMaxGrantedExpiresS);
    }
    // A registrar may shorten what we asked, never lengthen it.
    if (granted < 0 || granted > asked) {
        granted = asked;
    }
    reg.lastOkMs = NowMs();
    reg.periodS = asked == 0 ? 0 : static_cast<int>(granted);
    Arm(reg, reg.lastOkMs);
    return true;
}

void Registrations::FreeAll() { byRid.clear(); }

}  // namespace Ua
}  // namespace HalynZoRed
