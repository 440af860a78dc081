#include "Frame.h"

#include "HandlerTexts.h"
#include "halyn.client/HandledObjectBroker.h"
#include "halyn.client/ObjectHandle.h"

namespace HalynApi {

using HalynSystem::String;

String InvalidArgumentMessage(const char *name) {
    String text("Request member ");
    text += name ? name : "";
    text += " is invalid.";
    return text;
}

String InvalidParameter(const char *name, const char *reason) {
    String text("Invalid ");
    text += name ? name : "";
    if (reason && *reason) {
        text += " - ";
        text += reason;
    }
    return text;
}

bool IsNumericHandle(const char *text) {
    if (IsMissing(text)) return false;
    for (const char *p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

bool HandleTaken(const char *text) {
    if (IsMissing(text)) return false;
    HalynClient::HandledObjectBroker *broker = HalynClient::HandledObjectBroker::GetInstance();
    return broker && !broker->GetObject(HalynClient::ObjectHandle(text)).IsNull();
}

const HandleField kConnectorHandleField = {"Client", HandlerTexts::kInvalidConnectorHandle, ""};
const HandleField kAccountHandleField = {"LoginContext", HandlerTexts::kInvalidAccountHandle,
                                         HandlerTexts::kAccountNotFound};
const HandleField kSessionHandleField = {"LiveSession", HandlerTexts::kInvalidSessionHandle,
                                         HandlerTexts::kSessionNotFound};
const HandleField kSessionGroupHandleField = {"LiveSessionGroup", HandlerTexts::kInvalidSessionGroupHandle,
                                              HandlerTexts::kSessionGroupNotFound};

HalynClient::HandledObjectPtr FindHandled(const char *text, const char *className) {
    if (IsMissing(text)) return HalynClient::HandledObjectPtr();
    HalynClient::HandledObjectBroker *broker = HalynClient::HandledObjectBroker::GetInstance();
    if (!broker) return HalynClient::HandledObjectPtr();
    HalynClient::HandledObjectPtr object = broker->GetObject(HalynClient::ObjectHandle(text));
    if (object.IsNull() || !object->IsTypeOf(className)) return HalynClient::HandledObjectPtr();
    return object;
}

HalynClient::HandledObjectPtr ResolveHandle(CommandHandler *handler, const CommandPtr &command, const char *text,
                                            const HandleField &field) {
    if (IsMissing(text)) {
        handler->FailCommand(command, HalynSystem::kResultInvalidArgument, field.missingText);
        return HalynClient::HandledObjectPtr();
    }
    HalynClient::HandledObjectPtr object = FindHandled(text, field.className);
    if (object.IsNull()) {
        handler->FailCommand(command, HalynSystem::kResultTargetNotFound, field.notFoundText);
        return HalynClient::HandledObjectPtr();
    }
    return object;
}

CommandPtr CommandOf(const HalynSystem::AsyncResultPtr &result) {
    if (result.IsNull()) return CommandPtr();
    return CommandPtr(result->GetState());
}

bool CommandHandler::TakenByRoute(const CommandPtr &command) {
    if (command.IsNull() || !command->GetRespBase()) return true;
    if (!HandleOutOfProcRequest(command->GetRespBase()->request)) return false;
    ReleaseUnqueuedResponse(command);
    return true;
}

}  // namespace HalynApi
