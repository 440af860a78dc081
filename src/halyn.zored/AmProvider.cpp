#include "halyn.zored/AmProvider.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "halyn.core/ZoRedStats.h"
#include "halyn.system/Crypt.h"
#include "halyn.system/Log.h"
#include "halyn.system/MemoryAllocator.h"
#include "halyn.system/Thread.h"
#include "halyn.zored/AmRegistration.h"
#include "halyn.zored/Conversions.h"
#include "halyn/hn_memory.h"
#include "zored.rtpext/rtpext.h"
#include "zored/src/zored.h"

using HalynCore::SipUri;
using HalynSip::ProviderState;
using HalynSip::RegistrationPtr;
using HalynSystem::ArgList;
using HalynSystem::DateTime;
using HalynSystem::kErrorInvalidArgument;
using HalynSystem::kErrorInvalidState;
using HalynSystem::kErrorNoUdpPorts;
using HalynSystem::LogTrcFacad;
using HalynSystem::LogTrcLife;
using HalynSystem::LogTrcMajor;
using HalynSystem::LogTrcSet;
using HalynSystem::MessageHandlerId;
using HalynSystem::Nullable;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::Timer;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace HalynZoRed {

namespace {

std::atomic<int> g_sip_log_level{0};
std::atomic<int> g_rtp_log_level{0};

// The provider whose Initialize started the glue library: only it quits it.
std::atomic<AmProvider *> s_glueOwner{nullptr};

std::atomic<int (*)(const char *, int, time_t)> s_networkStart{&am_network_start};

const uint16_t kDefaultMinPort = 8066;
const uint16_t kDefaultMaxPort = 65000;
// Its SIP port would be 1900.
const uint32_t kNeverStartedPort = 1870;
const int kNotStarted = -0x7fffffff;
const int kStunFailure = -999;
const int kNetworkFailure = -1;
const time_t kNetworkDeadlineSeconds = 10;
const int64_t kShutdownSleepMs = 100;
const int kMaxEventsPerWakeup = 256;
const int64_t kDestructorShutdownMs = 250;
const uint32_t kMaxCallsLow = 2;
const uint32_t kMaxCallsHigh = 10000;

void *Allocate(size_t size) { return hn_malloc_internal(size); }
void Release(void *p) { hn_free_internal(p); }
void *Reallocate(void *p, size_t size) { return hn_realloc_internal(p, size); }

bool EnvironmentNumber(const char *name, int *out) {
    const char *text = getenv(name);
    if (text == nullptr || text[0] == '\0') return false;
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    if (end == text) return false;
    *out = static_cast<int>(value);
    return true;
}

uint32_t SystemLevelOfSip(int level) {
    if (level <= 2) return HalynSystem::LogError;
    if (level <= 4) return HalynSystem::LogWarning;
    if (level == 5) return HalynSystem::LogInfo;
    if (level == 6) return HalynSystem::LogTrcMajor;
    return HalynSystem::LogTrcMinor;
}

uint32_t SystemLevelOfRtp(int level) {
    switch (level) {
    case BCTBX_LOG_MESSAGE:
        return HalynSystem::LogInfo;
    case BCTBX_LOG_WARNING:
        return HalynSystem::LogWarning;
    case BCTBX_LOG_ERROR:
    case BCTBX_LOG_FATAL:
        return HalynSystem::LogError;
    default:
        return level > BCTBX_LOG_FATAL ? HalynSystem::LogError : HalynSystem::LogTrcMajor;
    }
}

void WriteBridged(uint32_t level, const char *file, int line, const char *function, const char *format, va_list args) {
    if ((HalynSystem::GetLogMask() & level) == 0) return;
    char text[2048];
    vsnprintf(text, sizeof text, format, args);
    HalynSystem::Log::Write(level, file, line, function, MaskSipSecrets(text));
}

void osip_log_delegate(const char *file, int line, osip_trace_level_t level, const char *format, va_list args) {
    WriteBridged(SystemLevelOfSip(static_cast<int>(level)), file != nullptr ? file : "SIP", line, "SIP", format, args);
}

void osip_log_drop(const char *, int, osip_trace_level_t, const char *, va_list) {}

void rtp_log_delegate(const char *, BctbxLogLevel level, const char *format, va_list args) {
    WriteBridged(SystemLevelOfRtp(static_cast<int>(level)), "RTP", 0, "RTP", format, args);
}

void rtp_log_drop(const char *, BctbxLogLevel, const char *, va_list) {}

String ProviderText(const AmProvider *provider) { return provider->ToString(); }

void LogUnhandled(const AmProvider *provider, const eXosip_event_t &event) {
    HN_LOG_WARNING("Unhandled SIP Message - "
                   << ArgList(HN_NAMED_ARG("this", ProviderText(provider)),
                              HN_NAMED_ARG("HalynZoRed::ToString(evt)", HalynZoRed::ToString(event))));
}

void StopUnownedCall(const eXosip_event_t &event) {
    int result = am_session_stop(event.cid, event.did, 200);
    if (result != 0) {
        HN_LOG_ERROR("am_session_stop failed"
                     << ArgList(HN_NAMED_ARG("result", result), HN_NAMED_ARG("evt.cid", event.cid),
                                HN_NAMED_ARG("evt.did", event.did)));
    }
}

// A new request that reaches no registration names no one here: answered
// once, so that its sender stops retransmitting.
void RefuseUnowned(const eXosip_event_t &event) {
    const int kNotFound = 404;
    if (event.tid <= 0) return;
    int result = 0;
    switch (event.type) {
    case EXOSIP_CALL_INVITE:
        result = am_session_answer_request(event.tid, event.did, kNotFound);
        break;
    case EXOSIP_MESSAGE_NEW:
        result = am_message_answer(event.tid, kNotFound);
        break;
    case EXOSIP_IN_SUBSCRIPTION_NEW:
        result = am_insubscription_answer(event.tid, event.did, kNotFound);
        break;
    default:
        return;
    }
    if (result != 0) HN_LOG_WARNING("Unowned request not answered" << ArgList(HN_ARG(result)));
}

bool IsMethod(const osip_message_t *message, const char *method) {
    return message != nullptr && message->sip_method != nullptr && strcmp(message->sip_method, method) == 0;
}

String LineOf(const osip_uri_t *uri) {
    osip_uri_param_t *line = nullptr;
    if (uri != nullptr &&
        osip_uri_uparam_get_byname(const_cast<osip_uri_t *>(uri), const_cast<char *>("line"), &line) == 0 &&
        line != nullptr && line->gvalue != nullptr) {
        return String(line->gvalue);
    }
    return String();
}

}  // namespace

// ------------------------------------------------------------ module, logs

Module *Module::s_instance = nullptr;

Module::Module() {
    static const char *const kNames[ClassIdCount] = {
        "AmProvider",
        "AmRegistration",
        "AmSubscription",
        "AmSubscriber",
        "AmMediaSession",
        "AmIncomingSubscriberEvent",
        "AmIncomingSessionEvent",
        "AmMediaStateChangedEvent",
        "AmIncomingSessionMessageEvent",
        "AmIncomingMessageEvent",
        "AmSubscriptionContentChangedEvent",
        "AmSubscriberTerminatedEvent",
        "AmNetworkSource",
        "AmNetworkSink",
        "AmRtpQueueAdapter",
        "AmPublish",
    };
    for (uint32_t i = 0; i < ClassIdCount; ++i) RegisterClass(static_cast<ClassId>(i), kNames[i]);
}

Module *InitializeModule() { return HalynSystem::GetOrCreateSingleton(Module::s_instance); }

HalynSip::ProviderPtr CreateProvider() { return HalynSip::ProviderPtr(AmProvider::Create()); }

void InitializeSipLogs(int level) {
    if (level < 0) {
        osip_trace_initialize_func(static_cast<osip_trace_level_t>(0), &osip_log_drop);
        return;
    }
    static const int kTraceLevels[] = {2, 3, 4, 5, 7};
    int traceLevel = level < 5 ? kTraceLevels[level] : 8;
    osip_trace_initialize_func(static_cast<osip_trace_level_t>(traceLevel), &osip_log_delegate);
}

void InitializeRtpLogs(int level) {
    if (level < 0) {
        rtpext_set_log_handler(&rtp_log_drop);
        rtpext_set_log_level_mask(0);
        return;
    }
    static const int kMasks[] = {16, 24, 28, 30};
    rtpext_set_log_handler(&rtp_log_delegate);
    rtpext_set_log_level_mask(level < 4 ? kMasks[level] : 31);
}

void SetInternalLogLevels(int sipLevel, int rtpLevel) {
    g_sip_log_level.store(sipLevel);
    g_rtp_log_level.store(rtpLevel);
    InitializeRtpLogs(rtpLevel);
    InitializeSipLogs(sipLevel);
}

uint8_t ipAddressHash(const unsigned char *bytes, std::size_t length) {
    uint16_t crc = 0;
    for (std::size_t i = 0; bytes != nullptr && i < length; ++i) {
        crc = static_cast<uint16_t>(crc ^ (static_cast<uint16_t>(bytes[i]) << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return static_cast<uint8_t>(crc & 0xff);
}

// ------------------------------------------------------------ port search

uint32_t SearchPorts(const Nullable<uint16_t> &minPort, const Nullable<uint16_t> &maxPort, uint32_t random,
                     const std::function<int(uint32_t)> &start) {
    bool range = minPort.HasValue() && maxPort.HasValue();
    uint32_t minimum = range ? minPort.GetValue() : kDefaultMinPort;
    uint32_t maximum = range ? maxPort.GetValue() : kDefaultMaxPort;
    uint32_t first = static_cast<uint16_t>((minimum + 1) & 0xfffe);
    int64_t span = static_cast<int64_t>(maximum) + 1 - static_cast<int64_t>(first);
    uint32_t count = span > 0 ? static_cast<uint32_t>(span / 2) : 0;
    // A range without a whole RTP and RTCP pair (9001-9002) has nothing to try.
    if (count == 0) return kErrorNoUdpPorts;
    bool started = false;
    int last = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t port = first + 2 * static_cast<uint32_t>((static_cast<uint64_t>(random) + i) % count);
        if (port == kNeverStartedPort) continue;
        int rc = start(port);
        if (rc == kNotStarted) continue;
        started = true;
        last = rc;
        if (rc == 0 || rc == 1) return 0;
        if (rc == kNetworkFailure) return static_cast<uint32_t>(rc);
    }
    if (!started || last == kStunFailure) return kErrorNoUdpPorts;
    return static_cast<uint32_t>(last);
}

// ------------------------------------------------------------ wake-ups

SmartPtr<AmIProvider> AmIProvider::Create(const MessageHandlerId &id) {
    return SmartPtr<AmIProvider>::FromNew(new AmIProvider(id));
}

AmIProvider::AmIProvider(const MessageHandlerId &id)
    : InvokableObject(id), m_proxy(HalynSystem::ObjectProxy::Create<AmIProvider>(id, false)) {}

namespace {
// Set while this thread drains the queue: what the drain itself hands the
// agent (answers) wakes nobody, the loop sees its events anyway.
thread_local bool t_pumping = false;
}  // namespace

void AmIProvider::OnExosipWakeup(void *arg) {
    auto *self = static_cast<AmIProvider *>(arg);
    if (self == nullptr || t_pumping) return;
    // One wake-up waits at a time; each drains whatever is queued.
    if (self->m_posted.exchange(true)) return;
    self->m_proxy->InvokeOtherNoReturn(HalynSystem::CallIgnoreReturn(&AmIProvider::Wakeup));
}

VoidMethodResult AmIProvider::Wakeup() {
    m_posted.store(false);
    if (m_provider != nullptr) {
        t_pumping = true;
        m_provider->Wakeup();
        t_pumping = false;
    }
    return VoidMethodResult();
}

// ------------------------------------------------------------ provider

SmartPtr<AmProvider> AmProvider::Create() { return SmartPtr<AmProvider>::FromNew(new AmProvider()); }

AmProvider::AmProvider()
    : m_pollingTimer(SmartPtr<Timer>::FromNew(new Timer())),
      m_state(HalynSip::ProviderStateShutdown),
      m_availableCodecs(0),
      m_ownsGlue(false) {
    HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("this", (const void *)this));
    HalynSystem::SetStat<uint64_t>(g_stats, StatEpochSeconds, static_cast<uint64_t>(time(nullptr)));
    m_pollingTimer->EventTimerExpired().AddEventListener(&AmProvider::OnSipPollingTimerExpired, this);
}

AmProvider::~AmProvider() {
    HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("this", (const void *)this));
    if (m_state == HalynSip::ProviderStateInitialized) Shutdown(TimeSpan::FromMilliseconds(kDestructorShutdownMs));
    m_pollingTimer->Stop();
    m_pollingTimer->EventTimerExpired().RemoveEventListener(&AmProvider::OnSipPollingTimerExpired, this);
}

void AmProvider::SetNetworkStartForTest(int (*start)(const char *, int, time_t)) {
    s_networkStart.store(start != nullptr ? start : &am_network_start);
}

VoidMethodResult AmProvider::Initialize(uint32_t maxCalls, const Nullable<uint16_t> &minPort,
                                        const Nullable<uint16_t> &maxPort, const String &clientName,
                                        const String &stunServer, const TimeSpan &stunTimeout,
                                        const TimeSpan &defaultSubscriptionExpiration, uint32_t reserved) {
    HN_TRACE(LogTrcMajor, HN_ARG(maxCalls), HN_ARG(clientName), HN_ARG(stunServer),
             HN_NAMED_ARG("stunTimeout", stunTimeout.GetTotalMilliseconds()));
    // A running provider keeps its stack: a second start would tear it down.
    if (m_state != HalynSip::ProviderStateShutdown) return VoidMethodResult(kErrorInvalidState);
    if ((minPort.HasValue() && maxPort.HasValue() && minPort.GetValue() >= maxPort.GetValue()) ||
        maxCalls < kMaxCallsLow || maxCalls > kMaxCallsHigh) {
        FailInitialize(false);
        return VoidMethodResult(kErrorInvalidArgument);
    }
    int sipLevel = g_sip_log_level.load();
    EnvironmentNumber("HALYN_SIP_LOG_LEVEL", &sipLevel);
    InitializeSipLogs(sipLevel);
    int rtpLevel = g_rtp_log_level.load();
    EnvironmentNumber("HALYN_RTP_LOG_LEVEL", &rtpLevel);
    InitializeRtpLogs(rtpLevel);
    int64_t stunTimeoutMs = stunTimeout.GetTotalMilliseconds();
    int environmentStunMs = 0;
    if (EnvironmentNumber("HALYN_STUN_TIMEOUT", &environmentStunMs)) stunTimeoutMs = environmentStunMs;
    if (stunTimeoutMs < 0) stunTimeoutMs = 0;

    // Another provider's running stack makes am_init refuse; that stack stays.
    bool otherOwner = s_glueOwner.load() != nullptr;
    int rc = am_init(clientName.c_str(), static_cast<int>(maxCalls), nullptr, reserved, kKeepAliveMs, &Allocate,
                     &Release, &Reallocate);
    if (rc != 0) {
        FailInitialize(!otherOwner);
        return VoidMethodResult(static_cast<uint32_t>(rc));
    }
    AmProvider *none = nullptr;
    s_glueOwner.compare_exchange_strong(none, this);
    m_ownsGlue = true;
    rc = am_option_enable_symmetric_rtp(1);
    if (rc == 0) rc = am_option_enable_rport(1);
    if (rc == 0) {
        rc = am_option_enable_turn_server(stunServer.c_str(), stunServer.empty() ? 0 : 1,
                                          static_cast<uint32_t>(stunTimeoutMs));
    }
    if (rc != 0) {
        FailInitialize(true);
        return VoidMethodResult(static_cast<uint32_t>(rc));
    }

    time_t deadline = time(nullptr) + kNetworkDeadlineSeconds;
    bool range = minPort.HasValue() && maxPort.HasValue();
    uint32_t maximum = range ? maxPort.GetValue() : kDefaultMaxPort;
    // Calls search the whole range, below the drawn first port too.
    am_option_set_audio_port_floor(((range ? minPort.GetValue() : kDefaultMinPort) + 1u) & 0xfffeu);
    uint32_t found = SearchPorts(minPort, maxPort, halyn_ua_random_u32() & 0x7fffffff, [&](uint32_t port) {
        if (am_option_set_initial_audio_port(port, maximum) != 0) return kNotStarted;
        const char *force = getenv("HALYN_FORCE_TCP");
        const char *transport = force != nullptr && force[0] != '\0' ? "TCP" : "UDP";
        int retval = 0;
        HN_LOG_WARNING("am_network_start() trying "
                       << ArgList(HN_NAMED_ARG("retval", retval), HN_NAMED_ARG("port + offset", port + kSipPortOffset),
                                  HN_NAMED_ARG("port", port)));
        retval = s_networkStart.load()(transport, static_cast<int>(port + kSipPortOffset), deadline);
        HN_LOG_WARNING("am_network_start() returned "
                       << ArgList(HN_NAMED_ARG("retval", retval), HN_NAMED_ARG("port + offset", port + kSipPortOffset),
                                  HN_NAMED_ARG("port", port)));
        return retval;
    });
    if (found != 0) {
        FailInitialize(true);
        return VoidMethodResult(found);
    }

    m_defaultSubscriptionExpiration = defaultSubscriptionExpiration;
    m_pollingTimer->Start(TimeSpan::FromMilliseconds(kPollingIntervalMs));
    SetState(HalynSip::ProviderStateInitializing);
    SetState(HalynSip::ProviderStateInitialized);
    m_wakeupReceiver = AmIProvider::Create(MessageHandlerId::GetNextId());
    m_wakeupReceiver->SetProvider(this);
    eXosip_set_wakeup_callback(&AmIProvider::OnExosipWakeup, m_wakeupReceiver.Get());
    return VoidMethodResult();
}

void AmProvider::FailInitialize(bool quitGlue) {
    SetState(HalynSip::ProviderStateShutdown);
    m_pollingTimer->Stop();
    if (quitGlue) am_quit();
    AmProvider *self = this;
    s_glueOwner.compare_exchange_strong(self, nullptr);
    m_ownsGlue = false;
}

RegistrationPtr AmProvider::CreateRegistration(const HalynSip::SipProxy &registrar, const SipUri &uri,
                                               const String &displayName, const String &sipSecret,
                                               const TimeSpan &preferredRefreshInterval,
                                               const TimeSpan &preferredTimeout,
                                               const HalynSip::SipHeaders &additionalHeaders, const String &userName,
                                               const String &qValue, uint32_t flags, bool busy) {
    HN_TRACE(LogTrcMajor, HN_ARG(registrar), HN_ARG(uri), HN_ARG(displayName), HN_NAMED_ARG("sipSecret", "********"),
             HN_ARG(userName));
    SmartPtr<AmRegistration> registration = AmRegistration::Create(
        SmartPtr<AmProvider>(this), registrar, uri, displayName, sipSecret, preferredRefreshInterval, preferredTimeout,
        additionalHeaders, m_defaultSubscriptionExpiration, userName, qValue, flags, busy);
    m_registrations.insert(registration);
    return RegistrationPtr(registration);
}

void AmProvider::DeleteRegistration(const RegistrationPtr &registration) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("registration", (const void *)registration.Get()));
    SmartPtr<AmRegistration> am(registration);
    if (!am) return;
    m_registrations.erase(am);
    am->Stop();
    am->ClearProvider();
}

