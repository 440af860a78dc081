// The out-of-dialog usage: requests we send outside dialogs (MESSAGE,
// NOTIFY, OPTIONS, PUBLISH) and their retries with credentials, and what
// the agent does with requests that arrive outside any dialog.
// Registrations, calls and dialogs, subscriptions and in-subscriptions
// come as usages of their own beside this one.
#pragma once

#include "UaTransactions.h"

namespace HalynZoRed {
namespace Ua {

class Core;

struct OutOfDialog {
    explicit OutOfDialog(Core &core) : core(core) {}
    Core &core;

    // requestUri: the Request-URI when it is not to's URI (REGISTER).
    int BuildRequest(osip_message_t **out, const char *method, const char *to, const char *from, const char *route,
                     const char *requestUri = nullptr);
    int DefaultAction(eXosip_event_t *evt);
    // An incoming request no transaction matched. Takes evt.
    void OnRequest(osip_event_t *evt, const Flow &from);
};

}  // namespace Ua
}  // namespace HalynZoRed
