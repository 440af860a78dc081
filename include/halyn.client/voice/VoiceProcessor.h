// VoiceProcessor: the real-time audio engine of one session group. It lives
// on the process's real-time apartment ("Halyn Audio"), where its proxy
// creates it and forwards every call; the SIP media session reaches it
// directly for SessionStarted and SessionStopped. It holds the group's
// sessions, opens the duplex audio unit, owns the RTP session and profile it
// is handed, and every 20 ms captures, processes, encodes and sends one frame
// and receives, decodes, mixes in 3D and plays what came. Everything runs on
// that apartment's thread; it takes no lock but the shared statistics'.
//
// The process-wide part below exists before any voice processor does: five
// switches and the application's frame callback, written by the
// application's threads through the exported functions and read by the
// audio thread at any time (relaxed atomics: a change shows at the next
// read), and the hash that turns a SIP URI into the voice identity that
// voice packets carry.
#pragma once

#include <atomic>
#include <cstdint>

#include "HnMediaProc/HnVADFilters.h"
#include "HnMediaProc/VoiceActivityDetector.h"
#include "halyn.client/voice/LocalVoiceProcessor.h"
#include "halyn.client/voice/RtpGlue.h"
#include "halyn.client/voice/VoiceProcessorSession.h"
#include "halyn.core/MediaFormat.h"
#include "halyn.core/MediaStats.h"
#include "halyn.core/Position.h"
#include "halyn.core/SessionHashResolver.h"
#include "halyn.core/SipUri.h"
#include "halyn.media/AcousticEchoCancellation.h"
#include "halyn.media/AudioConfManager.h"
#include "halyn.media/AudioConfiguration.h"
#include "halyn.media/AudioEventFrequency.h"
#include "halyn.media/AutomaticGainControl.h"
#include "halyn.media/CircularMediaBuffer.h"
#include "halyn.media/DeviceInterfaces.h"
#include "halyn.media/MtiInboundPayload.h"
#include "halyn.media/MtiOutboundPayload.h"
#include "halyn.media/MuteForMeRequestedEvent.h"
#include "halyn.media/ParticipantStateChangedEvent.h"
#include "halyn.media/VadConfiguration.h"
#include "halyn.media/VoiceFontTransform.h"
#include "halyn.media/VoiceFontTransformer.h"
#include "halyn.media/VolumeTransformer.h"
#include "halyn.system/Apartment.h"
#include "halyn.system/Event.h"
#include "halyn.system/EventMessage.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/Set.h"
#include "halyn/hn_voiceprocessor.h"

namespace HalynClient {

class VoiceProcessor;
typedef HalynSystem::SmartPtr<VoiceProcessor> VoiceProcessorPtr;

class VoiceProcessor : public HalynSystem::InvokableObject {
    HALYN_CLASS_NAME(VoiceProcessor, HalynSystem::InvokableObject)

    typedef SessionBlocker::Users Users;
    typedef HalynSystem::Event<VoiceProcessorPtr, HalynMedia::ParticipantStateChangedEventPtr> ParticipantStateEvent;
    typedef HalynSystem::Event<VoiceProcessorPtr, HalynSystem::EventMessagePtr> MessageEvent;
    typedef HalynSystem::Event<VoiceProcessorPtr, HalynMedia::MuteForMeRequestedEventPtr> MuteForMeEvent;

    // Transmit policy modes.
    enum TransmitMode : uint32_t { TransmitFirstActive = 0, TransmitAll = 1, TransmitNone = 2, TransmitSession = 3 };
    struct TransmitPolicy {
        TransmitMode mode = TransmitFirstActive;
        HalynCore::SipUri uri;
        void SetTransmitFirstActive() {
            mode = TransmitFirstActive;
            uri = HalynCore::SipUri();
        }
        void SetTransmitAll() { mode = TransmitAll; }
        void SetTransmitNone() { mode = TransmitNone; }
        void SetTransmitSession(const HalynCore::SipUri &u) {
            mode = TransmitSession;
            uri = u;
        }
    };

    // The capture chain's speaking result of one frame.
    struct VADOutput {
        int speaking = 0;
        double energy = 0;
        uint32_t smoothedEnergy = 0;
        float fastLevel = 0, noiseLevel = 0, threshold = 0;
    };

    static VoiceProcessorPtr Create(const HalynSystem::MessageHandlerId &id);
    ~VoiceProcessor() override;

