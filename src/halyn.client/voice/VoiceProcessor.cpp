/*
 * Runs one user's voice sessions: it takes over the RTP session, owns the codec state and the
 * audio unit, and does the periodic work on a real-time timer. UpdateSession adds sessions and
 * binds the device manager, SessionStarted sets the codec and registers the tick, and
 * SessionStopped undoes that. An audio unit can open only once there is both a codec rate and an
 * active session, so either call may be the one that opens it. Device and codec changes close the
 * unit and open it again. The sessions sit in two maps, by URI and by hash, which must change
 * together.
 */
#include "halyn.client/voice/VoiceProcessor.h"

#include <cstring>
#include <mutex>

#include "HnMediaProc/HnMsOpenalHeader.h"
#include "HnMediaProc/VevavOzud.h"
#include "HnMediaProc/VevavOzudCodec.h"
#include "RateLimitedCheck.h"
#include "VoiceConstants.h"
#include "halyn.client/voice/VoiceClock.h"
#include "halyn.core/ClientStats.h"
#include "halyn.media.hna/HnaDevices.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Lock.h"
#include "halyn.system/Log.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/ProcessManager.h"
#include "halyn.system/RealTimeApartment.h"
#include "halyn.system/SdkConfig.h"
#include "halyn.system/Stats.h"
#include "halyn/hn_memory.h"
#include "halyn/hn_util.h"

using HalynCore::ChannelAudioEffectProperties;
using HalynCore::CodecType;
using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynCore::Position;
using HalynCore::SipUri;
using HalynCore::SpokenWhileMutedCodes;
using HalynMedia::AudioConfManager;
using HalynMedia::AudioConfManagerPtr;
using HalynMedia::CaptureDeviceId;
using HalynMedia::MtiInboundAudioPayload;
using HalynMedia::MtiInboundPayload;
using HalynMedia::MtiInboundRosterListUpdate;
using HalynMedia::MtiOutboundPayload;
using HalynMedia::ParticipantStateChangedEvent;
using HalynMedia::RenderDeviceId;
using HalynSystem::AutoLock;
using HalynSystem::MessageHandlerId;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

VoiceProcessor::CallbackSlot VoiceProcessor::sVPcallback;
// Process-wide switches shared by all processors. Each is an independent atomic read and written
// with relaxed ordering, so a change to one says nothing about when a change to another becomes
// visible.
std::atomic<bool> VoiceProcessor::s_captureDerumblerEnabled{false};
std::atomic<bool> VoiceProcessor::s_aecEnabled{true};
std::atomic<bool> VoiceProcessor::s_agcEnabled{true};
std::atomic<bool> VoiceProcessor::s_vadEnabled{true};
std::atomic<unsigned int> VoiceProcessor::s_vadEnergy{1};
std::atomic<bool> VoiceProcessor::s_advancedAgcEnabled{false};

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Writers of the callback pair take turns; the audio thread never takes it.
std::mutex &CallbackWriters() {
    static std::mutex m;
    return m;
}

}  // namespace

void VoiceProcessor::setCaptureDerumblerEnabled(bool enabled) { s_captureDerumblerEnabled.store(enabled, kRelaxed); }
bool VoiceProcessor::getCaptureDerumblerEnabled() { return s_captureDerumblerEnabled.load(kRelaxed); }
void VoiceProcessor::setAecEnabled(bool enabled) { s_aecEnabled.store(enabled, kRelaxed); }
bool VoiceProcessor::getAecEnabled() { return s_aecEnabled.load(kRelaxed); }
void VoiceProcessor::setAgcEnabled(bool enabled) { s_agcEnabled.store(enabled, kRelaxed); }
bool VoiceProcessor::getAgcEnabled() { return s_agcEnabled.load(kRelaxed); }

// The flag and the energy are two separate stores, so a concurrent reader can see the new flag
// with the old energy.
void VoiceProcessor::setVadEnabled(bool enabled, unsigned int energy) {
    s_vadEnabled.store(enabled, kRelaxed);
    s_vadEnergy.store(energy, kRelaxed);
    // The codec's switch has the opposite sense: enabling the VAD stores 0 here, which leaves the
    // codec's discontinuous transmission on. It is a plain global, hence the atomic builtin.
    __atomic_store_n(&vevavozud_disable_dtx, enabled ? 0 : 1, __ATOMIC_RELAXED);
}
bool VoiceProcessor::getVadEnabled() { return s_vadEnabled.load(kRelaxed); }
unsigned int VoiceProcessor::getVadEnergy() { return s_vadEnergy.load(kRelaxed); }

void VoiceProcessor::setAdvancedAgcEnabled(bool enabled) { s_advancedAgcEnabled.store(enabled, kRelaxed); }
bool VoiceProcessor::getAdvancedAgcEnabled() { return s_advancedAgcEnabled.load(kRelaxed); }

// Publishes callback and handle as one pair under a sequence counter. The counter is odd while a
// write is under way and even when the pair is whole: starting from 4 it goes to 5, both fields
// are stored, then it goes to 6.
void VoiceProcessor::SetVPcallback(hn_voiceprocessor_frame_callback callback, void *handle) {
    std::lock_guard<std::mutex> writers(CallbackWriters());
    // A relaxed load is enough because the mutex already orders this writer after the previous
    // one.
    const uint32_t s = sVPcallback.sequence.load(kRelaxed);
    sVPcallback.sequence.store(s + 1, kRelaxed);
    // Release stores instead of a fence: a reader that sees either new value
    // also sees the odd sequence before it (and ThreadSanitizer follows this).
    sVPcallback.callback.store(callback, std::memory_order_release);
    sVPcallback.handle.store(handle, std::memory_order_release);
    sVPcallback.sequence.store(s + 2, std::memory_order_release);
}

