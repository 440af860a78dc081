/*
 * Keeps one SIP identity signed in at a registrar and routes the stack's events for it. Starting,
 * refreshing and stopping drive a registration state that also moves with the REGISTER answers.
 * Sessions, subscriptions, subscribers and publications made under the identity are held here, and
 * an event is passed to the one whose call, dialog or subscription number or Call-ID it names.
 * Outgoing MESSAGE and NOTIFY requests wait in tables keyed by Call-ID until an answer completes
 * them. A stop ends the children first and drops the registration once no session, subscription or
 * subscriber is left.
 */
#include "halyn.zored/AmRegistration.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "halyn.sip/Session.h"
#include "halyn.sip/Subscription.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/SdkConfig.h"
#include "halyn.zored/AmEvents.h"
#include "halyn.zored/AmProvider.h"
#include "halyn.zored/AmPublish.h"
#include "halyn.zored/Conversions.h"
#include "zored/src/zored.h"

using HalynCore::SipUri;
using HalynSip::RegistrationState;
using HalynSip::SipFrom;
using HalynSip::SipHeaders;
using HalynSip::SipMessageId;
using HalynSystem::ArgList;
using HalynSystem::ArRpcV;
using HalynSystem::AsyncResultPtr;
using HalynSystem::DateTime;
using HalynSystem::kErrorBadHeaderOrContentType;
using HalynSystem::kErrorInvalidState;
using HalynSystem::LogTrcFacad;
using HalynSystem::LogTrcGet;
using HalynSystem::LogTrcLife;
using HalynSystem::LogTrcMajor;
using HalynSystem::LogTrcMinor;
using HalynSystem::LogTrcSet;
using HalynSystem::MethodResult;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace HalynZoRed {

namespace {

// Atomic, so that the clock can be replaced while another thread reads it.
std::atomic<DateTime (*)()> s_clock{&DateTime::GetTickCount};

const char kNoMessageResponse[] = "No MESSAGE response received";
const char kNoRegisterResponse[] = "No REGISTER response received";

// Turns a failed call's return code into an error value that cannot read as success: 0, which
// occurs when a call reports success but delivers nothing, becomes -1 and so 0xFFFFFFFF. A code of
// -3 becomes 0xFFFFFFFD.
uint32_t AsError(int rc) { return static_cast<uint32_t>(rc == 0 ? -1 : rc); }

// Gives the whole Call-ID, host part included when there is one, such as "abc@host". The pending
// tables use this form as their key, so the text taken at sending and the text taken from an
// answer's request must both come from here. A missing Call-ID gives an empty string.
String CallIdText(const osip_message_t *message) {
    if (message == nullptr || message->call_id == nullptr) return String();
    char *text = nullptr;
    if (osip_call_id_to_str(message->call_id, &text) != 0 || text == nullptr) return String();
    String out(text);
    // The text was allocated by osip and has to go back through its own free function, after the
    // copy is made.
    osip_free(text);
    return out;
}

// Gives the Call-ID without its host, "abc" for "abc@host". Publications remember this shorter
// form, so look them up with this function and not with CallIdText().
String CallIdNumber(const osip_message_t *message) {
    if (message == nullptr || message->call_id == nullptr || message->call_id->number == nullptr) return String();
    return String(message->call_id->number);
}

// A header value: no CR, LF or NUL.
bool IsHeaderValue(const String &text) {
    // Runs over the stored length instead of stopping at the first NUL, so a NUL in the middle of
    // the text is found as well. An empty text passes.
    for (size_t i = 0; i < text.length(); ++i) {
        char c = text.c_str()[i];
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

// The comparison is case-sensitive, as SIP method names are. A response has no method in osip, so
// it matches none.
bool IsMethod(const osip_message_t *message, const char *method) {
    return message != nullptr && message->sip_method != nullptr && strcmp(message->sip_method, method) == 0;
}

String ReasonOf(const osip_message_t *response) {
    return String(response != nullptr && response->reason_phrase != nullptr ? response->reason_phrase : "");
}

// Expects text that is already quoted and escaped, because it goes into the From header as it
// stands. The copy is made with osip_strdup because the message owns the field and frees it along
// with itself; an empty name leaves the field null, so that no name is written.
void SetFromDisplayName(osip_message_t *request, const String &quoted) {
    if (request == nullptr || request->from == nullptr) return;
    osip_free(request->from->displayname);
    request->from->displayname = quoted.empty() ? nullptr : osip_strdup(quoted.c_str());
}

}  // namespace

// True when token mode is on and multiparty text is off; the identity then counts as registered
// without any REGISTER. Both settings are read afresh at each call. Start() and DropRegistration()
// each ask, so their branches match only while the settings stay the same between the two.
bool NoRegistrationMode() {
    return __atomic_load_n(&g_hn_sdk_config.access_token_mode, __ATOMIC_RELAXED) != 0 &&
           __atomic_load_n(&g_hn_sdk_config.multiparty_text, __ATOMIC_RELAXED) == 0;
}

void AmRegistration::SetClockForTest(DateTime (*now)()) {
    // Null puts the normal tick clock back, so the stored pointer can be called without a test.
    s_clock.store(now != nullptr ? now : &DateTime::GetTickCount);
}

SmartPtr<AmRegistration> AmRegistration::Create(
    const SmartPtr<AmProvider> &provider, const HalynSip::SipProxy &registrar, const SipUri &uri,
    const String &displayName, const String &password, const TimeSpan &refreshInterval, const TimeSpan &timeout,
    const SipHeaders &additionalHeaders, const TimeSpan &defaultSubscriptionExpiration,
    const String &authenticationUser, const String &qValue, uint32_t credentialFlags, bool busyAnswer) {
    HN_TRACE_ENTRY(LogTrcFacad, HN_ARG(registrar), HN_ARG(uri), HN_ARG(displayName),
                   HN_NAMED_ARG("password", "********"), HN_ARG(authenticationUser), HN_ARG(credentialFlags));
    return SmartPtr<AmRegistration>::FromNew(
        new AmRegistration(provider, registrar, uri, displayName, password, refreshInterval, timeout, additionalHeaders,
                           defaultSubscriptionExpiration, authenticationUser, qValue, credentialFlags, busyAnswer));
}

AmRegistration::AmRegistration(const SmartPtr<AmProvider> &provider, const HalynSip::SipProxy &registrar,
                               const SipUri &uri, const String &displayName, const String &password,
                               const TimeSpan &refreshInterval, const TimeSpan &timeout,
                               const SipHeaders &additionalHeaders, const TimeSpan &defaultSubscriptionExpiration,
                               const String &authenticationUser, const String &qValue, uint32_t credentialFlags,
                               bool busyAnswer)
    : m_registrationId(0),
      m_registrar(registrar),
      m_uri(uri),
      m_from(uri, displayName, ""),
      m_password(password),
      m_refreshInterval(refreshInterval),
      m_timeout(timeout),
      m_additionalHeaders(additionalHeaders),
      m_state(HalynSip::RegistrationStateUnregistered),
      m_challengeCount(0),
      m_provider(provider),
      m_displayName(displayName),
      m_defaultSubscriptionExpiration(defaultSubscriptionExpiration),
      m_authenticationUser(authenticationUser),
      m_qValue(qValue),
      m_credentialFlags(credentialFlags),
      m_busyAnswer(busyAnswer),
      m_refreshedOnce(false),
      m_uriWithTag(uri),
      m_trustsRegistrar(false) {
    HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("this", (const void *)this), HN_ARG(uri),
                   HN_NAMED_ARG("password", "********"));
}

// The order matters. Stop() asks the children to end while they are still listed,
// UnbindAllChildren() then removes the listeners that point at this object, and DropRegistration()
// finishes without waiting for sessions that are still closing. The last trust call does nothing
// if the trust is already withdrawn.
AmRegistration::~AmRegistration() {
    HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("this", (const void *)this));
    Stop();
    UnbindAllChildren();
    DropRegistration();
    TrustRegistrar(false);
    // Nobody will answer these any more: their callers still hear of it.
    for (PendingTable *table : {&m_pendingMessages, &m_pendingNotifies}) {
        // Works on a copy and empties the member first, so that code run by a completion finds no
        // entry left to complete a second time.
        PendingTable pending = *table;
        table->clear();
        for (size_t i = 0; i < pending.size(); ++i) pending.at(i).second->SetException(kRegisterTimeoutCode, true);
    }
}

HalynSip::ProviderPtr AmRegistration::GetProvider() {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("this", (const void *)this));
    return HalynSip::ProviderPtr(m_provider);
}

