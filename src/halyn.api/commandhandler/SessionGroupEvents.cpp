// A session group's life as API events: the account gains or loses it, it
// gains or loses a session, it changes, an injected file ends. The group
// binding also attaches the session and participant translators.
#include "Frame.h"
#include "SessionRecords.h"
#include "halyn.client/LiveSession.h"
#include "halyn.client/LiveSessionGroup.h"
#include "halyn.client/LoginContext.h"
#include "halyn.system/SdkConfig.h"
#include "halyn/halyn.h"
#include "sdk/HncEventPrims.h"

namespace HalynApi {

using HalynClient::LiveSessionGroupPtr;
using HalynClient::LiveSessionPtr;
using HalynClient::SessionGroupBase;
using HalynClient::SessionGroupBasePtr;

namespace {

constexpr int kMediaCompletionInjection = 3;  // SessionGroupAudioInjection

// An event keeps its own duplicate of each text. The strings come straight from getters, so a bare
// c_str() pointer could dangle once the statement ends.
char *Copy(const HalynSystem::String &text) { return hn_strdup_internal(text.c_str()); }

// Exactly 1 in the configuration's processing-mode word turns statistics on.
bool CallStatisticsOn() { return __atomic_load_n(&g_hn_sdk_config.processing_mode, __ATOMIC_RELAXED) == 1; }

// Appends to names without clearing it, so names already in the list stay. Policies that do not
// name a specific device are skipped: of three policies with one specific device among them, one
// name is added.
template <class TPolicy>
void AddDevices(const HalynSystem::Vector<TPolicy> &policies, HalynSystem::Vector<HalynSystem::String> &names) {
    // The order of the policies is kept in the names.
    for (size_t i = 0; i < policies.size(); ++i)
        if (policies[i].GetType() == HalynClient::DeviceSelectionPolicySpecificDevice)
            names.push_back(policies[i].GetDeviceId().GetId().GetDisplayName());
}

}  // namespace

// The explicit conversion to the base pointer selects the overload below. Passing group as it is
// would pick this overload again and recurse without end.
void Handlers::BindToEvents(const LiveSessionGroupPtr &group, bool add) {
    BindToEvents(SessionGroupBasePtr(group), add);
}

// Subscribing and unsubscribing share this one list, with add deciding which. An event added here
// is therefore also released when the group goes; one bound elsewhere would need its own release.
// A null group is ignored.
void Handlers::BindToEvents(const SessionGroupBasePtr &group, bool add) {
    if (group.IsNull()) return;
    group->_EventAfterSessionAdded().UpdateEventListener(&Handlers::OnSessionGroupAfterSessionAdded, this, add);
    group->_EventBeforeSessionRemoved().UpdateEventListener(&Handlers::OnSessionGroupBeforeSessionRemoved, this, add);
    group->_EventSessionGroupUpdated().UpdateEventListener(&Handlers::OnSessionGroupUpdated, this, add);
    group->_EventMediaStateChanged().UpdateEventListener(&Handlers::OnSessionMediaStateChanged, this, add);
    group->_EventTextStateChanged().UpdateEventListener(&Handlers::OnSessionTextStateChanged, this, add);
    group->_EventIncomingSessionMessage().UpdateEventListener(&Handlers::OnSessionIncomingSessionMessage, this, add);
    group->_EventSessionUpdated().UpdateEventListener(&Handlers::OnSessionUpdated, this, add);
    group->_EventParticipantRemoved().UpdateEventListener(&Handlers::OnParticipantRemoved, this, add);
    group->_EventParticipantUpdated().UpdateEventListener(&Handlers::OnParticipantUpdated, this, add);
    group->_EventParticipantTypingStateChanged().UpdateEventListener(&Handlers::OnParticipantTypingStateChanged, this,
                                                                     add);
    group->_EventParticipantHandRaisedStateChanged().UpdateEventListener(&Handlers::OnParticipantHandRaisedStateChanged,
                                                                         this, add);
    group->_EventAudioInjectionCompleted().UpdateEventListener(&Handlers::OnSessionGroupEventAudioInjectionCompleted,
                                                               this, add);
}

// Turns the account's notice into a sessiongroup_added event and starts listening to the group.
void Handlers::OnLoginContextSessionGroupAdded(const HalynClient::LoginContext::EventSessionGroup::args_t &args) {
    const LiveSessionGroupPtr &group = args.GetArgs();
    if (group.IsNull()) return;
    // Binding comes before the event is allocated. If the allocation gives null, the announcement
    // is lost, but the group's later events are still translated.
    BindToEvents(group, true);
    hn_evt_sessiongroup_added *event = nullptr;
    hn_evt_sessiongroup_added_create_internal(&event);
    if (!event) return;
    // Without a sender the event still goes out, with account_handle left as the create call set
    // it.
    if (!args.GetSender().IsNull()) event->account_handle = Copy(args.GetSender()->GetObjectHandle().GetValue());
    event->sessiongroup_handle = Copy(group->GetObjectHandle().GetValue());
    event->type = 0;
    // The alias here is that of the group's local identity; a session's event uses the remote
    // identity instead.
    event->alias_username = AliasOf(group->GetLocalIdentity());
    PostEvent(event, true);
}

void Handlers::OnLoginContextSessionGroupRemoved(const HalynClient::LoginContext::EventSessionGroup::args_t &args) {
    const LiveSessionGroupPtr &group = args.GetArgs();
    if (group.IsNull()) return;
    // Listeners are released first, so they are gone even when no event can be allocated. The
    // group pointer in args still gives the handle for the event below.
    BindToEvents(group, false);
    hn_evt_sessiongroup_removed *event = nullptr;
    hn_evt_sessiongroup_removed_create_internal(&event);
    if (!event) return;
    event->sessiongroup_handle = Copy(group->GetObjectHandle().GetValue());
    PostEvent(event, true);
}

void Handlers::OnSessionGroupAfterSessionAdded(const SessionGroupBase::EventSessionChange::args_t &args) {
    // The notice's payload is turned into a live session pointer. If that comes out null, nothing
    // is posted.
    LiveSessionPtr session(args.GetArgs());
    if (session.IsNull()) return;
    hn_evt_session_added *event = nullptr;
    hn_evt_session_added_create_internal(&event);
    if (!event) return;
    HalynCore::SipUri remote = session->GetRemoteUri();
    event->uri = Copy(remote.GetUnencodedUri());
    // Whether the session is a channel is worked out from its remote URI, not read from the
    // session. Flags in the event are the integers 1 and 0.
    event->is_channel = HalynCore::Uri::IsChannel(remote) ? 1 : 0;
    event->session_handle = Copy(session->GetObjectHandle().GetValue());
    // The group is named through the session's parent handle, so the sender of the notice is not
    // needed.
    event->sessiongroup_handle = Copy(session->GetParent().GetValue());
    event->incoming = session->GetIsIncoming() ? 1 : 0;
    event->channel_name = Copy(session->GetName());
    event->display_name = Copy(session->GetDisplayName());
    event->alias_username = AliasOf(session->GetRemoteIdentity());
    PostEvent(event, true);
}

// Runs while the session is still in its group, so its parent, remote address and connect time can
// be read. Two independent things happen: the call statistics may be posted, and then the removal
// is announced whether or not that worked.
void Handlers::OnSessionGroupBeforeSessionRemoved(const SessionGroupBase::EventSessionChange::args_t &args) {
    LiveSessionPtr session(args.GetArgs());
    if (session.IsNull()) return;
    // Read once and used twice, for the lookup and for the event. The event can therefore name the
    // group even when the lookup finds none.
    HalynSystem::String groupHandle = session->GetParent().GetValue();
    LiveSessionGroupPtr group = FindGroup(groupHandle);
    // Statistics need both a group that is found and the processing mode at exactly 1; a mode of 0
    // or 2 goes straight to the event.
    if (!group.IsNull() && CallStatisticsOn()) {
        // A failed fetch is passed over without an event or an error, and the removal is still
        // announced.
        HalynSystem::MethodResult<HalynCore::CallStatistics> got = group->GetStats();
        if (got.Succeeded()) {
            // Device names, the remote address and the times are filled into this local value
            // before it is posted, as they come from the local machine and the session and not
            // from the group.
            HalynCore::CallStatistics stats = got.GetValue();
            AddDevices(m_localMachine->GetCaptureDevicePolicies(), stats.CaptureDevices);
            // The effective device has a getter of its own, while the current one below is read
            // out of the current policy. The two names may differ, so both are recorded.
            stats.EffectiveCaptureDevice = m_localMachine->GetEffectiveCaptureDeviceId().GetId().GetDisplayName();
            stats.CurrentCaptureDevice =
                m_localMachine->GetCurrentCaptureDevicePolicy().GetDeviceId().GetId().GetDisplayName();
            AddDevices(m_localMachine->GetRenderDevicePolicies(), stats.RenderDevices);
            stats.EffectiveRenderDevice = m_localMachine->GetEffectiveRenderDeviceId().GetId().GetDisplayName();
            stats.CurrentRenderDevice =
                m_localMachine->GetCurrentRenderDevicePolicy().GetDeviceId().GetId().GetDisplayName();
            stats.Sip.To.SetUri(session->GetRemoteUri());
            stats.StartTime = session->GetConnectTime();
            // StartTime must be set before this line, which subtracts it. A session connected at
            // 12:00:00 and removed at 12:01:30 gives 90 seconds.
            stats.Duration = HalynSystem::DateTime::GetNow() - stats.StartTime;
            group->PostCallStatistics(stats);
        }
    }
    hn_evt_session_removed *event = nullptr;
    hn_evt_session_removed_create_internal(&event);
    // By now any statistics have been posted, so a failed allocation loses the removal event
    // alone.
    if (!event) return;
    event->uri = Copy(session->GetRemoteUri().GetUnencodedUri());
    event->session_handle = Copy(session->GetObjectHandle().GetValue());
    event->sessiongroup_handle = Copy(groupHandle);
    PostEvent(event, true);
}

// The event carries the group's handle and nothing about what changed; a receiver that needs the
// new state has to ask for it.
void Handlers::OnSessionGroupUpdated(const SessionGroupBase::EventSessionGroupUpdated::args_t &args) {
    if (args.GetSender().IsNull()) return;
    hn_evt_sessiongroup_updated *event = nullptr;
    hn_evt_sessiongroup_updated_create_internal(&event);
    if (!event) return;
    event->sessiongroup_handle = Copy(args.GetSender()->GetObjectHandle().GetValue());
    PostEvent(event, true);
}

// The completion type is what tells the receiver that an injection ended, as the event otherwise
// holds just the group's handle. Nothing else is read from the notice.
void Handlers::OnSessionGroupEventAudioInjectionCompleted(
    const SessionGroupBase::EventAudioInjectionCompleted::args_t &args) {
    if (args.GetSender().IsNull()) return;
    hn_evt_media_completion *event = nullptr;
    hn_evt_media_completion_create_internal(&event);
    if (!event) return;
    event->sessiongroup_handle = Copy(args.GetSender()->GetObjectHandle().GetValue());
    event->media_completion_type = kMediaCompletionInjection;
    PostEvent(event, true);
}

}  // namespace HalynApi