// Reads the pair without a lock and retries until it gets a callback and a handle from the same
// SetVPcallback call, so a callback is never paired with another one's handle.
VoiceProcessor::VPcallbackPair VoiceProcessor::GetVPcallback() {
    VPcallbackPair pair;
    for (;;) {
        const uint32_t before = sVPcallback.sequence.load(std::memory_order_acquire);
        pair.callback = sVPcallback.callback.load(std::memory_order_acquire);
        pair.handle = sVPcallback.handle.load(std::memory_order_acquire);
        // An odd count means a write was in progress, and a changed count means one began during
        // the reads. The relaxed load cannot move above the two acquire loads before it, so it
        // really does check them afterwards.
        if ((before & 1) == 0 && sVPcallback.sequence.load(kRelaxed) == before) return pair;
    }
}

// Hashes the text of GetFullUri(false) and keeps the low 32 bits. Session and user hashes and the
// SessionBlocker keys all come from here, so a change to the form of the URI must reach all of
// them at once.
uint32_t VoiceProcessor::ComputeHash(const SipUri &uri) {
    return static_cast<uint32_t>(hn_str_hash(uri.GetFullUri(false).c_str()));
}

// Maps a capture volume to a gain-control level on a straight line between volumes 30 and 70,
// clamping outside that range. Volume 30 gives 30, volume 50 gives (148500 - 89100) / 40 + 30 =
// 1515, and volume 70 gives 3000.
unsigned int VoiceProcessor::GetAGCCoefficient(unsigned int volume) {
    // The lower clamp also protects the arithmetic: below 30 the unsigned subtraction on the next
    // line would wrap to a huge value.
    const unsigned int v = volume < 30 ? 30 : (volume > 70 ? 70 : volume);
    return (v * 2970 - 89100) / 40 + 30;
}

// --- the processor -----------------------------------------------------------

namespace {

// A call that has heard nothing this long is a zombie.
constexpr int kZombieSilenceMs = 90000;
constexpr uint32_t kRealTimeKey = HalynSystem::kRealTimeKeyVoiceProcessor;
// The echo canceller's tail.
constexpr int64_t kEchoTailMs = 100;

// The environment is read once, on the first call, so later changes have no effect. Any non-empty
// value counts, even "0".
bool ForceNoAec() {
    static const bool force = !HalynSystem::ProcessManager::GetEnvVar("HALYN_FORCE_NO_AEC").empty();
    return force;
}

// A configured count of 0 means unset and selects the fallback.
uint32_t BufferCount(uint32_t configured, uint32_t fallback) { return configured ? configured : fallback; }

}  // namespace

VoiceProcessorPtr VoiceProcessor::Create(const MessageHandlerId &id) {
    return VoiceProcessorPtr::FromNew(new VoiceProcessor(id));
}

VoiceProcessor::VoiceProcessor(const MessageHandlerId &id)
    : InvokableObject(id),
      m_userHash(0),
      m_hookNamesSet(false),
      m_audioEventFrequency(HalynMedia::AudioEventFrequencyOnSpeakingStateChange),
      m_encoder(nullptr),
      m_decoder(nullptr),
      m_rtpSession(nullptr),
      m_rtpProfile(nullptr),
      m_started(false),
      m_zombieRaised(false),
      m_sendTimestamp(0),
      m_receiveTimestamp(0),
      m_availableCodecs(0),
      m_pendingSubType(0),
      m_derumbler{0, nullptr, nullptr, nullptr, nullptr, nullptr},
      m_derumblerRate(0),
      m_limiter{},
      m_limiterMade(false),
      m_vadConfiguration(100, 43, 576, 0),
      m_injecting(false),
      m_adPlaying(false),
      m_frameInterval(TimeSpan::FromMilliseconds(20)),
      m_realtimeInterval(TimeSpan::FromMilliseconds(20)),
      m_tickCount(0),
      m_firstPacket(false),
      m_receivedFrames(0) {
    m_captureVolumeTransformer = HalynMedia::VolumeTransformer::Create();
    m_renderVolumeTransformer = HalynMedia::VolumeTransformer::Create();
    m_spareVolumeTransformer = HalynMedia::VolumeTransformer::Create();
    m_aec = HalynMedia::AcousticEchoCancellation::Create(m_frameInterval, TimeSpan::FromMilliseconds(kEchoTailMs));
    // A nonzero m_derumblerRate doubles as the mark that the filter holds heap memory.
    // SetCodecType and Shutdown test it before freeing, so the filter and the rate must be set
    // together.
    SOSFilterCreateDerumbler(&m_derumbler, kDerumblerCorner, kDerumblerStartRateHz);
    m_derumblerRate = kDerumblerStartRateHz;
    InitializeDerumblerLimiter(&m_limiter);
    m_limiterMade = true;
    m_agc = HalynMedia::AutomaticGainControl::Create(m_frameInterval, true);
    // The tick interval follows the apartment the processor is created in and stays at 20 ms if
    // there is none. It is used to pace participant events, while m_frameInterval stays at 20 ms.
    if (auto apartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment())
        m_realtimeInterval = apartment->GetRealtimeProcessingInterval();
    m_transmitPolicy.SetTransmitFirstActive();
    m_localVoiceProcessor = LocalVoiceProcessor::Create(MessageHandlerId::GetNextId());
}

