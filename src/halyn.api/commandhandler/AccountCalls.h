// The road of a request that one asynchronous operation of a logged-in
// account carries out: after the request's own checks, the route, the
// account resolved from its handle and made the command's delegated object,
// the operation begun with the completion; the completion ends it on that
// account and fills the response. Command handler's apartment only.
#pragma once

#include "Frame.h"
#include "HandlerTexts.h"
#include "halyn.client/LoginContext.h"
#include "halyn.system/Nullable.h"

namespace HalynApi {

typedef void (Handlers::*AccountCompletion)(const HalynSystem::AsyncResultPtr &);

// begin(account, callback, state) returns the account's BeginResult.
template <class TBegin>
void BeginOnAccount(Handlers *handler, const CommandPtr &command, const char *accountHandle,
                    AccountCompletion completion, TBegin begin) {
    if (handler->TakenByRoute(command)) return;
    HalynClient::LoginContextPtr account(ResolveHandle(handler, command, accountHandle, kAccountHandleField));
    if (account.IsNull()) return;
    command->SetDelegatedObject(account);
    FailIfNotBegun(
        handler, command,
        begin(*account, HalynSystem::Bind(handler, completion), HalynClient::LoginContext::StatePtr(command)));
}

// The end of an operation with a result: fill(command, value) before the
// command passes; an error fails it with the number and no text.
template <class TValue, class TFill>
void CompleteOnAccount(CommandHandler *handler, const HalynSystem::AsyncResultPtr &result,
                       HalynSystem::MethodResult<TValue> (HalynClient::LoginContext::*end)(
                           const HalynSystem::AsyncResultPtr &),
                       TFill fill) {
    CompleteOnDelegateWith(handler, result, end, fill);
}

// A request text as an optional one: NULL is absent, any other present.
inline HalynSystem::Nullable<HalynSystem::String> CvtString(const char *text) {
    if (!text) return HalynSystem::Nullable<HalynSystem::String>();
    return HalynSystem::Nullable<HalynSystem::String>(HalynSystem::String(text));
}

}  // namespace HalynApi
