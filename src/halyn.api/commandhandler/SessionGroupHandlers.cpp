// The session group requests: make, add and remove sessions, end; focus and
// transmission, a channel's place, audio injection and call statistics.
// The group does the work; these check, resolve and hand on.
#include <cstring>

#include "CopyStats.h"
#include "Frame.h"
#include "HandlerTexts.h"
#include "SessionChecks.h"
#include "halyn.api/Conversions.h"
#include "halyn.client/LiveSession.h"
#include "halyn.client/LiveSessionGroup.h"
#include "halyn.client/LoginContext.h"
#include "halyn.client/RealtimeApartmentPool.h"
#include "halyn.system/FilePath.h"
#include "halyn/halyn.h"

namespace HalynApi {

namespace T = HandlerTexts;
using HalynClient::LiveSession;
using HalynClient::LiveSessionGroup;
using HalynClient::LiveSessionGroupPtr;
using HalynClient::LiveSessionPtr;
using HalynClient::LoginContextPtr;
using HalynSystem::AsyncResultPtr;
using HalynSystem::Bind;

namespace {

// True means the command has already been answered with the handle-taken error, so the caller must
// return at once and not answer again.
bool Taken(CommandHandler *handler, const CommandPtr &command, const char *handle) {
    if (!HandleTaken(handle)) return false;
    handler->FailCommand(command, static_cast<int>(HalynSystem::kErrorHandleTaken), "");
    return true;
}

// Text that counts as missing becomes an empty handle, so no null pointer reaches the ObjectHandle
// constructor.
HalynClient::ObjectHandle HandleOf(const char *text) { return HalynClient::ObjectHandle(IsMissing(text) ? "" : text); }

// A missing group answers the standard text of 1001.
const HandleField kGroupStandardText = {"LiveSessionGroup", T::kInvalidSessionGroupHandle, ""};

// Callers return on a null group without an answer of their own; the command and the field go to
// ResolveHandle for that reason. The field argument selects the refusal text, and leaving it out
// takes the session group field's text.
LiveSessionGroupPtr ResolveGroup(CommandHandler *handler, const CommandPtr &command, const char *handle,
                                 const HandleField &field = kSessionGroupHandleField) {
    return LiveSessionGroupPtr(ResolveHandle(handler, command, handle, field));
}

// The session's own group, whatever group the request names.
LiveSessionGroupPtr GroupOfSession(CommandHandler *handler, const CommandPtr &command, const char *sessionHandle,
                                   LiveSessionPtr &session) {
    // The out parameter is set before the group is looked up. It can hold a session while the
    // returned group is null, so callers must test the group and not the session.
    session = LiveSessionPtr(ResolveHandle(handler, command, sessionHandle, kSessionHandleField));
    if (session.IsNull()) return LiveSessionGroupPtr();
    // The parent handle is the sole link from a session to its group, which is why the lookup goes
    // by handle a second time.
    HalynSystem::String parent = session->GetParent().GetValue();
    return ResolveGroup(handler, command, parent.c_str(), kGroupStandardText);
}

// 1 hashes the password with the user name; every other value is plain.
template <class TReq>
HalynClient::SessionCredentials CredentialsOf(const TReq &r) {
    // A template because the add-session and session-create requests have the same credential
    // fields in different record types. A password or token that was not given is passed on as
    // empty text.
    return HalynClient::SessionCredentials(
        StoredNumber(r.password_hash_algorithm) == password_hash_algorithm_sha1_username
            ? HalynClient::HashAlgorithmTypeSha1UserName
            : HalynClient::HashAlgorithmTypePlainText,
        TextOrEmpty(r.password), TextOrEmpty(r.access_token));
}

// Unlike ResolveHandle this is not given the command, so it cannot answer it. The caller must
// handle a null account itself.
LoginContextPtr AccountOf(const LiveSessionGroupPtr &group) {
    return LoginContextPtr(FindHandled(group->GetAccountHandle().GetValue().c_str(), "LoginContext"));
}

}  // namespace

// The audio a new session of the group starts with: the login's processing
// settings; devices only when audio is asked for, the machine's when the
// group shares the machine's manager, else the group's own.
void Handlers::SetupAudio(const LiveSessionGroupPtr &group, HalynMedia::AudioConfigurationUpdate &update,
                          int connectAudio) {
    // These four settings are written before the connectAudio test, so a text-only session carries
    // them too.
    update.SetAutomaticGainControlEnabled(group->GetEnableAGC());
    update.SetAcousticEchoCancellationEnabled(group->GetEnableAEC());
    update.SetAEC_PCCThreshold(group->GetAEC_PCCThreshold());
    update.SetAEC_MERThreshold(group->GetAEC_MERThreshold());
    // At 0 the update leaves with no device chosen by this method.
    if (connectAudio == 0) return;
    // Compares the pointers, so the test is whether both use the very same manager object; two
    // managers with equal settings still count as different.
    if (group->GetAudioManager().Get() == m_localMachine->GetAudioManager().Get()) {
        update.SetCaptureDeviceId(m_localMachine->GetSelectedCaptureDeviceId());
        update.SetRenderDeviceId(m_localMachine->GetSelectedRenderDeviceId());
        return;
    }
    // Each device is taken over separately. If the group has chosen a capture device and no render
    // device, the capture device alone is set and the render device in update stays as it was.
    const HalynMedia::AudioConfigurationUpdate &own = group->GetAudioConfiguration();
    if (own.GetCaptureDeviceId().HasValue()) update.SetCaptureDeviceId(own.GetCaptureDeviceId().GetValue());
    if (own.GetRenderDeviceId().HasValue()) update.SetRenderDeviceId(own.GetRenderDeviceId().GetValue());
}

// Validation, routing, the handle test and the account lookup come before anything is made, so a
// refused request leaves nothing to undo. After that the group is made, bound and answered within
// this call.
void Handlers::SessionGroupCreate(const CommandPtr &command) {
    const hn_req_sessiongroup_create &r = RequestOf<hn_req_sessiongroup_create>(command);
    if (Refused(this, command, CheckSessionGroupCreate(r))) return;
    // True ends the work here without an answer from this method.
    if (TakenByRoute(command)) return;
    if (Taken(this, command, r.sessiongroup_handle)) return;
    LoginContextPtr account(ResolveHandle(this, command, r.account_handle, kAccountHandleField));
    if (account.IsNull()) return;
    // Here the update holds the machine's selected devices and nothing else; the processing
    // settings are read from the group when a session is added.
    HalynMedia::AudioConfigurationUpdate update;
    update.SetCaptureDeviceId(m_localMachine->GetSelectedCaptureDeviceId());
    update.SetRenderDeviceId(m_localMachine->GetSelectedRenderDeviceId());
    // Widened before the product: seconds near the int limit overflow in 32 bits.
    int64_t loopMs = static_cast<int64_t>(r.loop_mode_duration_seconds) * 1000;
    // A loop of 30 seconds arrives as 30000 milliseconds. In 32 bits, 2147484 seconds would
    // already pass the limit of 2147483647 once multiplied.
    HalynSystem::MethodResult<LiveSessionGroupPtr> made = account->AddSessionGroup(
        HandleOf(r.sessiongroup_handle), HalynSystem::TimeSpan::FromMilliseconds(loopMs),
        m_localMachine->GetAudioManager(), m_localMachine->GetVadConfiguration(),
        HalynClient::RealtimeApartmentPool::GetInstance()->GetApartmentId(), update, TextOrEmpty(r.alias_username));
    // The account's own error code goes to the caller unchanged, with no text.
    if (made.Failed()) {
        FailCommand(command, static_cast<int>(made.GetError()), "");
        return;
    }
    // Bound before the command is passed, so the listeners are in place when the caller learns the
    // handle.
    BindToEvents(made.GetValue(), true);
    // The handle is read back from the new group and not echoed from the request, which may have
    // named none. The response gets its own duplicate.
    ResponseOf<hn_resp_sessiongroup_create>(command).sessiongroup_handle =
        hn_strdup_internal(made.GetValue()->GetObjectHandle().GetValue().c_str());
    PassCommand(command, "");
}

void Handlers::SessionGroupAddSession(const CommandPtr &command) {
    const hn_req_sessiongroup_add_session &r = RequestOf<hn_req_sessiongroup_add_session>(command);
    // Filled by CheckAddSession during the check and used again for AddSession, so the check must
    // run first.
    HalynCore::SipUri uri;
    if (Refused(this, command, CheckAddSession(r, uri))) return;
    if (TakenByRoute(command)) return;
    // Tested before the group is resolved: with both a taken session handle and an unknown group,
    // the caller hears about the taken handle.
    if (Taken(this, command, r.session_handle)) return;
    LiveSessionGroupPtr group = ResolveGroup(this, command, r.sessiongroup_handle);
    if (group.IsNull()) return;
    // A session needs at least one medium. Audio 0 with text 1 goes on as a text session; 0 and 0
    // is refused. The test follows the group lookup, so an unknown group is reported first.
    if (r.connect_audio == 0 && r.connect_text == 0) {
        FailCommand(command, HalynSystem::kResultSessionMustHaveAudio, T::kNoSessionMedia);
        return;
    }
    // The account is needed for its list of blocked users, which the new session is given. The
    // request does not name an account, so failing to find one is reported as an internal error
    // and not as a bad argument.
    LoginContextPtr account = AccountOf(group);
    if (account.IsNull()) {
        FailCommand(command, HalynSystem::kResultOperationFailed, T::kInternalError);
        return;
    }
    command->SetDelegatedObject(group);
    HalynMedia::AudioConfigurationUpdate update;
    // Must run before AddSession, which takes the finished update along with the group's manager.
    SetupAudio(group, update, r.connect_audio);
    HalynClient::SessionCredentials credentials = CredentialsOf(r);
    // The group's manager fills both manager arguments, matching the choice of devices in
    // SetupAudio. For the two connect fields any value other than 0 counts as yes.
    HalynSystem::MethodResult<LiveSessionPtr> added =
        group->AddSession(HandleOf(r.session_handle), uri, TextOrEmpty(r.name), r.connect_audio != 0,
                          r.connect_text != 0, credentials, group->GetAudioManager(), group->GetAudioManager(), update,
                          m_localMachine->GetVadConfiguration(), static_cast<uint32_t>(r.session_font_id),
                          static_cast<uint32_t>(r.jitter_compensation), account->GetBlockedUsers());
    // The group's error code is passed on as it is; the response's session handle is then left
    // unset by this method.
    if (added.Failed()) {
        FailCommand(command, static_cast<int>(added.GetError()), "");
        return;
    }
    ResponseOf<hn_resp_sessiongroup_add_session>(command).session_handle =
        hn_strdup_internal(added.GetValue()->GetObjectHandle().GetValue().c_str());
    PassCommand(command, "");
}

// A group and its first session in one request, both answered at once. A
// session that cannot be added leaves the group in place (the account
// holds it, bound and announced); the response then names neither.
void Handlers::SessionCreate(const CommandPtr &command) {
    // Follows the same order as the separate requests, with all tests ahead of the first thing
    // made. The steps are: make the group, bind it, prepare the audio, add the session, then fill
    // the response.
    const hn_req_session_create &r = RequestOf<hn_req_session_create>(command);
    HalynCore::SipUri uri;
    if (Refused(this, command, CheckSessionCreate(r, uri))) return;
    if (TakenByRoute(command)) return;
    // The || stops at the first taken handle. Taken has answered the command by then, so testing
    // the second handle as well could answer it twice.
    if (Taken(this, command, r.sessiongroup_handle) || Taken(this, command, r.session_handle)) return;
    static const HandleField kAccountStandardText = {"LoginContext", T::kInvalidAccountHandle, ""};
    LoginContextPtr account(ResolveHandle(this, command, r.account_handle, kAccountStandardText));
    if (account.IsNull()) return;
    // The machine's manager serves both the new group and its first session.
    const HalynMedia::AudioConfManagerProxyPtr &manager = m_localMachine->GetAudioManager();
    // In contrast to SessionGroupCreate, the group gets a default TimeSpan and an empty audio
    // update. The devices go into the session's update further down.
    HalynSystem::MethodResult<LiveSessionGroupPtr> made = account->AddSessionGroup(
        HandleOf(r.sessiongroup_handle), HalynSystem::TimeSpan(), manager, m_localMachine->GetVadConfiguration(),
        HalynClient::RealtimeApartmentPool::GetInstance()->GetApartmentId(), HalynMedia::AudioConfigurationUpdate(),
        TextOrEmpty(r.alias_username));
    if (made.Failed()) {
        FailCommand(command, static_cast<int>(made.GetError()), "");
        return;
    }
    const LiveSessionGroupPtr &group = made.GetValue();
    // Must come before AddSession, because the session-added notice is raised by the group. Bound
    // any later, the handler could miss the group's first session.
    BindToEvents(group, true);
    HalynMedia::AudioConfigurationUpdate update;
    // The settings are read from the group just made, so they cannot be gathered before
    // AddSessionGroup has succeeded.
    update.SetAutomaticGainControlEnabled(group->GetEnableAGC());
    update.SetAcousticEchoCancellationEnabled(group->GetEnableAEC());
    update.SetAEC_PCCThreshold(group->GetAEC_PCCThreshold());
    update.SetAEC_MERThreshold(group->GetAEC_MERThreshold());
    // The group was made with the machine's manager, so there is no choice between managers here
    // as in SetupAudio. The devices are set whatever connect_audio says.
    update.SetCaptureDeviceId(m_localMachine->GetSelectedCaptureDeviceId());
    update.SetRenderDeviceId(m_localMachine->GetSelectedRenderDeviceId());
    // The account is already at hand from the request, so its blocked users are read directly,
    // with no lookup through the group.
    HalynSystem::MethodResult<LiveSessionPtr> added =
        group->AddSession(HandleOf(r.session_handle), uri, TextOrEmpty(r.name), r.connect_audio != 0,
                          r.connect_text != 0, CredentialsOf(r), manager, manager, update,
                          m_localMachine->GetVadConfiguration(), static_cast<uint32_t>(r.session_font_id),
                          static_cast<uint32_t>(r.jitter_compensation), account->GetBlockedUsers());
    if (added.Failed()) {
        FailCommand(command, static_cast<int>(added.GetError()), "");
        return;
    }
    // Both handles are written here, after both steps have succeeded. Setting the group's handle
    // earlier would let a failed request name a group.
    hn_resp_session_create &response = ResponseOf<hn_resp_session_create>(command);
    response.sessiongroup_handle = hn_strdup_internal(group->GetObjectHandle().GetValue().c_str());
    response.session_handle = hn_strdup_internal(added.GetValue()->GetObjectHandle().GetValue().c_str());
    PassCommand(command, "");
}

void Handlers::SessionGroupRemoveSession(const CommandPtr &command) {
    const hn_req_sessiongroup_remove_session &r = RequestOf<hn_req_sessiongroup_remove_session>(command);
    if (Refused(this, command, CheckRemoveSession(r))) return;
    if (TakenByRoute(command)) return;
    // Two lookups follow, each ending the request on null. The group comes first, so when both
    // handles are unknown it is the group that is reported.
    LiveSessionGroupPtr group = ResolveGroup(this, command, r.sessiongroup_handle, kGroupStandardText);
    if (group.IsNull()) return;
    LiveSessionPtr session(ResolveHandle(this, command, r.session_handle, kSessionHandleField));
    if (session.IsNull()) return;
    // Set before the operation begins, because the completion calls its End method on this object
    // and may run before Begin has returned.
    command->SetDelegatedObject(group);
    // The command travels along as the operation's state, and the completion answers it. Once the
    // operation has begun this method must not answer; FailIfNotBegun is for a start that fails.
    FailIfNotBegun(
        this, command,
        group->BeginRemoveSession(session, Bind(this, &Handlers::OnLiveSessionGroupRemoveSessionCompleted), command));
}

// Ending the group is asynchronous as well. This method does not unbind the group's events; that
// happens when the account reports the group removed.
void Handlers::SessionGroupTerminate(const CommandPtr &command) {
    const hn_req_sessiongroup_terminate &r = RequestOf<hn_req_sessiongroup_terminate>(command);
    if (Refused(this, command, CheckGroupHandle(r.sessiongroup_handle))) return;
    if (TakenByRoute(command)) return;
    LiveSessionGroupPtr group = ResolveGroup(this, command, r.sessiongroup_handle, kGroupStandardText);
    if (group.IsNull()) return;
    // The completion finds the group through the command, so this has to precede BeginTerminate.
    command->SetDelegatedObject(group);
    FailIfNotBegun(
        this, command,
        group->BeginTerminate(0, 0, false, Bind(this, &Handlers::LiveSessionGroupBeginTerminateCompleted), command));
}

// The completion is given just the result. CompleteOnDelegate needs the End method that matches
// the Begin call and the object set on the command, here a LiveSessionGroup.
void Handlers::OnLiveSessionGroupRemoveSessionCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSessionGroup::EndRemoveSession);
}
void Handlers::LiveSessionGroupBeginTerminateCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSessionGroup::EndTerminate);
}

