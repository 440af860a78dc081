// What the records need of the command handler, injected by it at start-up so
// that the records build and run without it. Each hook is read atomically;
// a NULL member of the set leaves the current function in place.
#pragma once

#include "halyn/hn_api_base.h"

namespace HalynApi {
class CommandHandler;
}

// A request handler: carries out one request on the command handler's apartment.
using CommandProcessingFunction = void (*)(HalynApi::CommandHandler *handler, hn_req_base *request);

struct ApmCommandHooks {
    // Stores the handler of a request type in the dispatch table.
    // Default: nothing is stored.
    void (*setCommandProcessingFunction)(hn_request_type type, CommandProcessingFunction handler);
    // The SDK handle stamped into new requests. Default: 0 (this process).
    unsigned int (*getDefaultProxyHandle)();
    // The handler of a type, NULL when none exists yet. Default: none exists.
    CommandProcessingFunction (*findHandler)(hn_request_type type);
    // Queues a response for the application. Default: the response is
    // released with its request.
    void (*postResponse)(HalynApi::CommandHandler *handler, hn_resp_base *response);
};

void ApmSetCommandHooks(const ApmCommandHooks &hooks);
// Puts every default back (tests).
void ApmResetCommandHooks();

void ApmSetCommandProcessingFunction(hn_request_type type, CommandProcessingFunction handler);
unsigned int ApmGetDefaultProxyHandle();
CommandProcessingFunction ApmFindHandler(hn_request_type type);
void ApmPostResponse(HalynApi::CommandHandler *handler, hn_resp_base *response);

// The handler of every type whose real handler does not exist: answers the
// request with return code 1 and 1017 "Not Implemented".
void handle_not_implemented(HalynApi::CommandHandler *handler, hn_req_base *request);

// Binds every live request type (except 129) to its handler. Returns 0.
int register_command_handlers();
