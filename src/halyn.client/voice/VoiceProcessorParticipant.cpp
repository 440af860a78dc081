/*
 * Keeps the state of one participant of a session, plays its audio and reports its changes.
 * Decoded frames pass a voice detector, then the volume step, and end in a positional source that
 * is created on demand once both a position and a render context exist. Roster updates and the
 * local capture result feed the same tracked values, each with a changed flag.
 * GenerateParticipantStateChangeEvents reads those flags, adds a full snapshot to the event and
 * clears them. The source belongs to its context, so it has to be closed before the context is
 * changed or dropped.
 */
#include "halyn.client/voice/VoiceProcessorParticipant.h"

#include "VoiceConstants.h"
#include "halyn.client/voice/VoiceClock.h"
#include "halyn.system/StringStream.h"

using HalynCore::LeftChannelReason;
using HalynCore::MediaFormat;
using HalynCore::MediaPayloadPtr;
using HalynCore::Position;
using HalynCore::SipUri;
using HalynCore::SpokenWhileMutedCodes;
using HalynMedia::AudioEventFrequency;
using HalynMedia::MtiInboundAudioPayload;
using HalynMedia::MtiInboundRosterListUpdate;
using HalynMedia::ParticipantStateChangedEventPtr;
using HalynSip::SipFrom;
using HalynSystem::Nullable;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

namespace {

// Ticks of silence between evaluations of a participant never heard.
constexpr uint32_t kSilentTicksPerEvaluation = 50;
// A talker stops counting as speaking this long after its last frame.
constexpr int64_t kSpeakingRecencyMs = 1000;
// Longest roster name kept in an identity.
constexpr size_t kRosterNameMax = 256;

// A roster name as an identity may hold it: no control bytes (they could end
// a header line it is later written into), at most 256 bytes, cut on a
// character boundary.
String RosterName(const String &name) {
    // Stripping comes first, so the limit applies to the bytes that are kept.
    String clean = SipFrom::StripControlCharacters(name);
    if (clean.size() <= kRosterNameMax) return clean;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character starts at
    // byte 255, byte 256 is a continuation, so the cut moves back to 255 and the character is
    // dropped whole.
    size_t cut = kRosterNameMax;
    while (cut > 0 && (static_cast<unsigned char>(clean.data()[cut]) & 0xC0) == 0x80) --cut;
    return clean.substr(0, cut);
}

}  // namespace

VoiceProcessorParticipantPtr VoiceProcessorParticipant::Create(const TimeSpan &frameInterval, uint32_t userHash,
                                                               uint32_t sessionHash, const SipFrom &identity,
                                                               const SipUri &sessionUri, const String &sessionHandle,
                                                               bool inAudio, uint32_t vadHangover,
                                                               uint32_t vadSensitivity, bool isAnonymousLogin,
                                                               bool isPlaceholder) {
    return VoiceProcessorParticipantPtr::FromNew(
        new VoiceProcessorParticipant(frameInterval, userHash, sessionHash, identity, sessionUri, sessionHandle,
                                      inAudio, vadHangover, vadSensitivity, isAnonymousLogin, isPlaceholder));
}

// Starts at volume 50, which CreateSourceIfNeeded turns into a source gain of 1.0. The distance
// values are kept here and handed to a source when one is made.
VoiceProcessorParticipant::VoiceProcessorParticipant(const TimeSpan &frameInterval, uint32_t userHash,
                                                     uint32_t sessionHash, const SipFrom &identity,
                                                     const SipUri &sessionUri, const String &sessionHandle,
                                                     bool inAudio, uint32_t vadHangover, uint32_t vadSensitivity,
                                                     bool isAnonymousLogin, bool isPlaceholder)
    : m_userHash(userHash),
      m_sessionHash(sessionHash),
      m_identity(identity),
      m_identityChanged(false),
      m_sessionUri(sessionUri),
      m_sessionHandle(sessionHandle),
      m_inAudio(inAudio, inAudio),
      m_volume(50, false),
      m_role(HalynCore::ParticipantTypeUser, false),
      m_mouthPositionType(MouthPositionTypeRelative),
      m_referenceDistance(10.0),
      m_rolloffFactor(2.0),
      m_maxDistance(80.0),
      m_volumeTransformer(HalynMedia::VolumeTransformer::Create()),
      m_hasRendered(false),
      m_vadHangover(vadHangover),
      m_vadSensitivity(vadSensitivity),
      m_silentTicks(0),
      m_frameInterval(frameInterval),
      m_lastAudioTime(),
      m_isAnonymousLogin(isAnonymousLogin),
      m_isPlaceholder(isPlaceholder),
      m_isSelf(false),
      m_availableCodecs(0) {}

