// The out-of-process route: the table of voice-service endpoints by handle,
// the environment's endpoint, and the hand-over of a request to the
// endpoint's client. The table and the clients are under m_endPointsLock:
// handles are made and freed from any thread, requests routed on the command
// handler's apartment.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "halyn.api/CommandHandler.h"
#include "halyn.api/ProxyClient.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn/hn_api.h"
#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"

using HalynSystem::SmartPtr;
using HalynSystem::String;

namespace HalynApi {
namespace {

std::atomic<uint32_t> g_defaultRequestSdkHandle{0};
std::atomic<int> g_allowRemote{-1};  // -1: the setting is not read yet
bool g_environmentRead = false;      // under m_endPointsLock

// The environment port: unset or empty is the default; anything but a port
// number is refused (a truncated 70000 would be a wrong destination).
bool EnvironmentPort(const char *value, unsigned short &port) {
    if (!value || !*value) {
        port = CommandHandler::kDefaultVoiceServicePort;
        return true;
    }
    const char *p = value;
    while (*p == ' ' || *p == '\t') ++p;
    if (!isdigit(static_cast<unsigned char>(*p))) return false;
    unsigned long n = 0;
    while (isdigit(static_cast<unsigned char>(*p))) {
        n = n * 10 + static_cast<unsigned long>(*p - '0');
        if (n > 65535) return false;
        ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p || n == 0) return false;
    port = static_cast<unsigned short>(n);
    return true;
}

}  // namespace

std::map<uint32_t, HalynSystem::TcpEndpoint> CommandHandler::m_endPoints;
std::recursive_mutex CommandHandler::m_endPointsLock;
uint32_t CommandHandler::m_nextSdkHandle = 1;

uint32_t CommandHandler::AllocateProxyHandle(const String &host, unsigned short port) {
    std::lock_guard<std::recursive_mutex> guard(m_endPointsLock);
    uint32_t handle = m_nextSdkHandle++;
    m_endPoints[handle] = HalynSystem::TcpEndpoint(host, port);
    return handle;
}

bool CommandHandler::FreeProxyHandle(uint32_t handle) {
    std::lock_guard<std::recursive_mutex> guard(m_endPointsLock);
    if (m_endPoints.erase(handle) == 0) return false;
    // Requests made from now on run in this process again, not into 1071.
    uint32_t freed = handle;
    g_defaultRequestSdkHandle.compare_exchange_strong(freed, 0);
    return true;
}

void CommandHandler::ForgetEndpoints() {
    std::lock_guard<std::recursive_mutex> guard(m_endPointsLock);
    m_endPoints.clear();
    // A new initialisation reads the environment's endpoint again.
    g_environmentRead = false;
    g_defaultRequestSdkHandle.store(0);
}

void CommandHandler::SetDefaultProxyHandle(uint32_t handle) { g_defaultRequestSdkHandle.store(handle); }
uint32_t CommandHandler::GetDefaultProxyHandle() { return g_defaultRequestSdkHandle.load(); }

void CommandHandler::SetAllowRemoteVoiceService(bool allow) { g_allowRemote.store(allow ? 1 : 0); }

bool CommandHandler::IsVoiceServiceHostAllowed(const char *host) {
    if (IsLoopbackHost(host)) return true;
    int allow = g_allowRemote.load();
    if (allow < 0) {
        const char *setting = getenv("HALYN_VOICE_SERVICE_ALLOW_REMOTE");
        allow = setting && strcmp(setting, "1") == 0 ? 1 : 0;
        g_allowRemote.store(allow);
    }
    return allow == 1;
}

void CommandHandler::ResetProxyHandlesForTesting() {
    ForgetEndpoints();
    g_allowRemote.store(-1);
}

bool CommandHandler::HandleOutOfProcRequest(hn_req_base *request) {
    if (!request) return false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_endPointsLock);
        if (!g_environmentRead) {
            g_environmentRead = true;
            const char *host = getenv("HALYN_VOICE_SERVICE_HOST");
            const char *portText = getenv("HALYN_VOICE_SERVICE_PORT");
            unsigned short port = 0;
            if (host && *host && m_endPoints.empty()) {
                if (!EnvironmentPort(portText, port)) {
                    HN_LOG_WARNING(
                        "HALYN_VOICE_SERVICE_PORT is not a port number (1-65535): the voice service "
                        "endpoint of the environment is ignored");
                } else if (!IsVoiceServiceHostAllowed(host)) {
                    HN_LOG_WARNING(
                        "HALYN_VOICE_SERVICE_HOST is not a loopback host and remote voice services "
                        "are not allowed: the endpoint is ignored");
                } else {
                    SetDefaultProxyHandle(AllocateProxyHandle(String(host), port));
                }
            }
        }
    }
    if (request->message.sdk_handle == 0) request->message.sdk_handle = GetDefaultProxyHandle();
    uint32_t handle = request->message.sdk_handle;
    if (handle == 0) return false;
    SmartPtr<ProxyClient> client;
    {
        std::lock_guard<std::recursive_mutex> guard(m_endPointsLock);
        auto endpoint = m_endPoints.find(handle);
        if (endpoint == m_endPoints.end()) {
            hn_resp_base *response =
                MakeFailureResponse(request, HalynSystem::kResultInvalidSdkHandle, "Invalid SDK Handle.", handle);
            QueueOrRelease(response);
            return true;
        }
        auto found = m_proxyClients.find(handle);
        if (found == m_proxyClients.end()) {
            found =
                m_proxyClients.emplace(handle, ProxyClient::Create(handle, endpoint->second, GetResponseQueue())).first;
        }
        client = found->second;
    }
    client->ProcessRequest(request);
    return true;
}

void CommandHandler::ReleaseUnqueuedResponse(const CommandPtr &command) {
    if (command.IsNull()) return;
    hn_resp_base *&slot = command->ResponseSlot();
    if (!slot) return;
    slot->request = nullptr;
    destroy_resp(slot);
    slot = nullptr;
}

void CommandHandler::ReleaseFreedProxyClients() {
    std::lock_guard<std::recursive_mutex> guard(m_endPointsLock);
    for (auto it = m_proxyClients.begin(); it != m_proxyClients.end();) {
        if (m_endPoints.count(it->first) == 0) {
            it->second->ClearSocket();
            it = m_proxyClients.erase(it);
        } else {
            ++it;
        }
    }
}

size_t CommandHandler::GetProxyClientCount() {
    std::lock_guard<std::recursive_mutex> guard(m_endPointsLock);
    return m_proxyClients.size();
}

}  // namespace HalynApi