String AmProvider::GetNatInfo() { return String(palometc.network.nat_text); }
String AmProvider::GetFirewallIP() { return String(palometc.network.public_address); }
uint32_t AmProvider::GetPort() { return palometc.network.test_port; }

VoidMethodResult AmProvider::Shutdown(const TimeSpan &timeout) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("timeOut", timeout.GetTotalMilliseconds()));
    if (m_state == HalynSip::ProviderStateShutdown || m_state == HalynSip::ProviderStateShuttingDown) {
        return VoidMethodResult();
    }
    SetState(HalynSip::ProviderStateShuttingDown);
    DateTime deadline = DateTime::GetTickCount() + timeout;
    // Runs to the deadline even when nothing is left: late answers (an
    // un-REGISTER's among them) still find their owners.
    for (DateTime now = DateTime::GetTickCount(); now < deadline; now = DateTime::GetTickCount()) {
        eXosip_event_t event{};
        if (am_event_get(&event) < 0) {
            TimeSpan left = deadline - now;
            TimeSpan nap = TimeSpan::FromMilliseconds(kShutdownSleepMs);
            HalynSystem::Thread::Sleep(left < nap ? left : nap);
            continue;
        }
        DispatchEvent(event);
        am_event_release(&event);
    }
    eXosip_set_wakeup_callback(nullptr, nullptr);
    if (m_ownsGlue) am_quit();
    AmProvider *self = this;
    s_glueOwner.compare_exchange_strong(self, nullptr);
    m_ownsGlue = false;
    SetState(HalynSip::ProviderStateShutdown);
    m_pollingTimer->Stop();
    if (m_wakeupReceiver) m_wakeupReceiver->SetProvider(nullptr);
    m_wakeupReceiver = nullptr;
    return VoidMethodResult();
}