// Focus and transmission.

namespace {

// Types 10, 11, 13: the session's own group.
template <class TReq>
LiveSessionGroupPtr SessionAddressed(CommandHandler *handler, const CommandPtr &command, const char *missingText,
                                     LiveSessionPtr &session) {
    // Checks, routes and resolves for requests that name a session and no group. A null return
    // means the handler must stop, whichever step ended it. The text for a missing handle is a
    // parameter because set focus words it differently.
    const TReq &r = RequestOf<TReq>(command);
    if (Refused(handler, command, CheckGiven(r.session_handle, missingText))) return LiveSessionGroupPtr();
    if (handler->TakenByRoute(command)) return LiveSessionGroupPtr();
    LiveSessionGroupPtr group = GroupOfSession(handler, command, r.session_handle, session);
    // Set here once for the callers, which go on to begin an operation on this group and finish it
    // on the delegate.
    if (!group.IsNull()) command->SetDelegatedObject(group);
    return group;
}

// Types 12, 14, 15 and the injection's group.
template <class TReq>
LiveSessionGroupPtr GroupAddressed(CommandHandler *handler, const CommandPtr &command, const Refusal &check) {
    // The check is worked out by the caller and handed in, because the requests differ: most test
    // the group handle alone, the injection tests its whole record. The check still comes before
    // routing and lookup.
    if (Refused(handler, command, check)) return LiveSessionGroupPtr();
    if (handler->TakenByRoute(command)) return LiveSessionGroupPtr();
    // Reads the handle through the request type, so TReq must be the type the command really
    // carries and must have a sessiongroup_handle field.
    LiveSessionGroupPtr group = ResolveGroup(handler, command, RequestOf<TReq>(command).sessiongroup_handle);
    if (!group.IsNull()) command->SetDelegatedObject(group);
    return group;
}

}  // namespace

