// Session and participant events as API events. The group binding attaches
// these (the account binding the participant-added one); each call fills
// one record from the event and the sending session and posts it.
#include "Frame.h"
#include "CopyStats.h"
#include "SessionRecords.h"
#include "halyn.api/TraceNames.h"
#include "halyn.client/LiveSession.h"
#include "halyn.client/LiveSessionGroup.h"
#include "halyn.client/LoginContext.h"
#include "halyn.system/Log.h"
#include "halyn/halyn.h"

namespace HalynApi {

using HalynClient::LiveSession;
using HalynClient::LiveSessionPtr;
using HalynClient::SessionBase;

namespace {

SessionHandles HandlesOf(const LiveSessionPtr &session) {
    SessionHandles handles;
    handles.session = session->GetObjectHandle().GetValue();
    handles.group = session->GetParent().GetValue();
    return handles;
}

// Time since the session connected; 0 when it never did or the clock
// stepped back.
HalynSystem::TimeSpan SinceConnect(const LiveSessionPtr &session, const HalynSystem::DateTime &now) {
    HalynSystem::DateTime connected = session->GetConnectTime();
    if (connected == HalynSystem::DateTime()) return HalynSystem::TimeSpan();
    HalynSystem::TimeSpan since = now - connected;
    return since.GetTotalMicroseconds() < 0 ? HalynSystem::TimeSpan() : since;
}

}  // namespace

HalynClient::LiveSessionGroupPtr Handlers::FindGroup(const HalynSystem::String &groupHandle) const {
    return HalynClient::LiveSessionGroupPtr(FindHandled(groupHandle.c_str(), "LiveSessionGroup"));
}

bool Handlers::IsCurrentUser(const HalynSystem::String &groupHandle, const HalynCore::SipUri &uri) const {
    HalynClient::LiveSessionGroupPtr group = FindGroup(groupHandle);
    if (group.IsNull()) {
        HN_LOG(HalynSystem::LogError, "!s.IsNull()");
        return false;
    }
    HalynClient::LoginContextPtr account(FindHandled(group->GetAccountHandle().GetValue().c_str(), "LoginContext"));
    if (account.IsNull()) {
        HN_LOG(HalynSystem::LogError, "!l.IsNull()");
        return false;
    }
    return IsSameUser(uri, account->GetUri());
}

void Handlers::OnSessionMediaStateChanged(const SessionBase::EventMediaStateChanged::args_t &args) {
    hn_pool_flush_internal();
    LiveSessionPtr session(args.GetSender());
    if (session.IsNull() || args.GetArgs().IsNull()) return;
    const HalynClient::MediaStateEvent &change = *args.GetArgs();
    SessionHandles handles = HandlesOf(session);
    hn_evt_media_stream_updated *event = MediaStreamRecord(change, handles, session->GetDurableMediaIdentifier());
    if (!event) return;
    if (change.GetState() == HalynCore::MediaStateDisconnected) {
        HalynClient::LiveSessionGroupPtr group = FindGroup(handles.group);
        if (!group.IsNull()) {
            HalynSystem::MethodResult<HalynCore::CallStatistics> stats = group->GetStats();
            if (stats.Succeeded() && !stats.GetValue().Sip.CallId.empty()) {
                event->call_stats = static_cast<hn_call_stats *>(hn_calloc_internal(1, sizeof(hn_call_stats)));
                if (event->call_stats) CopyStats(*event->call_stats, stats.GetValue(), false);
            }
        }
    }
    if (!m_eventAggregator.IsNull()) {
        HalynSystem::DateTime now = EventNow();
        m_eventAggregator->Add(now, m_relevantUri.c_str(), SessionMediaStateName(event->state).c_str(),
                               event->status_code, event->status_string ? event->status_string : "",
                               SinceConnect(session, now));
    }
    PostEvent(event, false);
}

void Handlers::OnSessionTextStateChanged(const SessionBase::EventTextStateChanged::args_t &args) {
    LiveSessionPtr session(args.GetSender());
    if (session.IsNull() || args.GetArgs().IsNull()) return;
    hn_evt_text_stream_updated *event =
        TextStreamRecord(*args.GetArgs(), HandlesOf(session), session->GetIsIncoming(), session->GetIsTextEnabled());
    PostEvent(event, true);
}

void Handlers::OnSessionIncomingSessionMessage(const SessionBase::EventIncomingSessionMessage::args_t &args) {
    LiveSessionPtr session(args.GetSender());
    if (session.IsNull() || args.GetArgs().IsNull()) return;
    SessionHandles handles = HandlesOf(session);
    HalynClient::LiveSessionGroupPtr group = FindGroup(handles.group);
    if (group.IsNull()) {
        HN_LOG(HalynSystem::LogError, "!sg.IsNull()");
        return;
    }
    HalynClient::LoginContextPtr account(FindHandled(group->GetAccountHandle().GetValue().c_str(), "LoginContext"));
    if (account.IsNull()) {
        HN_LOG(HalynSystem::LogError, "!l.IsNull()");
        return;
    }
    // A blocked sender's message is dropped without a trace.
    if (account->UserBlocked(args.GetArgs()->GetSender().GetUri())) return;
    hn_evt_message *event = MessageRecord(*args.GetArgs(), handles);
    PostEvent(event, true);
}

void Handlers::OnSessionUpdated(const SessionBase::EventSessionUpdated::args_t &args) {
    LiveSessionPtr session(args.GetSender());
    if (session.IsNull()) return;
    SessionSnapshot snapshot;
    snapshot.remoteUri = session->GetRemoteUri();
    snapshot.volume = session->GetVolume();
    snapshot.transmitEnabled = session->GetTransmitEnabled();
    snapshot.focused = session->GetIsFocused();
    snapshot.audioMuted = session->GetIsAudioMuted();
    snapshot.textMuted = session->GetIsTextMuted();
    snapshot.adPlaying = session->GetIsAdPlaying();
    snapshot.fontId = session->GetFontId();
    snapshot.mouth = session->GetMouthPosition();
    hn_evt_session_updated *event = SessionUpdatedRecord(snapshot, HandlesOf(session));
    PostEvent(event, true);
}

void Handlers::OnParticipantAdded(const SessionBase::EventParticipantAdded::args_t &args) {
    LiveSessionPtr session(args.GetSender());
    if (session.IsNull() || args.GetArgs().IsNull()) return;
    const HalynClient::ParticipantAddedEvent &added = *args.GetArgs();
    SessionHandles handles = HandlesOf(session);
    bool self = IsCurrentUser(handles.group, added.GetUri());
    hn_evt_participant_added *event = ParticipantAddedRecord(added, handles, self);
    if (!event) return;
    if (self && !m_eventAggregator.IsNull()) {
        HalynSystem::DateTime now = EventNow();
        m_eventAggregator->Add(now, event->participant_uri, "evt_participant_added-self", 0, "",
                               SinceConnect(session, now));
    }
    PostEvent(event, true);
}

void Handlers::OnParticipantRemoved(const SessionBase::EventParticipantRemoved::args_t &args) {
    LiveSessionPtr session(args.GetSender());
    if (session.IsNull() || args.GetArgs().IsNull()) return;
    SessionHandles handles = HandlesOf(session);
    const HalynClient::ParticipantRemovedEvent &removed = *args.GetArgs();
    hn_evt_participant_removed *event =
        ParticipantRemovedRecord(removed, handles, IsCurrentUser(handles.group, removed.GetIdentity().GetUri()));
    PostEvent(event, true);
}

void Handlers::OnParticipantUpdated(const SessionBase::EventParticipantUpdated::args_t &args) {
    LiveSessionPtr session(args.GetSender());
    if (session.IsNull() || args.GetArgs().IsNull()) return;
    SessionHandles handles = HandlesOf(session);
    const HalynClient::ParticipantUpdatedEvent &updated = *args.GetArgs();
    hn_evt_participant_updated *event =
        ParticipantUpdatedRecord(updated, handles, IsCurrentUser(handles.group, updated.GetUri()));
    PostEvent(event, true);
}

void Handlers::OnParticipantTypingStateChanged(const SessionBase::EventParticipantTypingStateChanged::args_t &args) {
    LiveSessionPtr session(args.GetSender());
    if (session.IsNull() || args.GetArgs().IsNull()) return;
    SessionHandles handles = HandlesOf(session);
    hn_evt_session_notification *event =
        TypingRecord(*args.GetArgs(), handles, IsCurrentUser(handles.group, args.GetArgs()->GetUri()));
    PostEvent(event, true);
}

void Handlers::OnParticipantHandRaisedStateChanged(
    const SessionBase::EventParticipantHandRaisedStateChanged::args_t &args) {
    LiveSessionPtr session(args.GetSender());
    if (session.IsNull() || args.GetArgs().IsNull()) return;
    SessionHandles handles = HandlesOf(session);
    hn_evt_session_notification *event =
        HandRaisedRecord(*args.GetArgs(), handles, IsCurrentUser(handles.group, args.GetArgs()->GetUri()));
    PostEvent(event, true);
}

}  // namespace HalynApi