uint32_t AmProvider::SetAvailableCodecs(uint32_t mask) {
    HN_TRACE(LogTrcSet, HN_ARG(mask));
    m_availableCodecs = mask;
    return static_cast<uint32_t>(am_option_set_vevavozud_available_codecs(mask));
}

void AmProvider::SetJitterCompensation(const Nullable<uint32_t> &jitterCompensation) {
    HN_TRACE(LogTrcSet, HN_NAMED_ARG("hasValue", jitterCompensation.HasValue()));
    if (jitterCompensation.HasValue()) {
        m_jitterCompensation = jitterCompensation;
    } else {
        m_jitterCompensation.Clear();
    }
}

void AmProvider::SetRTPEncryptionKey(const String &key) {
    HN_TRACE(LogTrcSet, HN_NAMED_ARG("key", "********"));
    m_rtpEncryptionKey = key;
    String decoded = HalynSystem::Base64Decode(key);
    am_option_enable_rtp_encryption(decoded.data(), static_cast<int>(decoded.length()));
}

void AmProvider::SetState(ProviderState state) {
    if (state == m_state) return;
    m_state = state;
    if (GetIsDisposing()) return;
    _EventProviderStateChanged().PostEvent(HalynSip::ProviderPtr(this),
                                           HalynSip::ProviderStateChangedEvent::Create(state));
}