// Shutdown may already have run by now. It can be repeated because it nulls or zeroes what it
// releases and SessionStopped returns at once when nothing is started. The local voice processor
// is stopped here and not in Shutdown.
VoiceProcessor::~VoiceProcessor() {
    Shutdown();
    if (m_localVoiceProcessor) m_localVoiceProcessor->Stop();
}

// Every insertion and removal has to touch both maps. A difference in size means that one of them
// was missed, or that two sessions collided on one hash key.
void VoiceProcessor::CheckSessionMaps() const {
    HN_CHECK(m_sessionsByHash.size() == m_sessions.size(), "m_sessionsByHash.size() == m_sessions.size()");
}

VoiceProcessorSessionPtr VoiceProcessor::FirstSession() const {
    return m_sessions.empty() ? VoiceProcessorSessionPtr() : m_sessions.begin()->second;
}

VoiceProcessorSessionPtr VoiceProcessor::GetSession(const SipUri &uri) const {
    auto i = m_sessions.find(uri);
    return i == m_sessions.end() ? VoiceProcessorSessionPtr() : i->second;
}

// True only with a nonzero codec rate and at least one active session. Before SessionStarted has
// set a codec this is false however many sessions are active, which keeps the devices closed.
bool VoiceProcessor::AudioIsActive() const {
    if (m_codecFormat.GetSamplesPerSecond() == 0) return false;
    for (auto &entry : m_sessions)
        if (entry.second->GetAudioActive()) return true;
    return false;
}

// Decided by the first session alone: the processor is peer-to-peer when that session's URI is not
// a channel. With no sessions it is false, so callers that get true may use FirstSession without a
// null check.
bool VoiceProcessor::IsP2P() const {
    return !m_sessions.empty() && !HalynCore::Uri::IsChannel(m_sessions.begin()->first);
}

bool VoiceProcessor::InEchoChannel() const {
    for (auto &entry : m_sessions)
        if (entry.second->GetChannelAudioEffectType() == HalynCore::ChannelAudioEffectTypeEcho) return true;
    return false;
}

// Every condition must hold, and the order matters because m_audioUnit and m_audioConfManager are
// tested before they are used. Capture and render must both be open, and a device with its own
// echo canceller turns this one off.
bool VoiceProcessor::EchoCancellationEnabled() const {
    return getAecEnabled() && m_audioUnit && m_audioUnit->GetIsOpenForCapture() && m_audioUnit->GetIsOpenForRender() &&
           !m_audioUnit->HasEmbeddedAEC() && m_audioConfManager &&
           m_audioConfManager->GetAcousticEchoCancellationEnabled() && !InEchoChannel() && !ForceNoAec();
}

// Also called when m_audioUnit is null, which is how the sessions let go of a unit that has just
// been closed.
void VoiceProcessor::SetAllSessionsAudioUnit() {
    for (auto &entry : m_sessions) entry.second->SetAudioUnit(m_audioUnit);
}

// --- sessions -------------------------------------------------------------------

VoidMethodResult VoiceProcessor::UpdateSession(
    const SipUri &userUri, const SipUri &sessionUri, const String &groupHandle, const String &sessionHandle,
    bool audioActive, const MessageHandlerId &captureManager, const MessageHandlerId &renderManager,
    const HalynMedia::AudioConfigurationUpdate &update, const HalynMedia::VadConfiguration &vad,
    HalynMedia::AudioEventFrequency frequency, const HalynMedia::VoiceFontTransform &font, const String &displayName,
    uint32_t, const Users &blockedUsers, const SmartPtr<HalynCore::MediaStats> &stats) {
    // A processor serves a single user. Once m_userUri is valid, a call for a different user is
    // refused before anything is changed.
    if (m_userUri.IsValid() && m_userUri != userUri) return VoidMethodResult(HalynSystem::kErrorInvalidArgument);
    m_stats = stats;
    // The application hooks report the group handle and session URI of the first update. Sessions
    // added later do not change them.
    if (!m_hookNamesSet) {
        m_hookGroupHandle = groupHandle;
        m_hookSessionUri = sessionUri.GetFullUri();
        m_hookNamesSet = true;
    }
    // Runs on the first update, and again only after Shutdown has cleared the manager. Both
    // handlers are looked up first, so a failed lookup leaves no listener bound.
    if (!m_audioConfManager) {
        auto apartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
        if (!apartment) return VoidMethodResult(HalynSystem::kErrorNoReason);
        AudioConfManagerPtr capture(apartment->GetHandler(captureManager));
        if (!capture) return VoidMethodResult(HalynSystem::kErrorNoReason);
        AudioConfManagerPtr render(apartment->GetHandler(renderManager));
        if (!render) return VoidMethodResult(HalynSystem::kErrorNoReason);
        m_audioConfManager = render;
        BindAudioConfManagerEvents(true);
    }
    m_audioConfManager->Update(update);
    m_resolver.AddUri(sessionUri, ComputeHash(sessionUri));
    m_userUri = userUri;
    m_audioEventFrequency = frequency;

    VoiceProcessorSessionPtr session = GetSession(sessionUri);
    if (!session) {
        session = VoiceProcessorSession::Create(sessionUri, ComputeHash(sessionUri), sessionHandle, m_frameInterval,
                                                m_userUri, blockedUsers);
        // The session goes into both maps before the sizes are compared. Its hash comes from the
        // same ComputeHash that the resolver entry uses.
        m_sessions.insert(sessionUri, session);
        m_sessionsByHash.insert(session->GetHash(), session);
        CheckSessionMaps();
    }
    const bool wasActive = AudioIsActive();
    session->SetAudioActive(audioActive);
    if (AudioIsActive()) {
        const bool haveDevice =
            !m_audioConfManager->GetCaptureDeviceId().IsEmpty() || !m_audioConfManager->GetRenderDeviceId().IsEmpty();
        // Covers a session that turns active after SessionStarted has run, when the codec is known
        // but no unit is open yet. If SessionStarted has not run, the rate is still missing and
        // the unit is opened there instead.
        if (!m_audioUnit && m_codecFormat.GetSamplesPerSecond() != 0 && haveDevice &&
            m_engineFormat.GetBitsPerChannel() == 16 && m_engineFormat.GetSamplesPerSecond() != 0 &&
            m_engineFormat.GetChannelsPerSample() != 0)
            OpenAudioUnit(m_audioConfManager->GetCaptureDeviceId(), m_audioConfManager->GetRenderDeviceId(),
                          HalynMediaHna::GetDeviceFactory());
        session->SetAudioUnit(m_audioUnit);
    }
    VoidMethodResult r = SetVadProperties(vad);
    if (r.GetError()) {
        session->SetAudioActive(wasActive);
        return r;
    }
    r = UpdateVoiceFontTransform(font);
    if (r.GetError()) return r;
    m_displayName = displayName;
    m_userHash = ComputeHash(userUri);
    // Taking the last active session out of audio releases the devices, although the session
    // itself stays in the maps.
    if (!AudioIsActive()) CloseAudioDevicesAndState();
    return VoidMethodResult();
}