void AmRegistration::ClearProvider() {
    HN_TRACE_ENTRY(LogTrcSet, HN_NAMED_ARG("this", (const void *)this));
    // Gives up this object's reference to the provider; GetProvider() returns an empty pointer
    // from here on.
    m_provider = nullptr;
}

// ------------------------------------------------------------ states

void AmRegistration::SetState(RegistrationState state) {
    HN_TRACE_ENTRY(LogTrcSet, HN_ARG(state));
    // Repeating the current state is silent. The REGISTER answers of a running registration can
    // therefore set Registered again and again without a new event.
    if (state == m_state) return;
    // Stored before the event goes out, so that a handler asking for the state sees the new one.
    m_state = state;
    // The event needs a counted pointer to this object, which must not be taken once destruction
    // has begun. The state itself is still updated, as the destructor's calls depend on it.
    if (GetIsDisposing()) return;
    HalynSystem::SmartPtr<HalynSip::RegistrationStateChangedEvent> event =
        HalynSip::RegistrationStateChangedEvent::Create(state);
    HalynSip::RegistrationPtr self(this);
    // Registered is raised on the spot when token mode is off, so its handlers have run before the
    // caller goes on. Other states, and Registered in token mode, are posted.
    if (state == HalynSip::RegistrationStateRegistered &&
        __atomic_load_n(&g_hn_sdk_config.access_token_mode, __ATOMIC_RELAXED) == 0) {
        _EventRegistrationStateChanged().RaiseEvent(self, event);
    } else {
        _EventRegistrationStateChanged().PostEvent(self, event);
    }
}

// Carries the SIP status and its text to the listeners, for the failures. It follows the other
// overload in ignoring a repeated state and staying silent during destruction, but it posts the
// event whatever the state is.
void AmRegistration::SetState(RegistrationState state, uint32_t statusCode, const String &statusMessage) {
    HN_TRACE_ENTRY(LogTrcSet, HN_ARG(state), HN_ARG(statusCode), HN_ARG(statusMessage));
    if (state == m_state) return;
    m_state = state;
    if (GetIsDisposing()) return;
    _EventRegistrationStateChanged().PostEvent(
        HalynSip::RegistrationPtr(this),
        HalynSip::RegistrationStateChangedEvent::Create(state, VoidMethodResult(statusCode), statusMessage.c_str()));
}

// The flag mirrors what the agent was last told, so that a grant is paired with one withdrawal
// however often either is asked for. DropRegistration() and the destructor may both withdraw
// without a second call to the agent.
void AmRegistration::TrustRegistrar(bool trusted) {
    if (trusted == m_trustsRegistrar) return;
    ExoSipAutoLock lock;
    int rc = halyn_ua_trust_registrar(m_registrar.GetProxyName().c_str(), trusted ? 1 : 0);
    // After a failed grant the flag stays false, so a later grant is tried again. A failed
    // withdrawal is not treated this way: the flag is cleared all the same.
    if (trusted && rc != 0) {
        HN_LOG_WARNING("halyn_ua_trust_registrar() failed - " << ArgList(HN_NAMED_ARG("rc", rc)));
        return;
    }
    m_trustsRegistrar = trusted;
}

// ------------------------------------------------------------ REGISTER

VoidMethodResult AmRegistration::Start() {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", (const void *)this));
    // Starting is accepted only from Unregistered; a second call while registering, registered or
    // still stopping gets an error and changes nothing.
    if (m_state != HalynSip::RegistrationStateUnregistered) return VoidMethodResult(kErrorInvalidState);
    // Built for its GetUsername() alone, which supplies the authentication name below; the host is
    // that of the registered address.
    SipUri userId(m_authenticationUser, m_uri.GetHost());
    // The credentials must be in place before the REGISTER goes out, since the agent answers a
    // challenge by itself. The three lowest bits of the flags are passed on as separate 0 or 1
    // values: flags of 5 give 1, 0, 1.
    int rc = am_option_set_password(m_uri.GetHost().c_str(), m_uri.GetUnencodedUsername().c_str(), m_password.c_str(),
                                    userId.GetUsername().c_str(), m_credentialFlags & 1, (m_credentialFlags >> 1) & 1,
                                    (m_credentialFlags >> 2) & 1);
    if (rc != 0) return VoidMethodResult(static_cast<uint32_t>(rc));
    if (NoRegistrationMode()) {
        // No REGISTER makes the registrar a trusted sender: say so ourselves.
        TrustRegistrar(true);
        // Steps through Registering although nothing is sent, so listeners see the same sequence
        // of states as with a real registration.
        SetState(HalynSip::RegistrationStateRegistering);
        SetState(HalynSip::RegistrationStateRegistered);
        return VoidMethodResult();
    }
    MethodResult<osip_list_t *> headers = ConvertFromSipHeaders(m_additionalHeaders);
    if (headers.Failed()) return VoidMethodResult(headers.GetError());
    int rid = am_register_start(m_uri.GetFullUri().c_str(), m_registrar.GetProxyName().c_str(),
                                static_cast<int>(m_refreshInterval.GetTotalSeconds()),
                                static_cast<int>(m_timeout.GetTotalSeconds()),
                                m_qValue.empty() ? nullptr : m_qValue.c_str(), headers.GetValue());
    // A valid registration number is positive. Both 0 and negative values are failures, and the
    // state then stays Unregistered, so Start() may be called again.
    if (rid <= 0) return VoidMethodResult(AsError(rid));
    // The number is kept for refreshing and removing the registration, and is also attached to
    // outgoing messages and publications.
    m_registrationId = rid;
    SetState(HalynSip::RegistrationStateRegistering);
    return VoidMethodResult();
}

// Moves the state according to the answer to a REGISTER, which may be a first login, a refresh or
// a logout. The Expires header of our own request tells logins from logouts, because the event
// type is the same for both.
void AmRegistration::DispatchRegisterResponse(const eXosip_event_t &event) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("type", static_cast<int>(event.type)), HN_NAMED_ARG("rid", event.rid));
    if (event.type != EXOSIP_REGISTRATION_SUCCESS && event.type != EXOSIP_REGISTRATION_FAILURE) return;
    am_header_info_t expires{};
    // Counts as a login unless the request carries an Expires of exactly "0". A missing request or
    // a missing header is taken as a login.
    bool login = event.request == nullptr || am_message_get_header(event.request, "Expires", &expires) != 0 ||
                 strcmp(expires.value, "0") != 0;
    const osip_message_t *response = event.response;
    if (event.type == EXOSIP_REGISTRATION_SUCCESS) {
        // A success closes the challenge round. Without the reset, a single challenge at the next
        // refresh would be counted as the second one and end the registration.
        m_challengeCount = 0;
        if (!login) {
            // If DropRegistration() has already set this state, no second event follows. The entry
            // in the agent is removed only now that the logout has been answered.
            SetState(HalynSip::RegistrationStateUnregistered);
            am_register_remove(m_registrationId);
            return;
        }
        // The Contact is taken from our request, so it is the address this side announced. It is
        // optional here: without a usable one the earlier address and line value stay as they are,
        // and a missing or empty "line" parameter also leaves the old value.
        osip_contact_t *contact = nullptr;
        if (event.request != nullptr && osip_message_get_contact(event.request, 0, &contact) >= 0 &&
            contact != nullptr && contact->url != nullptr) {
            m_contactUri = ConvertToSipUri(contact->url);
            osip_uri_param_t *line = nullptr;
            if (osip_uri_uparam_get_byname(contact->url, const_cast<char *>("line"), &line) == 0 && line != nullptr &&
                line->gvalue != nullptr && line->gvalue[0] != '\0') {
                m_line = line->gvalue;
            }
        }
        // The From tag echoed in the response is joined to our address in m_uriWithTag. With no
        // tag in the response the previous value is kept.
        osip_generic_param_t *tag = nullptr;
        if (response != nullptr && response->from != nullptr &&
            osip_generic_param_get_byname(&response->from->gen_params, const_cast<char *>("tag"), &tag) == 0 &&
            tag != nullptr && tag->gvalue != nullptr) {
            m_uriWithTag = SipUri(m_uri.GetUnencodedUsername(), m_uri.GetHost(), tag->gvalue);
        }
        SetState(HalynSip::RegistrationStateRegistered);
        return;
    }
    // With correct credentials the answers are 401, then 200: the count goes to 1 and is reset by
    // the success, and the state does not change. With wrong ones they are 401, then 401: the
    // count reaches 2 and the registration ends with status 401.
    if (response != nullptr && response->status_code == 401) {
        // One challenge is the registrar asking for credentials, which the
        // agent has already sent again; a second is a refusal.
        if (++m_challengeCount < 2) return;
        m_challengeCount = 0;
        SetState(HalynSip::RegistrationStateUnregistered, 401, ReasonOf(response));
        if (login) am_register_remove(m_registrationId);
        return;
    }
    // Any other failure ends the registration at once with the status the server gave. When no
    // response came at all, the timeout code stands in for a status.
    if (response != nullptr) {
        SetState(HalynSip::RegistrationStateUnregistered, static_cast<uint32_t>(response->status_code),
                 ReasonOf(response));
    } else {
        SetState(HalynSip::RegistrationStateUnregistered, kRegisterTimeoutCode, kNoRegisterResponse);
    }
    m_challengeCount = 0;
    if (login) am_register_remove(m_registrationId);
}