void AmProvider::OnSipPollingTimerExpired(const Timer::EventTimerExpiredT::args_t &) { Wakeup(); }

void AmProvider::Wakeup() {
    if (m_state == HalynSip::ProviderStateShutdown) return;
    // Bounded, so that a flood of requests cannot keep the apartment here
    // for ever: every event queued also queued a wake-up behind us.
    for (int taken = 0; taken < kMaxEventsPerWakeup; ++taken) {
        eXosip_event_t event{};
        if (am_event_get(&event) < 0) return;
        DispatchEvent(event);
        am_event_release(&event);
    }
}

// ------------------------------------------------------------ routing

namespace {

// The first registration, in the set's order, for which owns is true.
template <class Registrations, class Owns>
SmartPtr<AmRegistration> FirstOwner(const Registrations &registrations, Owns owns) {
    for (size_t i = 0; i < registrations.size(); ++i) {
        if (owns(registrations.at(i))) return registrations.at(i);
    }
    return SmartPtr<AmRegistration>();
}

}  // namespace

// Every step holds the owner it found: a handler may delete the registration
// it reaches.
void AmProvider::DispatchEvent(const eXosip_event_t &event) {
    if (HalynSystem::GetLogMask() & HalynSystem::LogInfo) {
        HN_LOG_INFO(ArgList(HN_NAMED_ARG("this", ProviderText(this)),
                            HN_NAMED_ARG("HalynZoRed::ToString(evt)", HalynZoRed::ToString(event))));
    }
    switch (event.type) {
    case EXOSIP_REGISTRATION_SUCCESS:
    case EXOSIP_REGISTRATION_FAILURE:
        DispatchRegisterAnswer(event);
        return;
    case EXOSIP_MESSAGE_NEW:
        DispatchNewMessage(event);
        return;
    case EXOSIP_MESSAGE_PROCEEDING:
    case EXOSIP_MESSAGE_ANSWERED:
    case EXOSIP_MESSAGE_REDIRECTED:
    case EXOSIP_MESSAGE_REQUESTFAILURE:
    case EXOSIP_MESSAGE_SERVERFAILURE:
    case EXOSIP_MESSAGE_GLOBALFAILURE:
        DispatchMessageAnswer(event);
        return;
    case EXOSIP_SUBSCRIPTION_CLOSED:
    case EXOSIP_SUBSCRIPTION_NOANSWER:
    case EXOSIP_SUBSCRIPTION_ANSWERED:
    case EXOSIP_SUBSCRIPTION_REQUESTFAILURE:
    case EXOSIP_SUBSCRIPTION_SERVERFAILURE:
    case EXOSIP_SUBSCRIPTION_GLOBALFAILURE:
        DispatchSubscriptionAnswer(event);
        return;
    case EXOSIP_SUBSCRIPTION_PROCEEDING:
    case EXOSIP_NOTIFICATION_ANSWERED:
        return;
    case EXOSIP_SUBSCRIPTION_NOTIFY:
        DispatchNotify(event);
        return;
    case EXOSIP_IN_SUBSCRIPTION_NEW:
        DispatchWatcherSubscribe(event);
        return;
    case EXOSIP_NOTIFICATION_REQUESTFAILURE:
        DispatchNotifyFailure(event);
        return;
    default:
        if (event.type >= EXOSIP_CALL_INVITE && event.type <= EXOSIP_CALL_RELEASED) {
            DispatchCallEvent(event);
            return;
        }
        LogUnhandled(this, event);
        return;
    }
}

