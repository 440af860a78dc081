// The eXosip-shaped entry points over the core. Each expects the caller to
// hold the agent's lock, as the 3.x interface did.
#include "UaCore.h"

#include <cassert>
#include <cstdlib>
#include <strings.h>

using namespace HalynZoRed::Ua;

namespace {

// The one guard of every entry point: fn runs on the agent; without one,
// `without` runs and none comes back.
struct Nothing {
    void operator()() const {}
};
template <typename R, typename F, typename G = Nothing>
R WithCore(R none, F fn, G without = G()) {
    assert(GetAgentLock().HeldByMe() && "eXosip call without eXosip_lock");
    Core *core = GetCore();
    if (core == nullptr) {
        without();
        return none;
    }
    return fn(*core);
}

template <typename F>
int OnCore(F fn) {
    return WithCore(OSIP_API_NOT_INITIALIZED, fn);
}

// Builders: the out pointer is cleared whatever happens.
template <typename F>
int Building(osip_message_t **out, F fn) {
    if (out != nullptr) {
        *out = nullptr;
    }
    return OnCore(fn);
}

// Senders: a message handed over is freed when there is no agent to take it.
template <typename F>
int Taking(osip_message_t *msg, F fn) {
    return WithCore(OSIP_API_NOT_INITIALIZED, fn, [msg] { osip_message_free(msg); });
}

}  // namespace