void Handlers::SessionGroupSetFocus(const CommandPtr &command) {
    LiveSessionPtr session;
    // Static so that the message is built once, on the first call, and the c_str() pointer passed
    // below stays valid.
    static const HalynSystem::String missing = InvalidArgumentMessage("session_handle");
    LiveSessionGroupPtr group =
        SessionAddressed<hn_req_sessiongroup_set_focus>(this, command, missing.c_str(), session);
    if (group.IsNull()) return;
    // The flag true sets the focus; unset uses the same Begin call with false.
    FailIfNotBegun(
        this, command,
        group->BeginSetFocus(session, true, Bind(this, &Handlers::OnLiveSessionGroupSetFocusCompleted), command));
}

// Differs from SessionGroupSetFocus in the flag, the missing-handle text and the completion.
void Handlers::SessionGroupUnsetFocus(const CommandPtr &command) {
    LiveSessionPtr session;
    LiveSessionGroupPtr group =
        SessionAddressed<hn_req_sessiongroup_unset_focus>(this, command, T::kInvalidSessionHandle, session);
    if (group.IsNull()) return;
    FailIfNotBegun(
        this, command,
        group->BeginSetFocus(session, false, Bind(this, &Handlers::OnLiveSessionGroupUnsetFocusCompleted), command));
}