void AmProvider::DispatchRegisterAnswer(const eXosip_event_t &event) {
    SmartPtr<AmRegistration> owner = FindRegistrationById(event.rid);
    if (owner) {
        owner->DispatchRegisterResponse(event);
    } else if (event.rid >= 1) {
        am_register_remove(event.rid);
    }
}

void AmProvider::DispatchCallEvent(const eXosip_event_t &event) {
    SmartPtr<AmRegistration> owner =
        event.type == EXOSIP_CALL_INVITE ? FindRegistrationByRequestUri(event) : FindRegistrationByCallId(event);
    if (!owner) {
        if (event.type == EXOSIP_CALL_RELEASED) return;
        if (event.type == EXOSIP_CALL_PROCEEDING || event.type == EXOSIP_CALL_ANSWERED) StopUnownedCall(event);
    }
    DeliverOrRefuse(owner, event);
}

void AmProvider::DispatchNewMessage(const eXosip_event_t &event) {
    if (IsMethod(event.request, "NOTIFY")) return;
    DeliverOrRefuse(FindRegistrationByRequestUri(event), event);
}

void AmProvider::DispatchMessageAnswer(const eXosip_event_t &event) {
    const osip_message_t *request = event.request;
    if (request == nullptr) return;
    SmartPtr<AmRegistration> owner =
        FindRegistrationById(static_cast<int>(reinterpret_cast<intptr_t>(request->application_data)));
    if (!owner && IsMethod(request, "NOTIFY")) owner = FindRegistrationByNotifyAnswer(event);
    // Without REGISTER traffic the requests carry id 0: their Call-ID still
    // names the sender.
    if (!owner) owner = FindRegistrationByPendingCallId(event);
    DeliverOrRefuse(owner, event);
}

