// Connector creation and shutdown: the one client of the process, made in and
// removed from the command handler's LocalMachine.
#include "Frame.h"
#include "HandlerTexts.h"
#include "SessionChecks.h"
#include "halyn.client/Client.h"
#include "halyn.client/ObjectHandle.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.core/SipUri.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpUrl.h"
#include "halyn.system/Version.h"
#include "halyn/halyn.h"

namespace HalynApi {

using HalynClient::Client;
using HalynClient::ClientPtr;
using HalynSystem::AsyncResultPtr;
using HalynSystem::Nullable;
using HalynSystem::String;
using HalynSystem::VoidMethodResult;

namespace {

constexpr int kFewestCalls = 2;
constexpr int kMostCalls = 10000;
constexpr int kLowestPort = 1024;
constexpr int kHighestPort = 65535;
constexpr int kNarrowestPortRange = 32;
constexpr size_t kLongestUserAgentId = 3;
// What the SIP provider is given to log everybody out and stop.
constexpr int64_t kShutdownTimeoutMs = 1000;

bool IsAsciiAlphaNumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The user-agent id's failure text, or null when it is acceptable.
const char *UserAgentIdFault(const char *id) {
    if (IsMissing(id)) return nullptr;
    for (size_t i = 0; id[i]; ++i) {
        if (i == kLongestUserAgentId) return HandlerTexts::kUserAgentIdTooLong;
        if (!IsAsciiAlphaNumeric(id[i])) return HandlerTexts::kUserAgentIdNotAlphaNumeric;
    }
    return nullptr;
}

// The port range's failure text, or null. Differences in 64 bits: the
// fields are any int the application wrote.
const char *PortFault(const hn_req_connector_create &request) {
    const int64_t low = request.minimum_port, high = request.maximum_port;
    if (low != 0) {
        if (high < low) return HandlerTexts::kPortsOutOfOrder;
        if (high != 0 && (low < kLowestPort || high < kLowestPort)) return HandlerTexts::kPortsTooLow;
        if (high - low < kNarrowestPortRange) return HandlerTexts::kPortRangeTooNarrow;
        if (high - low < request.max_calls) return HandlerTexts::kPortRangeBelowCalls;
    }
    // Narrowed to 16 bits below: a larger port would silently become another.
    if ((low != 0 && (low < 1 || low > kHighestPort)) || (high != 0 && (high < 1 || high > kHighestPort)))
        return HandlerTexts::kPortsTooHigh;
    return nullptr;
}

// A log file name part that could leave the log folder.
bool UnsafeLogNamePart(const char *part) {
    if (IsMissing(part)) return false;
    return std::strchr(part, '/') != nullptr || std::strcmp(part, "..") == 0;
}

bool StartsWithHttp(const char *server) { return server && std::strncmp(server, "http", 4) == 0; }

Nullable<uint16_t> OptionalPort(int port) {
    return port != 0 ? Nullable<uint16_t>(static_cast<uint16_t>(port)) : Nullable<uint16_t>();
}

}  // namespace

void Handlers::ConnectorCreate(const CommandPtr &command) {
    hn_req_connector_create &request = RequestOf<hn_req_connector_create>(command);
    if (const char *fault = UserAgentIdFault(request.user_agent_id)) {
        FailCommand(command, HalynSystem::kErrorInvalidArgument, fault);
        return;
    }
    // The application's name goes into the SIP headers of every login.
    const Refusal application = CheckHeaderText("application", request.application);
    if (application.Refused()) {
        FailCommand(command, application.code, application.text);
        return;
    }
    const String userAgentId(request.user_agent_id ? request.user_agent_id : "");
    const String userAgent = HalynSystem::HttpConnection::GetUserAgent(userAgentId);
    // These stay as set even when the request fails further on.
    SetEventHeaders(request.application, request.user_agent_id, request.acct_mgmt_server);
    const int handleType = StoredNumber(request.session_handle_type);
    if (handleType == session_handle_type_unique || handleType == session_handle_type_heirarchical_unique)
        HalynClient::ObjectHandle::SetUseDurableIdentifiers(true);
    if (handleType == session_handle_type_heirarchical_numeric || handleType == session_handle_type_heirarchical_unique)
        HalynClient::ObjectHandle::SetUseHeirarchicalIdentifiers(true);

    if (StoredNumber(request.mode) != connector_mode_normal) {
        FailCommand(command, HalynSystem::kErrorInvalidArgument, HandlerTexts::kLegacyModeRetired);
        return;
    }
    if (!StartsWithHttp(request.acct_mgmt_server)) {
        FailCommand(command, HalynSystem::kErrorInvalidArgument, HandlerTexts::kBadAccountServer);
        return;
    }
    if (request.max_calls < kFewestCalls || request.max_calls > kMostCalls) {
        FailCommand(command, HalynSystem::kErrorInvalidArgument, HandlerTexts::kMaxCallsRange);
        return;
    }
    if (const char *fault = PortFault(request)) {
        FailCommand(command, HalynSystem::kErrorInvalidArgument, fault);
        return;
    }
    if (!InRange(request.http_proxy_server_port, kHighestPort)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument,
                    InvalidParameter("http_proxy_server_port", HandlerTexts::kReasonPort));
        return;
    }
    if (UnsafeLogNamePart(request.log_filename_prefix) || UnsafeLogNamePart(request.log_filename_suffix)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument,
                    InvalidParameter("logging", HandlerTexts::kReasonLogFileName));
        return;
    }
    if (IsNumericHandle(request.connector_handle)) {
        FailCommand(command, HalynSystem::kErrorHandleNumeric, "");
        return;
    }
    if (TakenByRoute(command)) return;
    if (HandleTaken(request.connector_handle)) {
        FailCommand(command, HalynSystem::kErrorHandleTaken, "");
        return;
    }
    HalynCore::SipUri::s_tagsEnabled = false;
    RegisterLoggingInitialization(request.log_folder, request.log_filename_prefix, request.log_filename_suffix,
                                  request.log_level);

    const Nullable<uint16_t> minPort = OptionalPort(request.minimum_port);
    const Nullable<uint16_t> maxPort = OptionalPort(request.maximum_port);
    const Nullable<uint16_t> proxyPort = OptionalPort(request.http_proxy_server_port);
    const int stun = StoredNumber(request.attempt_stun);
    const Nullable<bool> useStun = stun != attempt_stun_unspecified ? Nullable<bool>(stun == attempt_stun_on)
                                                                    : Nullable<bool>();

    HalynSystem::MethodResult<ClientPtr> added = m_localMachine->AddClient(
        HalynClient::ObjectHandle(String(request.connector_handle ? request.connector_handle : "")));
    if (added.Failed()) {
        FailCommand(command, static_cast<int>(added.GetError()), "");
        return;
    }
    ClientPtr client = added.GetValue();
    command->SetDelegatedObject(client);
    HalynSystem::MethodResult<HalynSystem::HttpUrl> server = HalynSystem::HttpUrl::Parse(String(request.acct_mgmt_server));
    VoidMethodResult failed;
    if (server.Failed()) {
        failed = VoidMethodResult(server.GetError());
    } else {
        Client::BeginResult begun = client->BeginInitialize(
            userAgent, String(request.application ? request.application : ""), server.GetValue(),
            static_cast<uint32_t>(request.max_calls), minPort, maxPort, useStun, request.allow_cross_domain_logins != 0,
            request.configured_codecs, HalynSystem::Bind(this, &Handlers::ClientInitializeCompleted), command,
            String(request.http_proxy_server ? request.http_proxy_server : ""), proxyPort);
        if (!begun.Failed()) {
            ListenToLoginStates(client, true);
            return;
        }
        failed = VoidMethodResult(begun.GetError());
    }
    m_localMachine->RemoveClient(client);
    FailCommand(command, failed);
}

