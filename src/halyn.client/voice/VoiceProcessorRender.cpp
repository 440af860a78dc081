// Reception, decoding and rendering of each tick.
#include <cstring>

#include "HnMediaProc/HnMsOpenalHeader.h"
#include "RateLimitedCheck.h"
#include "VoiceConstants.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.core/ClientStats.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Lock.h"
#include "halyn.system/SdkConfig.h"
#include "halyn.system/Stats.h"

using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynCore::SipUri;
using HalynMedia::MtiInboundPayload;
using HalynMedia::MtiInboundRosterListUpdate;
using HalynSystem::AutoLock;
using HalynSystem::SmartPtr;

namespace HalynClient {

namespace {

// Ticks that render four or more frames share the last slot of the histogram, so its array needs
// indices 0 to 4.
constexpr uint32_t kHistogramTop = 4;

void Count(uint32_t slot) { HalynSystem::IncStatImpl(g_stats, slot); }

}  // namespace

// Runs one render tick. With an open device, each pass of the loop takes a device buffer, decodes
// one step of input and writes one mixed frame. Without one, the input is still decoded once, so
// the receive clock and the roster keep moving.
void VoiceProcessor::ProcessRender() {
    uint32_t rendered = 0;
    if (m_audioUnit && m_audioUnit->GetIsOpenForRender()) {
        // A device with room for ever more buffers must not hold the tick: at
        // most the configured number of frames per tick.
        const uint32_t most =
            g_hn_sdk_config.render_buffer_count ? g_hn_sdk_config.render_buffer_count : kDefaultRenderBufferFrames;
        const uint32_t samples = m_codecFormat.GetFrameSizeSamples(m_frameInterval);
        const MediaFormat stereo(m_codecFormat.GetCodecType(), m_codecFormat.GetSamplesPerSecond(), 16, 2);
        while (m_audioUnit && m_audioUnit->GetIsOpenForRender() && rendered < most) {
            auto buffer = m_audioUnit->GetBuffer(samples);
            if (buffer.GetError()) {
                // kErrorNoDataNow is the ordinary end of the loop and is not counted. Other errors
                // count as failures. Either way the frames already written in this tick stand.
                if (buffer.GetError() != HalynSystem::kErrorNoDataNow && m_stats) {
                    AutoLock hold(m_stats->ThisLock());
                    ++m_stats->RenderBufferFailures;
                }
                break;
            }
            ReceiveAndDecode();
            // Tested again because decoding runs a lot of code, and Mix would dereference a null
            // unit.
            if (!m_audioUnit) break;
            auto mixed = m_audioUnit->Mix();
            MediaPayloadPtr frame = mixed.GetValue();
            const bool silent = mixed.GetError() || !frame;
            if (silent) {
                if (m_stats) {
                    AutoLock hold(m_stats->ThisLock());
                    ++m_stats->RenderRecvUnderruns;
                }
                // The replacement has the size of a full stereo frame, so the hook, the echo
                // canceller and the device are fed on the same path whether or not the mixer had
                // something to give.
                frame = MediaPayloadPtr(new MediaPayload(stereo, stereo.GetFrameSizeBytes(m_frameInterval)));
            } else {
                // ReleaseBuffer gets a bare pointer and a sample count taken from the codec
                // format, not the frame's own size, so a frame of another size would not match
                // what the device is told.
                HN_TICK_CHECK(stereo.GetFrameSizeBytes(m_frameInterval) == frame->GetPayloadDataSize(),
                              "m_mediaFormat.ConvertToStereo().GetDefaultFrameSizeBytes() == "
                              "mixedPayload->GetPayloadDataSize()");
            }
            if (g_hn_sdk_config.incoming_audio_hook) {
                const MediaFormat &f = frame->GetMediaFormat();
                // A format reporting zero channels is treated as mono, which keeps the division
                // below from dividing by zero. For 1280 bytes of stereo, 1280 / (2 * 2) gives the
                // hook 320 samples per channel.
                const uint32_t channels = f.GetChannelsPerSample() ? f.GetChannelsPerSample() : 1;
                // The hook gets the frame's own memory, not a copy, and runs before the echo
                // canceller and the device. Samples it changes in place therefore reach both.
                g_hn_sdk_config.incoming_audio_hook(
                    g_hn_sdk_config.callback_cookie, m_hookGroupHandle.c_str(), m_hookSessionUri.c_str(),
                    reinterpret_cast<short *>(frame->GetPayloadData()),
                    static_cast<int>(frame->GetPayloadDataSize() / (channels * 2)),
                    static_cast<int>(f.GetSamplesPerSecond()), static_cast<int>(channels), silent ? 1 : 0);
            }
            if (EchoCancellationEnabled()) m_aec->rInProcess(frame);
            m_audioUnit->ReleaseBuffer(samples, buffer.GetValue(), frame->GetPayloadData());
            ++rendered;
        }
        if (m_stats) {
            AutoLock hold(m_stats->ThisLock());
            // Two frames go to slot 2 and seven to slot 4. Slot 0 means the device was open but no
            // frame was written.
            ++m_stats->RenderDevicePacketsConsecutivelyReadCount[rendered < kHistogramTop ? rendered : kHistogramTop];
        }
        return;
    }
    ReceiveAndDecode();
    if (m_stats) {
        AutoLock hold(m_stats->ThisLock());
        ++m_stats->RenderDeviceUnavailable;
        // Booked in the same slot as a tick that rendered one frame, so RenderDeviceUnavailable is
        // needed to tell the two apart.
        ++m_stats->RenderDevicePacketsConsecutivelyReadCount[1];
    }
}

// Fetches whatever is due at the current receive timestamp and handles it frame by frame. One call
// is one step of the receive clock, so a tick that renders three frames calls this three times.
void VoiceProcessor::ReceiveAndDecode() {
    lumo_recv_and_decode(m_decoder, m_rtpSession, m_receiveTimestamp, m_received);
    if (m_received.empty()) {
        if (m_stats) {
            AutoLock hold(m_stats->ThisLock());
            ++m_stats->RenderRecvUnderruns;
        }
    } else {
        for (size_t i = 0; i < m_received.size(); ++i) ProcessIncomingNetworkPayload(m_received[i]);
        // The vector is a member reused by the next call, so frames left in it would be handled
        // twice.
        m_received.clear();
    }
    // Advances even when nothing arrived, so a gap in the input uses up its time instead of
    // holding the clock back.
    m_receiveTimestamp += kRtpTimestampStepSamples;
}

// Takes one of two paths. An 8 kHz call with no sessions, or a P2P one, carries plain audio for
// the first session. Other payloads are parsed into items holding roster updates and audio for
// several sessions.
void VoiceProcessor::ProcessIncomingNetworkPayload(MediaPayloadPtr &frame) {
    if (!frame) return;
    if (m_codecFormat.GetSamplesPerSecond() == 8000 && (m_sessions.empty() || IsP2P())) {
        if (m_codecFormat.GetCodecType() != HalynCore::CodecTypePcmu) {
            Count(StatUnknownPayloads);
            return;
        }
        // The decoder puts its frame header before the 8 kHz PCM too: play
        // what follows it, labelled as the call's own format.
        if (frame->GetPayloadDataSize() < sizeof(HnMsOpenalHeader_t)) return;
        // The size test above must come first. A frame exactly as long as the header passes and is
        // left with no samples.
        frame->TrimFront(sizeof(HnMsOpenalHeader_t));
        frame->SetMediaFormat(MediaFormat(HalynCore::CodecTypeNone, 8000, 16, 1));
        // Numbered before the session lookup, so a frame discarded below still uses up a number.
        frame->SetSeqno(++m_receivedFrames);
        VoiceProcessorSessionPtr first = FirstSession();
        if (!first) {
            Count(StatPcmuNoSessionDiscards);
            return;
        }
        Count(StatPcmuPayloads);
        // Render mute is applied as volume 0 rather than by dropping the frame, so the participant
        // still receives it. This volume changes the samples themselves; the session adds its own
        // gain later.
        if (m_audioConfManager)
            m_renderVolumeTransformer->Transform(
                *frame, m_audioConfManager->GetRenderMuted() ? 0 : m_audioConfManager->GetRenderVolume());
        first->ProcessPSTNPayloadItem(frame);
        return;
    }
    Count(StatSiren14Payloads);
    SmartPtr<MtiInboundPayload> payload = MtiInboundPayload::Create(m_resolver, frame);
    if (!payload) return;
    const auto &items = payload->GetItems();
    // Roster updates are handled in a pass of their own before the audio, so audio in the same
    // payload finds the participants they add.
    for (const auto &item : items) {
        const SmartPtr<MtiInboundRosterListUpdate> &update = item->GetRosterListUpdate();
        if (!update) {
            Count(StatPayloadItemsNoRosterUpdates);
            continue;
        }
        Count(StatPayloadItemsRosterUpdates);
        auto s = m_sessionsByHash.find(update->GetSessionHash().GetValue());
        if (s == m_sessionsByHash.end()) {
            Count(StatRosterUpdateNoSession);
            continue;
        }
        VoiceProcessorSessionPtr session = s->second;
        Users muted = session->ProcessInboundRosterUpdate(update);
        // Now that a roster entry names this user, placeholders made from their audio are removed
        // from the other sessions too.
        RemovePlaceholderParticipants(update);
        VoiceProcessorParticipantPtr self = session->FindParticipant(m_userHash);
        if (self && self->GetInAudio()) {
            self->SetIsSelf(true);
            // Done once: the first time the local user is seen in audio, an advertisement still
            // marked as playing is ended. Later roster updates skip this.
            if (!m_firstPacket) {
                m_firstPacket = true;
                SetAdPlaying(false);
            }
        }
        ProcessPossibleCodecSwitch(update);
        RaiseMuteForMe(session->GetSessionUri(), muted, true);
    }
    if (!items.empty()) ++m_receivedFrames;
    const bool p2p = IsP2P();
    for (const auto &item : items) {
        const SmartPtr<HalynMedia::MtiInboundAudioPayload> &audio = item->GetAudioPayload();
        if (!audio) {
            Count(StatPayloadItemNoAudio);
            continue;
        }
        Count(StatPayloadItemWithAudio);
        VoiceProcessorSessionPtr session;
        VoiceProcessorParticipantPtr participant;
        if (p2p) {
            Count(StatPayloadItemSiren14P2P);
            // In a P2P call the session's URI is the remote user's, so the speaker's hash also
            // serves as the session hash.
            FindSessionByHashes(audio->GetUserHash(), audio->GetUserHash(), session, participant);
        } else {
            Count(StatPayloadItemSiren14NotP2P);
            FindSessionByHashes(audio->GetSessionHash(), audio->GetUserHash(), session, participant);
        }
        SetAdPlaying(audio->GetIsInjectedAudio());
        if (!session) {
            Count(StatPayloadItemWithAudioNoSession);
            continue;
        }
        // Audio can arrive before the roster entry of its speaker. A placeholder without a URI is
        // added so it can be heard, but silence (energy 0) creates nobody.
        if (!participant && audio->GetEnergy() > 0)
            participant = session->AddParticipant(
                m_audioUnit ? m_audioUnit->GetContext() : HalynMedia::RenderContextPtr(), audio->GetUserHash(),
                HalynSip::SipFrom(), true, false, true, audio->GetIsInjectedAudio());
        if (!participant) continue;
        Count(StatPayloadItemWithAudioHasSession);
        if (m_audioConfManager && audio->GetAudioPayload())
            m_renderVolumeTransformer->Transform(
                *audio->GetAudioPayload(),
                m_audioConfManager->GetRenderMuted() ? 0 : m_audioConfManager->GetRenderVolume());
        bool outOfFocus = false;
        // A session is lowered only if it is not in focus and some focused session is present.
        // With focus on A and only B joined, B plays at full gain; once A joins, B is lowered.
        if (!m_focus.empty() && !m_focus.contains(session->GetSessionUri())) {
            for (const SipUri &u : m_focus)
                if (m_sessions.contains(u)) {
                    outOfFocus = true;
                    break;
                }
        }
        session->ProcessInboundAudioPayloadItem(audio, participant, outOfFocus);
    }
}

// Both results are cleared first, so the caller can test them for null. A nonzero session hash
// must match exactly, with no fallback. Zero means the session is unknown, and one is chosen among
// those that hold the user.
void VoiceProcessor::FindSessionByHashes(uint32_t sessionHash, uint32_t userHash, VoiceProcessorSessionPtr &session,
                                         VoiceProcessorParticipantPtr &participant) const {
    session = nullptr;
    participant = nullptr;
    if (sessionHash != 0) {
        auto s = m_sessionsByHash.find(sessionHash);
        if (s != m_sessionsByHash.end()) {
            session = s->second;
            participant = session->FindParticipant(userHash);
        }
        return;
    }
    VoiceProcessorSessionPtr taken;
    for (auto &entry : m_sessionsByHash) {
        const VoiceProcessorSessionPtr &s = entry.second;
        if (!s->GetAudioActive() || s->GetRenderMuted() || !s->FindParticipant(userHash)) continue;
        if (!taken) {
            // A static session replaces a positional one at any volume, and another static one
            // only if louder; a positional one replaces nothing. Given positional 80, static 30
            // and static 50 in that order, the choice moves to 30 and then to 50. Equal volumes
            // keep the earlier one.
            taken = s;
        } else if (s->GetChannelAudioEffectType() == HalynCore::ChannelAudioEffectTypeStatic &&
                   (taken->GetChannelAudioEffectType() == HalynCore::ChannelAudioEffectTypePositional ||
                    s->GetRenderVolume() > taken->GetRenderVolume())) {
            taken = s;
        }
    }
    // With no active, unmuted session holding the user, the first session is used. The participant
    // may then be null, which lets the caller add a placeholder there.
    if (!taken) taken = FirstSession();
    session = taken;
    if (session) participant = session->FindParticipant(userHash);
}

void VoiceProcessor::RemovePlaceholderParticipants(const SmartPtr<MtiInboundRosterListUpdate> &update) {
    const uint32_t userHash = update->GetUserHash().GetValue();
    for (auto &entry : m_sessions) {
        VoiceProcessorParticipantPtr p = entry.second->FindParticipant(userHash);
        if (p && p->GetIsPlaceholder()) entry.second->RemoveParticipant(p);
    }
}

// Raises an event only on a change, so it can be called for every audio item. The flag is stored
// first, so a nested call with the same value returns at once.
void VoiceProcessor::SetAdPlaying(bool playing) {
    if (playing == m_adPlaying) return;
    m_adPlaying = playing;
    (playing ? m_eventAdPlayingStarted : m_eventAdPlayingStopped)
        .RaiseEvent(VoiceProcessorPtr(this), HalynSystem::EventMessagePtr());
}

// Raises one event per user, so an empty set raises none.
void VoiceProcessor::RaiseMuteForMe(const SipUri &session, const Users &users, bool muted) {
    for (const SipUri &u : users)
        m_eventMuteForMeRequested.RaiseEvent(VoiceProcessorPtr(this),
                                             HalynMedia::MuteForMeRequestedEvent::Create(session, u, muted));
}

}  // namespace HalynClient