    // Events, raised on the audio apartment with this object as sender.
    ParticipantStateEvent &_EventParticipantStateChangedLive() { return m_eventParticipantStateChangedLive; }
    MessageEvent &_EventAudioInjectionCompleted() { return m_eventAudioInjectionCompleted; }
    MessageEvent &_EventAdPlayingStarted() { return m_eventAdPlayingStarted; }
    MessageEvent &_EventAdPlayingStopped() { return m_eventAdPlayingStopped; }
    MuteForMeEvent &_EventMuteForMeRequested() { return m_eventMuteForMeRequested; }
    MessageEvent &_EventCallZombie() { return m_eventCallZombie; }
    // Bound by the proxy; never raised here.
    MessageEvent &_EventAudioUnitFailure() { return m_eventAudioUnitFailure; }

    // Sessions. defaultSampleRate is accepted and not used.
    HalynSystem::VoidMethodResult UpdateSession(
        const HalynCore::SipUri &userUri, const HalynCore::SipUri &sessionUri, const HalynSystem::String &groupHandle,
        const HalynSystem::String &sessionHandle, bool audioActive, const HalynSystem::MessageHandlerId &captureManager,
        const HalynSystem::MessageHandlerId &renderManager, const HalynMedia::AudioConfigurationUpdate &update,
        const HalynMedia::VadConfiguration &vad, HalynMedia::AudioEventFrequency frequency,
        const HalynMedia::VoiceFontTransform &font, const HalynSystem::String &displayName, uint32_t defaultSampleRate,
        const Users &blockedUsers, const HalynSystem::SmartPtr<HalynCore::MediaStats> &stats);
    HalynSystem::VoidMethodResult UpdateSessionAudioActive(const HalynCore::SipUri &sessionUri, bool audioActive,
                                                           bool keep);
    HalynSystem::VoidMethodResult DropSession(const HalynCore::SipUri &sessionUri);

    // Media: the RTP session and profile belong to this object from here on
    // (a refused pair is freed unless it is the one held).
    void SessionStarted(void *rtpSession, void *rtpProfile, const HalynSystem::String &mimeType, int availableCodecs);
    void SessionStopped();
    HalynSystem::VoidMethodResult Shutdown();

    // The tick, a listener of the apartment's real-time event (key 2000).
    void OnRealTimeTimerExpired(const HalynSystem::Apartment::EventRealTimeTimerExpired::args_t &args);

    bool AudioIsActive() const;
    bool IsP2P() const;
    bool InEchoChannel() const;
    bool EchoCancellationEnabled() const;

    // Controls.
    HalynSystem::VoidMethodResult SetTxSession(const HalynCore::SipUri &session);
    HalynSystem::VoidMethodResult SetTxNoSession();
    HalynSystem::VoidMethodResult SetTxAllSessions();
    HalynSystem::VoidMethodResult Set3dAudioPositionSelf(const HalynCore::SipUri &session,
                                                         const HalynCore::Position &mouth,
                                                         const HalynCore::Position &ears);
    HalynSystem::VoidMethodResult SetSessionPosition(const HalynCore::SipUri &session, const HalynCore::Position &p);
    HalynSystem::VoidMethodResult SetCaptureDevice(const HalynMedia::CaptureDeviceId &id);
    HalynSystem::VoidMethodResult SetRenderDevice(const HalynMedia::RenderDeviceId &id);
    HalynSystem::VoidMethodResult SetCaptureDeviceMuted(bool muted);
    HalynSystem::VoidMethodResult SetRenderDeviceMuted(bool muted);
    HalynSystem::VoidMethodResult SetCaptureVolume(unsigned int volume);
    HalynSystem::VoidMethodResult SetRenderVolume(unsigned int volume);
    HalynSystem::VoidMethodResult SetRenderAutomaticGainControlEnabled(bool enabled);
    HalynSystem::VoidMethodResult SetSessionCaptureGain(const HalynCore::SipUri &session, unsigned int volume);
    HalynSystem::VoidMethodResult SetSessionRenderGain(const HalynCore::SipUri &session, unsigned int volume);
    HalynSystem::VoidMethodResult SetSessionRenderMuted(const HalynCore::SipUri &session, bool muted);
    HalynSystem::VoidMethodResult SetSessionFocus(const HalynCore::SipUri &session, bool focus);
    HalynSystem::VoidMethodResult ResetSessionFocus();
    HalynSystem::VoidMethodResult SetSessionVoiceFont(const HalynCore::SipUri &session,
                                                      const HalynMedia::VoiceFontTransform &font);
    HalynSystem::VoidMethodResult SetChannelProperties(const HalynCore::SipUri &session,
                                                       const HalynCore::ChannelAudioEffectProperties &properties);
    HalynSystem::VoidMethodResult SetParticipantVolume(const HalynCore::SipUri &session, const HalynCore::SipUri &user,
                                                       unsigned int volume);
    HalynSystem::VoidMethodResult SetParticipantMuted(const HalynCore::SipUri &session, const HalynCore::SipUri &user,
                                                      bool muted);
    HalynSystem::VoidMethodResult ClearBlockedUsers();
    HalynSystem::VoidMethodResult BlockUsers(const Users &users);
    HalynSystem::VoidMethodResult UnblockUsers(const Users &users);
    HalynSystem::VoidMethodResult SetVadProperties(const HalynMedia::VadConfiguration &vad);
    // Mixes the buffer into every captured frame until it runs out, and plays
    // it locally; 3004 for an empty buffer or one of another sample width or
    // channel count than the codec's (a running injection then goes on).
    HalynSystem::VoidMethodResult StartAudioInjection(const HalynMedia::CircularMediaBufferPtr &buffer);
    HalynSystem::VoidMethodResult StopAudioInjection();
    const LocalVoiceProcessorPtr &GetLocalVoiceProcessor() const { return m_localVoiceProcessor; }
    bool GetInjecting() const { return m_injecting; }

