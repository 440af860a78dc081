/*
 * Holds the participants of one voice session and turns roster updates, audio items and user
 * settings into calls on them. AddParticipant files a participant by user hash and, if its URI is
 * valid, by URI as well; network input is looked up by hash, most user requests by URI. Volume,
 * mute and block state meet when audio is rendered, while positions and distance settings go to
 * the audio unit's context. Settings made before a usable audio unit exists stay in the members
 * and are applied by UpdateContextIfPossible. The removal of the local user's participant through
 * RemoveParticipant marks the session dead.
 */
#include "halyn.client/voice/VoiceProcessorSession.h"

#include "VoiceConstants.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"
#include "halyn.system/Vector.h"

using HalynCore::ChannelAudioEffectProperties;
using HalynCore::ChannelAudioEffectType;
using HalynCore::MediaFormat;
using HalynCore::MediaPayloadPtr;
using HalynCore::Position;
using HalynCore::SipUri;
using HalynMedia::AudioEventFrequency;
using HalynMedia::MtiInboundAudioPayload;
using HalynMedia::MtiInboundRosterListUpdate;
using HalynMedia::ParticipantStateChangedEventPtr;
using HalynMedia::RenderContextPtr;
using HalynSip::SipFrom;
using HalynSystem::MethodResult;
using HalynSystem::Nullable;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::TimeSpan;
using HalynSystem::VoidMethodResult;