// Forces a REGISTER ahead of the agent's own schedule and then renews the publications. It does
// nothing unless the identity is registered by a real REGISTER, and calls that follow too closely
// on the last successful one return early, before the publications too.
void AmRegistration::RefreshRegistration() {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", (const void *)this));
    if (m_state != HalynSip::RegistrationStateRegistered || NoRegistrationMode()) return;
    DateTime now = s_clock.load()();
    // The monotonic clock may be younger than 301 s: the first is sent anyway.
    if (m_refreshedOnce && (now - m_lastRefresh).GetTotalSeconds() < kForcedRefreshMinimumSeconds) return;
    // Converted afresh for this request. If the conversion fails, the REGISTER is skipped but the
    // publications are still renewed.
    MethodResult<osip_list_t *> headers = ConvertFromSipHeaders(m_additionalHeaders);
    if (headers.Succeeded()) {
        // Held over building and sending together, and released at the end of this block, before
        // the publications take the lock for themselves.
        ExoSipAutoLock lock;
        osip_message_t *reg = nullptr;
        if (eXosip_register_build_register(m_registrationId, static_cast<int>(m_timeout.GetTotalSeconds()), &reg) ==
                0 &&
            reg != nullptr) {
            for (int i = 0; i < osip_list_size(headers.GetValue()); ++i) {
                auto *h = static_cast<osip_header_t *>(osip_list_get(headers.GetValue(), i));
                // Replaces instead of adding, so that a header the stack has already put in does
                // not appear twice.
                osip_message_replace_header(reg, h->hname, h->hvalue);
            }
            if (eXosip_register_send_register(m_registrationId, reg) == 0) {
                // The time is noted only after a successful send. A failed attempt therefore does
                // not start the waiting period, and the next call may try again immediately.
                m_lastRefresh = now;
                m_refreshedOnce = true;
            }
        }
    }
    FreeConvertedHeaders(headers.GetValue());
    for (size_t i = 0; i < m_publications.size(); ++i) {
        // Each publication is sent again with its own stored expiration, so that one with a
        // shorter life is not given the length of another.
        m_publications.at(i).second->Refresh(m_publications.at(i).second->GetExpiration());
    }
}

// Only begins the stop and may return before it is finished. If a session still has to close, the
// state stays Unregistering until its last event arrives. Calling it again, or without a
// registration, succeeds and does nothing.
VoidMethodResult AmRegistration::Stop() {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", (const void *)this));
    if (m_state == HalynSip::RegistrationStateUnregistered || m_state == HalynSip::RegistrationStateUnregistering) {
        return VoidMethodResult();
    }
    // Set before the children are ended, because their closing events lead to
    // StopRegistrationIfRequired(), which acts only in this state.
    SetState(HalynSip::RegistrationStateUnregistering);
    TerminateAllChildren();
    StopRegistrationIfRequired();
    return VoidMethodResult();
}

// Called after the children have been asked to end and again when a session or subscription
// closes, so the last one to go triggers the drop. While the state is Registered it does nothing,
// and an ordinary hang-up leaves the registration alone.
void AmRegistration::StopRegistrationIfRequired() {
    if (m_state == HalynSip::RegistrationStateUnregistering && m_sessions.empty() && m_subscriptions.empty() &&
        m_subscribers.empty()) {
        DropRegistration();
    }
}

// Ends the registration without looking at the children. Being Unregistered is the guard against
// doing it twice, for example when a child's closing event has already done it inside Stop() and
// the destructor comes here again.
void AmRegistration::DropRegistration() {
    if (m_state == HalynSip::RegistrationStateUnregistered) return;
    if (NoRegistrationMode()) {
        TrustRegistrar(false);
    } else {
        // An error is logged but does not stop the change of state below; otherwise the object
        // would stay in Unregistering with nothing left to move it on.
        int result = am_register_stop(m_registrationId);
        if (result != 0) HN_LOG_ERROR(ArgList(HN_ARG(result)));
    }
    if (m_state != HalynSip::RegistrationStateUnregistering) SetState(HalynSip::RegistrationStateUnregistering);
    SetState(HalynSip::RegistrationStateUnregistered);
}

void AmRegistration::SetDisplayName(const String &name) {
    HN_TRACE_ENTRY(LogTrcSet, HN_ARG(name));
    if (name == m_displayName) return;
    m_displayName = name;
    // The From value is rebuilt with the same address, since sessions, subscriptions and messages
    // started later take their name from it.
    m_from = SipFrom(m_from.GetUri(), name, "");
}

// ------------------------------------------------------------ children

HalynSip::MediaSessionPtr AmRegistration::CreateMediaSession(const HalynSip::SipTo &to) {
    HN_TRACE(LogTrcFacad, HN_ARG(to));
    // The call, dialog and transaction numbers start at 0 because the stack knows no call yet. The
    // session begins as Disconnected and is listed from the start, so that its events can be
    // routed here.
    SmartPtr<AmMediaSession> session =
        AmMediaSession::Create(m_registrar, m_from, to, 0, 0, 0, HalynSip::SessionStateDisconnected, String());
    session->_EventSessionStateChanged().AddEventListener(&AmRegistration::OnSessionStateChanged, this);
    m_sessions.push_back(session);
    return HalynSip::MediaSessionPtr(session);
}