void AmProvider::DispatchSubscriptionAnswer(const eXosip_event_t &event) {
    const osip_message_t *request = event.request;
    SmartPtr<AmRegistration> owner;
    if (request != nullptr && request->from != nullptr && request->from->url != nullptr) {
        owner = FirstOwner(m_registrations,
                           [&](const SmartPtr<AmRegistration> &r) { return r->OwnsSubscriptionRequest(event); });
    }
    if (owner) {
        owner->DispatchSubscriptionResponse(event);
        return;
    }
    LogUnhandled(this, event);
}

void AmProvider::DispatchNotify(const eXosip_event_t &event) {
    SmartPtr<AmRegistration> owner = FirstOwner(m_registrations, [&](const SmartPtr<AmRegistration> &r) {
        return r->OwnsSubscriptionCorrespondingToNotify(event);
    });
    if (owner) {
        owner->DispatchIncomingNotify(event);
        return;
    }
    // Only a NOTIFY outside any dialog is the service's own: a late one of a
    // released subscription is not.
    if (event.did == 0) owner = FindRegistrationByToAndLine(event);
    if (owner) {
        owner->DispatchOutOfDialogNotify(event);
        return;
    }
    am_message_answer(event.tid, 480);
    LogUnhandled(this, event);
}

void AmProvider::DispatchWatcherSubscribe(const eXosip_event_t &event) {
    // A watcher's refresh goes to the Contact of our 2xx, which names no
    // line: the dialog finds its registration first.
    SmartPtr<AmRegistration> owner;
    if (event.did != 0) owner = FindRegistrationBySubscriber(event.did);
    if (!owner) owner = FindRegistrationByRequestUri(event);
    if (owner) {
        owner->DispatchIncomingSubscriberEvent(event);
        return;
    }
    RefuseUnowned(event);
    LogUnhandled(this, event);
}