// Changes one session's audio state. A session that goes inactive is also dropped unless keep is
// set, while an unknown URI counts as success, so repeating the call is harmless.
VoidMethodResult VoiceProcessor::UpdateSessionAudioActive(const SipUri &sessionUri, bool audioActive, bool keep) {
    VoiceProcessorSessionPtr session = GetSession(sessionUri);
    if (!session) return VoidMethodResult();
    session->SetAudioActive(audioActive);
    if (!AudioIsActive()) CloseAudioDevicesAndState();
    if (!audioActive && !keep) {
        VoidMethodResult vr = DropSession(sessionUri);
        HN_CHECK(vr.GetError() == 0, "vr == ErrorSuccess");
    }
    return VoidMethodResult();
}

VoidMethodResult VoiceProcessor::DropSession(const SipUri &sessionUri) {
    // The local smart pointer keeps the session alive while it is closed and removed from both
    // maps.
    VoiceProcessorSessionPtr session = GetSession(sessionUri);
    if (!session) return VoidMethodResult();
    m_sessionsByHash.erase(session->GetHash());
    session->Close();
    m_sessions.erase(sessionUri);
    CheckSessionMaps();
    // With the last session gone the echo canceller and gain control are terminated and the
    // transmit policy goes back to its initial setting, the same one the constructor chooses.
    if (m_sessions.empty()) {
        if (m_aec) m_aec->Terminate();
        if (m_agc) m_agc->Terminate();
        m_transmitPolicy.SetTransmitFirstActive();
    }
    if (!AudioIsActive()) CloseAudioDevicesAndState();
    return VoidMethodResult();
}

// --- media ----------------------------------------------------------------------

void VoiceProcessor::FreeMedia(void *rtpSession, void *rtpProfile) {
    // A pair that is already ours stays; any other would leak its socket.
    if (rtpSession == m_rtpSession && rtpProfile == m_rtpProfile) return;
    // Only the half that is not ours is freed. If the session matches m_rtpSession but the profile
    // differs, null is passed for the session and just the profile goes.
    free_rtp_items(rtpSession == m_rtpSession ? nullptr : rtpSession,
                   rtpProfile == m_rtpProfile ? nullptr : rtpProfile);
}

