// What every request handler shares: the entry from the dispatch table, the
// typed view of a command's records, and the handle checks and resolution.
// All of it runs on the command handler's apartment.
#pragma once

#include <cstdint>
#include <cstring>

#include "Handlers.h"
#include "halyn.client/HandledObject.h"
#include "halyn.core/SipUri.h"
#include "halyn.system/Errors.h"
#include "halyn.system/AsyncResult.h"
#include "halyn.system/String.h"
#include "halyn/hn_api.h"

namespace HalynApi {

// The entry of a request type: the command (its response owns the request),
// then the member; a type the class factory makes no response for is freed.
// The table's handler is always a Handlers (CommandHandler::Create makes
// no other), so the down-cast is sound and costs nothing.
template <void (Handlers::*Member)(const CommandPtr &)>
void EnterHandler(CommandHandler *handler, hn_req_base *request) {
    if (!request) return;
    CommandPtr command = Command<hn_req_base, hn_resp_base>::Create(request);
    if (!command->GetRespBase()) {
        destroy_req(request);
        return;
    }
    (static_cast<Handlers *>(handler)->*Member)(command);
}

// The dispatch table's function for a type: HN_ENTRY(type, member).
#define HN_ENTRY(type, member)                                                    \
    void handle_##type##_command(CommandHandler *handler, hn_req_base *request) { \
        EnterHandler<&Handlers::member>(handler, request);                        \
    }

template <class TReq>
TReq &RequestOf(const CommandPtr &command) {
    return *reinterpret_cast<TReq *>(command->GetRespBase()->request);
}
template <class TResp>
TResp &ResponseOf(const CommandPtr &command) {
    return *reinterpret_cast<TResp *>(command->GetRespBase());
}

// A NULL text counts as empty wherever a handler tests one.
inline bool IsMissing(const char *text) { return !text || !*text; }
inline HalynSystem::String TextOrEmpty(const char *text) { return HalynSystem::String(text ? text : ""); }
// Ranges are tested on the unsigned value, so a negative one is too large.
inline bool InRange(int value, uint32_t highest) { return static_cast<uint32_t>(value) <= highest; }