namespace HalynClient {

namespace {

// The mixer's maximum gain while advanced gain control is on.
constexpr double kAdvancedAgcMaxGain = 1.4;

}  // namespace

VoiceProcessorSessionPtr VoiceProcessorSession::Create(const SipUri &sessionUri, uint32_t sessionHash,
                                                       const String &sessionHandle, const TimeSpan &frameInterval,
                                                       const SipUri &localUserUri, const Users &blockedUsers) {
    return VoiceProcessorSessionPtr::FromNew(
        new VoiceProcessorSession(sessionUri, sessionHash, sessionHandle, frameInterval, localUserUri, blockedUsers));
}

// A new session is inactive, unmuted and at volume 50 both ways. Its position starts at the origin
// facing north, so participants can be given a mouth position before properties or a position are
// set.
VoiceProcessorSession::VoiceProcessorSession(const SipUri &sessionUri, uint32_t sessionHash,
                                             const String &sessionHandle, const TimeSpan &frameInterval,
                                             const SipUri &localUserUri, const Users &blockedUsers)
    : m_sessionUri(sessionUri),
      m_sessionHash(sessionHash),
      m_sessionHandle(sessionHandle),
      m_frameInterval(frameInterval),
      m_localUserUri(localUserUri),
      m_mouth(Nullable<Position>(Position()), true),
      m_ears(Nullable<Position>(Position()), true),
      m_sessionPosition(Position::OriginFacingNorth()),
      m_captureVolume(50),
      m_renderVolume(50),
      m_renderMuted(false),
      m_audioActive(false),
      m_transmitVadUpdated(false),
      m_volumeTransformer(HalynMedia::VolumeTransformer::Create()),
      m_dead(false),
      m_blocker(blockedUsers) {}

VoiceProcessorParticipantPtr VoiceProcessorSession::CreateParticipant(const TimeSpan &frameInterval, uint32_t userHash,
                                                                      uint32_t sessionHash, const SipFrom &identity,
                                                                      const SipUri &sessionUri, bool inAudio,
                                                                      uint32_t vadHangover, uint32_t vadSensitivity,
                                                                      bool isAnonymousLogin, bool isPlaceholder) {
    return VoiceProcessorParticipant::Create(frameInterval, userHash, sessionHash, identity, sessionUri,
                                             m_sessionHandle, inAudio, vadHangover, vadSensitivity, isAnonymousLogin,
                                             isPlaceholder);
}

// A session without properties counts as static. This matters to
// VoiceProcessor::FindSessionByHashes, where such a session can win over a positional one.
ChannelAudioEffectType VoiceProcessorSession::GetChannelAudioEffectType() const {
    return m_properties.HasValue() ? m_properties.GetValue().GetType() : HalynCore::ChannelAudioEffectTypeStatic;
}

// Returns a null context when there is no audio unit, so test the result before calling through
// it.
RenderContextPtr VoiceProcessorSession::CurrentContext() const {
    return m_audioUnit ? m_audioUnit->GetContext() : RenderContextPtr();
}

// Equal properties return early and leave the context untouched. New ones must be stored before
// the update below, which reads them from the member.
void VoiceProcessorSession::SetProperties(const ChannelAudioEffectProperties &properties) {
    if (m_properties.HasValue() && m_properties.GetValue() == properties) return;
    m_properties = properties;
    // AddParticipant uses the session position as the mouth position in a session that is not
    // positional, so it must have a value here.
    if (properties.GetType() != HalynCore::ChannelAudioEffectTypePositional && !m_sessionPosition.HasValue())
        m_sessionPosition = Position::OriginFacingNorth();
    UpdateContextIfPossible();
}

// Pushes the stored settings to the audio unit's context and hands that context to the
// participants. It does nothing until there is an open unit, a context and a set of properties, so
// it is called again when the unit or the properties change.
void VoiceProcessorSession::UpdateContextIfPossible() {
    if (!m_audioUnit || !m_audioUnit->GetIsOpenForRender() || !m_properties.HasValue()) return;
    RenderContextPtr context = m_audioUnit->GetContext();
    if (!context) return;
    const ChannelAudioEffectProperties &p = m_properties.GetValue();
    if (p.GetType() == HalynCore::ChannelAudioEffectTypePositional && m_ears.Get().HasValue()) {
        VoidMethodResult vr = context->SetListeningPosition(m_ears.Get().GetValue());
        HN_CHECK(vr.GetError() == 0, "vr == 0");
    }
    // While advanced gain control is on, its limit replaces the session's own: a configured
    // maximum of 2.0 becomes 1.4, and so does one of 1.0.
    context->SetMaxGain(VoiceProcessor::getAdvancedAgcEnabled() ? kAdvancedAgcMaxGain : p.GetMaxGain());
    context->SetDistanceModel(p.GetRolloffCurveType());
    // Walks the hash map because placeholders without a URI are found only there, and they need
    // the context too.
    for (auto &entry : m_participantsByHash) entry.second->SetPositionalRenderContext(context);
}

// Participants let go of the old unit's context before the unit is replaced, so none keeps
// rendering into it. If the new unit is null or not yet open, they stay without a context until a
// later update.
void VoiceProcessorSession::SetAudioUnit(const HalynMedia::AudioUnitPtr &unit) {
    if (unit == m_audioUnit) return;
    for (auto &entry : m_participantsByHash) entry.second->ClearContext();
    m_audioUnit = unit;
    UpdateContextIfPossible();
}

void VoiceProcessorSession::SetEars(const Position &ears) {
    if (m_ears.Get().HasValue() && m_ears.Get().GetValue() == ears) return;
    // Stored even when there is no context yet; UpdateContextIfPossible applies it later if the
    // session is positional.
    m_ears.Set(Nullable<Position>(ears));
    RenderContextPtr context = CurrentContext();
    if (context) {
        VoidMethodResult vr = context->SetListeningPosition(ears);
        HN_CHECK(vr.GetError() == 0, "vr == 0");
    }
}

// The position is kept as well as passed on, because AddParticipant gives it to those who join
// later when the session is not positional.
void VoiceProcessorSession::SetSessionPosition(const Nullable<Position> &position) {
    m_sessionPosition = position;
    for (auto &entry : m_participants) entry.second->SetMouth(position);
}

// An unknown user gives kErrorNotFound rather than a default volume, so check the error before
// using the value. A placeholder without a URI cannot be reached this way.
MethodResult<uint32_t> VoiceProcessorSession::GetParticipantVolume(const SipUri &user) const {
    VoiceProcessorParticipantPtr p = FindParticipant(user);
    if (!p) return MethodResult<uint32_t>(HalynSystem::VoidMethodResult(HalynSystem::kErrorNotFound));
    return MethodResult<uint32_t>(p->GetVolume());
}

// Nothing is remembered for a user who is not in the session: the call fails, and the volume is
// not applied when they join.
VoidMethodResult VoiceProcessorSession::SetParticipantVolume(const SipUri &user, uint32_t volume) {
    VoiceProcessorParticipantPtr p = FindParticipant(user);
    if (!p) return VoidMethodResult(HalynSystem::kErrorNotFound);
    p->SetVolume(volume);
    return VoidMethodResult();
}

// Sets the same participant mute that blocking uses, without touching the block list. Unblocking a
// blocked user therefore also lifts a mute set here.
VoidMethodResult VoiceProcessorSession::SetParticipantMuted(const SipUri &user, bool muted) {
    VoiceProcessorParticipantPtr p = FindParticipant(user);
    if (!p) return VoidMethodResult(HalynSystem::kErrorNotFound);
    p->SetMuted(muted);
    return VoidMethodResult();
}

// Finds placeholders too, and gives null when the hash is unknown. The overload below sees only
// participants filed under a URI.
VoiceProcessorParticipantPtr VoiceProcessorSession::FindParticipant(uint32_t userHash) const {
    auto i = m_participantsByHash.find(userHash);
    return i == m_participantsByHash.end() ? VoiceProcessorParticipantPtr() : i->second;
}

VoiceProcessorParticipantPtr VoiceProcessorSession::FindParticipant(const SipUri &user) const {
    auto i = m_participants.find(user);
    return i == m_participants.end() ? VoiceProcessorParticipantPtr() : i->second;
}

// Creates a participant, sets its mouth position, context and distance values, and only then files
// it in the maps, so lookups do not find it half configured. A null context is passed on as it is.
// Returns null if creation fails.
VoiceProcessorParticipantPtr VoiceProcessorSession::AddParticipant(const RenderContextPtr &context, uint32_t userHash,
                                                                   const SipFrom &identity, bool inAudio,
                                                                   bool isAnonymousLogin, bool isPlaceholder,
                                                                   bool isInjectedAudio) {
    // The caller must have looked up the hash first; one hash stands for one participant.
    HN_CHECK(!m_participantsByHash.contains(userHash), "i == m_participantsByHash.end()");
    VoiceProcessorParticipantPtr p =
        CreateParticipant(m_frameInterval, userHash, m_sessionHash, identity, m_sessionUri, inAudio,
                          kParticipantVadHangoverSegments, kParticipantVadSensitivity, isAnonymousLogin, isPlaceholder);
    if (!p) return p;
    const bool positional =
        m_properties.HasValue() && m_properties.GetValue().GetType() == HalynCore::ChannelAudioEffectTypePositional;
    // In a positional session a speaker has an absolute place of their own. Injected audio has
    // none, so it is placed relative to the listener, at the origin facing north. In other
    // sessions everyone is relative, at the session position.
    if (positional && !isInjectedAudio) {
        p->SetMouthPositionType(MouthPositionTypeAbsolute);
    } else {
        p->SetMouthPositionType(MouthPositionTypeRelative);
        p->SetMouth(positional ? Nullable<Position>(Position::OriginFacingNorth()) : m_sessionPosition);
    }
    p->SetPositionalRenderContext(context);
    if (m_properties.HasValue()) {
        const ChannelAudioEffectProperties &props = m_properties.GetValue();
        p->SetMaxDistance(props.GetThresholdDistance());
        p->SetRolloffFactor(props.GetRolloff());
        p->SetReferenceDistance(props.GetClampingDistance());
    }
    // A participant known only by its audio has no valid URI. It is filed by hash alone, where
    // audio and roster updates will find it.
    if (identity.GetUri().IsValid()) m_participants.insert(identity.GetUri(), p);
    m_participantsByHash.insert(userHash, p);
    return p;
}

// Each map entry is erased only if it holds this very participant, so a newer one under the same
// key survives. Pass a pointer held outside the maps, since p is still read after the first erase.
void VoiceProcessorSession::RemoveParticipant(const VoiceProcessorParticipantPtr &p) {
    if (!p) return;
    size_t removed = 0;
    auto byHash = m_participantsByHash.find(p->GetUserHash());
    if (byHash != m_participantsByHash.end() && byHash->second == p) {
        m_participantsByHash.erase(p->GetUserHash());
        ++removed;
    }
    auto byUri = m_participants.find(p->GetUserUri());
    if (byUri != m_participants.end() && byUri->second == p) {
        m_participants.erase(p->GetUserUri());
        ++removed;
    }
    // Losing the local user ends the session. The count keeps a participant that was in neither
    // map from ending it.
    if (removed && p->GetUserUri() == m_localUserUri) m_dead = true;
}

// Creates the participant if needed, then applies the update. Returns the users muted here because
// they are blocked, so the caller can raise the mute events.
VoiceProcessorSession::Users VoiceProcessorSession::ProcessInboundRosterUpdate(
    const SmartPtr<MtiInboundRosterListUpdate> &u) {
    Users muted;
    if (!u) return muted;
    const uint32_t userHash = u->GetUserHash().GetValue();
    VoiceProcessorParticipantPtr target = FindParticipant(userHash);
    // A participant without a valid URI was made from audio. It is removed, so the second lookup
    // finds nothing and the branch below builds a full one from the roster data.
    if (target && !target->GetUserUri().IsValid()) {
        RemoveParticipant(target);
        target = FindParticipant(userHash);
    }
    if (!target) {
        const bool inAudio = u->GetInAudio().HasValue() && u->GetInAudio().GetValue();
        const bool inText = u->GetInText().HasValue() && u->GetInText().GetValue();
        // A user in neither audio nor text is leaving or absent. If they are not known here, there
        // is nothing to create or update.
        if (!inAudio && !inText) return muted;
        SipFrom identity;
        if (u->GetUri().HasValue()) identity.SetUri(u->GetUri().GetValue());
        target = AddParticipant(CurrentContext(), userHash, identity, inAudio, u->GetIsAnonymousLogin().GetValue(),
                                false, false);
        if (!target) return muted;
        // The names go through the participant, which cleans them.
        if (u->GetDisplayName().HasValue()) target->SetDisplayName(u->GetDisplayName());
        if (u->GetAliasName().HasValue()) target->SetAliasName(u->GetAliasName());
        // This covers users blocked before they joined. It runs only on creation, and a user is
        // reported only when SetMuted says so, which avoids repeated mute events for later
        // updates.
        if (m_blocker.ShouldNotRenderAudio(userHash) && target->SetMuted(true)) muted.insert(target->GetUserUri());
    }
    target->ProcessRosterUpdate(u, m_audioActive);
    return muted;
}

// Multiplies the session gain by the out-of-focus gain: if the two volumes convert to 0.8 and 0.5,
// the item plays at 0.4. Session mute is passed on rather than ending the call here, so the
// participant still receives the item.
void VoiceProcessorSession::ProcessInboundAudioPayloadItem(const SmartPtr<MtiInboundAudioPayload> &item,
                                                           const VoiceProcessorParticipantPtr &participant,
                                                           bool outOfFocus) {
    if (!participant) return;
    double gain = m_volumeTransformer->ConvertVolumeToGain(m_renderVolume);
    if (outOfFocus) gain *= m_volumeTransformer->ConvertVolumeToGain(kOutOfFocusVolumePercent);
    // Checked by hash for each item, because BlockUsers finds participants by URI and so cannot
    // mute a placeholder that has none.
    if (m_blocker.ShouldNotRenderAudio(participant->GetUserHash())) return;
    participant->RenderSiren143DAudio(item, gain, m_renderMuted);
}

// A plain frame does not name its speaker, so it goes to the participant whose URI is the
// session's own. P2PRemoteAudioStarted adds that one; without it the frame is dropped.
void VoiceProcessorSession::ProcessPSTNPayloadItem(MediaPayloadPtr &frame) {
    VoiceProcessorParticipantPtr p = FindParticipant(m_sessionUri);
    if (!p) return;
    p->RenderPSTNAudio(frame, m_volumeTransformer->ConvertVolumeToGain(m_renderVolume), m_renderMuted);
}

// Three passes fix the order of the events: the local user while alive, then the others, then the
// local user if dead. On joining with A and B present the order is self, A, B; on leaving it is A,
// B, self.
void VoiceProcessorSession::GenerateParticipantStateChangeEvents(const ParticipantStateChangedEventPtr &event,
                                                                 AudioEventFrequency frequency, bool reportDue) {
    for (auto &entry : m_participants)
        if (entry.second->GetIsSelf() && !entry.second->GetIsDead())
            entry.second->GenerateParticipantStateChangeEvents(event, frequency, reportDue, m_audioActive);
    for (auto &entry : m_participants)
        if (!entry.second->GetIsSelf())
            entry.second->GenerateParticipantStateChangeEvents(event, frequency, reportDue, m_audioActive);
    for (auto &entry : m_participants)
        if (entry.second->GetIsSelf() && entry.second->GetIsDead())
            entry.second->GenerateParticipantStateChangeEvents(event, frequency, reportDue, m_audioActive);
}

void VoiceProcessorSession::UpdateVads(const MediaFormat &format) {
    for (auto &entry : m_participants)
        if (!entry.second->GetIsSelf()) entry.second->UpdateVad(format);
}

// Dead participants are collected first, because RemoveParticipant erases from the map being
// walked. The vector's pointers also keep them alive during removal. The first loop avoids
// building a vector when nobody is dead.
void VoiceProcessorSession::CleanUpDeadParticipants() {
    bool any = false;
    for (auto &entry : m_participants) any = any || entry.second->GetIsDead();
    if (!any) return;
    HalynSystem::Vector<VoiceProcessorParticipantPtr> dead;
    for (auto &entry : m_participants)
        if (entry.second->GetIsDead()) dead.push_back(entry.second);
    for (auto &p : dead) RemoveParticipant(p);
}

// Keeps the codec bits that the participants have in common: 0x7 and 0x5 give 0x5. With no
// participants the mask stays all ones, meaning no restriction.
uint32_t VoiceProcessorSession::GetCommonAvailableCodecs() const {
    uint32_t mask = 0xFFFFFFFFu;
    for (auto &entry : m_participants) mask &= entry.second->GetAvailableCodecs();
    return mask;
}

// A P2P call gets no roster here, so both ends are added by hand. The session URI stands for the
// remote user. If that user is already present, the call stops before adding or reporting
// anything. The event may be null.
void VoiceProcessorSession::P2PRemoteAudioStarted(const ParticipantStateChangedEventPtr &event,
                                                  const SipUri &localUserUri) {
    RenderContextPtr context = CurrentContext();
    if (!HN_CHECK(!m_participants.contains(m_sessionUri), "m_participants.find(m_sessionUri) == m_participants.end()"))
        return;
    const SipFrom remote(m_sessionUri, "", "");
    AddParticipant(context, VoiceProcessor::ComputeHash(m_sessionUri), remote, true, false, false, false);
    if (event) event->AddParticipantStateChange(m_sessionUri, remote)->SetInAudio(true);
    // When the two URIs are equal there is one participant for both ends; adding it again would
    // break the rule of one participant per hash.
    if (localUserUri != m_sessionUri) {
        const SipFrom local(localUserUri, "", "");
        AddParticipant(context, VoiceProcessor::ComputeHash(localUserUri), local, true, false, false, false);
        if (event) event->AddParticipantStateChange(m_sessionUri, local)->SetInAudio(true);
    }
}

// Reports each participant as out of audio and empties the URI map. It erases directly instead of
// through RemoveParticipant, so taking out the local user does not mark the session dead.
void VoiceProcessorSession::P2PRemoteAudioStopped(const ParticipantStateChangedEventPtr &event) {
    while (!m_participants.empty()) {
        // This copy keeps the participant alive after the map entry is erased, as its hash is
        // still needed for the second map.
        VoiceProcessorParticipantPtr p = m_participants.begin()->second;
        if (event) event->AddParticipantStateChange(m_sessionUri, p->GetIdentity())->SetInAudio(false);
        m_participants.erase(m_participants.begin());
        auto byHash = m_participantsByHash.find(p->GetUserHash());
        if (byHash != m_participantsByHash.end() && byHash->second == p) m_participantsByHash.erase(p->GetUserHash());
    }
}

// Returns only the users whose participant was actually muted by this call. Someone not in the
// session is still put on the block list, and ProcessInboundRosterUpdate mutes them when they
// join.
VoiceProcessorSession::Users VoiceProcessorSession::BlockUsers(const Users &users) {
    Users changed;
    for (const SipUri &u : users) {
        if (!m_blocker.Block(u)) continue;
        VoiceProcessorParticipantPtr p = FindParticipant(u);
        if (p && p->SetMuted(true)) changed.insert(u);
    }
    return changed;
}

// A user for whom Unblock returns false is skipped, so a mute set by hand on somebody who was not
// blocked stays in place.
VoiceProcessorSession::Users VoiceProcessorSession::UnblockUsers(const Users &users) {
    Users changed;
    for (const SipUri &u : users) {
        if (!m_blocker.Unblock(u)) continue;
        VoiceProcessorParticipantPtr p = FindParticipant(u);
        if (p && p->SetMuted(false)) changed.insert(u);
    }
    return changed;
}

VoiceProcessorSession::Users VoiceProcessorSession::ClearBlockedUsers() {
    Users changed;
    // Walks the users handed back by Clear, since the block list itself no longer holds them.
    for (const SipUri &u : m_blocker.Clear()) {
        VoiceProcessorParticipantPtr p = FindParticipant(u);
        if (p && p->SetMuted(false)) changed.insert(u);
    }
    return changed;
}

String VoiceProcessorSession::ToString() const {
    // These values may be unset, so each is tested before it is read.
    auto position = [](const Nullable<Position> &p) {
        return p.HasValue() ? p.GetValue().ToString() : String("(not set)");
    };
    HalynSystem::StringStream s;
    s << "VoiceProcessorSession uri=" << m_sessionUri.ToString() << " mouth=" << position(m_mouth.Get())
      << " ears=" << position(m_ears.Get()) << " sessionPosition=" << position(m_sessionPosition)
      << " properties=" << (m_properties.HasValue() ? m_properties.GetValue().ToString() : String("(not set)"))
      << " captureVolume=" << m_captureVolume << " renderVolume=" << m_renderVolume << " audioActive=" << m_audioActive;
    return s.str();
}

}  // namespace HalynClient