// Lets go of a session when it reports Disconnected; other states are ignored. The session is
// found by comparing it with the sender, as a call number need not exist yet.
void AmRegistration::OnSessionStateChanged(const HalynSip::Session::EventSessionStateChanged::args_t &args) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("state", static_cast<uint32_t>(args.GetArgs()->GetState())));
    if (args.GetArgs()->GetState() != HalynSip::SessionStateDisconnected) return;
    for (size_t i = 0; i < m_sessions.size(); ++i) {
        if (HalynSip::SessionPtr(m_sessions.at(i)) != args.GetSender()) continue;
        // Keeps the session alive while the listener is removed and the list entry, perhaps its
        // last other reference, is erased.
        SmartPtr<AmMediaSession> session = m_sessions.at(i);
        session->_EventSessionStateChanged().RemoveEventListener(&AmRegistration::OnSessionStateChanged, this);
        m_sessions.erase(m_sessions.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    // This may have been the last child a pending stop was waiting for.
    StopRegistrationIfRequired();
}

// Ends the three kinds of children differently. Subscriptions and subscribers are dropped from
// their lists here without waiting, while a session that still has to say goodbye stays listed
// until it reports Disconnected.
void AmRegistration::TerminateAllChildren() {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("sessions", static_cast<uint32_t>(m_sessions.size())),
             HN_NAMED_ARG("subscriptions", static_cast<uint32_t>(m_subscriptions.size())),
             HN_NAMED_ARG("subscribers", static_cast<uint32_t>(m_subscribers.size())));
    // The loops run over a copy, because stopping a subscription can call
    // OnSubscriptionStateChanged(), which erases it from the member list and would shift the
    // positions being walked.
    HalynSystem::Vector<SmartPtr<AmSubscription>> subscriptions = m_subscriptions;
    for (size_t i = 0; i < subscriptions.size(); ++i) {
        VoidMethodResult vmr = subscriptions.at(i)->Stop();
        if (vmr.Failed()) HN_LOG_ERROR(ArgList(HN_NAMED_ARG("vmr.GetResult()", vmr.GetResult())));
    }
    // A second pass, made once each one has been asked to stop. It takes the listener off and
    // forgets even a subscription whose stop failed, so none can hold up the end of the
    // registration.
    for (size_t i = 0; i < subscriptions.size(); ++i) {
        subscriptions.at(i)->_EventSubscriptionStateChanged().RemoveEventListener(
            &AmRegistration::OnSubscriptionStateChanged, this);
        m_subscriptions.erase(subscriptions.at(i));
    }
    HalynSystem::Vector<SmartPtr<AmMediaSession>> collected;
    HalynSystem::Vector<SmartPtr<AmMediaSession>> sessions = m_sessions;
    for (size_t i = 0; i < sessions.size(); ++i) {
        const SmartPtr<AmMediaSession> &session = sessions.at(i);
        // A session that is already disconnected will not report it again, so nothing would ever
        // take it off the list. It is collected for removal instead of being terminated.
        if (session->GetState() == HalynSip::SessionStateDisconnected) {
            collected.push_back(session);
            continue;
        }
        VoidMethodResult vmr = session->Terminate(200, true);
        // A failed termination brings no closing event to wait for either. Keeping the session
        // would leave the registration in Unregistering.
        if (vmr.Failed()) {
            HN_LOG_ERROR(ArgList(HN_NAMED_ARG("vmr.GetResult()", vmr.GetResult())));
            collected.push_back(session);
        }
    }
    for (size_t i = 0; i < collected.size(); ++i) {
        collected.at(i)->_EventSessionStateChanged().RemoveEventListener(&AmRegistration::OnSessionStateChanged, this);
        m_sessions.erase(collected.at(i));
    }
    // Copied for the same reason: a terminated subscriber may call OnSubscriberTerminated(), which
    // erases it from the map during the loop.
    HalynSystem::Map<int32_t, SmartPtr<AmSubscriber>> subscribers = m_subscribers;
    for (size_t i = 0; i < subscribers.size(); ++i) subscribers.at(i).second->Terminate();
    for (size_t i = 0; i < subscribers.size(); ++i) {
        subscribers.at(i).second->_EventSubscriberTerminated().RemoveEventListener(
            &AmRegistration::OnSubscriberTerminated, this);
    }
    m_subscribers.clear();
}

// Takes the listeners off before the lists are emptied, as afterwards the children could no longer
// be reached. They hold a plain pointer to this object, and a child kept alive elsewhere would
// otherwise call it after its destruction. The children are not asked to end here.
void AmRegistration::UnbindAllChildren() {
    for (size_t i = 0; i < m_subscriptions.size(); ++i) {
        m_subscriptions.at(i)->_EventSubscriptionStateChanged().RemoveEventListener(
            &AmRegistration::OnSubscriptionStateChanged, this);
    }
    m_subscriptions.clear();
    // Sessions still ending lose us: their last events find no registration.
    for (size_t i = 0; i < m_sessions.size(); ++i) {
        m_sessions.at(i)->_EventSessionStateChanged().RemoveEventListener(&AmRegistration::OnSessionStateChanged, this);
    }
    m_sessions.clear();
    for (size_t i = 0; i < m_subscribers.size(); ++i) {
        m_subscribers.at(i).second->_EventSubscriberTerminated().RemoveEventListener(
            &AmRegistration::OnSubscriberTerminated, this);
    }
    m_subscribers.clear();
}

MethodResult<HalynSip::SubscriptionPtr> AmRegistration::CreateSubscription(
    const SipUri &to, const String &event, const String &accept, const TimeSpan &expirationInterval,
    const TimeSpan &retryInterval, const SipHeaders &additionalHeaders) {
    HN_TRACE(LogTrcMajor, HN_ARG(to), HN_ARG(event), HN_ARG(accept));
    // Outside text must not add or split headers of the SUBSCRIBE.
    if (!HalynSip::IsSipToken(event) || !IsHeaderValue(accept) || CheckSipHeaders(additionalHeaders).Failed()) {
        return MethodResult<HalynSip::SubscriptionPtr>::FromError(kErrorBadHeaderOrContentType);
    }
    SmartPtr<AmSubscription> subscription = AmSubscription::Create(
        m_from, m_registrar.GetProxyName(), to, event, accept, expirationInterval, retryInterval, additionalHeaders);
    // Started before it is listed or listened to. If the start fails, the local pointer is the
    // only one here, so nothing has to be undone and no state event reaches this object.
    VoidMethodResult started = subscription->Start();
    if (started.Failed()) return MethodResult<HalynSip::SubscriptionPtr>::FromError(started.GetError());
    subscription->_EventSubscriptionStateChanged().AddEventListener(&AmRegistration::OnSubscriptionStateChanged, this);
    m_subscriptions.push_back(subscription);
    return MethodResult<HalynSip::SubscriptionPtr>(HalynSip::SubscriptionPtr(subscription));
}

void AmRegistration::DeleteSubscription(const HalynSip::SubscriptionPtr &subscription) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("subscription", (const void *)subscription.Get()));
    for (size_t i = 0; i < m_subscriptions.size(); ++i) {
        if (HalynSip::SubscriptionPtr(m_subscriptions.at(i)) != subscription) continue;
        // A reference of its own is needed, because Stop() may report Closed at once and
        // OnSubscriptionStateChanged() then erases the list entry. Removal is left to that event;
        // a subscription that is not listed is ignored.
        SmartPtr<AmSubscription> held = m_subscriptions.at(i);
        held->Stop();
        return;
    }
}

void AmRegistration::OnSubscriptionStateChanged(
    const HalynSip::Subscription::EventSubscriptionStateChanged::args_t &args) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("state", static_cast<uint32_t>(args.GetArgs()->GetState())));
    // Only Closed removes a subscription. In the states before it the subscription still has to be
    // found for its NOTIFYs and answers.
    if (args.GetArgs()->GetState() != HalynSip::SubscriptionStateClosed) return;
    for (size_t i = 0; i < m_subscriptions.size(); ++i) {
        if (HalynSip::SubscriptionPtr(m_subscriptions.at(i)) != args.GetSender()) continue;
        // Holds the subscription through the removal of the listener and of its list entry.
        SmartPtr<AmSubscription> subscription = m_subscriptions.at(i);
        subscription->_EventSubscriptionStateChanged().RemoveEventListener(&AmRegistration::OnSubscriptionStateChanged,
                                                                            this);
        m_subscriptions.erase(m_subscriptions.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    StopRegistrationIfRequired();
}

void AmRegistration::OnSubscriberTerminated(const HalynSip::Subscriber::EventSubscriberTerminated::args_t &args) {
    SmartPtr<AmSubscriber> subscriber(args.GetSender());
    if (!subscriber) return;
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("did", subscriber->GetDid()));
    // The map is keyed by dialog number, so that finds the entry. The entry must also be this very
    // subscriber: if another one has taken the number since, it is left in place.
    size_t at = m_subscribers.bsearch(subscriber->GetDid());
    if (at == m_subscribers.size() || m_subscribers.at(at).second != subscriber) return;
    subscriber->_EventSubscriberTerminated().RemoveEventListener(&AmRegistration::OnSubscriberTerminated, this);
    m_subscribers.erase(subscriber->GetDid());
}

