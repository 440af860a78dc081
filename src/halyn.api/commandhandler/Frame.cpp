#include "Frame.h"

#include <cstring>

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

Refusal Refuse(int code, const String &text) {
    Refusal r;
    r.code = code;
    r.text = text;
    return r;
}

Refusal Invalid(const String &text) { return Refuse(static_cast<int>(HalynSystem::kResultInvalidArgument), text); }

Refusal CheckGiven(const char *field, const char *missingText) {
    if (IsMissing(field)) return Invalid(missingText);
    return Refusal();
}

Refusal CheckAccountHandle(const char *handle) { return CheckGiven(handle, HandlerTexts::kInvalidAccountHandle); }

bool Refused(CommandHandler *handler, const CommandPtr &command, const Refusal &check) {
    if (!check.Refused()) return false;
    handler->FailCommand(command, check.code, check.text);
    return true;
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

namespace {

// Bytes no URI field may hold (besides what the syntax check refuses).
bool IsUnsafeUriByte(unsigned char c) {
    return c <= 0x20 || c == 0x7F || std::strchr("<>\"\\^{}|", c) != nullptr;
}

UriCheck CheckUri(const char *text, int syntaxCode, bool channel) {
    UriCheck check;
    String value(text ? text : "");
    int code = 0;
    bool valid = channel ? HalynCore::SipUri::IsValidChannelUri(value, &code) : HalynCore::SipUri::IsUri(value);
    if (!valid) {
        check.code = channel ? code : syntaxCode;
        return check;
    }
    for (size_t i = 0; i < value.length(); ++i) {
        if (IsUnsafeUriByte(static_cast<unsigned char>(value.c_str()[i]))) {
            check.code = syntaxCode;
            return check;
        }
    }
    HalynSystem::MethodResult<HalynCore::SipUri> parsed = HalynCore::SipUri::Parse(value);
    if (parsed.Failed() || !parsed.GetValue().IsValid()) {
        check.code = syntaxCode;
        return check;
    }
    check.uri = parsed.GetValue();
    return check;
}

bool IsTokenByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// Advances over a token; false when there is none.
bool SkipToken(const char *&p) {
    const char *start = p;
    while (IsTokenByte(static_cast<unsigned char>(*p))) ++p;
    return p != start;
}

void SkipBlanks(const char *&p) {
    while (*p == ' ' || *p == '\t') ++p;
}

// A quoted string without line breaks; false when it does not close.
bool SkipQuoted(const char *&p) {
    if (*p != '"') return false;
    for (++p; *p; ++p) {
        if (*p == '\r' || *p == '\n') return false;
        if (*p == '\\') {
            if (!p[1]) return false;
            ++p;
        } else if (*p == '"') {
            ++p;
            return true;
        }
    }
    return false;
}

}  // namespace

UriCheck CheckedChannelUri(const char *text) {
    return CheckUri(text, static_cast<int>(HalynSystem::kErrorChannelUriInvalid), true);
}

UriCheck CheckedSipUri(const char *text) {
    return CheckUri(text, static_cast<int>(HalynSystem::kErrorNotSipUri), false);
}

bool HasLineBreak(const char *text) { return text && std::strpbrk(text, "\r\n") != nullptr; }

bool IsContentType(const char *text) {
    if (IsMissing(text)) return false;
    const char *p = text;
    if (!SkipToken(p) || *p++ != '/' || !SkipToken(p)) return false;
    for (;;) {
        SkipBlanks(p);
        if (!*p) return true;
        if (*p++ != ';') return false;
        SkipBlanks(p);
        if (!SkipToken(p) || *p++ != '=') return false;
        if (*p == '"' ? !SkipQuoted(p) : !SkipToken(p)) return false;
    }
}

bool CommandHandler::TakenByRoute(const CommandPtr &command) {
    if (command.IsNull() || !command->GetRespBase()) return true;
    if (!HandleOutOfProcRequest(command->GetRespBase()->request)) return false;
    ReleaseUnqueuedResponse(command);
    return true;
}

void AnswerTextMessage(CommandHandler *handler, const CommandPtr &command, const HalynSystem::VoidMethodResult &sent) {
    uint32_t code = sent.GetError();
    hn_resp_base &response = *command->GetRespBase();
    if (code == 0) {
        response.status_code = 200;
        handler->PassCommand(command, "OK");
    } else if (code == 202) {
        response.status_code = 202;
        handler->PassCommand(command, "");
    } else if (code == 403) {
        handler->FailCommand(command, 403, HandlerTexts::kForbidden);
    } else {
        handler->FailCommand(command, static_cast<int>(code), "");
    }
}

}  // namespace HalynApi