// Needs no session, since the reset is asked of the group as a whole.
void Handlers::SessionGroupResetFocus(const CommandPtr &command) {
    LiveSessionGroupPtr group = GroupAddressed<hn_req_sessiongroup_reset_focus>(
        this, command, CheckGroupHandle(RequestOf<hn_req_sessiongroup_reset_focus>(command).sessiongroup_handle));
    if (group.IsNull()) return;
    FailIfNotBegun(this, command,
                   group->BeginResetFocus(Bind(this, &Handlers::OnLiveSessionGroupResetFocusCompleted), command));
}

// The request names the session alone. Its parent supplies the group on which the transmission is
// switched, so the two cannot disagree.
void Handlers::SessionGroupSetTxSession(const CommandPtr &command) {
    LiveSessionPtr session;
    LiveSessionGroupPtr group =
        SessionAddressed<hn_req_sessiongroup_set_tx_session>(this, command, T::kInvalidSessionHandle, session);
    if (group.IsNull()) return;
    FailIfNotBegun(this, command,
                   group->BeginSetSingleSessionTransmit(
                       session, Bind(this, &Handlers::OnLiveSessionGroupSetSingleSessionTransmitCompleted), command));
}

// Addresses the group directly, as no single session is singled out.
void Handlers::SessionGroupSetTxAllSessions(const CommandPtr &command) {
    LiveSessionGroupPtr group = GroupAddressed<hn_req_sessiongroup_set_tx_all_sessions>(
        this, command,
        CheckGroupHandle(RequestOf<hn_req_sessiongroup_set_tx_all_sessions>(command).sessiongroup_handle));
    if (group.IsNull()) return;
    FailIfNotBegun(this, command,
                   group->BeginSetAllSessionsTransmit(
                       Bind(this, &Handlers::OnLiveSessionGroupAllSessionsTransmitCompleted), command));
}