bool AmRegistration::OwnsSession(const eXosip_event_t &event) const {
    // Sessions created here carry call number 0 until the stack gives them one, so an event
    // without a call would otherwise match any of them.
    if (event.cid == 0) return false;
    for (size_t i = 0; i < m_sessions.size(); ++i) {
        if (m_sessions.at(i)->GetCid() == event.cid) return true;
    }
    return false;
}

bool AmRegistration::OwnsSubscriptionCorrespondingToNotify(const eXosip_event_t &event) const {
    for (size_t i = 0; i < m_subscriptions.size(); ++i) {
        AmSubscription &s = *m_subscriptions.at(i);
        // Either number is enough, but a 0 on the event's side counts as unknown. Without that
        // test an event lacking a dialog would match a subscription whose dialog is not yet known.
        if ((event.did != 0 && s.GetDid() == event.did) || (event.sid != 0 && s.GetSid() == event.sid)) return true;
    }
    return false;
}

bool AmRegistration::OwnsSubscriberCorrespondingToNotify(int did) const { return m_subscribers.contains(did); }

bool AmRegistration::OwnsSubscriptionRequest(const eXosip_event_t &event) const {
    HN_TRACE_ENTRY(LogTrcMinor, HN_NAMED_ARG("sid", event.sid), HN_NAMED_ARG("did", event.did));
    if (event.request == nullptr) return false;
    for (size_t i = 0; i < m_subscriptions.size(); ++i) {
        // The matching rule belongs to the subscription and is the same one
        // DispatchSubscriptionResponse() uses, so a request claimed here finds its target there.
        if (m_subscriptions.at(i)->MessageBelongsToSubscription(event.sid, event.did)) return true;
    }
    return false;
}

// Looks through the list twice on purpose. A subscription whose dialog matches has precedence over
// one that is still waiting for its first answer, wherever they stand in the list. A NOTIFY that
// fits neither is dropped without an answer from here.
void AmRegistration::DispatchIncomingNotify(const eXosip_event_t &event) {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("did", event.did), HN_NAMED_ARG("sid", event.sid));
    SmartPtr<AmSubscription> target;
    for (size_t i = 0; i < m_subscriptions.size() && !target; ++i) {
        if (event.did != 0 && m_subscriptions.at(i)->GetDid() == event.did) target = m_subscriptions.at(i);
    }
    // A NOTIFY may overtake the 2xx of our SUBSCRIBE: it names our sid
    // while we know no dialog yet.
    for (size_t i = 0; i < m_subscriptions.size() && !target; ++i) {
        if (m_subscriptions.at(i)->AwaitsFirstAnswer(event.sid)) target = m_subscriptions.at(i);
    }
    if (target) target->DispatchEvent(event);
}

// Handles a SUBSCRIBE from a watcher. A known dialog is a refresh and goes to its subscriber; a
// new one gets a subscriber, the application's handlers decide on it, and their disposition is
// sent back as the answer.
void AmRegistration::DispatchIncomingSubscriberEvent(const eXosip_event_t &event) {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("tid", event.tid), HN_NAMED_ARG("did", event.did));
    const osip_message_t *request = event.request;
    if (request == nullptr) return;
    // A handler may drop the last other reference to us.
    SmartPtr<AmRegistration> self(this);
    size_t at = m_subscribers.bsearch(event.did);
    if (event.did != 0 && at != m_subscribers.size()) {
        // Copied out of the map, since handling the refresh may terminate the subscriber and erase
        // its entry.
        SmartPtr<AmSubscriber> subscriber = m_subscribers.at(at).second;
        subscriber->DispatchSubscriptionRefresh(event);
        return;
    }
    // Two durations are kept apart: expiry decides whether this is a subscription at all, and
    // granted is the time the new subscriber receives. They differ when the header is missing or
    // asks for more than the upper limit.
    TimeSpan expiry = m_defaultSubscriptionExpiration;
    // The client's default is no grant: a SUBSCRIBE without Expires gets
    // the agent's 3600 s, and so does its subscriber.
    TimeSpan granted = TimeSpan::FromSeconds(kDefaultInSubscriptionSeconds);
    am_header_info_t expires{};
    if (am_message_get_header(const_cast<osip_message_t *>(request), "Expires", &expires) == 0) {
        // Text that does not begin with a number reads as 0, and a negative one is raised to 0.
        // "abc" and "-5" therefore both take the zero path below, while "600" asks for ten
        // minutes.
        int64_t seconds = strtoll(expires.value, nullptr, 10);
        if (seconds < 0) seconds = 0;
        expiry = TimeSpan::FromSeconds(seconds);
        granted = TimeSpan::FromSeconds(seconds < kLongestInSubscriptionSeconds ? seconds : kLongestInSubscriptionSeconds);
    }
    // Nothing is set up for a duration of zero. The request is accepted with 200, but no
    // subscriber is made and the application hears nothing of it.
    if (expiry == TimeSpan::GetZero()) {
        HN_LOG_WARNING("Unexpected Incoming Subscriber Expiration");
        int retval = am_insubscription_answer(event.tid, event.did, 200);
        if (retval != 0) HN_LOG_ERROR("am_insubscription_answer() failed. " << ArgList(HN_ARG(retval)));
        return;
    }
    osip_contact_t *contact = nullptr;
    if (osip_message_get_contact(request, 0, &contact) < 0 || contact == nullptr || contact->url == nullptr) {
        // No dialog can be formed without the watcher's Contact.
        am_insubscription_answer(event.tid, event.did, 400);
        return;
    }
    SmartPtr<AmSubscriber> subscriber = AmSubscriber::Create(
        ConvertToSipFrom(request->from), ConvertToSipUri(request->to), ConvertToSipUri(contact->url), event.did,
        granted);
    // Entered in the map before the application is told, so that a handler which ends the
    // subscriber at once finds it there and OnSubscriberTerminated() can take it out again.
    m_subscribers.insert(subscriber->GetDid(), subscriber);
    subscriber->_EventSubscriberTerminated().AddEventListener(&AmRegistration::OnSubscriberTerminated, this);
    SmartPtr<AmIncomingSubscriberEvent> incoming =
        AmIncomingSubscriberEvent::Create(HalynSip::SubscriberPtr(subscriber), ConvertToSipHeaders(request->headers));
    // Raised, not posted: the handlers must have run before the disposition is read two statements
    // on.
    _EventIncomingSubscriber().RaiseEvent(HalynSip::RegistrationPtr(self),
                                          HalynSip::IncomingSubscriberEventPtr(incoming));
    uint32_t disposition = incoming->GetDisposition();
    int retval = am_insubscription_answer(event.tid, event.did, static_cast<int>(disposition));
    if (retval != 0) HN_LOG_ERROR("am_insubscription_answer() failed - " << ArgList(HN_ARG(disposition), HN_ARG(retval)));
    // A refusal ends the agent's dialog: nothing is left to notify.
    if (disposition >= 300 && disposition <= 699) {
        // Looked up again, because the position found earlier is out of date and a handler may
        // have ended the subscriber already. The entry is erased only if it is still the one made
        // above.
        size_t held = m_subscribers.bsearch(event.did);
        if (held != m_subscribers.size() && m_subscribers.at(held).second == subscriber) {
            subscriber->_EventSubscriberTerminated().RemoveEventListener(&AmRegistration::OnSubscriberTerminated, this);
            m_subscribers.erase(event.did);
        }
    }
}

void AmRegistration::DispatchSubscriptionResponse(const eXosip_event_t &event) {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("sid", event.sid), HN_NAMED_ARG("did", event.did));
    if (event.request == nullptr) return;
    for (size_t i = 0; i < m_subscriptions.size(); ++i) {
        if (!m_subscriptions.at(i)->MessageBelongsToSubscription(event.sid, event.did)) continue;
        // Keeps the subscription alive during the dispatch, as a final failure can close it and
        // take it off the list while it is still working. The loop is left right after, since the
        // positions may have moved.
        SmartPtr<AmSubscription> subscription = m_subscriptions.at(i);
        subscription->DispatchEvent(event);
        return;
    }
}

