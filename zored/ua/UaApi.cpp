// The eXosip-shaped entry points over the core. Each expects the caller to
// hold the agent's lock, as the 3.x interface did.
#include "UaCore.h"

#include <cassert>

using namespace HalynZoRed::Ua;

namespace {

Core *LockedCore()
{
    assert(GetAgentLock().HeldByMe() && "eXosip call without eXosip_lock");
    return GetCore();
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
    return core != nullptr ? OSIP_SUCCESS : OSIP_API_NOT_INITIALIZED;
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