extern "C" {

int eXosip_set_option(int opt, const void *value) {
    return OnCore([&](Core &core) { return core.SetOption(opt, value); });
}

int eXosip_set_user_agent(const char *user_agent) {
    return OnCore([&](Core &core) { return core.SetUserAgent(user_agent); });
}

int eXosip_listen_addr(int transport, const char *addr, int port, int family, int secure) {
    return OnCore([&](Core &core) {
        if (secure != 0) {
            return OSIP_BADPARAMETER;  // no TLS transport
        }
        return core.ListenAddr(transport, addr, port, family);
    });
}

int eXosip_set_socket(int transport, int socket, int port) {
    return OnCore([&](Core &core) { return core.SetSocket(transport, socket, port); });
}

void eXosip_masquerade_contact(const char *ip, int port) {
    OnCore([&](Core &core) {
        core.Masquerade(ip, port);
        return OSIP_SUCCESS;
    });
}

int eXosip_automatic_action(void) {
    return OnCore([](Core &core) {
        core.registrations.AutomaticAction();
        core.calls.AutomaticAction();
        core.subscriptions.AutomaticAction();
        return OSIP_SUCCESS;
    });
}

int eXosip_register_build_initial_register_withqvalue(const char *from, const char *proxy, const char *contact,
                                                      int expires, const char *qvalue, osip_message_t **reg) {
    return Building(
        reg, [&](Core &core) { return core.registrations.BuildInitial(from, proxy, contact, expires, qvalue, reg); });
}

int eXosip_register_build_initial_register(const char *from, const char *proxy, const char *contact, int expires,
                                           osip_message_t **reg) {
    return eXosip_register_build_initial_register_withqvalue(from, proxy, contact, expires, nullptr, reg);
}

int eXosip_register_build_register(int rid, int expires, osip_message_t **reg) {
    return Building(reg, [&](Core &core) { return core.registrations.Build(rid, expires, reg); });
}

int eXosip_register_send_register(int rid, osip_message_t *reg) {
    return Taking(reg, [&](Core &core) { return core.registrations.Send(rid, reg); });
}

int eXosip_register_remove(int rid) {
    return OnCore([&](Core &core) { return core.registrations.Remove(rid); });
}

int halyn_ua_trust_registrar(const char *proxy, int trusted) {
    return OnCore([&](Core &core) {
        osip_uri_t *uri = nullptr;
        if (proxy == nullptr || osip_uri_init(&uri) != 0) {
            return OSIP_BADPARAMETER;
        }
        sockaddr_in addr{};
        int port = uri != nullptr && osip_uri_parse(uri, proxy) == 0 && uri->host != nullptr
                       ? (uri->port != nullptr ? atoi(uri->port) : 5060)
                       : -1;
        bool found = port >= 0 && Core::s_resolver.load()(uri->host, port, addr);
        osip_uri_free(uri);
        if (!found) {
            return port < 0 ? OSIP_SYNTAXERROR : OSIP_NOTFOUND;
        }
        core.PinTrustedPeer(addr.sin_addr.s_addr, trusted != 0);
        return OSIP_SUCCESS;
    });
}

int eXosip_set_registration_timeout(int rid, int seconds, const char *line) {
    return OnCore([&](Core &core) { return core.registrations.SetTimeout(rid, seconds, line); });
}

int eXosip_build_publish(osip_message_t **message, const char *to, const char *from, const char *route,
                         const char *event, const char *expires, const char *ctype, const char *body) {
    return Building(message, [&](Core &core) {
        return core.publications.Build(message, to, from, route, event, expires, ctype, body);
    });
}

int eXosip_publish(osip_message_t *message, const char *to) {
    return Taking(message, [&](Core &core) { return core.publications.Publish(message, to); });
}

int eXosip_subscribe_build_initial_request(osip_message_t **subscribe, const char *to, const char *from,
                                           const char *route, const char *event, int expires) {
    return Building(subscribe, [&](Core &core) {
        return core.subscriptions.BuildInitial(subscribe, to, from, route, event, expires);
    });
}

int eXosip_subscribe_send_initial_request(osip_message_t *subscribe) {
    return Taking(subscribe, [&](Core &core) { return core.subscriptions.SendInitial(subscribe); });
}

int eXosip_subscribe_build_refresh_request(int did, osip_message_t **subscribe) {
    return Building(subscribe, [&](Core &core) { return core.subscriptions.BuildRefresh(did, subscribe); });
}

int eXosip_subscribe_send_refresh_request(int did, osip_message_t *subscribe) {
    return Taking(subscribe, [&](Core &core) { return core.subscriptions.SendRefresh(did, subscribe); });
}

int eXosip_subscribe_remove(int id) {
    return OnCore([&](Core &core) { return core.subscriptions.Remove(id); });
}

int eXosip_insubscription_build_answer(int tid, int status, osip_message_t **answer) {
    return Building(answer, [&](Core &core) { return core.inSubscriptions.BuildAnswer(tid, status, answer); });
}

int eXosip_insubscription_send_answer(int tid, int status, osip_message_t *answer) {
    return Taking(answer, [&](Core &core) { return core.inSubscriptions.SendAnswer(tid, status, answer); });
}

int eXosip_insubscription_build_notify(int did, int subscription_status, int subscription_reason,
                                       osip_message_t **request) {
    return Building(request, [&](Core &core) {
        return core.inSubscriptions.BuildNotify(did, subscription_status, subscription_reason, request);
    });
}

int eXosip_insubscription_send_request(int did, osip_message_t *request) {
    return Taking(request, [&](Core &core) { return core.inSubscriptions.SendNotify(did, request); });
}

int eXosip_insubscription_remove(int did) {
    return OnCore([&](Core &core) { return core.inSubscriptions.Remove(did); });
}

int eXosip_default_action(eXosip_event_t *je) {
    return OnCore([&](Core &core) { return core.outOfDialog.DefaultAction(je); });
}

int eXosip_add_authentication_info(const char *username, const char *userid, const char *passwd, const char *ha1,
                                   const char *realm) {
    return OnCore([&](Core &core) { return core.auth.Add(username, userid, passwd, ha1, realm); });
}

int eXosip_clear_authentication_info(void) {
    return OnCore([](Core &core) {
        core.auth.Clear();
        return OSIP_SUCCESS;
    });
}

int eXosip_message_build_request(osip_message_t **message, const char *method, const char *to, const char *from,
                                 const char *route) {
    return Building(message,
                    [&](Core &core) { return core.outOfDialog.BuildRequest(message, method, to, from, route); });
}

int eXosip_message_send_request(osip_message_t *message) {
    return Taking(message, [&](Core &core) { return core.SendRequest(message, TxPurpose::OutOfDialog); });
}

int eXosip_message_build_answer(int tid, int status, osip_message_t **answer) {
    return Building(answer, [&](Core &core) { return core.BuildAnswer(tid, status, answer); });
}

int eXosip_message_send_answer(int tid, int status, osip_message_t *answer) {
    return Taking(answer, [&](Core &core) { return core.SendAnswer(tid, status, answer); });
}

int eXosip_options_build_request(osip_message_t **options, const char *to, const char *from, const char *route) {
    return eXosip_message_build_request(options, "OPTIONS", to, from, route);
}

int eXosip_options_send_request(osip_message_t *options) { return eXosip_message_send_request(options); }

int eXosip_options_build_answer(int tid, int status, osip_message_t **answer) {
    return eXosip_message_build_answer(tid, status, answer);
}

int eXosip_options_send_answer(int tid, int status, osip_message_t *answer) {
    return eXosip_message_send_answer(tid, status, answer);
}

// Calls. Builders clear *out first; senders take the message whatever happens.
int eXosip_call_build_initial_invite(osip_message_t **invite, const char *to, const char *from, const char *route,
                                     const char *subject) {
    return Building(invite,
                    [&](Core &core) { return core.calls.BuildInitialInvite(invite, to, from, route, subject); });
}

int eXosip_call_send_initial_invite(osip_message_t *invite) {
    return Taking(invite, [&](Core &core) { return core.calls.SendInitialInvite(invite); });
}

int eXosip_call_build_answer(int tid, int status, osip_message_t **answer) {
    return Building(answer, [&](Core &core) { return core.calls.BuildAnswer(tid, status, answer); });
}

int eXosip_call_send_answer(int tid, int status, osip_message_t *answer) {
    return Taking(answer, [&](Core &core) { return core.calls.SendAnswer(tid, status, answer); });
}

int eXosip_call_build_ack(int did, osip_message_t **ack) {
    return Building(ack, [&](Core &core) { return core.calls.BuildAck(did, ack); });
}

int eXosip_call_send_ack(int did, osip_message_t *ack) {
    return Taking(ack, [&](Core &core) { return core.calls.SendAck(did, ack); });
}

int eXosip_call_build_prack(int tid, osip_message_t **prack) {
    return Building(prack, [&](Core &core) { return core.calls.BuildPrack(tid, prack); });
}

int eXosip_call_send_prack(int tid, osip_message_t *prack) {
    return Taking(prack, [&](Core &core) { return core.calls.SendPrack(tid, prack); });
}

int eXosip_call_build_request(int did, const char *method, osip_message_t **request) {
    return Building(request, [&](Core &core) { return core.calls.BuildRequest(did, method, request); });
}

int eXosip_call_send_request(int did, osip_message_t *request) {
    return Taking(request, [&](Core &core) { return core.calls.SendRequest(did, request); });
}

int eXosip_call_build_refer(int did, const char *refer_to, osip_message_t **request) {
    return Building(request, [&](Core &core) { return core.calls.BuildRefer(did, refer_to, request); });
}

int eXosip_call_get_referto(int did, char *refer_to, size_t refer_to_len) {
    return OnCore([&](Core &core) { return core.calls.GetReferTo(did, refer_to, refer_to_len); });
}

int eXosip_call_terminate(int cid, int did) {
    return OnCore([&](Core &core) { return core.calls.Terminate(cid, did); });
}

sdp_message_t *eXosip_get_remote_sdp(int did) {
    return WithCore<sdp_message_t *>(nullptr, [&](Core &core) { return core.calls.RemoteSdp(did); });
}

sdp_message_t *eXosip_get_local_sdp(int did) {
    return WithCore<sdp_message_t *>(nullptr, [&](Core &core) { return core.calls.LocalSdp(did); });
}

sdp_message_t *eXosip_get_remote_sdp_from_tid(int tid) {
    return WithCore<sdp_message_t *>(nullptr, [&](Core &core) { return core.calls.RemoteSdpFromTid(tid); });
}

sdp_message_t *eXosip_get_sdp_info(osip_message_t *message) { return ParseSdp(SdpBodyOf(message)); }

sdp_media_t *eXosip_get_audio_media(sdp_message_t *sdp) {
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

int halyn_ua_set_use_compact_headers(osip_message_t *message, int on) {
    return WithCore(OSIP_BADPARAMETER, [&](Core &core) {
        if (message == nullptr) {
            return OSIP_BADPARAMETER;
        }
        core.SetCompact(message, on != 0);
        return OSIP_SUCCESS;
    });
}

}  // extern "C"