// A NOTIFY we sent to a watcher has failed. The local reference keeps the subscriber alive should
// it end itself over this; a dialog that is no longer in the map is ignored.
void AmRegistration::DispatchNotificationRequestFailure(const eXosip_event_t &event) {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("did", event.did));
    size_t at = m_subscribers.bsearch(event.did);
    if (at == m_subscribers.size()) return;
    SmartPtr<AmSubscriber> subscriber = m_subscribers.at(at).second;
    subscriber->DispatchNotificationRequestFailure(event);
}

// The two ranges depend on eXosip declaring its call events, and likewise its message events, one
// after the other. Events outside them, such as those for registrations, are not handled here but
// come through their own methods.
void AmRegistration::DispatchEvent(const eXosip_event_t &event) {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("type", static_cast<int>(event.type)));
    if (event.type >= EXOSIP_CALL_INVITE && event.type <= EXOSIP_CALL_RELEASED) {
        DispatchSessionEvent(event);
    } else if (event.type >= EXOSIP_MESSAGE_NEW && event.type <= EXOSIP_MESSAGE_GLOBALFAILURE) {
        DispatchMessageEvent(event);
    }
}

// Gives the event to the session with the same call number, and then, for a new INVITE, decides
// between refusing the call and making a session for it.
void AmRegistration::DispatchSessionEvent(const eXosip_event_t &event) {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("cid", event.cid));
    // A handler may drop the last other reference to us or to the session.
    SmartPtr<AmRegistration> self(this);
    for (size_t i = 0; i < m_sessions.size(); ++i) {
        if (m_sessions.at(i)->GetCid() != event.cid) continue;
        // The handlers run by the dispatch can remove the session from the list, so the loop must
        // end here without touching its position again.
        SmartPtr<AmMediaSession> session = m_sessions.at(i);
        session->DispatchEvent(event);
        break;
    }
    if (event.type != EXOSIP_CALL_INVITE) return;
    const osip_message_t *request = event.request;
    if (request == nullptr) return;
    // The agent has answered an INVITE it could not hold (486 with the call
    // table full, 400 or 415 for an unusable offer): no session for it.
    if (am_session_is_held(event.cid, event.did) == 0) return;
    bool refuse = m_busyAnswer;
    SipFrom from = ConvertToSipFrom(request->from);
    HalynSip::SipTo to = ConvertToSipTo(request->to);
    // Looks for a call already going on with the same peer. A session's From or To may name the
    // peer, depending on who called, so both are compared. Sessions that have ended or are ending
    // do not count, which lets somebody who has just hung up call again.
    for (size_t i = 0; !refuse && i < m_sessions.size(); ++i) {
        AmMediaSession &session = *m_sessions.at(i);
        HalynSip::SessionState state = session.GetState();
        if (state == HalynSip::SessionStateDisconnected || state == HalynSip::SessionStateDisconnecting) continue;
        // The same peer already has a call with this identity.
        if (session.GetTo().GetUri() == from.GetUri() || session.GetFrom().GetUri() == from.GetUri()) refuse = true;
    }
    // A call from our own address to itself is refused as well.
    if (to.GetUri() == from.GetUri()) refuse = true;
    if (refuse) {
        // 486 is Busy Here. It is sent directly, with no session made, so the application is not
        // told of the call.
        int result =
            am_session_answer(event.tid, event.did, 486, 0, nullptr, nullptr, nullptr, 0, nullptr, time(nullptr) + 10);
        if (result != 0) HN_LOG_ERROR("am_session_answer() returned " << result);
        return;
    }
    SmartPtr<AmMediaSession> session = AmMediaSession::Create(m_registrar, from, to, event.cid, event.did, event.tid,
                                                              HalynSip::SessionStateIncoming, String());
    // The listener and the list entry come before the event below: a handler may reject or end the
    // call at once, and its Disconnected state must then find the session here.
    session->_EventSessionStateChanged().AddEventListener(&AmRegistration::OnSessionStateChanged, this);
    m_sessions.push_back(session);
    String content;
    if (event.response != nullptr) {
        osip_body_t *body = nullptr;
        if (osip_message_get_body(event.response, 0, &body) >= 0 && body != nullptr && body->body != nullptr) {
            content = String(body->body, body->length);
        }
    }
    SmartPtr<AmIncomingSessionEvent> incoming = AmIncomingSessionEvent::Create(
        HalynSip::SessionPtr(session), ConvertToSipHeaders(request->headers), String(), content);
    _EventIncomingSession().RaiseEvent(HalynSip::RegistrationPtr(self), HalynSip::IncomingSessionEventPtr(incoming));
    uint32_t disposition = incoming->GetDisposition();
    // With a disposition of 0 no answer is sent now, and the call stays open as an incoming
    // session. Any other value is used as the SIP status of the answer.
    if (disposition == 0) return;
    int result = am_session_answer(event.tid, event.did, static_cast<int>(disposition), 0, nullptr, nullptr, nullptr, 0,
                                   m_displayName.empty() ? nullptr : m_displayName.c_str(), time(nullptr) + 10);
    if (result != 0) HN_LOG_ERROR("am_session_answer() returned " << result);
}

// ------------------------------------------------------------ MESSAGE and NOTIFY

MethodResult<AsyncResultPtr> AmRegistration::BeginSendSipMessage(const SipUri &target, const String &contentType,
                                                                 const String &content,
                                                                 const SipHeaders &additionalHeaders,
                                                                 const HalynSystem::AsyncCallbackPtr &callback,
                                                                 const HalynSystem::SharedStaObjectPtr &state) {
    HN_TRACE(LogTrcMajor, HN_ARG(target), HN_ARG(contentType));
    // Outside text must not add or split headers: the agent's own check
    // would only give a bare negative number.
    if (CheckSipHeaders(additionalHeaders).Failed() ||
        (!contentType.empty() && !HalynSip::IsSendableContentType(contentType))) {
        return MethodResult<AsyncResultPtr>::FromError(kErrorBadHeaderOrContentType);
    }
    osip_message_t *request = nullptr;
    int rc = ams_message_build(&request, m_uri.GetFullUri().c_str(), target.GetFullUri().c_str(),
                               m_registrar.GetProxyName().c_str(), 0, content.empty() ? nullptr : content.c_str());
    // A return code of 0 without a request is a failure too, and AsError() gives it a value other
    // than 0.
    if (rc != 0 || request == nullptr) return MethodResult<AsyncResultPtr>::FromError(AsError(rc));
    AddCustomSipHeaders(additionalHeaders, request);
    if (!m_displayName.empty()) SetFromDisplayName(request, m_from.GetEscapedAndQuotedDisplayName());
    if (!contentType.empty()) {
        rc = osip_message_set_content_type(request, contentType.c_str());
        if (rc != 0) {
            // Until it is sent the request is ours, so this early exit has to free it.
            osip_message_free(request);
            return MethodResult<AsyncResultPtr>::FromError(AsError(rc));
        }
    }
    // The registration number travels inside the pointer-sized field as a plain integer. It points
    // to nothing and must not be freed or followed.
    request->application_data = reinterpret_cast<void *>(static_cast<intptr_t>(m_registrationId));
    // Taken before the send, because from then on the request is treated as handed over: it is
    // neither read nor freed here, even when the send fails.
    String key = CallIdText(request);
    rc = ams_message_send(request);
    if (rc != 0) return MethodResult<AsyncResultPtr>::FromError(AsError(rc));
    // The 0 is the request value that Answers() reads as "not challenged yet". The entry is made
    // only after a successful send, so a failure is reported by the return value alone and the
    // callback is not left waiting.
    PendingResult result = ArRpcV<uint32_t>::Create(0, callback, state);
    m_pendingMessages.insert(SipMessageId(key), result);
    return MethodResult<AsyncResultPtr>(AsyncResultPtr(result));
}