    // Read by tests and the proxy's owner on this apartment.
    const HalynCore::MediaFormat &GetCodecFormat() const { return m_codecFormat; }
    const HalynMedia::AudioUnitPtr &GetAudioUnit() const { return m_audioUnit; }
    VoiceProcessorSessionPtr GetSession(const HalynCore::SipUri &uri) const;
    size_t GetSessionCount() const { return m_sessions.size(); }
    const TransmitPolicy &GetTransmitPolicy() const { return m_transmitPolicy; }
    uint32_t GetAvailableCodecs() const { return m_availableCodecs; }
    uint32_t GetPendingSubType() const { return m_pendingSubType; }
    bool GetStarted() const { return m_started; }
    bool GetAdPlaying() const { return m_adPlaying; }
    uint32_t GetSendTimestamp() const { return m_sendTimestamp; }

    // The frame callback and its handle, always read and written together.
    struct VPcallbackPair {
        hn_voiceprocessor_frame_callback callback = nullptr;
        void *handle = nullptr;
    };

    // Default off. The derumbler stage of the capture chain runs.
    static void setCaptureDerumblerEnabled(bool enabled);
    static bool getCaptureDerumblerEnabled();
    // Default on. Passed to the audio unit when it opens; gates the echo stage.
    static void setAecEnabled(bool enabled);
    static bool getAecEnabled();
    // Default on. Passed to the audio unit; gates the gain-control stage.
    static void setAgcEnabled(bool enabled);
    static bool getAgcEnabled();
    // Default on with energy 1. Discontinuous transmission follows the flag
    // (off while detection is off); energy is the smoothed energy a frame
    // reports while detection is off.
    static void setVadEnabled(bool enabled, unsigned int energy);
    static bool getVadEnabled();
    static unsigned int getVadEnergy();
    // Default off. The gain-control coefficient follows the capture volume
    // and 3D render contexts get the maximum gain 1.4.
    static void setAdvancedAgcEnabled(bool enabled);
    static bool getAdvancedAgcEnabled();

    // Replaces the frame callback pair; a null callback switches reports off.
    // The audio thread never sees one pair's callback with another's handle.
    static void SetVPcallback(hn_voiceprocessor_frame_callback callback, void *handle);
    // The current pair, read whole without a lock.
    static VPcallbackPair GetVPcallback();

    // hn_str_hash of the URI's full text without tag.
    static uint32_t ComputeHash(const HalynCore::SipUri &uri);

    // Gain-control coefficient for a capture volume: 30 at 30 or below,
    // 1515 at 50, 3000 at 70 or above, linear between.
    static unsigned int GetAGCCoefficient(unsigned int volume);

protected:
    explicit VoiceProcessor(const HalynSystem::MessageHandlerId &id);

private:
    typedef HalynSystem::Map<HalynCore::SipUri, VoiceProcessorSessionPtr> SessionsByUri;
    typedef HalynSystem::Map<uint32_t, VoiceProcessorSessionPtr> SessionsByHash;

