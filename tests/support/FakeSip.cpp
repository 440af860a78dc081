/*
 * Plays the SIP stack in memory: calls made on it are written down as plain records, while a test
 * picks the outcomes through error fields and raises the events a network peer would cause. A
 * provider makes registrations; a registration makes media sessions and subscriptions and takes in
 * simulated requests. A nonzero m_...Error field fails a call at once, whereas m_sendStatus
 * travels inside an asynchronous result and comes out of the End methods. Calls are recorded
 * before the error field is tested, so failed attempts show up too.
 */
#include "support/FakeSip.h"

using namespace HalynSip;
using HalynCore::SipUri;
using HalynSystem::AsyncCallbackPtr;
using HalynSystem::AsyncResult;
using HalynSystem::AsyncResultPtr;
using HalynSystem::MethodResult;
using HalynSystem::SharedStaObjectPtr;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace HalynTest {

namespace {

String S(const std::string &text) { return String(text.data(), text.size()); }

// A result that completes in a later turn of the caller's apartment, as the
// stack's answers do, with error as its exception (0: success).
MethodResult<AsyncResultPtr> Completing(uint32_t error, const AsyncCallbackPtr &callback,
                                        const SharedStaObjectPtr &state) {
    // The Begin call that returns this result succeeds even when error is set; the error comes out
    // when the caller hands the result to the matching End method.
    AsyncResultPtr result = AsyncResult::Create(callback, state);
    if (error != 0)
        result->SetException(error, true);
    else
        result->SetComplete(true);
    return MethodResult<AsyncResultPtr>(result);
}

}  // namespace

// Copies by length, so a zero byte inside the text does not cut it short.
std::string Text(const String &text) { return std::string(text.c_str(), text.length()); }

// Appends one pair per header in container order, so repeated names stay separate entries and a
// test can check their order.
HeaderList ToList(const SipHeaders &headers) {
    HeaderList list;
    for (size_t i = 0; i < headers.size(); ++i)
        list.emplace_back(Text(headers.at(i).second.GetName()), Text(headers.at(i).second.GetValue()));
    return list;
}

SipHeaders ToHeaders(const HeaderList &list) {
    SipHeaders headers;
    for (const auto &entry : list) AddSipHeader(headers, SipHeader(S(entry.first), S(entry.second)));
    return headers;
}

// ---------------------------------------------------------------- incoming events

SmartPtr<FakeIncomingMessage> FakeIncomingMessage::Create(const SipFrom &from, const SipUri &to,
                                                          const std::string &contentType, const std::string &content,
                                                          const HeaderList &headers) {
    // The disposition is left as constructed; a handler sets it while the event is raised, and
    // ReceiveMessage or ReceiveNotify reads it afterwards.
    SmartPtr<FakeIncomingMessage> message = SmartPtr<FakeIncomingMessage>::FromNew(new FakeIncomingMessage());
    message->m_from = from;
    message->m_to = to;
    message->m_contentType = S(contentType);
    message->m_content = S(content);
    message->m_headers = ToHeaders(headers);
    return message;
}

// Copies field by field, the disposition included as it stands now. A field added to the class has
// to be added here as well, or copies lose it. An answer set on a copy does not reach the
// original, which is the object ReceiveMessage reads.
HalynSystem::EventMessagePtr FakeIncomingMessage::DeepCopy() const {
    FakeIncomingMessage *copy = new FakeIncomingMessage();
    copy->m_from = m_from;
    copy->m_to = m_to;
    copy->m_contentType = m_contentType;
    copy->m_content = m_content;
    copy->m_headers = m_headers;
    copy->m_disposition = m_disposition;
    return HalynSystem::EventMessagePtr::FromNew(copy);
}

// The session is supplied by the caller and shared with the event, so the test can keep its own
// pointer and watch what the handler does to the call. The sdp text becomes the event's content.
SmartPtr<FakeIncomingSession> FakeIncomingSession::Create(const SessionPtr &session, const HeaderList &headers,
                                                          const std::string &sdp) {
    SmartPtr<FakeIncomingSession> invite = SmartPtr<FakeIncomingSession>::FromNew(new FakeIncomingSession());
    invite->m_session = session;
    invite->m_headers = ToHeaders(headers);
    invite->m_content = S(sdp);
    return invite;
}

SmartPtr<FakeIncomingSubscriber> FakeIncomingSubscriber::Create(const SubscriberPtr &subscriber,
                                                                const HeaderList &headers) {
    SmartPtr<FakeIncomingSubscriber> event = SmartPtr<FakeIncomingSubscriber>::FromNew(new FakeIncomingSubscriber());
    event->m_subscriber = subscriber;
    event->m_headers = ToHeaders(headers);
    return event;
}

// The copy refers to the same subscriber object, while headers and disposition are its own from
// here on.
HalynSystem::EventMessagePtr FakeIncomingSubscriber::DeepCopy() const {
    FakeIncomingSubscriber *copy = new FakeIncomingSubscriber();
    copy->m_subscriber = m_subscriber;
    copy->m_headers = m_headers;
    copy->m_disposition = m_disposition;
    return HalynSystem::EventMessagePtr::FromNew(copy);
}

SmartPtr<FakeSubscriptionContentChanged> FakeSubscriptionContentChanged::Create(const SipFrom &from,
                                                                                const std::string &contentType,
                                                                                const std::string &content,
                                                                                const HeaderList &headers) {
    SmartPtr<FakeSubscriptionContentChanged> event =
        SmartPtr<FakeSubscriptionContentChanged>::FromNew(new FakeSubscriptionContentChanged());
    event->m_from = from;
    event->m_contentType = S(contentType);
    event->m_content = S(content);
    event->m_headers = ToHeaders(headers);
    return event;
}

// Has no disposition to carry, unlike the copies of incoming requests: a content change is only
// reported, not answered.
HalynSystem::EventMessagePtr FakeSubscriptionContentChanged::DeepCopy() const {
    FakeSubscriptionContentChanged *copy = new FakeSubscriptionContentChanged();
    copy->m_from = m_from;
    copy->m_contentType = m_contentType;
    copy->m_content = m_content;
    copy->m_headers = m_headers;
    return HalynSystem::EventMessagePtr::FromNew(copy);
}

// ---------------------------------------------------------------- calls

SmartPtr<FakeMediaSession> FakeMediaSession::Create(bool outbound, const SipFrom &from, const SipTo &to) {
    return SmartPtr<FakeMediaSession>::FromNew(new FakeMediaSession(outbound, from, to));
}

// The hook runs first, while the session still has its old state and the call is not yet in
// m_calls. Terminate(486) then records "Terminate 486" and raises Disconnected with 486 as the
// event's result. The call itself reports success whatever the reason code.
VoidMethodResult FakeMediaSession::Terminate(uint32_t reasonCode, bool) {
    if (m_onTerminate) m_onTerminate();
    m_calls.push_back("Terminate " + std::to_string(reasonCode));
    RaiseState(SessionStateDisconnected, "", "", reasonCode);
    return VoidMethodResult();
}

VoidMethodResult FakeMediaSession::Answer(const HalynSystem::MessageHandlerId &, const SipHeaders &headers,
                                          uint32_t jitterCompensation, uint32_t code) {
    m_calls.push_back("Answer " + std::to_string(code));
    m_lastHeaders = ToList(headers);
    m_jitterCompensation = jitterCompensation;
    // A failed answer leaves the state alone and raises nothing; the headers and jitter value
    // above are kept all the same.
    if (m_answerError != 0) return VoidMethodResult(m_answerError);
    // The content type is never empty here, so RaiseState picks the event form with a body even
    // when m_answerSdp is empty.
    RaiseState(SessionStateConnected, "application/sdp", m_answerSdp);
    return VoidMethodResult();
}

// Only records its arguments and returns m_callError. No event is raised and the state does not
// move, so a test plays the remote side by calling RaiseState itself.
VoidMethodResult FakeMediaSession::Call(const HalynSystem::MessageHandlerId &, const SipHeaders &headers,
                                        const SdpLines &sdpLines, uint32_t jitterCompensation, bool compactHeaders) {
    m_calls.push_back("Call");
    m_lastHeaders = ToList(headers);
    // Cleared first so that the list holds the lines of the latest call only.
    m_sdpLines.clear();
    for (size_t i = 0; i < sdpLines.size(); ++i) m_sdpLines.push_back(Text(sdpLines[i]));
    m_jitterCompensation = jitterCompensation;
    m_compactHeaders = compactHeaders;
    return VoidMethodResult(m_callError);
}

MethodResult<AsyncResultPtr> FakeMediaSession::BeginSendSipMessage(const String &contentType, const String &content,
                                                                   const SipHeaders &headers,
                                                                   const AsyncCallbackPtr &callback,
                                                                   const SharedStaObjectPtr &state) {
    m_calls.push_back("BeginSendSipMessage");
    m_lastHeaders = ToList(headers);
    m_messages.emplace_back(Text(contentType), Text(content));
    // Two ways to fail: m_sendError makes Begin itself fail, with no asynchronous result and the
    // callback unused; m_sendStatus lets Begin succeed and appears in EndSendSipMessage.
    if (m_sendError != 0) return MethodResult<AsyncResultPtr>::FromError(m_sendError);
    return Completing(m_sendStatus, callback, state);
}

VoidMethodResult FakeMediaSession::EndSendSipMessage(const AsyncResultPtr &result) {
    // A null result yields error 3002 instead of being dereferenced. The End methods of
    // FakeRegistration keep the same rule.
    return VoidMethodResult(result.IsNull() ? 3002 : result->End());
}

VoidMethodResult FakeMediaSession::SendDTMF(dtmf_value digit) const {
    // The method is const, so m_digits has to stay mutable. The digit is kept even when
    // m_dtmfError makes the call fail.
    m_digits.push_back(digit);
    return VoidMethodResult(m_dtmfError);
}

// Builds one of two event forms. With both texts empty the event carries status, as in Terminate;
// with either one filled it carries type and body, and status is not used.
void FakeMediaSession::RaiseState(SessionState state, const std::string &contentType, const std::string &body,
                                  uint32_t status) {
    // Set before the event goes out, so a handler that asks the session for its state sees the new
    // one.
    m_state = state;
    SessionStateChangedEventPtr event = contentType.empty() && body.empty()
                                            ? SessionStateChangedEvent::Create(state, VoidMethodResult(status), "")
                                            : SessionStateChangedEvent::Create(state, S(contentType), S(body));
    _EventSessionStateChanged().RaiseEvent(SessionPtr(this), event);
}

// ---------------------------------------------------------------- subscriptions

SmartPtr<FakeSubscription> FakeSubscription::Create(const SipUri &to, const SipFrom &from, const std::string &event,
                                                    const HeaderList &headers) {
    // Creation raises nothing and records no call; the first event comes from Start.
    SmartPtr<FakeSubscription> subscription = SmartPtr<FakeSubscription>::FromNew(new FakeSubscription());
    subscription->m_to = to;
    subscription->m_from = from;
    subscription->m_event = event;
    subscription->m_headers = headers;
    return subscription;
}

VoidMethodResult FakeSubscription::Start() {
    m_calls.push_back("Start");
    if (m_startError != 0) return VoidMethodResult(m_startError);
    // Goes no further than Subscribing. A test raises the later states when it wants the server to
    // have answered.
    RaiseState(SubscriptionStateSubscribing);
    return VoidMethodResult();
}

VoidMethodResult FakeSubscription::Stop() {
    m_calls.push_back("Stop");
    if (m_stopError != 0) return VoidMethodResult(m_stopError);
    // Likewise stops at Unsubscribing; the end of the subscription is a separate RaiseState by the
    // test.
    RaiseState(SubscriptionStateUnsubscribing);
    return VoidMethodResult();
}

void FakeSubscription::RaiseState(SubscriptionState state, uint32_t status, const char *text) {
    _EventSubscriptionStateChanged().RaiseEvent(
        SubscriptionPtr(this), SubscriptionStateChangedEvent::Create(state, VoidMethodResult(status), text));
}

// Same as RaiseContentFrom with an empty display name.
void FakeSubscription::RaiseContent(const std::string &contentType, const std::string &content,
                                    const HeaderList &headers) {
    RaiseContentFrom(std::string(), contentType, content, headers);
}

void FakeSubscription::RaiseContentFrom(const std::string &displayName, const std::string &contentType,
                                        const std::string &content, const HeaderList &headers) {
    // The content is stored on the subscription before the event is raised, so a handler finds the
    // same values whether it reads the event or the subscription.
    m_eventContentType = S(contentType);
    m_eventContent = S(content);
    // The sender is the subscription's target, m_to: content comes from the party being watched,
    // not from the one that subscribed.
    m_eventFrom = SipFrom(m_to, S(displayName), String());
    _EventSubscriptionContentChanged().RaiseEvent(
        SubscriptionPtr(this), SubscriptionContentChangedEventPtr(
                                   FakeSubscriptionContentChanged::Create(m_eventFrom, contentType, content, headers)));
}

// Directions are those of the incoming SUBSCRIBE: the watched party is its target and the watcher
// its sender.
SmartPtr<FakeSubscriber> FakeSubscriber::Create(const SipUri &watched, const SipFrom &watcher, const SipUri &contact) {
    SmartPtr<FakeSubscriber> subscriber = SmartPtr<FakeSubscriber>::FromNew(new FakeSubscriber());
    subscriber->m_to = watched;
    subscriber->m_from = watcher;
    subscriber->m_contact = contact;
    return subscriber;
}

void FakeSubscriber::SetPresentedPresenceInformation(const String &displayName, const String &contentType,
                                                     const String &content, const SipHeaders &headers) {
    // m_presented grows with each call and keeps the full history, while the two fields below hold
    // only the latest document.
    m_presented.push_back(Presented{Text(displayName), Text(contentType), Text(content), ToList(headers)});
    m_contentType = contentType;
    m_content = content;
}

void FakeSubscriber::RaiseTerminated() {
    _EventSubscriberTerminated().RaiseEvent(SubscriberPtr(this),
                                            SubscriberTerminatedEventPtr::FromNew(new FakeSubscriberTerminated()));
}

// ---------------------------------------------------------------- publications

SmartPtr<FakePublish> FakePublish::Create(const SipUri &to, const std::string &contentType, const std::string &body,
                                          const HeaderList &headers) {
    // Holds the data of one publication and does nothing by itself; SendPresenceViaPublish uses it
    // as the sender of its event.
    SmartPtr<FakePublish> publish = SmartPtr<FakePublish>::FromNew(new FakePublish());
    publish->m_to = to;
    publish->m_contentType = S(contentType);
    publish->m_body = S(body);
    publish->m_headers = ToHeaders(headers);
    return publish;
}

// ---------------------------------------------------------------- registration

SmartPtr<FakeRegistration> FakeRegistration::Create(const ProviderPtr &provider, const SipUri &uri) {
    return SmartPtr<FakeRegistration>::FromNew(new FakeRegistration(provider, uri));
}

// The provider is kept as a raw pointer, which does not keep it alive. Start reads through it, so
// the provider must still exist when a registration is started. The registrar here is a
// placeholder that CreateRegistration overwrites.
FakeRegistration::FakeRegistration(const ProviderPtr &provider, const SipUri &uri)
    : m_contact(uri), m_registrar(String("sip:127.0.0.1:5060")), m_provider(provider.Get()), m_uri(uri) {}

// Outcomes are tried in a fixed order: m_startError fails the call at once and uses up no queued
// refusal; then a queued refusal of the provider is taken; otherwise registration succeeds within
// this call. With m_registerFailures {503, 403}, the first Start is refused with 503, the second
// with 403 and the third registers.
VoidMethodResult FakeRegistration::Start() {
    m_calls.push_back("Start");
    if (m_startError != 0) return VoidMethodResult(m_startError);
    // The cast gives null for a null provider or one of another type, and registration then simply
    // succeeds.
    FakeProvider *provider = dynamic_cast<FakeProvider *>(m_provider);
    if (provider != nullptr && !provider->m_registerFailures.empty()) {
        // Refused by the registrar: posted, as the stack posts it.
        uint32_t status = provider->m_registerFailures.front();
        // Removed so that the next Start gets the next entry. The queue belongs to the provider,
        // so its registrations draw from it together.
        provider->m_registerFailures.erase(provider->m_registerFailures.begin());
        m_state = RegistrationStateRegistering;
        _EventRegistrationStateChanged().PostEvent(
            RegistrationPtr(this),
            RegistrationStateChangedEvent::Create(RegistrationStateUnregistered, VoidMethodResult(status), ""));
        // The event is queued, not delivered here, so a handler that runs in a later turn finds
        // the registration already Unregistered.
        m_state = RegistrationStateUnregistered;
        // Starting did succeed; the refusal reaches the caller only through the posted event.
        return VoidMethodResult();
    }
    RaiseState(RegistrationStateRegistered, 0, "OK");
    return VoidMethodResult();
}

VoidMethodResult FakeRegistration::Stop() {
    m_calls.push_back("Stop");
    if (m_stopError != 0) return VoidMethodResult(m_stopError);
    // Changes the state silently: no event follows, so code that waits for one needs the test to
    // call RaiseState.
    m_state = RegistrationStateUnregistered;
    return VoidMethodResult();
}

MediaSessionPtr FakeRegistration::CreateMediaSession(const SipTo &to) {
    m_calls.push_back("CreateMediaSession " + Text(to.GetUri().GetFullUri(false)));
    SmartPtr<FakeMediaSession> session = FakeMediaSession::Create(true, SipFrom(m_uri, m_displayName, String()), to);
    // A new session counts as disconnected until something raises another state on it.
    session->m_state = SessionStateDisconnected;
    // Copied at creation, so a later change of m_nextCallError leaves existing sessions alone. It
    // is not reset, and further sessions get the same error until the test clears it.
    session->m_callError = m_nextCallError;
    m_sessions.push_back(session);
    return MediaSessionPtr(session);
}

MethodResult<SubscriptionPtr> FakeRegistration::CreateSubscription(const SipUri &to, const String &event,
                                                                   const String &, const TimeSpan &, const TimeSpan &,
                                                                   const SipHeaders &headers) {
    m_calls.push_back("CreateSubscription " + Text(event) + " " + Text(to.GetFullUri(false)));
    // On this error no subscription object is made and m_subscriptions stays as it was.
    if (m_subscribeError != 0) return MethodResult<SubscriptionPtr>::FromError(m_subscribeError);
    SmartPtr<FakeSubscription> subscription =
        FakeSubscription::Create(to, SipFrom(m_uri, m_displayName, String()), Text(event), ToList(headers));
    // Kept before Start raises its event, so a handler or test looking through m_subscriptions at
    // that point already finds it.
    m_subscriptions.push_back(subscription);
    // Runs before the caller has the pointer, so the Subscribing event comes too early for
    // handlers that the caller attaches to the returned subscription.
    subscription->Start();
    return MethodResult<SubscriptionPtr>(SubscriptionPtr(subscription));
}

// Matches by object identity and removes at most one entry. An unknown subscription changes
// nothing but is still recorded. The removed one is not stopped, so no "Stop" appears in its
// calls.
void FakeRegistration::DeleteSubscription(const SubscriptionPtr &subscription) {
    m_calls.push_back("DeleteSubscription");
    for (size_t i = 0; i < m_subscriptions.size(); ++i)
        if (m_subscriptions[i].Get() == subscription.Get()) {
            m_subscriptions.erase(m_subscriptions.begin() + long(i));
            // The erase shifts the later entries down, so the loop must not go on with the old
            // index.
            break;
        }
}

// Shared by the MESSAGE and NOTIFY senders, which differ only in the method name they pass. Both
// therefore obey the same m_sendError and m_sendStatus and land in m_sent in the order they were
// sent.
MethodResult<AsyncResultPtr> FakeRegistration::Send(const char *method, const SipUri &target, const String &contentType,
                                                    const String &content, const SipHeaders &headers,
                                                    const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    SentRequest sent;
    sent.method = method;
    sent.to = Text(target.GetFullUri(false));
    sent.contentType = Text(contentType);
    sent.body = Text(content);
    sent.headers = ToList(headers);
    m_sent.push_back(sent);
    if (m_sendError != 0) return MethodResult<AsyncResultPtr>::FromError(m_sendError);
    return Completing(m_sendStatus, callback, state);
}

MethodResult<AsyncResultPtr> FakeRegistration::BeginSendSipMessage(const SipUri &target, const String &contentType,
                                                                   const String &content, const SipHeaders &headers,
                                                                   const AsyncCallbackPtr &callback,
                                                                   const SharedStaObjectPtr &state) {
    return Send("MESSAGE", target, contentType, content, headers, callback, state);
}

MethodResult<AsyncResultPtr> FakeRegistration::BeginSendOutOfDialogSipNotify(
    const SipUri &target, const String &contentType, const String &content, const SipHeaders &headers,
    const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    return Send("NOTIFY", target, contentType, content, headers, callback, state);
}

VoidMethodResult FakeRegistration::EndSendSipMessage(const AsyncResultPtr &result) {
    return VoidMethodResult(result.IsNull() ? 3002 : result->End());
}

VoidMethodResult FakeRegistration::EndSendOutOfDialogSipNotify(const AsyncResultPtr &result) {
    return VoidMethodResult(result.IsNull() ? 3002 : result->End());
}

// Unlike Send, there is no asynchronous result: the outcome is an event raised before the method
// returns. The request joins the same m_sent list, with its expiration filled in.
VoidMethodResult FakeRegistration::SendPresenceViaPublish(const SipUri &to, const String &, const String &contentType,
                                                          const String &body, const SipHeaders &headers,
                                                          const TimeSpan &expiration) {
    SentRequest sent;
    sent.method = "PUBLISH";
    sent.to = Text(to.GetFullUri(false));
    sent.contentType = Text(contentType);
    sent.body = Text(body);
    sent.headers = ToList(headers);
    sent.expirationSeconds = uint64_t(expiration.GetTotalSeconds());
    m_sent.push_back(sent);
    // A failed publication stays in m_sent but raises no event.
    if (m_publishError != 0) return VoidMethodResult(m_publishError);
    // The event names the publication by the value of its first "HnAl" header, compared with exact
    // case. Headers HnAl: a and HnAl: b give "a"; without such a header the alias is empty.
    std::string alias;
    for (const auto &header : sent.headers)
        if (header.first == "HnAl") {
            alias = header.second;
            break;
        }
    _EventPublicationStateChanged().RaiseEvent(
        PublishPtr(FakePublish::Create(to, sent.contentType, sent.body, sent.headers)),
        PublicationStateChangedEvent::Create(S(alias), PublicationStateSuccess, body));
    return VoidMethodResult();
}

// Relies on RaiseEvent running the handlers before it returns: the disposition is read from the
// same object right after, and is still the initial one if no handler set it. The three Receive
// methods below work alike.
uint32_t FakeRegistration::ReceiveMessage(const SmartPtr<FakeIncomingMessage> &message) {
    _EventIncomingMessage().RaiseEvent(RegistrationPtr(this), IncomingMessageEventPtr(message));
    return message->GetDisposition();
}

uint32_t FakeRegistration::ReceiveNotify(const SmartPtr<FakeIncomingMessage> &notify) {
    _EventOutOfDialogNotify().RaiseEvent(RegistrationPtr(this), IncomingMessageEventPtr(notify));
    return notify->GetDisposition();
}

// The return value is the handler's verdict on the invitation; what it did to the call itself
// shows in the session given to FakeIncomingSession::Create.
uint32_t FakeRegistration::ReceiveInvite(const SmartPtr<FakeIncomingSession> &invite) {
    _EventIncomingSession().RaiseEvent(RegistrationPtr(this), IncomingSessionEventPtr(invite));
    return invite->GetDisposition();
}

uint32_t FakeRegistration::ReceiveSubscribe(const SmartPtr<FakeIncomingSubscriber> &subscribe) {
    _EventIncomingSubscriber().RaiseEvent(RegistrationPtr(this), IncomingSubscriberEventPtr(subscribe));
    return subscribe->GetDisposition();
}

void FakeRegistration::RaiseState(RegistrationState state, uint32_t status, const char *text) {
    // Updated before the event, so handlers that query the registration see the state they are
    // being told about.
    m_state = state;
    _EventRegistrationStateChanged().RaiseEvent(
        RegistrationPtr(this), RegistrationStateChangedEvent::Create(state, VoidMethodResult(status), text));
}

// ---------------------------------------------------------------- provider

SmartPtr<FakeProvider> FakeProvider::Create() { return SmartPtr<FakeProvider>::FromNew(new FakeProvider()); }

// Holds a reference of its own, so the latest provider lives until the next MakeFakeProvider
// replaces it or the program ends. Null before the first one is made.
SmartPtr<FakeProvider> &LastFakeProvider() {
    static SmartPtr<FakeProvider> last;
    return last;
}

// Lets a test reach a provider that other code created: after this has run, LastFakeProvider gives
// the same object. A second call replaces it, so a test that needs the earlier one must keep its
// own pointer.
ProviderPtr MakeFakeProvider() {
    LastFakeProvider() = FakeProvider::Create();
    return ProviderPtr(LastFakeProvider());
}

VoidMethodResult FakeProvider::Initialize(uint32_t maxCalls, const HalynSystem::Nullable<uint16_t> &minPort,
                                          const HalynSystem::Nullable<uint16_t> &, const String &clientName,
                                          const String &stunServer, const TimeSpan &,
                                          const TimeSpan &defaultSubscriptionExpiration, uint32_t) {
    m_calls.push_back("Initialize");
    m_maxCalls = maxCalls;
    m_clientName = Text(clientName);
    m_stunServer = Text(stunServer);
    m_defaultSubscriptionExpiration = defaultSubscriptionExpiration;
    // A failed start raises no event and leaves m_port alone, though the settings above are
    // already stored.
    if (m_initializeError != 0) return VoidMethodResult(m_initializeError);
    // Without a minimum port m_port keeps its earlier value. It is set before the event, so a
    // handler of Initialized can already read it.
    if (minPort.HasValue()) m_port = minPort.GetValue();
    _EventProviderStateChanged().RaiseEvent(ProviderPtr(this),
                                            ProviderStateChangedEvent::Create(ProviderStateInitialized));
    return VoidMethodResult();
}

// Does not start the registration; that takes a separate Start. The arguments are kept as plain
// text in m_registrations together with the object made, so a test can check how it was asked for
// and then drive it.
RegistrationPtr FakeProvider::CreateRegistration(const SipProxy &registrar, const SipUri &uri,
                                                 const String &displayName, const String &sipSecret, const TimeSpan &,
                                                 const TimeSpan &, const SipHeaders &headers, const String &userName,
                                                 const String &qValue, uint32_t flags, bool busy) {
    m_calls.push_back("CreateRegistration");
    SmartPtr<FakeRegistration> registration = FakeRegistration::Create(ProviderPtr(this), uri);
    // Replaces the placeholder address set by the constructor.
    registration->m_registrar = registrar;
    registration->m_displayName = displayName;
    RegistrationArgs args;
    args.registrar = Text(registrar.GetProxyName());
    args.uri = Text(uri.GetFullUri(false));
    args.displayName = Text(displayName);
    args.secret = Text(sipSecret);
    args.userName = Text(userName);
    args.qValue = Text(qValue);
    args.headers = ToList(headers);
    args.flags = flags;
    args.busy = busy;
    args.registration = registration;
    m_registrations.push_back(args);
    return RegistrationPtr(registration);
}

void FakeProvider::DeleteRegistration(const RegistrationPtr &registration) {
    m_calls.push_back("DeleteRegistration");
    // A null registration is recorded and otherwise ignored. Stop adds its own "Stop" to the
    // registration's calls, and the entry in m_registrations remains for later checks.
    if (!registration.IsNull()) registration->Stop();
}

VoidMethodResult FakeProvider::Shutdown(const TimeSpan &timeout) {
    m_calls.push_back("Shutdown " + std::to_string(timeout.GetTotalMilliseconds()));
    // When shutdown is made to fail, neither of the two events below is raised.
    if (m_shutdownError != 0) return VoidMethodResult(m_shutdownError);
    // Both states are raised in this order before the method returns, so a caller waiting for
    // Shutdown must have its handler attached before calling.
    _EventProviderStateChanged().RaiseEvent(ProviderPtr(this),
                                            ProviderStateChangedEvent::Create(ProviderStateShuttingDown));
    _EventProviderStateChanged().RaiseEvent(ProviderPtr(this),
                                            ProviderStateChangedEvent::Create(ProviderStateShutdown));
    return VoidMethodResult();
}

}  // namespace HalynTest