MethodResult<AsyncResultPtr> AmRegistration::BeginSendOutOfDialogSipNotify(
    const SipUri &target, const String &contentType, const String &content, const SipHeaders &additionalHeaders,
    const HalynSystem::AsyncCallbackPtr &callback, const HalynSystem::SharedStaObjectPtr &state) {
    HN_TRACE(LogTrcMajor, HN_ARG(target), HN_ARG(contentType));
    if (CheckSipHeaders(additionalHeaders).Failed() ||
        (!contentType.empty() && !HalynSip::IsSendableContentType(contentType))) {
        return MethodResult<AsyncResultPtr>::FromError(kErrorBadHeaderOrContentType);
    }
    // Covers the building, the sending and the entry in the pending table, up to the return.
    ExoSipAutoLock lock;
    // The registrar is used as the first hop. The "lr" parameter marks it as a loose router, so
    // the target stays in the request line.
    String route = "<" + m_registrar.GetProxyName() + ";lr>";
    osip_message_t *request = nullptr;
    int rc = eXosip_message_build_request(&request, "NOTIFY", target.GetFullUri().c_str(), m_uri.GetFullUri().c_str(),
                                          route.c_str());
    if (rc != 0 || request == nullptr) return MethodResult<AsyncResultPtr>::FromError(AsError(rc));
    if (!contentType.empty()) osip_message_set_content_type(request, contentType.c_str());
    if (!content.empty()) osip_message_set_body(request, content.c_str(), content.length());
    AddCustomSipHeaders(additionalHeaders, request);
    SetFromDisplayName(request, m_from.GetEscapedAndQuotedDisplayName());
    String key = CallIdText(request);
    rc = eXosip_message_send_request(request);
    // Unlike in the MESSAGE case, a positive value here is a success: eXosip returns the
    // transaction number.
    if (rc < 0) return MethodResult<AsyncResultPtr>::FromError(AsError(rc));
    PendingResult result = ArRpcV<uint32_t>::Create(0, callback, state);
    m_pendingNotifies.insert(SipMessageId(key), result);
    return MethodResult<AsyncResultPtr>(AsyncResultPtr(result));
}

// Does not wait for the answer. It reads the error stored in the result, which Complete() fills
// with the SIP status when that is not 200.
VoidMethodResult AmRegistration::EndSendSipMessage(const AsyncResultPtr &result) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("result", (const void *)result.Get()));
    if (!result) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    return VoidMethodResult(result->GetException());
}

VoidMethodResult AmRegistration::EndSendOutOfDialogSipNotify(const AsyncResultPtr &result) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("result", (const void *)result.Get()));
    if (!result) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    return VoidMethodResult(result->GetException());
}

// Collects a MESSAGE or NOTIFY into the event the application sees. The request must not be null.
// A missing content type or body gives an empty string, so the event is made in either case.
SmartPtr<HalynSip::IncomingMessageEvent> AmRegistration::MessageEventOf(const osip_message_t *request,
                                                                        bool fromRegistrarFlow) const {
    String contentType;
    char *typeText = nullptr;
    if (request->content_type != nullptr && osip_content_type_to_str(request->content_type, &typeText) == 0 &&
        typeText != nullptr) {
        contentType = typeText;
    }
    osip_free(typeText);
    String content;
    osip_body_t *body = nullptr;
    if (osip_message_get_body(const_cast<osip_message_t *>(request), 0, &body) >= 0 && body != nullptr &&
        body->body != nullptr) {
        // Built with the length, so a body that contains NUL bytes is taken over whole.
        content = String(body->body, body->length);
    }
    return SmartPtr<HalynSip::IncomingMessageEvent>(AmIncomingMessageEvent::Create(
        ConvertToSipFrom(request->from), ConvertToSipUri(request->req_uri), ConvertToSipUri(request->to), contentType,
        content, ConvertToSipHeaders(request->headers), fromRegistrarFlow));
}

void AmRegistration::IncomingRequest(const eXosip_event_t &event, bool notify) {
    // The agent admits out-of-dialog NOTIFYs only from the registrars'
    // addresses, so one that reaches here came over the registrar flow.
    SmartPtr<HalynSip::IncomingMessageEvent> incoming = MessageEventOf(event.request, notify);
    // A handler may drop the last other reference to us.
    SmartPtr<AmRegistration> self(this);
    if (notify) {
        _EventOutOfDialogNotify().RaiseEvent(HalynSip::RegistrationPtr(self), incoming);
    } else {
        _EventIncomingMessage().RaiseEvent(HalynSip::RegistrationPtr(self), incoming);
    }
    // Comes after the handlers because their disposition becomes the status of the answer.
    am_message_answer(event.tid, static_cast<int>(incoming->GetDisposition()));
}

// For a NOTIFY that belongs to none of our subscriptions. One that comes in through
// DispatchMessageEvent() goes to a subscription instead, so the caller has to choose the right
// entry.
void AmRegistration::DispatchOutOfDialogNotify(const eXosip_event_t &event) {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("tid", event.tid));
    if (event.request != nullptr) IncomingRequest(event, true);
}

void AmRegistration::DispatchMessageEvent(const eXosip_event_t &event) {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("type", static_cast<int>(event.type)));
    const osip_message_t *request = event.request;
    if (request == nullptr) return;
    // Tested before the event type, since publications are tracked in a table of their own and
    // would not be found among the pending messages.
    if (IsMethod(request, "PUBLISH")) {
        OnPublishAnswered(event);
        return;
    }
    bool notify = IsMethod(request, "NOTIFY");
    switch (event.type) {
    case EXOSIP_MESSAGE_NEW:
        // The method is that of the incoming request, and the three kinds go separate ways. Other
        // methods are ignored without an answer from here.
        if (notify) {
            DispatchIncomingNotify(event);
        } else if (IsMethod(request, "MESSAGE")) {
            IncomingRequest(event, false);
        } else if (IsMethod(request, "SUBSCRIBE")) {
            DispatchIncomingSubscriberEvent(event);
        }
        return;
    case EXOSIP_MESSAGE_ANSWERED:
    case EXOSIP_MESSAGE_REQUESTFAILURE:
    case EXOSIP_MESSAGE_SERVERFAILURE:
    case EXOSIP_MESSAGE_GLOBALFAILURE:
        Answers(event, notify);
        return;
    case EXOSIP_MESSAGE_REDIRECTED:
        // Not followed: the caller hears the redirection itself.
        if (event.response != nullptr) {
            Complete(notify ? m_pendingNotifies : m_pendingMessages, CallIdText(request),
                     static_cast<uint32_t>(event.response->status_code));
        }
        return;
    default:
        return;
    }
}

// Finishes a pending MESSAGE or NOTIFY, except that the first challenge for credentials only marks
// it and leaves it waiting.
void AmRegistration::Answers(const eXosip_event_t &event, bool notify) {
    String callId = CallIdText(event.request);
    const osip_message_t *response = event.response;
    // No response means that the request timed out in the stack. The caller gets the timeout code,
    // so that it does not wait forever.
    if (response == nullptr) {
        if (notify) {
            CompleteNotify(callId, kRegisterTimeoutCode, String(), SipHeaders());
        } else {
            CompleteMessage(callId, kRegisterTimeoutCode, kNoMessageResponse, SipHeaders());
        }
        return;
    }
    int status = response->status_code;
    if (status == 401 || status == 407) {
        PendingTable &table = notify ? m_pendingNotifies : m_pendingMessages;
        size_t at = table.bsearch(SipMessageId(callId));
        if (!notify) HN_CHECK(at != table.size(), "i != m_ars.end()");
        // The request value counts challenges. After a 401 it goes from 0 to 1 and the caller
        // hears nothing; a following 200 completes the entry, while a second 401 finds the 1,
        // falls through and is reported as a failure.
        if (at != table.size() && table.at(at).second->GetRequest() == 0) {
            // The agent has sent it again with credentials.
            table.at(at).second->SetRequest(1);
            return;
        }
    }
    if (!notify && status == 202) {
        // A 202 means accepted but not yet delivered, so the event carries our own MESSAGE back to
        // the listeners. The entry is completed below in addition.
        _EventForceBuddyRefresh().PostEvent(HalynSip::RegistrationPtr(this), MessageEventOf(event.request));
    }
    if (notify) {
        CompleteNotify(callId, static_cast<uint32_t>(status), ReasonOf(response), SipHeaders());
    } else {
        CompleteMessage(callId, static_cast<uint32_t>(status), ReasonOf(response), SipHeaders());
    }
}