    void CheckSessionMaps() const;
    VoiceProcessorSessionPtr FirstSession() const;
    void SetAllSessionsAudioUnit();
    void BindAudioConfManagerEvents(bool bind);
    HalynSystem::VoidMethodResult OpenAudioUnit(const HalynMedia::CaptureDeviceId &capture,
                                                const HalynMedia::RenderDeviceId &render,
                                                const HalynMedia::DeviceFactoryPtr &factory);
    void CloseAudioUnit();
    void CloseAudioDevicesAndState();
    void SetCodecType(HalynCore::CodecType codec, uint32_t rate);
    HalynCore::CodecType BestCodecTypeForNow(uint32_t mask) const;
    void ProcessPendingCodecSwitch();
    void ProcessPossibleCodecSwitch(const HalynSystem::SmartPtr<HalynMedia::MtiInboundRosterListUpdate> &update);
    HalynSystem::VoidMethodResult UpdateVoiceFontTransform(const HalynMedia::VoiceFontTransform &font);
    void FreeMedia(void *rtpSession, void *rtpProfile);

    void OnBeforeRenderDeviceChanged(const HalynMedia::AudioConfManager::RenderDeviceEvent::args_t &args);
    void OnAfterRenderDeviceChanged(const HalynMedia::AudioConfManager::RenderDeviceEvent::args_t &args);
    void OnBeforeCaptureDeviceChanged(const HalynMedia::AudioConfManager::CaptureDeviceEvent::args_t &args);
    void OnAfterCaptureDeviceChanged(const HalynMedia::AudioConfManager::CaptureDeviceEvent::args_t &args);
    HalynSystem::VoidMethodResult AfterCaptureDeviceChanged(const HalynMedia::CaptureDeviceId &id);
    void OnAfterCodecOrRenderDeviceChanged();

    // Capture and transmission.
    void ProcessCapture();
    void ProcessInputQueue(HalynCore::MediaPayloadPtr &frame);
    void Derumble(HalynCore::MediaPayloadPtr &frame, hn_voiceprocessor_frame *record);
    void CancelEcho(HalynCore::MediaPayloadPtr &frame, hn_voiceprocessor_frame *record);
    void RunAGC(HalynCore::MediaPayloadPtr &frame, hn_voiceprocessor_frame *record);
    VADOutput RunVAD(HalynCore::MediaPayloadPtr &frame, hn_voiceprocessor_frame *record);
    bool TransformCaptureVolume(HalynCore::MediaPayloadPtr &frame, hn_voiceprocessor_frame *record);
    void InjectAudio(HalynCore::MediaPayloadPtr &frame, VADOutput &output, hn_voiceprocessor_frame *record);
    void DetectSpeakingWhileMuted(VADOutput &output, bool adPlaying, HalynCore::SpokenWhileMutedCodes &codes);
    bool SendPayloadToNetwork(HalynCore::MediaPayloadPtr &frame, const VADOutput &output);
    bool UpdateMouthAndEars(const HalynSystem::SmartPtr<HalynMedia::MtiOutboundPayload> &header);
    VoiceProcessorSessionPtr FindTransmittingSession();
    void FindTransmittingSessions(HalynSystem::Set<VoiceProcessorSessionPtr> &sessions) const;
    void UpdateSessionsAndParticipantsWithCaptureData(const VADOutput &output,
                                                      const HalynCore::SpokenWhileMutedCodes &codes);

    // Reception and rendering.
    void ProcessRender();
    void ReceiveAndDecode();
    void ProcessIncomingNetworkPayload(HalynCore::MediaPayloadPtr &frame);
    void FindSessionByHashes(uint32_t sessionHash, uint32_t userHash, VoiceProcessorSessionPtr &session,
                             VoiceProcessorParticipantPtr &participant) const;
    void RemovePlaceholderParticipants(const HalynSystem::SmartPtr<HalynMedia::MtiInboundRosterListUpdate> &update);
    void SetAdPlaying(bool playing);
    void RaiseMuteForMe(const HalynCore::SipUri &session, const Users &users, bool muted);

    // Events and statistics.
    void UpdateVadsAndGenerateParticipantEvents();
    void UpdateStats();
    void CountCapture(uint32_t framesRead, bool failed);

