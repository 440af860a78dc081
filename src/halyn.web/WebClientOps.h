// Helpers the operations share: the reply of a request that succeeded, a
// request's error alone, an id read from the reply.
#pragma once

#include "halyn.system/Errors.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/XmlDocument.h"
#include "halyn.web/WebClient.h"

namespace HalynWeb {

inline HalynSystem::MethodResult<const HalynSystem::XmlDocument *> ReplyOf(const HalynSystem::AsyncResultPtr &ar) {
    HalynSystem::MethodResult<ClientRequestAsyncResult *> r = WebClient::EndRequest(ar);
    if (r.Failed()) return HalynSystem::MethodResult<const HalynSystem::XmlDocument *>::FromError(r.GetError());
    return HalynSystem::MethodResult<const HalynSystem::XmlDocument *>(&r.GetValue()->GetReplyDocument());
}

inline HalynSystem::VoidMethodResult StatusOf(const HalynSystem::AsyncResultPtr &ar) {
    return HalynSystem::VoidMethodResult(WebClient::EndRequest(ar).GetError());
}

// An unsigned number at query on the reply's root (3069 when missing).
inline HalynSystem::MethodResult<uint32_t> IdOf(const HalynSystem::AsyncResultPtr &ar, const char *query) {
    HalynSystem::MethodResult<const HalynSystem::XmlDocument *> reply = ReplyOf(ar);
    if (reply.Failed()) return HalynSystem::MethodResult<uint32_t>::FromError(reply.GetError());
    unsigned int id = 0;
    uint32_t error = reply.GetValue()->RootElement().XPathGetValue(query, id).GetError();
    if (error) return HalynSystem::MethodResult<uint32_t>::FromError(error);
    return HalynSystem::MethodResult<uint32_t>(id);
}

// Entry traces show whether a secret was given, never its value.
inline HalynSystem::String Masked(const HalynSystem::String &value) {
    return value.empty() ? HalynSystem::String() : HalynSystem::String("***");
}

}  // namespace HalynWeb