void AmProvider::DispatchNotifyFailure(const eXosip_event_t &event) {
    SmartPtr<AmRegistration> owner = FindRegistrationBySubscriber(event.did);
    if (owner) {
        owner->DispatchNotificationRequestFailure(event);
        return;
    }
    LogUnhandled(this, event);
}

void AmProvider::DeliverOrRefuse(const SmartPtr<AmRegistration> &owner, const eXosip_event_t &event) {
    if (owner) {
        owner->DispatchEvent(event);
        return;
    }
    RefuseUnowned(event);
    LogUnhandled(this, event);
}

SmartPtr<AmRegistration> AmProvider::FindRegistrationBySubscriber(int did) const {
    return FirstOwner(m_registrations,
                      [&](const SmartPtr<AmRegistration> &r) { return r->OwnsSubscriberCorrespondingToNotify(did); });
}

SmartPtr<AmRegistration> AmProvider::FindRegistrationById(int rid) const {
    if (rid <= 0) return SmartPtr<AmRegistration>();
    return FirstOwner(m_registrations,
                      [&](const SmartPtr<AmRegistration> &r) { return r->GetRegistrationId() == rid; });
}

SmartPtr<AmRegistration> AmProvider::FindRegistrationByCallId(const eXosip_event_t &event) const {
    return FirstOwner(m_registrations, [&](const SmartPtr<AmRegistration> &r) { return r->OwnsSession(event); });
}

