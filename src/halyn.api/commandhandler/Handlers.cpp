#include "Handlers.h"

namespace HalynApi {

// Defined here, not beside the queue: the core names the handlers only
// through the link, as it does the dispatch table's functions.
HalynSystem::SmartPtr<CommandHandler> CommandHandler::Create(const HalynSystem::MessageHandlerId &id) {
    return HalynSystem::SmartPtr<CommandHandler>::FromNew(new Handlers(id));
}

Handlers::Handlers(const HalynSystem::MessageHandlerId &id) : CommandHandler(id) { BindToEvents(m_localMachine, true); }

// Posted events must find nobody listening once this handler is gone.
Handlers::~Handlers() {
    UnbindClients();
    BindToEvents(m_localMachine, false);
}

}  // namespace HalynApi