void Handlers::ClientInitializeCompleted(const AsyncResultPtr &result) {
    CommandPtr command = CommandOf(result);
    if (command.IsNull()) return;
    ClientPtr client = DelegateOf<Client>(this, command);
    if (client.IsNull()) return;
    VoidMethodResult ended = client->EndInitialize(result);
    if (ended.Failed()) {
        ListenToLoginStates(client, false);
        if (m_localMachine) m_localMachine->RemoveClient(client);
        FailCommand(command, ended);
        return;
    }
    HalynClient::VoiceProcessor::setVadEnabled(!client->ShouldDisableVad(), 0);
    OnClientInitializedForEvents(client->GetPreloginConfiguration(), client->ShouldReportEvents());
    hn_resp_connector_create &response = ResponseOf<hn_resp_connector_create>(command);
    hn_free(response.connector_handle);
    response.connector_handle = hn_strdup_internal(client->GetObjectHandle().GetValue().c_str());
    hn_free(response.version_id);
    response.version_id = hn_strdup_internal(HALYN_SDK_VERSION_TEXT);
    PassCommand(command, "");
}

void Handlers::ConnectorInitiateShutdown(const CommandPtr &command) {
    const hn_req_connector_initiate_shutdown &request = RequestOf<hn_req_connector_initiate_shutdown>(command);
    if (IsMissing(request.connector_handle)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument, HandlerTexts::kInvalidConnectorHandle);
        return;
    }
    if (TakenByRoute(command)) return;
    ClientPtr client(ResolveHandle(this, command, request.connector_handle, kConnectorHandleField));
    if (client.IsNull()) return;
    command->SetDelegatedObject(client);
    // The shutdown's logouts are not the application's to hear about, also
    // when the shutdown cannot start.
    ListenToLoginStates(client, false);
    Client::BeginResult begun =
        client->BeginShutdown(HalynSystem::TimeSpan::FromMilliseconds(kShutdownTimeoutMs),
                              HalynSystem::Bind(this, &Handlers::ClientShutdownCompleted), command);
    FailIfNotBegun(this, command, begun);
}

void Handlers::ClientShutdownCompleted(const AsyncResultPtr &result) {
    CommandPtr command = CommandOf(result);
    if (command.IsNull()) return;
    ClientPtr client = DelegateOf<Client>(this, command);
    if (!client.IsNull()) {
        VoidMethodResult ended = client->EndShutdown(result);
        if (ended.Failed()) {
            FailCommand(command, ended);
        } else {
            if (m_localMachine) m_localMachine->RemoveClient(client);
            PassCommand(command, "");
        }
    }
    FlushCurrentEvents();
}

void Handlers::ListenToLoginStates(const ClientPtr &client, bool listen) {
    if (client.IsNull()) return;
    client->_EventLoginStateChanged().UpdateEventListener(&Handlers::OnLoginContextStateChanged, this, listen);
}

void Handlers::UnbindClients() {
    if (!m_localMachine) return;
    for (const ClientPtr &client : m_localMachine->GetClients()) {
        ListenToLoginStates(client, false);
        for (const HalynClient::LoginContextPtr &login : client->GetLoginContexts()) {
            BindToEvents(login, false);
            for (const HalynClient::LiveSessionGroupPtr &group : login->GetSessionGroups()) BindToEvents(group, false);
        }
    }
}

HN_ENTRY(connector_create, ConnectorCreate)
HN_ENTRY(connector_initiate_shutdown, ConnectorInitiateShutdown)

}  // namespace HalynApi