    SessionsByUri m_sessions;
    SessionsByHash m_sessionsByHash;
    HalynCore::SessionHashResolver m_resolver;
    HalynCore::SipUri m_userUri;
    uint32_t m_userHash;
    HalynSystem::String m_displayName;
    // What the application's hooks receive: the group's handle and the first
    // session's URI, both as first given.
    HalynSystem::String m_hookGroupHandle;
    HalynSystem::String m_hookSessionUri;
    bool m_hookNamesSet;
    HalynMedia::AudioEventFrequency m_audioEventFrequency;
    HalynCore::ChannelAudioEffectProperties m_channelProperties;
    HalynSystem::SmartPtr<HalynCore::MediaStats> m_stats;
    TransmitPolicy m_transmitPolicy;

    lumo_encoder *m_encoder;
    lumo_decoder *m_decoder;
    void *m_rtpSession;
    void *m_rtpProfile;
    HalynSystem::String m_mimeType;
    bool m_started;
    bool m_zombieRaised;
    uint32_t m_sendTimestamp;
    uint32_t m_receiveTimestamp;
    uint32_t m_availableCodecs;
    uint32_t m_pendingSubType;
    HalynCore::MediaFormat m_codecFormat;
    HalynCore::MediaFormat m_engineFormat;
    HalynSystem::SmartPtr<HalynSystem::Apartment> m_tickApartment;

    HalynMedia::AudioConfManagerPtr m_audioConfManager;
    HalynMedia::AudioUnitPtr m_audioUnit;

    HalynMedia::VoiceActivityDetectorPtr m_captureVad;
    HalynMedia::VoiceActivityDetectorPtr m_injectionVad;
    HalynMedia::AcousticEchoCancellationPtr m_aec;
    HalynMedia::AutomaticGainControlPtr m_agc;
    HalynMedia::VolumeTransformerPtr m_captureVolumeTransformer;
    HalynMedia::VolumeTransformerPtr m_renderVolumeTransformer;
    HalynMedia::VolumeTransformerPtr m_spareVolumeTransformer;
    SOSFilter m_derumbler;
    uint32_t m_derumblerRate;  // 0: no filter
    Limiter m_limiter;
    bool m_limiterMade;
    HalynMedia::VoiceFontTransformerPtr m_voiceFont;
    HalynMedia::VoiceFontTransform m_voiceFontTransform;
    HalynMedia::VadConfiguration m_vadConfiguration;
    HalynMedia::CircularMediaBufferPtr m_injectionBuffer;
    HalynMedia::AudioConfManagerPtr m_injectionManager;
    LocalVoiceProcessorPtr m_localVoiceProcessor;
    bool m_injecting;
    bool m_adPlaying;
    HalynSystem::Set<HalynCore::SipUri> m_focus;

    HalynSystem::TimeSpan m_frameInterval;
    HalynSystem::TimeSpan m_realtimeInterval;
    uint32_t m_tickCount;
    bool m_firstPacket;
    uint32_t m_receivedFrames;
    SimplePayloadPtrQueue m_received;
    HalynSystem::Set<VoiceProcessorSessionPtr> m_transmitting;

    ParticipantStateEvent m_eventParticipantStateChangedLive;
    MessageEvent m_eventAudioInjectionCompleted;
    MessageEvent m_eventAdPlayingStarted;
    MessageEvent m_eventAdPlayingStopped;
    MuteForMeEvent m_eventMuteForMeRequested;
    MessageEvent m_eventCallZombie;
    MessageEvent m_eventAudioUnitFailure;

    // The callback pair behind a sequence word: odd while a writer is
    // between its two stores, so a reader that saw it change reads again.
    struct CallbackSlot {
        std::atomic<uint32_t> sequence{0};
        std::atomic<hn_voiceprocessor_frame_callback> callback{nullptr};
        std::atomic<void *> handle{nullptr};
    };
    static CallbackSlot sVPcallback;

    static std::atomic<bool> s_captureDerumblerEnabled;
    static std::atomic<bool> s_aecEnabled;
    static std::atomic<bool> s_agcEnabled;
    static std::atomic<bool> s_vadEnabled;
    static std::atomic<unsigned int> s_vadEnergy;
    static std::atomic<bool> s_advancedAgcEnabled;
};

}  // namespace HalynClient
