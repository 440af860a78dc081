// The field checks of the buddy, presence, message and rule requests share
// their first step and their end; the road after them is AccountCalls.h's,
// except for the requests that complete at once or never take the route.
#pragma once

#include "AccountCalls.h"
#include "SessionChecks.h"

namespace HalynApi {

// For the requests without a completion, or that never take the route: the
// route (unless routed is false) and the handle's login context, made the
// delegated object. Null when the command has ended.
HalynClient::LoginContextPtr ResolvedAccount(CommandHandler *handler, const CommandPtr &command,
                                             const char *accountHandle, bool routed);

typedef HalynClient::LoginContext::CallbackPtr AccountCallbackPtr;
typedef HalynClient::LoginContext::StatePtr AccountStatePtr;

}  // namespace HalynApi