void VoiceProcessor::SessionStarted(void *rtpSession, void *rtpProfile, const String &mimeType, int availableCodecs) {
    // A second start while one is running is ignored, but the pointers handed in were given away
    // by the caller, so they still have to be released.
    if (m_started) {
        FreeMedia(rtpSession, rtpProfile);
        return;
    }
    CodecType codec = HalynCore::CodecTypeNone;
    uint32_t rate = 0;
    uint32_t mask = static_cast<uint32_t>(availableCodecs);
    uint32_t subTypeMask = mask;
    if (mimeType == "SIREN14-3D") {
        codec = HalynCore::CodecTypeSiren143d;
        rate = 32000;
        m_availableCodecs = 0;
    } else if (mimeType == "VEVAVOZUD") {
        // Keeps the three lowest codec bits, so an offered mask of 15 becomes 7 for a peer-to-peer
        // call. The reduced mask then governs the codec, the rate, the encoder subtype and any
        // later switch.
        if (IsP2P()) mask &= 7;  // Opus is for channels only
        codec = HalynCore::BestAvailableCodecType(mask, 0xFFFFFFFFu);
        rate = HalynCore::BestAvailableCodecSampleRate(mask, 0xFFFFFFFFu);
        m_availableCodecs = mask;
        subTypeMask = mask;
    }
    // Reached with no codec for an unknown MIME type, or when the mask yields none. Nothing has
    // been stored or started yet, so freeing the pair is the only cleanup.
    if (!HN_CHECK(codec != HalynCore::CodecTypeNone, "codecType != CodecTypeNone")) {
        FreeMedia(rtpSession, rtpProfile);
        return;
    }
    m_mimeType = mimeType;
    // Must come before OpenAudioUnit, which does nothing while the codec rate is 0 and takes the
    // device's sample rate from this format.
    SetCodecType(codec, rate);
    m_started = true;
    m_adPlaying = false;
    // From here the processor owns the pair, and SessionStopped frees it even if the method
    // returns early below.
    m_rtpSession = rtpSession;
    m_rtpProfile = rtpProfile;
    m_sendTimestamp = 0;
    m_receiveTimestamp = 0;
    UpdateStats();
    if (!HN_CHECK(m_audioConfManager, "!m_AudioConfManager.IsNull()")) return;
    if (!m_audioConfManager->GetCaptureDeviceId().IsEmpty() || !m_audioConfManager->GetRenderDeviceId().IsEmpty())
        OpenAudioUnit(m_audioConfManager->GetCaptureDeviceId(), m_audioConfManager->GetRenderDeviceId(),
                      HalynMediaHna::GetDeviceFactory());
    SetAllSessionsAudioUnit();
    m_encoder = alloc_lumo_encoder(HalynCore::BestAvailableLumoSubType(subTypeMask));
    m_decoder = alloc_lumo_decoder();
    // The apartment is remembered so that SessionStopped removes the listener from the same one it
    // was added to, whichever apartment is current by then.
    m_tickApartment = HalynSystem::MessageRouter::Get()->GetCurrentApartment();
    if (m_tickApartment)
        m_tickApartment->_EventRealTimeTimerExpired(kRealTimeKey)
            .AddEventListener(&VoiceProcessor::OnRealTimeTimerExpired, this);
    // A peer-to-peer call has no channel to announce the other side, so the remote participant's
    // audio start is raised from here. IsP2P has already established that a first session exists.
    if (IsP2P()) {
        VoiceProcessorSessionPtr first = FirstSession();
        ChannelAudioEffectProperties props;
        props.SetType(HalynCore::ChannelAudioEffectTypeStatic);
        first->SetProperties(props);
        auto event = ParticipantStateChangedEvent::Create();
        first->P2PRemoteAudioStarted(event, m_userUri);
        m_eventParticipantStateChangedLive.RaiseEvent(VoiceProcessorPtr(this), event);
    }
    if (g_hn_sdk_config.audio_started_hook)
        g_hn_sdk_config.audio_started_hook(g_hn_sdk_config.callback_cookie, m_hookGroupHandle.c_str(),
                                           m_hookSessionUri.c_str());
}

void VoiceProcessor::SessionStopped() {
    // Makes repeated calls harmless, including the one Shutdown makes after a normal stop.
    if (!m_started) return;
    m_started = false;
    // Takes the last figures while the RTP session, encoder and decoder still exist, since all
    // three are freed just below.
    UpdateStats();
    if (m_encoder) free_lumo_encoder(m_encoder);
    if (m_decoder) free_lumo_decoder(m_decoder);
    m_encoder = nullptr;
    m_decoder = nullptr;
    free_rtp_items(m_rtpSession, m_rtpProfile);
    m_rtpSession = nullptr;
    m_rtpProfile = nullptr;
    m_codecFormat = MediaFormat();
    if (m_tickApartment) {
        m_tickApartment->_EventRealTimeTimerExpired(kRealTimeKey)
            .RemoveEventListener(&VoiceProcessor::OnRealTimeTimerExpired, this);
        m_tickApartment = nullptr;
    }
    // Mirrors the start event raised by SessionStarted. When called from Shutdown the sessions are
    // already cleared, so IsP2P is false and no event is raised.
    if (IsP2P()) {
        auto event = ParticipantStateChangedEvent::Create();
        FirstSession()->P2PRemoteAudioStopped(event);
        m_eventParticipantStateChangedLive.RaiseEvent(VoiceProcessorPtr(this), event);
    }
    CloseAudioDevicesAndState();
    if (g_hn_sdk_config.audio_stopped_hook)
        g_hn_sdk_config.audio_stopped_hook(g_hn_sdk_config.callback_cookie, m_hookGroupHandle.c_str(),
                                           m_hookSessionUri.c_str());
}

VoidMethodResult VoiceProcessor::Shutdown() {
    if (m_aec) m_aec->Terminate();
    if (m_agc) m_agc->Terminate();
    if (m_captureVad) m_captureVad->Terminate();
    m_captureVad = nullptr;
    CloseAudioDevicesAndState();
    CheckSessionMaps();
    // Both maps are emptied together, after the audio unit is closed, so that CloseAudioUnit could
    // still take the unit away from each session.
    m_sessionsByHash.clear();
    m_sessions.clear();
    m_transmitPolicy.SetTransmitFirstActive();
    // The listeners have to go before the reference does, because BindAudioConfManagerEvents works
    // through m_audioConfManager and returns at once when it is null.
    BindAudioConfManagerEvents(false);
    m_audioConfManager = nullptr;
    // The rate is the ownership mark for the filter's heap memory. Zeroing it after the free keeps
    // a second Shutdown, such as the destructor's, from freeing it twice.
    if (m_derumblerRate) SOSFilterFreeHeap(&m_derumbler);
    m_derumblerRate = 0;
    m_limiterMade = false;
    m_codecFormat = MediaFormat(HalynCore::CodecTypeNone, 0, 0, 0);
    m_pendingSubType = 0;
    SessionStopped();
    return VoidMethodResult();
}

