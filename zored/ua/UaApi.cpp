// The eXosip-shaped entry points over the core. Each expects the caller to
// hold the agent's lock, as the 3.x interface did.
#include "UaCore.h"

#include <cassert>
#include <strings.h>

using namespace HalynZoRed::Ua;

namespace {

Core *LockedCore()
{
    assert(GetAgentLock().HeldByMe() && "eXosip call without eXosip_lock");
    return GetCore();
}

// The out pointer is cleared whatever happens.
Core *LockedCoreFor(osip_message_t **out)
{
    if (out != nullptr) {
        *out = nullptr;
    }
    return LockedCore();
}

// A message handed over is freed when there is no agent to take it.
Core *LockedCoreTaking(osip_message_t *msg)
{
    Core *core = LockedCore();
    if (core == nullptr) {
        osip_message_free(msg);
    }
    return core;
}

} // namespace

extern "C" {

int eXosip_set_option(int opt, const void *value)
{
    Core *core = LockedCore();
    return core != nullptr ? core->SetOption(opt, value) : OSIP_API_NOT_INITIALIZED;
}

int eXosip_set_user_agent(const char *user_agent)
{
    Core *core = LockedCore();
    return core != nullptr ? core->SetUserAgent(user_agent) : OSIP_API_NOT_INITIALIZED;
}

int eXosip_listen_addr(int transport, const char *addr, int port, int family, int secure)
{
    Core *core = LockedCore();
    if (core == nullptr) {
        return OSIP_API_NOT_INITIALIZED;
    }
    if (secure != 0) {
        return OSIP_BADPARAMETER; // no TLS transport
    }
    return core->ListenAddr(transport, addr, port, family);
}

int eXosip_set_socket(int transport, int socket, int port)
{
    Core *core = LockedCore();
    return core != nullptr ? core->SetSocket(transport, socket, port) : OSIP_API_NOT_INITIALIZED;
}

void eXosip_masquerade_contact(const char *ip, int port)
{
    if (Core *core = LockedCore()) {
        core->Masquerade(ip, port);
    }
}

int eXosip_automatic_action(void)
{
    Core *core = LockedCore();
    if (core == nullptr) {
        return OSIP_API_NOT_INITIALIZED;
    }
    core->registrations.AutomaticAction();
    core->calls.AutomaticAction();
    core->subscriptions.AutomaticAction();
    return OSIP_SUCCESS;
}

int eXosip_register_build_initial_register_withqvalue(const char *from, const char *proxy, const char *contact,
                                                      int expires, const char *qvalue, osip_message_t **reg)
{
    Core *core = LockedCore();
    if (core == nullptr) {
        if (reg != nullptr) {
            *reg = nullptr;
        }
        return OSIP_API_NOT_INITIALIZED;
    }
    return core->registrations.BuildInitial(from, proxy, contact, expires, qvalue, reg);
}

int eXosip_register_build_initial_register(const char *from, const char *proxy, const char *contact, int expires,
                                           osip_message_t **reg)
{
    return eXosip_register_build_initial_register_withqvalue(from, proxy, contact, expires, nullptr, reg);
}

int eXosip_register_build_register(int rid, int expires, osip_message_t **reg)
{
    Core *core = LockedCore();
    if (core == nullptr) {
        if (reg != nullptr) {
            *reg = nullptr;
        }
        return OSIP_API_NOT_INITIALIZED;
    }
    return core->registrations.Build(rid, expires, reg);
}

int eXosip_register_send_register(int rid, osip_message_t *reg)
{
    Core *core = LockedCore();
    if (core == nullptr) {
        osip_message_free(reg);
        return OSIP_API_NOT_INITIALIZED;
    }
    return core->registrations.Send(rid, reg);
}

int eXosip_register_remove(int rid)
{
    Core *core = LockedCore();
    return core != nullptr ? core->registrations.Remove(rid) : OSIP_API_NOT_INITIALIZED;
}

int eXosip_set_registration_timeout(int rid, int seconds, const char *line)
{
    Core *core = LockedCore();
    return core != nullptr ? core->registrations.SetTimeout(rid, seconds, line) : OSIP_API_NOT_INITIALIZED;
}

int eXosip_build_publish(osip_message_t **message, const char *to, const char *from, const char *route,
                         const char *event, const char *expires, const char *ctype, const char *body)
{
    Core *core = LockedCore();
    if (core == nullptr) {
        if (message != nullptr) {
            *message = nullptr;
        }
        return OSIP_API_NOT_INITIALIZED;
    }
    return core->publications.Build(message, to, from, route, event, expires, ctype, body);
}

int eXosip_publish(osip_message_t *message, const char *to)
{
    Core *core = LockedCore();
    if (core == nullptr) {
        osip_message_free(message);
        return OSIP_API_NOT_INITIALIZED;
    }
    return core->publications.Publish(message, to);
}

int eXosip_subscribe_build_initial_request(osip_message_t **subscribe, const char *to, const char *from,
                                           const char *route, const char *event, int expires)
{
    Core *core = LockedCoreFor(subscribe);
    return core != nullptr ? core->subscriptions.BuildInitial(subscribe, to, from, route, event, expires)
                           : OSIP_API_NOT_INITIALIZED;
}

int eXosip_subscribe_send_initial_request(osip_message_t *subscribe)
{
    Core *core = LockedCoreTaking(subscribe);
    return core != nullptr ? core->subscriptions.SendInitial(subscribe) : OSIP_API_NOT_INITIALIZED;
}

int eXosip_subscribe_build_refresh_request(int did, osip_message_t **subscribe)
{
    Core *core = LockedCoreFor(subscribe);
    return core != nullptr ? core->subscriptions.BuildRefresh(did, subscribe) : OSIP_API_NOT_INITIALIZED;
}

int eXosip_subscribe_send_refresh_request(int did, osip_message_t *subscribe)
{
    Core *core = LockedCoreTaking(subscribe);
    return core != nullptr ? core->subscriptions.SendRefresh(did, subscribe) : OSIP_API_NOT_INITIALIZED;
}

int eXosip_subscribe_remove(int id)
{
    Core *core = LockedCore();
    return core != nullptr ? core->subscriptions.Remove(id) : OSIP_API_NOT_INITIALIZED;
}

int eXosip_insubscription_build_answer(int tid, int status, osip_message_t **answer)
{
    Core *core = LockedCoreFor(answer);
    return core != nullptr ? core->inSubscriptions.BuildAnswer(tid, status, answer) : OSIP_API_NOT_INITIALIZED;
}

int eXosip_insubscription_send_answer(int tid, int status, osip_message_t *answer)
{
    Core *core = LockedCoreTaking(answer);
    return core != nullptr ? core->inSubscriptions.SendAnswer(tid, status, answer) : OSIP_API_NOT_INITIALIZED;
}

int eXosip_insubscription_build_notify(int did, int subscription_status, int subscription_reason,
                                       osip_message_t **request)
{
    Core *core = LockedCoreFor(request);
    return core != nullptr ? core->inSubscriptions.BuildNotify(did, subscription_status, subscription_reason, request)
                           : OSIP_API_NOT_INITIALIZED;
}

int eXosip_insubscription_send_request(int did, osip_message_t *request)
{
    Core *core = LockedCoreTaking(request);
    return core != nullptr ? core->inSubscriptions.SendNotify(did, request) : OSIP_API_NOT_INITIALIZED;
}

int eXosip_insubscription_remove(int did)
{
    Core *core = LockedCore();
    return core != nullptr ? core->inSubscriptions.Remove(did) : OSIP_API_NOT_INITIALIZED;
}

int eXosip_default_action(eXosip_event_t *je)
{
    Core *core = LockedCore();
    return core != nullptr ? core->outOfDialog.DefaultAction(je) : OSIP_API_NOT_INITIALIZED;
}

int eXosip_add_authentication_info(const char *username, const char *userid, const char *passwd, const char *ha1,
                                   const char *realm)
{
    Core *core = LockedCore();
    return core != nullptr ? core->auth.Add(username, userid, passwd, ha1, realm) : OSIP_API_NOT_INITIALIZED;
}

int eXosip_clear_authentication_info(void)
{
    Core *core = LockedCore();
    if (core == nullptr) {
        return OSIP_API_NOT_INITIALIZED;
    }
    core->auth.Clear();
    return OSIP_SUCCESS;
}

int eXosip_message_build_request(osip_message_t **message, const char *method, const char *to, const char *from,
                                 const char *route)
{
    Core *core = LockedCore();
    if (core == nullptr) {
        if (message != nullptr) {
            *message = nullptr;
        }
        return OSIP_API_NOT_INITIALIZED;
    }
    return core->outOfDialog.BuildRequest(message, method, to, from, route);
}

int eXosip_message_send_request(osip_message_t *message)
{
    Core *core = LockedCore();
    if (core == nullptr) {
        osip_message_free(message);
        return OSIP_API_NOT_INITIALIZED;
    }
    return core->SendRequest(message, TxPurpose::OutOfDialog);
}

int eXosip_message_build_answer(int tid, int status, osip_message_t **answer)
{
    Core *core = LockedCore();
    if (core == nullptr) {
        if (answer != nullptr) {
            *answer = nullptr;
        }
        return OSIP_API_NOT_INITIALIZED;
    }
    return core->BuildAnswer(tid, status, answer);
}

int eXosip_message_send_answer(int tid, int status, osip_message_t *answer)
{
    Core *core = LockedCore();
    if (core == nullptr) {
        osip_message_free(answer);
        return OSIP_API_NOT_INITIALIZED;
    }
    return core->SendAnswer(tid, status, answer);
}

int eXosip_options_build_request(osip_message_t **options, const char *to, const char *from, const char *route)
{
    return eXosip_message_build_request(options, "OPTIONS", to, from, route);
}

int eXosip_options_send_request(osip_message_t *options)
{
    return eXosip_message_send_request(options);
}

int eXosip_options_build_answer(int tid, int status, osip_message_t **answer)
{
    return eXosip_message_build_answer(tid, status, answer);
}

int eXosip_options_send_answer(int tid, int status, osip_message_t *answer)
{
    return eXosip_message_send_answer(tid, status, answer);
}

// Calls. Builders clear *out first; senders take the message whatever happens.
#define HN_CALL_CORE_OR(out, rc)            \
    Core *core = LockedCore();              \
    if (core == nullptr) {                  \
        if ((out) != nullptr) {             \
            *(out) = nullptr;               \
        }                                   \
        return rc;                          \
    }
#define HN_CALL_CORE_TAKING(msg)            \
    Core *core = LockedCore();              \
    if (core == nullptr) {                  \
        osip_message_free(msg);             \
        return OSIP_API_NOT_INITIALIZED;    \
    }

int eXosip_call_build_initial_invite(osip_message_t **invite, const char *to, const char *from, const char *route,
                                     const char *subject)
{
    HN_CALL_CORE_OR(invite, OSIP_API_NOT_INITIALIZED);
    return core->calls.BuildInitialInvite(invite, to, from, route, subject);
}

int eXosip_call_send_initial_invite(osip_message_t *invite)
{
    HN_CALL_CORE_TAKING(invite);
    return core->calls.SendInitialInvite(invite);
}

int eXosip_call_build_answer(int tid, int status, osip_message_t **answer)
{
    HN_CALL_CORE_OR(answer, OSIP_API_NOT_INITIALIZED);
    return core->calls.BuildAnswer(tid, status, answer);
}

int eXosip_call_send_answer(int tid, int status, osip_message_t *answer)
{
    HN_CALL_CORE_TAKING(answer);
    return core->calls.SendAnswer(tid, status, answer);
}

int eXosip_call_build_ack(int did, osip_message_t **ack)
{
    HN_CALL_CORE_OR(ack, OSIP_API_NOT_INITIALIZED);
    return core->calls.BuildAck(did, ack);
}

int eXosip_call_send_ack(int did, osip_message_t *ack)
{
    HN_CALL_CORE_TAKING(ack);
    return core->calls.SendAck(did, ack);
}

int eXosip_call_build_prack(int tid, osip_message_t **prack)
{
    HN_CALL_CORE_OR(prack, OSIP_API_NOT_INITIALIZED);
    return core->calls.BuildPrack(tid, prack);
}

int eXosip_call_send_prack(int tid, osip_message_t *prack)
{
    HN_CALL_CORE_TAKING(prack);
    return core->calls.SendPrack(tid, prack);
}

int eXosip_call_build_request(int did, const char *method, osip_message_t **request)
{
    HN_CALL_CORE_OR(request, OSIP_API_NOT_INITIALIZED);
    return core->calls.BuildRequest(did, method, request);
}

int eXosip_call_send_request(int did, osip_message_t *request)
{
    HN_CALL_CORE_TAKING(request);
    return core->calls.SendRequest(did, request);
}

int eXosip_call_build_refer(int did, const char *refer_to, osip_message_t **request)
{
    HN_CALL_CORE_OR(request, OSIP_API_NOT_INITIALIZED);
    return core->calls.BuildRefer(did, refer_to, request);
}

int eXosip_call_get_referto(int did, char *refer_to, size_t refer_to_len)
{
    Core *core = LockedCore();
    return core != nullptr ? core->calls.GetReferTo(did, refer_to, refer_to_len) : OSIP_API_NOT_INITIALIZED;
}

int eXosip_call_terminate(int cid, int did)
{
    Core *core = LockedCore();
    return core != nullptr ? core->calls.Terminate(cid, did) : OSIP_API_NOT_INITIALIZED;
}

#undef HN_CALL_CORE_OR
#undef HN_CALL_CORE_TAKING

sdp_message_t *eXosip_get_remote_sdp(int did)
{
    Core *core = LockedCore();
    return core != nullptr ? core->calls.RemoteSdp(did) : nullptr;
}

sdp_message_t *eXosip_get_local_sdp(int did)
{
    Core *core = LockedCore();
    return core != nullptr ? core->calls.LocalSdp(did) : nullptr;
}

sdp_message_t *eXosip_get_remote_sdp_from_tid(int tid)
{
    Core *core = LockedCore();
    return core != nullptr ? core->calls.RemoteSdpFromTid(tid) : nullptr;
}

sdp_message_t *eXosip_get_sdp_info(osip_message_t *message)
{
    return ParseSdp(SdpBodyOf(message));
}

sdp_media_t *eXosip_get_audio_media(sdp_message_t *sdp)
{
    if (sdp == nullptr) {
        return nullptr;
    }
    osip_list_iterator_t it;
    auto *m = static_cast<sdp_media_t *>(osip_list_get_first(&sdp->m_medias, &it));
    for (; m != nullptr; m = static_cast<sdp_media_t *>(osip_list_get_next(&it))) {
        if (m->m_media != nullptr && strcasecmp(m->m_media, "audio") == 0) {
            return m;
        }
    }
    return nullptr;
}

int halyn_ua_set_use_compact_headers(osip_message_t *message, int on)
{
    Core *core = LockedCore();
    if (core == nullptr || message == nullptr) {
        return OSIP_BADPARAMETER;
    }
    core->SetCompact(message, on != 0);
    return OSIP_SUCCESS;
}

} // extern "C"