void AmRegistration::CompleteMessage(const String &callId, uint32_t statusCode, const String &reason,
                                     const SipHeaders &) {
    HN_TRACE(LogTrcMajor, HN_ARG(callId), HN_ARG(statusCode), HN_ARG(reason));
    Complete(m_pendingMessages, callId, statusCode);
}

void AmRegistration::CompleteNotify(const String &callId, uint32_t statusCode, const String &reason,
                                    const SipHeaders &) {
    HN_TRACE(LogTrcMajor, HN_ARG(callId), HN_ARG(statusCode), HN_ARG(reason));
    Complete(m_pendingNotifies, callId, statusCode);
}

// Ends one pending request. An unknown Call-ID is ignored, which makes a second answer to the same
// request harmless.
void AmRegistration::Complete(PendingTable &table, const String &callId, uint32_t statusCode) {
    size_t at = table.bsearch(SipMessageId(callId));
    if (at == table.size()) return;
    // The entry is copied and erased before the result is completed. Completing can run the
    // caller's callback, which may start another request and so change the table, or give up the
    // last reference to this object.
    PendingResult result = table.at(at).second;
    table.erase(SipMessageId(callId));
    // Only 200 counts as plain completion. Any other status, 202 included, is stored as the
    // result's exception, where the End methods read it.
    if (statusCode != 200) {
        result->SetException(statusCode, false);
    } else {
        result->SetComplete(false);
    }
}

bool AmRegistration::IsMyNotifyResponse(const eXosip_event_t &event) const {
    if (event.request == nullptr || event.request->call_id == nullptr) return false;
    return m_pendingNotifies.contains(SipMessageId(CallIdText(event.request)));
}

bool AmRegistration::HoldsOutOfDialogRequest(const eXosip_event_t &event) const {
    if (event.request == nullptr || event.request->call_id == nullptr) return false;
    // The two kinds of key differ: messages and notifies are looked up by the whole Call-ID text,
    // publications by its number alone.
    SipMessageId key(CallIdText(event.request));
    return m_pendingMessages.contains(key) || m_pendingNotifies.contains(key) ||
           FindPublicationByCallId(CallIdNumber(event.request));
}

// ------------------------------------------------------------ publications

VoidMethodResult AmRegistration::SendPresenceViaPublish(const SipUri &to, const String &, const String &,
                                                        const String &body, const SipHeaders &headers,
                                                        const TimeSpan &expiration) {
    HN_TRACE(LogTrcMajor, HN_ARG(to), HN_NAMED_ARG("expiration", expiration.GetTotalSeconds()));
    // Checked before anything is stored, so that a bad header leaves the existing publication and
    // its body untouched.
    VoidMethodResult checked = CheckSipHeaders(headers);
    if (checked.Failed()) return checked;
    // The value of the first "HnAl" header names the publication. Without one the name is empty,
    // and such calls share a single publication.
    String alias;
    for (size_t i = 0; i < headers.size(); ++i) {
        if (headers.at(i).second.GetName() == "HnAl") {
            alias = headers.at(i).second.GetValue();
            break;
        }
    }
    size_t at = m_publications.bsearch(alias);
    // The first call for a name creates the publication, which sends itself. Later calls renew it
    // with a new body and duration but keep the target and headers of the first call.
    if (at == m_publications.size()) {
        m_publications.insert(alias, AmPublish::Create(to, m_uri, m_contactUri, body, m_registrationId, expiration,
                                                       m_registrar.GetProxyName(), headers));
    } else {
        // Must come before Refresh(), which builds the request from the stored body and would
        // otherwise send the old one.
        m_publications.at(at).second->SetBody(body);
        m_publications.at(at).second->Refresh(expiration);
    }
    return VoidMethodResult();
}

// Compares the number part only. A refresh that goes out stores the Call-ID of its own request, so
// an answer to an earlier one may find no publication any more.
SmartPtr<AmPublish> AmRegistration::FindPublicationByCallId(const String &callId) const {
    for (size_t i = 0; i < m_publications.size(); ++i) {
        if (m_publications.at(i).second->GetCallId() == callId) return m_publications.at(i).second;
    }
    return SmartPtr<AmPublish>();
}

// Turns the answer to a PUBLISH into a state for the application. The publication's error code
// serves as memory between answers: it holds the last challenge or permanent failure, and 0 when
// there is none.
void AmRegistration::OnPublishAnswered(const eXosip_event_t &event) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("type", static_cast<int>(event.type)));
    if ((event.type != EXOSIP_MESSAGE_ANSWERED && event.type != EXOSIP_MESSAGE_REQUESTFAILURE &&
         event.type != EXOSIP_MESSAGE_SERVERFAILURE && event.type != EXOSIP_MESSAGE_GLOBALFAILURE) ||
        event.response == nullptr) {
        return;
    }
    String callId = CallIdNumber(event.response);
    SmartPtr<AmPublish> publication = FindPublicationByCallId(callId);
    if (!publication) {
        HN_LOG_WARNING("FindPublicationByCallId() returned null - " << ArgList(HN_ARG(callId)));
        return;
    }
    String alias;
    SipHeaders headers = publication->GetSipHeaders();
    for (size_t i = 0; i < headers.size(); ++i) {
        if (headers.at(i).second.GetName().nocasecompare("HnAl") == 0) {
            alias = headers.at(i).second.GetValue();
            break;
        }
    }
    int status = event.response->status_code;
    String text = ReasonOf(event.response);
    HalynSip::PublishPtr sender(publication);
    // Captures by reference, so it must not outlive this call. The alias is read from the
    // publication's headers above, since listeners know publications by that name.
    auto post = [&](HalynSip::PublicationState state, uint32_t code) {
        _EventPublicationStateChanged().PostEvent(
            sender, HalynSip::PublicationStateChangedEvent::Create(alias, state, publication->GetBody(),
                                                                   VoidMethodResult(code), ""));
    };
    if (status == 401 || status == 407) {
        // The first challenge is only remembered, as it is a normal step of signing in. A second
        // one without a success in between is reported as permanent: 401, 401 gives an error, 401,
        // 200 does not.
        if (publication->GetFatalErrorCode() != 0) {
            HN_LOG_ERROR(
                "Error on Publish: " << ArgList(HN_NAMED_ARG("statusCode", status), HN_NAMED_ARG("text", text)));
            post(HalynSip::PublicationStatePermanentError, static_cast<uint32_t>(status));
        }
        publication->SetFatalErrorCode(status);
    } else if (status == 408 || status >= 500) {
        // 408 and anything from 500 up may pass, so they are reported as transient and the
        // recorded code is left alone. This branch has to stand before the one for 300 and above,
        // which would take these too.
        HN_LOG_WARNING("Error on Publish: " << ArgList(HN_NAMED_ARG("statusCode", status), HN_NAMED_ARG("text", text)));
        post(HalynSip::PublicationStateTransientError, static_cast<uint32_t>(status));
    } else if (status >= 300) {
        HN_LOG_ERROR("Error on Publish: " << ArgList(HN_NAMED_ARG("statusCode", status), HN_NAMED_ARG("text", text)));
        post(HalynSip::PublicationStatePermanentError, static_cast<uint32_t>(status));
        // The recorded code also keeps the publication's Stop() from sending a removal.
        publication->SetFatalErrorCode(status);
    } else if (status >= 200) {
        // Success is announced only when it ends a challenge or an error. A 200 after a 401 is
        // reported and clears the code; the next 200, with the code at 0, is silent.
        if (publication->GetFatalErrorCode() != 0) post(HalynSip::PublicationStateSuccess, 0);
        publication->SetFatalErrorCode(0);
    }
}

}  // namespace HalynZoRed
