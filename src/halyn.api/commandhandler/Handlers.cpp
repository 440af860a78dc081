#include "Handlers.h"

namespace HalynApi {

// Defined here, not beside the queue: the core names the handlers only
// through the link, as it does the dispatch table's functions.
HalynSystem::SmartPtr<CommandHandler> CommandHandler::Create(const HalynSystem::MessageHandlerId &id) {
    return HalynSystem::SmartPtr<CommandHandler>::FromNew(new Handlers(id));
}

Handlers::Handlers(const HalynSystem::MessageHandlerId &id) : CommandHandler(id) {}

Handlers::~Handlers() = default;

}  // namespace HalynApi