// The counterpart of SessionGroupSetTxAllSessions: same path, with its own Begin and End pair.
void Handlers::SessionGroupSetTxNoSession(const CommandPtr &command) {
    LiveSessionGroupPtr group = GroupAddressed<hn_req_sessiongroup_set_tx_no_session>(
        this, command, CheckGroupHandle(RequestOf<hn_req_sessiongroup_set_tx_no_session>(command).sessiongroup_handle));
    if (group.IsNull()) return;
    FailIfNotBegun(this, command,
                   group->BeginSetNoSessionTransmit(
                       Bind(this, &Handlers::OnLiveSessionGroupNoSessionsTransmitCompleted), command));
}

void Handlers::OnLiveSessionGroupSetFocusCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSessionGroup::EndSetFocus);
}
// Ends with EndSetFocus because unset was begun with BeginSetFocus. The End method follows the
// Begin call, not the request's name.
void Handlers::OnLiveSessionGroupUnsetFocusCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSessionGroup::EndSetFocus);
}
void Handlers::OnLiveSessionGroupResetFocusCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSessionGroup::EndResetFocus);
}
// The group set by SessionAddressed is the delegate here, though the request named a session.
void Handlers::OnLiveSessionGroupSetSingleSessionTransmitCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSessionGroup::EndSetSingleSessionTransmit);
}
void Handlers::OnLiveSessionGroupAllSessionsTransmitCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSessionGroup::EndSetAllSessionsTransmit);
}
// Like the other completions of this block, it relies on the delegate being a LiveSessionGroup.
void Handlers::OnLiveSessionGroupNoSessionsTransmitCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSessionGroup::EndSetNoSessionTransmit);
}