// The source has to be deleted through its context, which is still held at this point.
VoiceProcessorParticipant::~VoiceProcessorParticipant() { CloseSource(); }

// True when there is a context to play into, the participant is in audio and neither kind of mute
// is set.
bool VoiceProcessorParticipant::WillRender() const {
    return m_context && m_inAudio.Get() && !m_moderatorMutedAudio.Get() && !m_locallyMutedAudio.Get();
}

// Leaving audio gives up the source. Nothing is made on joining; the next frame written creates
// it.
void VoiceProcessorParticipant::SetInAudio(bool v) {
    m_inAudio.Set(v);
    if (!v) CloseSource();
}

void VoiceProcessorParticipant::SetUserUri(const SipUri &uri) {
    m_identity.SetUri(uri);
    m_identityChanged = true;
}

void VoiceProcessorParticipant::SetDisplayName(const Nullable<String> &name) {
    m_identity.SetDisplayName(RosterName(name.GetValue()));
    m_identityChanged = true;
}

void VoiceProcessorParticipant::SetAliasName(const Nullable<String> &name) {
    m_identity.SetAliasUserName(RosterName(name.GetValue()));
    m_identityChanged = true;
}

// May be called repeatedly, since the pointer is cleared. It needs the context that made the
// source, so callers must not replace m_context first.
void VoiceProcessorParticipant::CloseSource() {
    if (m_context && m_source) m_context->DeleteSource(m_source);
    m_source = nullptr;
}

void VoiceProcessorParticipant::SetPositionalRenderContext(const HalynMedia::RenderContextPtr &context) {
    // Setting the same context again must not tear down a source that is playing.
    if (context == m_context) return;
    CloseSource();
    m_context = context;
}

void VoiceProcessorParticipant::ClearContext() {
    CloseSource();
    m_context = nullptr;
}

// The position is stored even without a source, because CreateSourceIfNeeded waits for it. Losing
// the position closes the source.
void VoiceProcessorParticipant::SetMouth(const Nullable<Position> &mouth) {
    if (mouth == m_position) return;
    m_position = mouth;
    if (!m_source) return;
    if (mouth.HasValue())
        m_source->SetSpeakingPosition(mouth.GetValue(), GetIsMouthPositionTypeRelative());
    else
        CloseSource();
}

// Makes the source at the first frame that can be played. Success does not mean that a source
// exists: a missing position or context also returns without error, so WriteToSource tests
// m_source itself.
VoidMethodResult VoiceProcessorParticipant::CreateSourceIfNeeded() {
    if (m_source || !m_position.HasValue() || !m_context) return VoidMethodResult();
    auto made = m_context->CreateSource();
    if (made.GetError()) return VoidMethodResult(made.GetError());
    m_source = made.GetValue();
    if (!m_source) return VoidMethodResult();
    VoidMethodResult r = m_source->SetSpeakingPosition(m_position.GetValue(), GetIsMouthPositionTypeRelative());
    if (r.GetError()) return r;
    // Volume 50 is the neutral point: 25 gives a gain of 0.5 and 100 gives 2.0.
    if ((r = m_source->SetGain(m_volume.Get() / 50.0)).GetError()) return r;
    if ((r = m_source->SetMaxDistance(m_maxDistance)).GetError()) return r;
    if ((r = m_source->SetReferenceDistance(m_referenceDistance)).GetError()) return r;
    return m_source->SetRolloffFactor(m_rolloffFactor);
}

// Like the two setters below, it remembers the value for a source made later and passes it on to
// one that exists. An unchanged value causes no call.
void VoiceProcessorParticipant::SetReferenceDistance(double d) {
    if (d == m_referenceDistance) return;
    m_referenceDistance = d;
    if (m_source) m_source->SetReferenceDistance(d);
}

void VoiceProcessorParticipant::SetRolloffFactor(double r) {
    if (r == m_rolloffFactor) return;
    m_rolloffFactor = r;
    if (m_source) m_source->SetRolloffFactor(r);
}

void VoiceProcessorParticipant::SetMaxDistance(double m) {
    if (m == m_maxDistance) return;
    m_maxDistance = m;
    if (m_source) m_source->SetMaxDistance(m);
}