SmartPtr<AmRegistration> AmProvider::FindRegistrationByRequestUri(const eXosip_event_t &event) const {
    if (event.request == nullptr || event.request->req_uri == nullptr) return SmartPtr<AmRegistration>();
    SipUri target = ConvertToSipUri(event.request->req_uri);
    String line = LineOf(event.request->req_uri);
    return FirstOwner(m_registrations, [&](const SmartPtr<AmRegistration> &r) {
        return r->GetState() == HalynSip::RegistrationStateRegistered && r->GetContactUri() == target &&
               r->GetLine() == line;
    });
}

SmartPtr<AmRegistration> AmProvider::FindRegistrationByToAndLine(const eXosip_event_t &event) const {
    const osip_message_t *request = event.request;
    if (request == nullptr || request->to == nullptr || request->to->url == nullptr ||
        request->to->url->username == nullptr || request->to->url->host == nullptr) {
        return SmartPtr<AmRegistration>();
    }
    SipUri to = ConvertToSipUri(request->to);
    String line = LineOf(request->req_uri);
    return FirstOwner(m_registrations,
                      [&](const SmartPtr<AmRegistration> &r) { return r->GetUri() == to && r->GetLine() == line; });
}

SmartPtr<AmRegistration> AmProvider::FindRegistrationByNotifyAnswer(const eXosip_event_t &event) const {
    return FirstOwner(m_registrations, [&](const SmartPtr<AmRegistration> &r) { return r->IsMyNotifyResponse(event); });
}

SmartPtr<AmRegistration> AmProvider::FindRegistrationByPendingCallId(const eXosip_event_t &event) const {
    return FirstOwner(m_registrations,
                      [&](const SmartPtr<AmRegistration> &r) { return r->HoldsOutOfDialogRequest(event); });
}

SmartPtr<AmRegistration> AmProvider::FindRegistrationByRequestContactAddress(const eXosip_event_t &event) const {
    if (event.request == nullptr) return SmartPtr<AmRegistration>();
    osip_list_t *contacts = const_cast<osip_list_t *>(&event.request->contacts);
    return FirstOwner(m_registrations, [&](const SmartPtr<AmRegistration> &r) {
        for (int c = 0; c < osip_list_size(contacts); ++c) {
            auto *contact = static_cast<osip_contact_t *>(osip_list_get(contacts, c));
            if (contact != nullptr && r->GetContactUri() == ConvertToSipUri(contact->url)) return true;
        }
        return false;
    });
}

SmartPtr<AmRegistration> AmProvider::FindRegistrationByTo(const eXosip_event_t &event) const {
    if (event.request == nullptr || event.request->to == nullptr) return SmartPtr<AmRegistration>();
    SipUri to = ConvertToSipUri(event.request->to);
    return FirstOwner(m_registrations, [&](const SmartPtr<AmRegistration> &r) { return r->GetUri() == to; });
}

SmartPtr<AmRegistration> AmProvider::FindRegistrationByFrom(const eXosip_event_t &event) const {
    if (event.request == nullptr || event.request->from == nullptr) return SmartPtr<AmRegistration>();
    SipUri from = ConvertToSipUri(event.request->from);
    return FirstOwner(m_registrations, [&](const SmartPtr<AmRegistration> &r) { return r->GetUri() == from; });
}

}  // namespace HalynZoRed