// An enumerated field as the number the record holds: a value outside the
// enumeration's range is refused by the checks instead of being undefined.
template <class TEnum>
int StoredNumber(const TEnum &field) {
    static_assert(sizeof(TEnum) == sizeof(int), "an enumerated record field is int-sized");
    int value;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

// A check's result: code 0 passes; otherwise the code and text the command
// fails with (an empty text lets the failure completion supply the code's
// own). Checks are pure functions of the request returning one.
struct Refusal {
    int code = 0;
    HalynSystem::String text;
    bool Refused() const { return code != 0; }
};
Refusal Refuse(int code, const HalynSystem::String &text = HalynSystem::String());
// 1008 with the text.
Refusal Invalid(const HalynSystem::String &text);
// A field that must be given (not NULL, not empty): 1008 with the text.
Refusal CheckGiven(const char *field, const char *missingText);
// 1008 "Invalid Account Handle." for a missing handle.
Refusal CheckAccountHandle(const char *handle);
// A refusal ends the command with its code and text; true when it did.
bool Refused(CommandHandler *handler, const CommandPtr &command, const Refusal &check);

// Digits only: the library's own handles, refused to a caller.
bool IsNumericHandle(const char *text);
// Something is registered under the (non-empty) handle on this apartment.
bool HandleTaken(const char *text);

// How a handle field fails: missing or empty (1008 with missingText), or
// naming nothing of its class (1001 with notFoundText; empty for the
// standard text).
struct HandleField {
    const char *className;
    const char *missingText;
    const char *notFoundText;
};
extern const HandleField kConnectorHandleField;
extern const HandleField kAccountHandleField;
extern const HandleField kSessionHandleField;
extern const HandleField kSessionGroupHandleField;

// The object registered under the handle on this apartment when it is of
// the class; null otherwise.
HalynClient::HandledObjectPtr FindHandled(const char *text, const char *className);
// The object registered under the handle when it is of the field's class;
// otherwise the command is failed and the result is null. An object of
// another class counts as missing.
HalynClient::HandledObjectPtr ResolveHandle(CommandHandler *handler, const CommandPtr &command, const char *text,
                                            const HandleField &field);

// The command a completion carries as its state; null when it is none.
CommandPtr CommandOf(const HalynSystem::AsyncResultPtr &result);

// The object the command was delegated to, as TTarget; when it is gone (or
// of another class) the command fails 3002 and the result is null.
template <class TTarget>
HalynSystem::SmartPtr<TTarget> DelegateOf(CommandHandler *handler, const CommandPtr &command) {
    HalynSystem::SmartPtr<TTarget> target(command->GetDelegatedObject());
    if (target.IsNull()) handler->FailCommand(command, HalynSystem::kErrorInvalidState, "");
    return target;
}

// A completion on the object the command was delegated to: its End
// operation, then the command failed with the End's code (no text of its
// own) or passed with passText. A command whose object is gone fails 3002.
template <class TTarget>
void CompleteOnDelegate(CommandHandler *handler, const HalynSystem::AsyncResultPtr &result,
                        HalynSystem::VoidMethodResult (TTarget::*end)(const HalynSystem::AsyncResultPtr &),
                        const char *passText = "") {
    CommandPtr command = CommandOf(result);
    if (command.IsNull()) return;
    HalynSystem::SmartPtr<TTarget> target = DelegateOf<TTarget>(handler, command);
    if (target.IsNull()) return;
    HalynSystem::VoidMethodResult ended = ((*target).*end)(result);
    if (ended.Failed()) {
        handler->FailCommand(command, ended);
        return;
    }
    handler->PassCommand(command, passText);
}

// The same for an End with a result: fill(command, value) before the command
// passes with no text; an error fails it with the number and no text.
template <class TTarget, class TValue, class TFill>
void CompleteOnDelegateWith(CommandHandler *handler, const HalynSystem::AsyncResultPtr &result,
                            HalynSystem::MethodResult<TValue> (TTarget::*end)(const HalynSystem::AsyncResultPtr &),
                            TFill fill) {
    CommandPtr command = CommandOf(result);
    if (command.IsNull()) return;
    HalynSystem::SmartPtr<TTarget> target = DelegateOf<TTarget>(handler, command);
    if (target.IsNull()) return;
    HalynSystem::MethodResult<TValue> ended = ((*target).*end)(result);
    if (ended.Failed()) {
        handler->FailCommand(command, static_cast<int>(ended.GetError()), "");
        return;
    }
    fill(command, ended.GetValue());
    handler->PassCommand(command, "");
}

// A text message's answer: sent passes 200 "OK", 202 passes with no text,
// 403 fails "Forbidden", any other code fails with no text.
void AnswerTextMessage(CommandHandler *handler, const CommandPtr &command, const HalynSystem::VoidMethodResult &sent);

// The completion of a text message sent through the object the command was
// delegated to (a command whose object is gone fails 3002).
template <class TTarget>
void CompleteTextMessage(CommandHandler *handler, const HalynSystem::AsyncResultPtr &result,
                         HalynSystem::VoidMethodResult (TTarget::*end)(const HalynSystem::AsyncResultPtr &)) {
    CommandPtr command = CommandOf(result);
    if (command.IsNull()) return;
    HalynSystem::SmartPtr<TTarget> target = DelegateOf<TTarget>(handler, command);
    if (target.IsNull()) return;
    AnswerTextMessage(handler, command, ((*target).*end)(result));
}

// A Begin's immediate error fails the command at once with an empty text;
// no completion follows then.
template <class TBegun>
void FailIfNotBegun(CommandHandler *handler, const CommandPtr &command, const TBegun &begun) {
    if (begun.Failed()) handler->FailCommand(command, static_cast<int>(begun.GetError()), "");
}

// A URI field checked and parsed in one step, before the route: a pass with
// the parsed URI, or the code the field fails with (no text). Besides the syntax
// check, a URI that does not parse (no host) or holds a control character,
// a blank or one of < > " \ ^ { } | fails the same way: such text would
// otherwise reach SIP headers and web forms.
struct UriCheck : Refusal {
    HalynCore::SipUri uri;
};
// Channel fields: 3093 when longer than the channel limit, else 3095.
UriCheck CheckedChannelUri(const char *text);
// User fields: 3094.
UriCheck CheckedSipUri(const char *text);

// Texts that go into a SIP header line: CR or LF would end it. (A NUL
// cannot reach here: it ends the C text.)
bool HasLineBreak(const char *text);
// token "/" token *(";" parameter), as a Content-Type value.
bool IsContentType(const char *text);

}  // namespace HalynApi