// A detector works for one format, so a change of format starts a new one without the old one's
// history.
void VoiceProcessorParticipant::MakeVadIfNeeded(const MediaFormat &format) {
    if (m_vad && m_vad->GetMediaFormat() == format) return;
    m_vad = HalynMedia::VoiceActivityDetector::Create(format, m_frameInterval, m_vadHangover, m_vadSensitivity,
                                                      kParticipantVadNoiseFloor, false, false, false);
}

// Without a source the frame is dropped. Otherwise it is labelled with the participant's uri and
// session handle before it is written.
void VoiceProcessorParticipant::WriteToSource(MediaPayloadPtr &frame) {
    CreateSourceIfNeeded();
    if (!m_source) return;
    frame->SetParticipantUri(GetUserUri());
    frame->SetSessionHandle(m_sessionHandle);
    m_source->Write(frame, false);
}

// Plays one decoded frame and returns whether it held speech. A frame that is muted, or has a
// volume of 0, returns false before detection.
bool VoiceProcessorParticipant::RenderSiren143DAudio(const SmartPtr<MtiInboundAudioPayload> &item, double gain,
                                                     bool renderMuted) {
    if (!item) return false;
    MediaPayloadPtr frame = item->DetachPCMEncodedAudioPayload();
    // In relative mode the position already held here wins over the one in the packet.
    const Nullable<Position> mouth = GetIsMouthPositionTypeRelative() ? m_position : item->GetMouth();
    // Done before the mute checks, so the position stays current while the participant cannot be
    // heard.
    if (mouth.HasValue()) SetMouth(mouth);
    if (!frame || m_moderatorMutedAudio.Get() || m_volume.Get() == 0 || m_locallyMutedAudio.Get() || renderMuted)
        return false;

    MakeVadIfNeeded(frame->GetMediaFormat());
    int speaking = 0;
    double energy = 0;
    uint32_t smoothed = 0;
    float fast, floor, threshold;
    m_vad->ComputeFromPayload(*frame, speaking, energy, smoothed, fast, floor, threshold);
    // Smoothed energy counts as well, so speaking 0 with smoothed energy 3 is still speech.
    const bool speech = speaking > 0 || smoothed != 0;
    if (GetUpdateEnergy()) {
        m_isSpeaking.Set(speech);
        m_energy.Set(energy);
    }
    m_hasRendered = true;
    // Comes after detection, so the reported energy does not depend on the listener's volume
    // setting.
    m_volumeTransformer->Transform(*frame, gain, m_volume.Get(), m_locallyMutedAudio.Get(), 1.0);
    WriteToSource(frame);
    m_lastAudioTime = VoiceClock::Now();
    return speech;
}

// The arrival of audio itself marks this participant as being in audio, with no roster update
// needed. Muting is left to the volume step here, and speech is judged by the speaking value
// alone.
void VoiceProcessorParticipant::RenderPSTNAudio(MediaPayloadPtr &frame, double gain, bool renderMuted) {
    if (!frame || renderMuted) return;
    MakeVadIfNeeded(frame->GetMediaFormat());
    SetInAudio(true);
    int speaking = 0;
    double energy = 0;
    uint32_t smoothed = 0;
    float fast, floor, threshold;
    m_vad->ComputeFromPayload(*frame, speaking, energy, smoothed, fast, floor, threshold);
    m_isSpeaking.Set(speaking > 0);
    m_energy.Set(energy);
    m_hasRendered = true;
    m_volumeTransformer->Transform(*frame, gain, m_volume.Get(), m_locallyMutedAudio.Get(), 1.0);
    WriteToSource(frame);
    m_lastAudioTime = VoiceClock::Now();
}

// Lets the detector judge silence for a participant that has not been rendered. The count reaches
// 50 on the 50th call, which evaluates and starts again from 0. Once a frame has been rendered the
// count stands still below 50 and every call returns early.
void VoiceProcessorParticipant::UpdateVad(const MediaFormat &format) {
    if (!m_hasRendered) ++m_silentTicks;
    if (m_silentTicks < kSilentTicksPerEvaluation) return;
    m_silentTicks = 0;
    MakeVadIfNeeded(format);
    int speaking = 0;
    double energy = 0;
    uint32_t smoothed = 0;
    float fast, floor, threshold;
    m_vad->ComputeFromSilence(speaking, energy, smoothed, fast, floor, threshold);
    m_isSpeaking.Set(speaking > 0);
    m_energy.Set(energy);
}