// A channel's place in the listener's space, and audio injection.

void Handlers::SetSession3dPosition(const CommandPtr &command) {
    const auto &r = RequestOf<hn_req_sessiongroup_set_session_3d_position>(command);
    if (Refused(this, command, CheckSessionHandle(r.session_handle))) return;
    if (TakenByRoute(command)) return;
    LiveSessionPtr session(ResolveHandle(this, command, r.session_handle, kSessionHandleField));
    if (session.IsNull()) return;
    // The delegate is the session itself and not its group, since the position is set on the
    // session. The completion must therefore use a LiveSession method.
    command->SetDelegatedObject(session);
    // The record's one orientation goes into all three vectors.
    HalynCore::Position position(r.speaker_position[0], r.speaker_position[1], r.speaker_position[2],
                                 r.speaker_orientation, r.speaker_orientation, r.speaker_orientation);
    // The position is complete before the call, so the operation does not depend on the request's
    // arrays being read again here.
    FailIfNotBegun(
        this, command,
        session->BeginSetSessionPosition(position, Bind(this, &Handlers::OnLiveSessionSetPositionCompleted), command));
}

// Pairs with the session delegate set in SetSession3dPosition; a LiveSessionGroup method would not
// fit that object.
void Handlers::OnLiveSessionSetPositionCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate(this, result, &LiveSession::EndSetSessionPosition);
}

