// The exported handles of the out-of-process route.
#include "halyn.api/CommandHandler.h"
#include "halyn.system/Errors.h"
#include "halyn.system/TcpSocket.h"
#include "halyn/hn_sdk.h"

using HalynApi::CommandHandler;
using HalynSystem::kResultInvalidArgument;
using HalynSystem::kResultTargetNotFound;
using HalynSystem::String;

namespace {
bool UsableHost(const char *host, unsigned short port) {
    return host && *host && port >= 1024 && CommandHandler::IsVoiceServiceHostAllowed(host);
}
}  // namespace

int hn_set_out_of_process_server_address(const char *host, unsigned short port) {
    if (!UsableHost(host, port)) return kResultInvalidArgument;
    CommandHandler::SetDefaultProxyHandle(CommandHandler::AllocateProxyHandle(String(host), port));
    return 0;
}

int hn_alloc_sdk_handle(const char *host, unsigned short port, unsigned int *handle) {
    if (!handle || !UsableHost(host, port)) return kResultInvalidArgument;
    if (!HalynSystem::TcpEndpoint::IsValid(String(host))) return kResultInvalidArgument;
    *handle = CommandHandler::AllocateProxyHandle(String(host), port);
    return 0;
}

int hn_free_sdk_handle(unsigned int handle) {
    return CommandHandler::FreeProxyHandle(handle) ? 0 : kResultTargetNotFound;
}