void VoiceProcessorParticipant::Silence() {
    m_isSpeaking.Set(false);
    m_energy.Set(0.0);
}

// Applies only the fields the update carries; absent ones keep their value.
void VoiceProcessorParticipant::ProcessRosterUpdate(const SmartPtr<MtiInboundRosterListUpdate> &u,
                                                    bool sessionAudioActive) {
    if (!u) return;
    // Goes through SetInAudio rather than the plain value, so that leaving audio also closes the
    // source.
    if (u->GetInAudio().HasValue()) SetInAudio(u->GetInAudio().GetValue());
    if (u->GetModeratorMutedAudio().HasValue()) m_moderatorMutedAudio.Set(u->GetModeratorMutedAudio().GetValue());
    if (u->GetLocallyMutedAudio().HasValue()) m_locallyMutedAudio.Set(u->GetLocallyMutedAudio().GetValue());
    if (u->GetLeftAudioReason().HasValue()) m_leftAudioReason.Set(u->GetLeftAudioReason());
    // Must follow the audio fields above, since it judges by the new state.
    if (!m_inAudio.Get() || m_locallyMutedAudio.Get() || m_moderatorMutedAudio.Get() || !sessionAudioActive) Silence();
    if (u->GetInText().HasValue()) m_inText.Set(u->GetInText().GetValue());
    if (u->GetModeratorMutedText().HasValue()) m_moderatorMutedText.Set(u->GetModeratorMutedText().GetValue());
    if (u->GetLocallyMutedText().HasValue()) m_locallyMutedText.Set(u->GetLocallyMutedText().GetValue());
    if (u->GetLeftTextReason().HasValue()) m_leftTextReason.Set(u->GetLeftTextReason());
    if (u->GetTyping().HasValue()) m_typing.Set(u->GetTyping().GetValue());
    if (u->GetHandRaised().HasValue()) m_handRaised.Set(u->GetHandRaised().GetValue());
    if (u->GetUri().HasValue()) SetUserUri(u->GetUri().GetValue());
    if (u->GetDisplayName().HasValue()) SetDisplayName(u->GetDisplayName());
    if (u->GetAliasName().HasValue()) SetAliasName(u->GetAliasName());
    if (u->GetSessionAuthorizationRole().HasValue()) m_role.Set(u->GetSessionAuthorizationRole().GetValue());
    // 0 means the update says nothing about codecs, so the known value stays.
    if (u->GetAvailableCodecs() != 0) m_availableCodecs = u->GetAvailableCodecs();
    // A roster update makes the participant real, which lets its plain state changes be reported.
    m_isPlaceholder = false;
}

// Takes the capture chain's result for the user's own participant. Energy and speaking are
// accepted only while it is in audio, unmuted and the session's audio is active.
void VoiceProcessorParticipant::ProcessLocalEnergyComputation(bool sessionAudioActive, double energy, bool isSpeaking,
                                                              const SpokenWhileMutedCodes &codes) {
    if (m_inAudio.Get() && !m_locallyMutedAudio.Get() && !m_moderatorMutedAudio.Get() && sessionAudioActive) {
        m_isSpeaking.Set(isSpeaking);
        m_energy.Set(energy);
    } else {
        Silence();
    }
    // Set outside the condition, because the codes matter precisely when the user is muted.
    m_codes.Set(codes);
    // Refreshed on silent ticks too, so the recency check does not mistake the user for a talker
    // whose frames have stopped.
    m_lastAudioTime = VoiceClock::Now();
}