// One request covers starting and stopping. The control type selects the Begin call here and is
// read again in the completion to select the matching End.
void Handlers::SessionGroupControlAudioInjection(const CommandPtr &command) {
    const auto &r = RequestOf<hn_req_sessiongroup_control_audio_injection>(command);
    LiveSessionGroupPtr group =
        GroupAddressed<hn_req_sessiongroup_control_audio_injection>(this, command, CheckAudioInjection(r));
    if (group.IsNull()) return;
    // Both branches share one callback, which is why the completion has to tell them apart itself.
    HalynSystem::AsyncCallbackPtr done = Bind(this, &Handlers::OnLiveSessionGroupControlAudioInjectionCompleted);
    // Type 0 stops; any other type that passed the check starts. The file name is not used for a
    // stop, and for a start a missing one becomes an empty path.
    if (r.audio_injection_control_type == 0) {
        FailIfNotBegun(this, command, group->BeginAudioInjectionStop(done, command));
        return;
    }
    // Restart is a start.
    FailIfNotBegun(this, command,
                   group->BeginAudioInjectionStart(HalynSystem::FilePath(TextOrEmpty(r.filename)), done, command));
}

void Handlers::OnLiveSessionGroupControlAudioInjectionCompleted(const AsyncResultPtr &result) {
    // The command is needed to learn which operation has ended. Without one there is no request to
    // read and nobody to answer.
    CommandPtr command = CommandOf(result);
    if (command.IsNull()) return;
    // This test must stay the same as the one in SessionGroupControlAudioInjection. With type 0
    // BeginAudioInjectionStop pairs with EndAudioInjectionStop; with type 1 the two Start calls
    // pair.
    if (RequestOf<hn_req_sessiongroup_control_audio_injection>(command).audio_injection_control_type == 0)
        CompleteOnDelegate(this, result, &LiveSessionGroup::EndAudioInjectionStop);
    else
        CompleteOnDelegate(this, result, &LiveSessionGroup::EndAudioInjectionStart);
}

// Answered within the call, without a callback, so no delegated object is set.
void Handlers::SessionGroupGetStats(const CommandPtr &command) {
    const hn_req_sessiongroup_get_stats &r = RequestOf<hn_req_sessiongroup_get_stats>(command);
    if (Refused(this, command, CheckGroupHandle(r.sessiongroup_handle))) return;
    if (TakenByRoute(command)) return;
    LiveSessionGroupPtr group = ResolveGroup(this, command, r.sessiongroup_handle, kGroupStandardText);
    if (group.IsNull()) return;
    // Fetched before the response is touched: a failure passes on the group's error and leaves the
    // response unfilled.
    HalynSystem::MethodResult<HalynCore::CallStatistics> stats = group->GetStats();
    if (stats.Failed()) {
        FailCommand(command, static_cast<int>(stats.GetError()), "");
        return;
    }
    // The reset wish goes to CopyStats and not to GetStats, so the figures are fetched the same
    // way either way. Any reset_stats other than 0 counts as yes.
    CopyStats(ResponseOf<hn_resp_sessiongroup_get_stats>(command), stats.GetValue(), r.reset_stats != 0);
    PassCommand(command, "");
}

// Each entry pairs a request's name with the Handlers method that serves it. The two names need
// not match: sessiongroup_set_session_3d_position goes to SetSession3dPosition.
HN_ENTRY(sessiongroup_create, SessionGroupCreate)
HN_ENTRY(sessiongroup_add_session, SessionGroupAddSession)
HN_ENTRY(sessiongroup_remove_session, SessionGroupRemoveSession)
HN_ENTRY(sessiongroup_terminate, SessionGroupTerminate)
HN_ENTRY(sessiongroup_set_focus, SessionGroupSetFocus)
HN_ENTRY(sessiongroup_unset_focus, SessionGroupUnsetFocus)
HN_ENTRY(sessiongroup_reset_focus, SessionGroupResetFocus)
HN_ENTRY(sessiongroup_set_tx_session, SessionGroupSetTxSession)
HN_ENTRY(sessiongroup_set_tx_all_sessions, SessionGroupSetTxAllSessions)
HN_ENTRY(sessiongroup_set_tx_no_session, SessionGroupSetTxNoSession)
HN_ENTRY(sessiongroup_set_session_3d_position, SetSession3dPosition)
HN_ENTRY(sessiongroup_control_audio_injection, SessionGroupControlAudioInjection)
HN_ENTRY(sessiongroup_get_stats, SessionGroupGetStats)
HN_ENTRY(session_create, SessionCreate)

}  // namespace HalynApi