// Sets the coded format and the matching PCM format for the devices, both 16-bit mono at the same
// rate. An open audio unit is not touched, so after a change of rate the caller has to reopen it.
void VoiceProcessor::SetCodecType(CodecType codec, uint32_t rate) {
    m_codecFormat = MediaFormat(codec, rate, 16, 1);
    m_engineFormat = MediaFormat(HalynCore::CodecTypeNone, rate, 16, 1);
    // The filter is designed for one sample rate and is rebuilt only when that changes. Starting
    // from the constructor's 32000, a SIREN14-3D session at 32000 keeps the existing filter.
    if (m_derumblerRate != rate) {
        if (m_derumblerRate) SOSFilterFreeHeap(&m_derumbler);
        SOSFilterCreateDerumbler(&m_derumbler, kDerumblerCorner, rate);
        m_derumblerRate = rate;
    }
    if (m_stats) {
        AutoLock hold(m_stats->ThisLock());
        m_stats->UpstreamMediaFormat = m_codecFormat;
    }
}

// --- audio unit -----------------------------------------------------------------

VoidMethodResult VoiceProcessor::OpenAudioUnit(const CaptureDeviceId &capture, const RenderDeviceId &render,
                                               const HalynMedia::DeviceFactoryPtr &factory) {
    // An open unit is never replaced here. Asking for the same two devices succeeds without doing
    // anything and asking for others fails, so a change of device or rate needs CloseAudioUnit
    // first.
    if (m_audioUnit) {
        if (!HN_CHECK(m_audioUnit->GetCaptureDeviceId() == capture.GetId(),
                      "m_audioUnit->GetCaptureDeviceId() == captureDeviceId") ||
            !HN_CHECK(m_audioUnit->GetRenderDeviceId() == render.GetId(),
                      "m_audioUnit->GetRenderDeviceId() == renderDeviceId"))
            return VoidMethodResult(HalynSystem::kErrorNoReason);
        return VoidMethodResult();
    }
    // Having no active audio or no device at all is not an error. Success therefore does not
    // promise a unit, and callers must test m_audioUnit.
    if (!AudioIsActive() || (capture.IsEmpty() && render.IsEmpty())) return VoidMethodResult();
    // Built again for each opening because it depends on the engine's sample rate. It exists
    // before the device is tried, so it can be present without an audio unit.
    m_captureVad = HalynMedia::VoiceActivityDetector::Create(
        m_engineFormat, m_frameInterval, m_vadConfiguration.GetVadHangoverFrames(),
        m_vadConfiguration.GetVadSensitivity(), m_vadConfiguration.GetVadNoiseFloor(),
        m_vadConfiguration.GetVadAuto() != 0, false, getVadEnabled());
    // Any non-empty value makes every attempt to open fail as a device error would, which
    // exercises the callers' error path.
    if (!HalynSystem::ProcessManager::GetEnvVar("HALYN_FORCE_AUDIO_UNIT_FAILURE").empty())
        return VoidMethodResult(HalynSystem::kErrorDeviceOpenFailed);
    if (!factory) return VoidMethodResult(HalynSystem::kErrorNoReason);
    // Counts are in 20 ms frames and the factory takes milliseconds. With both left at 0 in the
    // configuration, capture gets 2 * 20 = 40 ms and render 4 * 20 = 80 ms.
    const uint32_t captureMs = BufferCount(g_hn_sdk_config.capture_buffer_count, kDefaultCaptureBufferFrames) * 20;
    const uint32_t renderMs = BufferCount(g_hn_sdk_config.render_buffer_count, kDefaultRenderBufferFrames) * 20;
    auto opened = factory->OpenAudioUnit(capture.GetId(), captureMs, render.GetId(), renderMs,
                                         m_codecFormat.GetSamplesPerSecond(), getAecEnabled(), getAgcEnabled());
    if (opened.GetError()) {
        HN_LOG_ERROR("OpenAudioUnit() failed " << capture.ToString() << " " << render.ToString() << " "
                                               << opened.GetError());
        return VoidMethodResult(opened.GetError());
    }
    m_audioUnit = opened.GetValue();
    HN_LOG_INFO("OpenAudioUnit() succeeded. this=" << static_cast<const void *>(this) << " captureDeviceId="
                                                   << capture.ToString() << " renderDeviceId=" << render.ToString());
    return VoidMethodResult();
}

void VoiceProcessor::CloseAudioUnit() {
    if (m_audioUnit) {
        HalynMedia::CaptureDeviceStats c;
        HalynMedia::RenderDeviceStats r;
        // The counters are read before the unit is closed and logged only if an underrun, overrun
        // or error occurred.
        m_audioUnit->GetStats(c, r);
        if (c.FramesUnderrun || c.FramesOverRun || c.Errors || r.FramesUnderrun || r.FramesOverRun || r.Errors)
            HN_LOG_WARNING("cFramesUnderrun="
                           << c.FramesUnderrun << ",cFramesOverRun=" << c.FramesOverRun << ",cErrors=" << c.Errors
                           << ",cFramesEnqueuedForRead=" << c.FramesEnqueuedForRead << ",cFramesRead=" << c.FramesRead
                           << ",rFramesUnderrun=" << r.FramesUnderrun << ",rFramesOverRun=" << r.FramesOverRun
                           << ",rErrors=" << r.Errors << ",rFramesEnqueuedForWrite=" << r.FramesEnqueuedForWrite
                           << ",rFramesWritten=" << r.FramesWritten << ",");
        m_audioUnit->Close();
        m_audioUnit = nullptr;
    }
    // Runs even if no unit was open, so no session is left holding a unit this processor has given
    // up.
    SetAllSessionsAudioUnit();
}

void VoiceProcessor::CloseAudioDevicesAndState() {
    CloseAudioUnit();
    m_firstPacket = false;
}