// Decides whether the participant goes into this event, and if so adds its complete state rather
// than just the changes.
void VoiceProcessorParticipant::GenerateParticipantStateChangeEvents(const ParticipantStateChangedEventPtr &event,
                                                                     AudioEventFrequency frequency, bool reportDue,
                                                                     bool sessionAudioActive) {
    const bool active =
        m_inAudio.Get() && !m_locallyMutedAudio.Get() && !m_moderatorMutedAudio.Get() && sessionAudioActive;
    // The limit is inclusive: 1000 ms after the last frame still counts as speaking, 1001 ms does
    // not.
    const bool recent = active && (VoiceClock::Now() - m_lastAudioTime).GetTotalMilliseconds() <= kSpeakingRecencyMs;
    // Must come before the changed flags are read, so that falling silent is noticed in this same
    // call.
    if (!active || !recent) Silence();

    const bool uriValid = m_identity.GetUri().IsValid();
    const bool speakingOrEnergy = m_energy.GetChanged() || m_isSpeaking.GetChanged();
    const bool stateChanged = m_inAudio.GetChanged() || m_locallyMutedAudio.GetChanged() ||
                              m_moderatorMutedAudio.GetChanged() || m_leftAudioReason.GetChanged() ||
                              m_inText.GetChanged() || m_locallyMutedText.GetChanged() ||
                              m_moderatorMutedText.GetChanged() || m_leftTextReason.GetChanged() ||
                              m_volume.GetChanged() || m_handRaised.GetChanged() || m_typing.GetChanged() ||
                              m_identityChanged || m_role.GetChanged() || m_codes.GetChanged();
    // Energy and speaking are reported when a report is due, a speaking change also at once in the
    // OnSpeakingStateChange mode, and any other change at once unless this is a placeholder. All
    // three need a valid uri.
    const bool report =
        (reportDue && speakingOrEnergy && uriValid) ||
        (frequency == HalynMedia::AudioEventFrequencyOnSpeakingStateChange && m_isSpeaking.GetChanged() && uriValid) ||
        (!m_isPlaceholder && uriValid && stateChanged);
    // Returns with the flags still set, so a change that cannot be reported yet goes out with a
    // later event.
    if (!report || !event) return;

    auto item = event->AddParticipantStateChange(m_sessionUri, m_identity);
    item->SetEnergy(m_energy.Get());
    item->SetHandRaised(m_handRaised.Get());
    item->SetInAudio(m_inAudio.Get());
    item->SetInText(m_inText.Get());
    item->SetIsSpeaking(m_isSpeaking.Get());
    item->SetLeftAudioReason(m_leftAudioReason.Get());
    item->SetLeftTextReason(m_leftTextReason.Get());
    item->SetLocallyMutedAudio(m_locallyMutedAudio.Get());
    item->SetLocallyMutedText(m_locallyMutedText.Get());
    item->SetModeratorMutedAudio(m_moderatorMutedAudio.Get());
    item->SetModeratorMutedText(m_moderatorMutedText.Get());
    item->SetTyping(m_typing.Get());
    item->SetVolume(m_volume.Get());
    item->SetSessionAuthorizationRole(m_role.Get());
    item->SetHasSpokenWhileMutedCodes(m_codes.Get());
    item->SetIsAnonymousLogin(m_isAnonymousLogin ? 1 : 0);
    ClearChangedFlags();
}

// Has to cover every value tested in GenerateParticipantStateChangeEvents. A value added there but
// not here would stay marked as changed and be reported on every call.
void VoiceProcessorParticipant::ClearChangedFlags() {
    m_inAudio.ClearChanged();
    m_locallyMutedAudio.ClearChanged();
    m_moderatorMutedAudio.ClearChanged();
    m_leftAudioReason.ClearChanged();
    m_inText.ClearChanged();
    m_locallyMutedText.ClearChanged();
    m_moderatorMutedText.ClearChanged();
    m_leftTextReason.ClearChanged();
    m_isSpeaking.ClearChanged();
    m_energy.ClearChanged();
    m_volume.ClearChanged();
    m_handRaised.ClearChanged();
    m_typing.ClearChanged();
    m_role.ClearChanged();
    m_codes.ClearChanged();
    m_identityChanged = false;
}

String VoiceProcessorParticipant::ToString() const {
    HalynSystem::StringStream s;
    s << "VoiceProcessorParticipant userHash=" << m_userHash << " identity=" << m_identity.ToString()
      << " sessionHash=" << m_sessionHash << " sessionUri=" << m_sessionUri.ToString() << " inAudio=" << m_inAudio.Get()
      << " inText=" << m_inText.Get() << " leftAudioReason=" << m_leftAudioReason.Get()
      << " leftTextReason=" << m_leftTextReason.Get() << " speaking=" << m_isSpeaking.Get()
      << " energy=" << m_energy.Get() << " volume=" << m_volume.Get()
      << " position=" << (m_position.HasValue() ? m_position.GetValue().ToString() : String("(not set)"))
      << " referenceDistance=" << m_referenceDistance << " rolloff=" << m_rolloffFactor
      << " maxDistance=" << m_maxDistance << " anonymous=" << m_isAnonymousLogin << " placeholder=" << m_isPlaceholder;
    return s.str();
}

}  // namespace HalynClient