// Adds or removes all four device listeners with one flag, so binding and unbinding cannot cover
// different sets.
void VoiceProcessor::BindAudioConfManagerEvents(bool bind) {
    if (!m_audioConfManager) return;
    m_audioConfManager->_EventBeforeRenderDeviceChanged().UpdateEventListener(
        &VoiceProcessor::OnBeforeRenderDeviceChanged, this, bind);
    m_audioConfManager->_EventAfterRenderDeviceChanged().UpdateEventListener(
        &VoiceProcessor::OnAfterRenderDeviceChanged, this, bind);
    m_audioConfManager->_EventBeforeCaptureDeviceChanged().UpdateEventListener(
        &VoiceProcessor::OnBeforeCaptureDeviceChanged, this, bind);
    m_audioConfManager->_EventAfterCaptureDeviceChanged().UpdateEventListener(
        &VoiceProcessor::OnAfterCaptureDeviceChanged, this, bind);
}

// The unit is closed before the manager changes device and opened again in the matching handler
// afterwards. Without the close, OpenAudioUnit would find the old unit open and refuse the new
// device.
void VoiceProcessor::OnBeforeRenderDeviceChanged(const AudioConfManager::RenderDeviceEvent::args_t &) {
    CloseAudioUnit();
}

void VoiceProcessor::OnAfterRenderDeviceChanged(const AudioConfManager::RenderDeviceEvent::args_t &) {
    OnAfterCodecOrRenderDeviceChanged();
}

void VoiceProcessor::OnBeforeCaptureDeviceChanged(const AudioConfManager::CaptureDeviceEvent::args_t &) {
    CloseAudioUnit();
}

void VoiceProcessor::OnAfterCaptureDeviceChanged(const AudioConfManager::CaptureDeviceEvent::args_t &args) {
    // The new capture device is taken from the event, while the render device is read from the
    // manager.
    AfterCaptureDeviceChanged(args.GetArgs());
}

VoidMethodResult VoiceProcessor::AfterCaptureDeviceChanged(const CaptureDeviceId &id) {
    if (!AudioIsActive() || !m_audioConfManager) return VoidMethodResult();
    VoidMethodResult r = OpenAudioUnit(id, m_audioConfManager->GetRenderDeviceId(), HalynMediaHna::GetDeviceFactory());
    SetAllSessionsAudioUnit();
    return r;
}

void VoiceProcessor::OnAfterCodecOrRenderDeviceChanged() {
    if (m_audioConfManager)
        OpenAudioUnit(m_audioConfManager->GetCaptureDeviceId(), m_audioConfManager->GetRenderDeviceId(),
                      HalynMediaHna::GetDeviceFactory());
    // Needed whether or not the opening worked: the sessions get the new unit, or null if there is
    // none.
    SetAllSessionsAudioUnit();
}

// --- codecs ---------------------------------------------------------------------

CodecType VoiceProcessor::BestCodecTypeForNow(uint32_t mask) const {
    CodecType best = HalynCore::BestAvailableCodecType(m_availableCodecs, mask);
    if (best != HalynCore::CodecTypePcmu) return best;
    if (m_availableCodecs & 0x4) return HalynCore::CodecTypeSiren143d;
    if (m_availableCodecs & 0x2) return HalynCore::CodecTypeSiren73d;
    return HalynCore::CodecTypePcmu;
}

void VoiceProcessor::ProcessPossibleCodecSwitch(const SmartPtr<MtiInboundRosterListUpdate> &update) {
    // Only a VEVAVOZUD session can change codec while running, and only a roster update that
    // carries an in-audio value can cause it.
    if (!update || !update->GetInAudio().HasValue() || m_mimeType != "VEVAVOZUD") return;
    uint32_t mask = m_availableCodecs;
    for (auto &entry : m_sessions) {
        // Narrows the mask to what every session has in common. If nothing is left, the current
        // codec stays.
        mask &= entry.second->GetCommonAvailableCodecs();
        if (mask == 0) return;
    }
    // Also catches the case of no sessions, where the loop never ran and m_availableCodecs itself
    // is 0.
    if (mask == 0) return;
    const uint32_t best = HalynCore::CodecTypeToLumoSubType(BestCodecTypeForNow(mask));
    const uint32_t current = HalynCore::CodecTypeToLumoSubType(m_codecFormat.GetCodecType());
    if (best == 0) return;
    const uint32_t rankBest = HalynCore::LumoSubTypeRankOrder(best);
    const uint32_t rankCurrent = HalynCore::LumoSubTypeRankOrder(current);
    // When someone enters audio the codec may only move down in rank, and a pending choice gives
    // way only to a lower one. With current rank 3 and pending rank 2, a best of 1 replaces the
    // pending choice and a best of 2 is ignored.
    if (update->GetInAudio().GetValue()) {
        if (rankBest >= rankCurrent) return;
        if (m_pendingSubType && rankBest >= HalynCore::LumoSubTypeRankOrder(m_pendingSubType)) return;
        m_pendingSubType = best;
    } else {
        // When someone leaves audio the codec may only move up, to a rank above both the current
        // and the pending one.
        if (rankBest <= rankCurrent) return;
        if (!m_pendingSubType) {
            m_pendingSubType = best;
            return;
        }
        const uint32_t rankPending = HalynCore::LumoSubTypeRankOrder(m_pendingSubType);
        // A pending step down, or one to the same rank, is not overridden by a step up. It is
        // applied first, and a later update can raise the codec again.
        if (rankPending <= rankCurrent) return;
        if (rankBest <= rankPending) return;
        m_pendingSubType = best;
    }
}

// Applies the choice stored by ProcessPossibleCodecSwitch. The switch waits for the tick so that
// the format changes between frames and not in the middle of one. Subtype 0 means nothing is
// pending.
void VoiceProcessor::ProcessPendingCodecSwitch() {
    if (!m_pendingSubType) return;
    SetCodecType(HalynCore::LumoSubTypeToCodecType(m_pendingSubType),
                 HalynCore::LumoSubTypeToSampleRate(m_pendingSubType));
    if (m_encoder) lumo_set_send_subtype(m_encoder, m_pendingSubType);
    m_pendingSubType = 0;
    // The close is required: with the same devices still open, OpenAudioUnit would return early
    // and leave the unit running at the old sample rate.
    CloseAudioUnit();
    OnAfterCodecOrRenderDeviceChanged();
}

// --- the tick -------------------------------------------------------------------

void VoiceProcessor::OnRealTimeTimerExpired(const HalynSystem::Apartment::EventRealTimeTimerExpired::args_t &) {
    HalynSystem::IncStatImpl(g_stats, StatVoiceProcessorRealtimePolls);
    // Done first so that capture and render use the same codec format within a tick.
    ProcessPendingCodecSwitch();
    ProcessCapture();
    ProcessRender();
    UpdateStats();
    UpdateVadsAndGenerateParticipantEvents();
    // The flag makes this fire once instead of on every tick after the 90 seconds of silence have
    // passed.
    if (m_rtpSession && m_started && !m_zombieRaised && no_recv_rtp_for(m_rtpSession, kZombieSilenceMs)) {
        m_zombieRaised = true;
        m_eventCallZombie.RaiseEvent(VoiceProcessorPtr(this), HalynSystem::EventMessagePtr());
    }
}

// --- events and statistics ------------------------------------------------------

void VoiceProcessor::UpdateVadsAndGenerateParticipantEvents() {
    for (auto &entry : m_sessions) entry.second->UpdateVads(m_codecFormat);

    // Guards the division below against an interval of zero or less by assuming 20 ms, which gives
    // 50 ticks a second.
    const int64_t intervalMs =
        m_realtimeInterval.GetTotalMilliseconds() > 0 ? m_realtimeInterval.GetTotalMilliseconds() : 20;
    const uint32_t perSecond = static_cast<uint32_t>(1000 / intervalMs);
    // Turns a number of reports per second into a number of ticks. At 50 ticks a second, every(10)
    // is 5 ticks or 100 ms, every(5) is 10 ticks or 200 ms, and every(1) is 50 ticks or one
    // second.
    auto every = [perSecond](uint32_t div) {
        const uint32_t d = perSecond / div;
        return d > 0 ? d : 1u;  // a slow interval reports every tick rather than dividing by zero
    };
    bool due = false;
    // The case values are the reporting period in 20 ms frames, so 5 means every 100 ms. Other
    // values leave due false, and the sessions are still asked for events below.
    switch (static_cast<uint32_t>(m_audioEventFrequency)) {
    case 1:
        due = m_tickCount % every(50) == 0;
        break;
    case 5:
        due = m_tickCount % every(10) == 0;
        break;
    case 10:
        due = m_tickCount % every(5) == 0;
        break;
    case 50:
        due = m_tickCount % every(1) == 0;
        break;
    default:
        due = false;
        break;
    }
    auto event = ParticipantStateChangedEvent::Create();
    for (auto &entry : m_sessions)
        entry.second->GenerateParticipantStateChangeEvents(event, m_audioEventFrequency, due);
    // One event collects the changes of all sessions and is raised only if it holds something, so
    // quiet ticks cost the listeners nothing.
    if (!event->GetItems().empty()) m_eventParticipantStateChangedLive.RaiseEvent(VoiceProcessorPtr(this), event);

    // Dead sessions are noted during the loop and erased after it, because removing an entry from
    // m_sessions while iterating over it would invalidate the loop's iterator.
    HalynSystem::Vector<SipUri> dead;
    for (auto &entry : m_sessions) {
        entry.second->CleanUpDeadParticipants();
        if (entry.second->GetIsDead()) {
            entry.second->Close();
            m_sessionsByHash.erase(entry.second->GetHash());
            dead.push_back(entry.first);
        }
    }
    for (const SipUri &uri : dead) m_sessions.erase(uri);
    CheckSessionMaps();
    if (m_sessions.empty()) m_transmitPolicy.SetTransmitFirstActive();
    ++m_tickCount;
}

// Called at start, at stop and on each tick. The whole update is made under the stats object's own
// lock, so a reader holding that lock sees figures from one pass.
void VoiceProcessor::UpdateStats() {
    if (!m_stats) return;
    AutoLock hold(m_stats->ThisLock());
    // Each source is optional. Before media has started, or after it has been freed, its fields
    // simply keep their last values.
    if (m_rtpSession) update_rtp_stats(m_rtpSession, false, m_stats->CurrentRtpStats);
    m_stats->VadSensitivity = static_cast<int32_t>(m_vadConfiguration.GetVadSensitivity());
    m_stats->VadNoiseFloor = static_cast<int32_t>(m_vadConfiguration.GetVadNoiseFloor());
    m_stats->VadHangover = static_cast<int32_t>(m_vadConfiguration.GetVadHangoverFrames());
    if (m_audioConfManager) {
        m_stats->MicVolume = static_cast<int32_t>(m_audioConfManager->GetCaptureVolume());
        m_stats->SpeakerVolume = static_cast<int32_t>(m_audioConfManager->GetRenderVolume());
    }
    if (m_decoder) update_lumo_decoder_stats(m_decoder, false, *m_stats);
    if (m_encoder) update_lumo_encoder_stats(m_encoder, false, *m_stats);
}

}  // namespace HalynClient
