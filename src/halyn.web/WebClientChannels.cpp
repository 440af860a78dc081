// Channel session commands, moderation, participants, the pass-through web
// call, the channel directory, folders and favourites.
#include <cstring>

#include "ListReader.h"
#include "WebClientOps.h"
#include "halyn.system/Log.h"

using namespace HalynSystem;
using HalynCore::ChannelAudioEffectProperties;
using HalynCore::MediaCookie;
using HalynCore::MuteScope;
using HalynCore::SipUri;

namespace HalynWeb {

namespace {
const char kChanCmd[] = "hln_chan_cmd.php";
const char kMultiChanCmd[] = "hln_multi_chan_cmd.php";
const char kChanMod[] = "hln_chan_mod.php";
const char kChanDir[] = "hln_chan_dir.php";
}  // namespace

// Session commands

String WebClient::GetUserSessionId(const String &tag) const {
    String id = m_uri.GetFullUri();
    if (!tag.empty()) id += ";tag=" + tag;
    return id;
}

void WebClient::AddSessionIdInfo(HttpUrl &url, const String &tag, const MediaCookie &cookie) const {
    if (!tag.empty()) url.SetParameterValue("user_session_id", GetUserSessionId(tag), false);
    if (!cookie.GetValue().empty()) url.SetParameterValue("hn_media_cookie", cookie.GetValue(), true);
}

void WebClient::AddMuteInfo(HttpUrl &url, MuteScope scope) {
    url.SetParameterValue("scope", scope == HalynCore::MuteScopeAudio  ? "audio"
                                   : scope == HalynCore::MuteScopeText ? "text"
                                                                       : "all");
}

namespace {

AsyncResultPtr Connect(WebClient &client, const char *addMode, const char *removeMode, const SipUri &target,
                       const String &tag, const MediaCookie &cookie, JoinType joinType,
                       const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HttpUrl url;
    if (joinType == JoinTypeRemove) {
        url = client.GetScriptUrl(kMultiChanCmd, "remove");
        url.SetParameterValue("chan_uri", target.GetFullUri(), false);
        url.SetParameterValue("to_uri", target.GetFullUri(), false);
    } else {
        url = client.GetScriptUrl(kChanCmd, joinType == JoinTypeJoin ? addMode : removeMode);
        url.SetParameterValue("chan_uri", target.GetFullUri(), false);
        url.SetParameterValue("user_uri", client.GetUri().GetFullUri(), false);
    }
    client.AddSessionIdInfo(url, tag, cookie);
    return client.Execute(url, callback, state);
}

}  // namespace

AsyncResultPtr WebClient::BeginChannelConnectText(const SipUri &anchor, const SipUri &target, const String &tag,
                                                  const MediaCookie &cookie, JoinType joinType,
                                                  const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("anchor", anchor.GetFullUri()),
                   HN_NAMED_ARG("target", target.GetFullUri()), HN_ARG(tag),
                   HN_NAMED_ARG("joinType", static_cast<unsigned int>(joinType)));
    return Connect(*this, "add_text", "remove_text", target, tag, cookie, joinType, callback, state);
}

VoidMethodResult WebClient::EndChannelConnectText(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelConnectAudio(const SipUri &anchor, const SipUri &target, const String &tag,
                                                   const MediaCookie &cookie, JoinType joinType,
                                                   const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("anchor", anchor.GetFullUri()),
                   HN_NAMED_ARG("target", target.GetFullUri()), HN_ARG(tag),
                   HN_NAMED_ARG("joinType", static_cast<unsigned int>(joinType)));
    return Connect(*this, "add_audio", "remove_audio", target, tag, cookie, joinType, callback, state);
}

VoidMethodResult WebClient::EndChannelConnectAudio(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelAddSession(const String &accessToken, const SipUri &anchor, const SipUri &target,
                                                 const String &tag, const MediaCookie &cookie,
                                                 const String &channelPassword, bool joinAudio, bool joinText,
                                                 const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("accessToken", Masked(accessToken)),
                   HN_NAMED_ARG("anchor", anchor.GetFullUri()), HN_NAMED_ARG("target", target.GetFullUri()),
                   HN_ARG(tag), HN_NAMED_ARG("channelPassword", Masked(channelPassword)),
                   HN_NAMED_ARG("join", static_cast<unsigned int>((joinAudio ? 1 : 0) | (joinText ? 2 : 0))));
    HttpUrl url = GetScriptUrl(kMultiChanCmd, "add");
    url.SetParameterValue("chan_uri", anchor.GetFullUri(), false);
    url.SetParameterValue("to_uri", target.GetFullUri(), false);
    if (!channelPassword.empty()) url.SetParameterValue("chan_password", channelPassword, true);
    url.SetParameterValue("join_audio", joinAudio ? "1" : "0");
    url.SetParameterValue("join_text", joinText ? "1" : "0");
    if (!accessToken.empty()) url.SetParameterValue("access_token", accessToken, true);
    AddSessionIdInfo(url, tag, cookie);
    return Execute(url, callback, state);
}

MethodResult<ChannelAudioEffectProperties> WebClient::EndChannelAddSession(const AsyncResultPtr &ar) {
    ChannelAudioEffectProperties properties;
    MethodResult<const XmlDocument *> reply = ReplyOf(ar);
    if (reply.Failed()) return MethodResult<ChannelAudioEffectProperties>::FromError(reply.GetError());
    XmlElement root = reply.GetValue()->RootElement();
    const String base("//response/level0/body/hn_chn_properties/");
    String type = root.XPathGetStringDefault(base + "hn_chan_type/text()", String());
    double gain = root.XPathGetDoubleDefault(base + "hn_max_gain/text()", 0.0);
    if (gain > 0.0) properties.SetMaxGain(gain);
    if (type == "positional") {
        properties.SetType(HalynCore::ChannelAudioEffectTypePositional);
        double threshold = root.XPathGetDoubleDefault(base + "hn_threshold_distance/text()", -1.0);
        double clamping = root.XPathGetDoubleDefault(base + "hn_clamping_distance/text()", -1.0);
        double rolloff = root.XPathGetDoubleDefault(base + "hn_rolloff/text()", -1.0);
        if (threshold >= 0.0) properties.SetThresholdDistance(threshold);
        if (clamping >= 0.0) properties.SetClampingDistance(clamping);
        if (rolloff >= 0.0) properties.SetRolloff(rolloff);
        int model = root.XPathGetInt32Default(base + "hn_distance_model/text()", -1);
        if (model >= 1 && model <= 3)
            properties.SetRolloffCurveType(static_cast<HalynCore::ChannelRolloffCurveType>(model));
    } else if (type == "static") {
        properties.SetType(HalynCore::ChannelAudioEffectTypeStatic);
    } else if (type == "echo") {
        properties.SetType(HalynCore::ChannelAudioEffectTypeEcho);
    }
    return MethodResult<ChannelAudioEffectProperties>(properties);
}

AsyncResultPtr WebClient::BeginChannelRemoveSession(const SipUri &anchor, const SipUri &target, const String &tag,
                                                    const MediaCookie &cookie, const AsyncCallbackPtr &callback,
                                                    const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("anchor", anchor.GetFullUri()),
                   HN_NAMED_ARG("target", target.GetFullUri()), HN_ARG(tag));
    return Connect(*this, nullptr, nullptr, target, tag, cookie, JoinTypeRemove, callback, state);
}

VoidMethodResult WebClient::EndChannelRemoveSession(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelMuteUserForMe(MuteScope scope, const SipUri &channel, const SipUri &user,
                                                    const String &tag, const MediaCookie &cookie, bool muted,
                                                    bool blocking, const AsyncCallbackPtr &callback,
                                                    const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("channel", channel.GetFullUri()), HN_NAMED_ARG("user", user.GetFullUri()),
                   HN_ARG(tag), HN_ARG(muted), HN_ARG(blocking));
    const char *mode = blocking ? (muted ? "local_xmute" : "local_xunmute") : (muted ? "local_mute" : "local_unmute");
    HttpUrl url = GetScriptUrl(kChanCmd, mode);
    url.SetParameterValue("chan_uri", channel.GetFullUri(), false);
    url.SetParameterValue("user_uri", user.GetFullUri(false), false);
    AddMuteInfo(url, scope);
    AddSessionIdInfo(url, tag, cookie);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndChannelMuteUserForMe(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelSessionSetFocusRequest(const SipUri &target, const String &tag,
                                                             const MediaCookie &cookie, bool setFocus,
                                                             const AsyncCallbackPtr &callback,
                                                             const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("target", target.GetFullUri()), HN_ARG(tag), HN_ARG(setFocus));
    HttpUrl url = GetScriptUrl(kMultiChanCmd, setFocus ? "focus" : "unsetfocus");
    url.SetParameterValue("chan_uri", target.GetFullUri(), false);
    AddSessionIdInfo(url, tag, cookie);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndChannelSessionSetFocusRequest(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelSessionResetFocusRequest(const SipUri &anchor, const String &tag,
                                                               const MediaCookie &cookie,
                                                               const AsyncCallbackPtr &callback,
                                                               const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("anchor", anchor.GetFullUri()), HN_ARG(tag));
    HttpUrl url = GetScriptUrl(kMultiChanCmd, "resetfocus");
    url.SetParameterValue("chan_uri", anchor.GetFullUri(), false);
    url.SetParameterValue("user_session_id", GetUserSessionId(tag), false);
    AddSessionIdInfo(url, tag, cookie);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndChannelSessionResetFocusRequest(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelInvite(const SipUri &channel, const SipUri &user, const String &tag,
                                             const MediaCookie &cookie, const AsyncCallbackPtr &callback,
                                             const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl(kChanCmd, "invite");
    url.SetParameterValue("chan_uri", channel.GetFullUri(), false);
    url.SetParameterValue("user_uri", user.GetFullUri(), false);
    AddSessionIdInfo(url, tag, cookie);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndChannelInvite(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginSetChannelMuted(MuteScope scope, const SipUri &channel, const String &tag, bool muted,
                                               const MediaCookie &cookie, const AsyncCallbackPtr &callback,
                                               const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl(kMultiChanCmd, muted ? "mute" : "unmute");
    url.SetParameterValue("chan_uri", channel.GetFullUri(), false);
    url.SetParameterValue("to_uri", channel.GetFullUri(), false);
    url.SetParameterValue("user_session_id", GetUserSessionId(tag), false);
    AddMuteInfo(url, scope);
    AddSessionIdInfo(url, tag, cookie);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndSetChannelMuted(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginSetChannelLockMode(const SipUri &channel, const String &tag, const MediaCookie &cookie,
                                                  bool lock, const AsyncCallbackPtr &callback,
                                                  const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl(kChanCmd, lock ? "chan_lock" : "chan_unlock");
    url.SetParameterValue("chan_uri", channel.GetFullUri(), false);
    AddSessionIdInfo(url, tag, cookie);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndSetChannelLockMode(const AsyncResultPtr &ar) { return StatusOf(ar); }

// Moderation

namespace {

HttpUrl ChannelUserUrl(const WebClient &client, const char *script, const char *mode, const char *userName,
                       const SipUri &user, const SipUri &channel) {
    HttpUrl url = client.GetScriptUrl(script, mode);
    url.SetParameterValue(userName, user.GetFullUri(false), false);
    url.SetParameterValue("chan_uri", channel.GetFullUri(), false);
    return url;
}

// The moderation lists carry no paging: page 1, from 1 and to the count
// plus one when there are entries.
template <class Record, class Read>
MethodResult<AutoPtr<PagedContainersAndLeaves<Record, Record>>> ReadUnpaged(const AsyncResultPtr &ar,
                                                                            const char *listNode, const char *entries,
                                                                            Read read) {
    typedef AutoPtr<PagedContainersAndLeaves<Record, Record>> Ptr;
    MethodResult<const XmlDocument *> reply = ReplyOf(ar);
    if (reply.Failed()) return MethodResult<Ptr>::FromError(reply.GetError());
    Ptr page(new PagedContainersAndLeaves<Record, Record>());
    page->SetPage(1);
    MethodResult<XmlElement> node = ListNode(*reply.GetValue(), listNode);
    if (node.Failed()) return MethodResult<Ptr>::FromError(node.GetError());
    unsigned int count = EntryCount(node.GetValue(), entries);
    if (count > 0) {
        page->SetFrom(1);
        page->SetTo(count + 1);
    }
    uint32_t error = ForEachEntry(node.GetValue(), entries, [&](const XmlElement &entry) {
        HalynSystem::SmartPtr<Record> record = Record::Create();
        EntryReader r(entry);
        read(r, *record);
        if (r.Error()) return r.Error();
        page->GetLeaves().push_back(record);
        return 0u;
    });
    if (error) return MethodResult<Ptr>::FromError(error);
    return MethodResult<Ptr>(page);
}

}  // namespace

AsyncResultPtr WebClient::BeginChannelAddModerator(const SipUri &channel, const SipUri &user,
                                                   const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    return Execute(ChannelUserUrl(*this, kChanMod, "modify", "mod_adduri", user, channel), callback, state);
}

VoidMethodResult WebClient::EndChannelAddModerator(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelRemoveModerator(const SipUri &channel, const SipUri &user,
                                                      const AsyncCallbackPtr &callback,
                                                      const SharedStaObjectPtr &state) {
    return Execute(ChannelUserUrl(*this, kChanMod, "modify", "mod_deluri", user, channel), callback, state);
}

VoidMethodResult WebClient::EndChannelRemoveModerator(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelGetModerators(const SipUri &channel, const AsyncCallbackPtr &callback,
                                                    const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl(kChanDir, "list_moderators");
    url.SetParameterValue("urimode", "1");
    url.SetParameterValue("chan_uri", channel.GetFullUri(), false);
    return Execute(url, callback, state);
}

MethodResult<ModeratorPagePtr> WebClient::EndChannelGetModerators(const AsyncResultPtr &ar) {
    return ReadUnpaged<ChannelModerator>(ar, "//response/level0/body/moderators", "//moderators/level3",
                                         [](EntryReader &r, ChannelModerator &m) {
                                             r.Uri("//account_uri/text()", m.m_uri);
                                             r.Text("//account_name/text()", m.m_accountName);
                                             r.Text("//firstname/text()", m.m_firstName);
                                             r.Text("//lastname/text()", m.m_lastName);
                                             r.Text("//displayname/text()", m.m_displayName);
                                             r.Bool("//is_owner/text()", m.m_isOwner);
                                         });
}

AsyncResultPtr WebClient::BeginChannelAddAcl(const SipUri &channel, const SipUri &user,
                                             const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    return Execute(ChannelUserUrl(*this, kChanMod, "acl_add", "user_uri", user, channel), callback, state);
}

VoidMethodResult WebClient::EndChannelAddAcl(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelRemoveAcl(const SipUri &channel, const SipUri &user,
                                                const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    return Execute(ChannelUserUrl(*this, kChanMod, "acl_delete", "user_uri", user, channel), callback, state);
}

VoidMethodResult WebClient::EndChannelRemoveAcl(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelGetAcl(const SipUri &channel, const AsyncCallbackPtr &callback,
                                             const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl(kChanMod, "acl_list");
    url.SetParameterValue("chan_uri", channel.GetFullUri(), false);
    return Execute(url, callback, state);
}

namespace {
void ReadAccountEntry(EntryReader &r, Account &a, bool names) {
    SipUri uri;
    String name, first, last, display;
    r.Uri("//account_uri/text()", uri);
    r.Text("//account_name/text()", name);
    if (names) {
        r.Text("//firstname/text()", first);
        r.Text("//lastname/text()", last);
        r.Text("//displayname/text()", display);
    }
    if (r.Error()) return;
    a.SetUri(uri);
    a.SetDomain(uri.GetHost());
    a.SetAccountName(name);
    if (names) {
        a.SetFirstName(first);
        a.SetLastName(last);
        a.SetDisplayName(display);
    }
}
}  // namespace

MethodResult<AccountPagePtr> WebClient::EndChannelGetAcl(const AsyncResultPtr &ar) {
    return ReadUnpaged<Account>(ar, "//response/level0/body", "//body/level2",
                                [](EntryReader &r, Account &a) { ReadAccountEntry(r, a, false); });
}

AsyncResultPtr WebClient::BeginChannelMuteUser(const String &accessToken, MuteScope scope, const SipUri &channel,
                                               const SipUri &user, const String &tag, const MediaCookie &cookie,
                                               bool mute, const AsyncCallbackPtr &callback,
                                               const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl(kChanCmd, mute ? "mute" : "unmute");
    url.SetParameterValue("chan_uri", channel.GetFullUri(), false);
    url.SetParameterValue("user_uri", user.GetFullUri(false), false);
    if (!accessToken.empty()) url.SetParameterValue("access_token", accessToken, true);
    AddMuteInfo(url, scope);
    AddSessionIdInfo(url, tag, cookie);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndChannelMuteUser(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelMuteAllUsers(const String &accessToken, MuteScope scope, const SipUri &channel,
                                                   const String &tag, const MediaCookie &cookie, bool mute,
                                                   const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl(kChanCmd, mute ? "mute_all" : "unmute_all");
    url.SetParameterValue("chan_uri", channel.GetFullUri(), false);
    if (!accessToken.empty()) url.SetParameterValue("access_token", accessToken, true);
    AddMuteInfo(url, scope);
    AddSessionIdInfo(url, tag, cookie);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndChannelMuteAllUsers(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelKickUser(const String &accessToken, const SipUri &channel, const SipUri &user,
                                               const String &tag, const MediaCookie &cookie,
                                               const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HttpUrl url = ChannelUserUrl(*this, kChanCmd, "kick", "user_uri", user, channel);
    if (!accessToken.empty()) url.SetParameterValue("access_token", accessToken, true);
    AddSessionIdInfo(url, tag, cookie);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndChannelKickUser(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelBanUser(const SipUri &channel, const SipUri &user, const String &tag,
                                              const MediaCookie &cookie, bool ban, const AsyncCallbackPtr &callback,
                                              const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl(kChanCmd, ban ? "ban" : "unban");
    url.SetParameterValue("chan_uri", channel.GetFullUri(), false);
    url.SetParameterValue("user_uri", user.GetFullUri(false), false);
    AddSessionIdInfo(url, tag, cookie);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndChannelBanUser(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelGetBannedUsers(const SipUri &channel, const AsyncCallbackPtr &callback,
                                                     const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl(kChanDir, "list_banned");
    url.SetParameterValue("urimode", "1");
    url.SetParameterValue("chan_uri", channel.GetFullUri(), false);
    return Execute(url, callback, state);
}

MethodResult<AccountPagePtr> WebClient::EndChannelGetBannedUsers(const AsyncResultPtr &ar) {
    return ReadUnpaged<Account>(ar, "//response/level0/body/banned", "//banned/level3",
                                [](EntryReader &r, Account &a) { ReadAccountEntry(r, a, true); });
}

AsyncResultPtr WebClient::BeginChangeChannelOwner(const SipUri &channel, const SipUri &user,
                                                  const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl("hln_chan_owner_set.php");
    url.SetParameterValue("chan_uri", channel.GetFullUri(), false);
    url.SetParameterValue("user_uri", user.GetFullUri(), false);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndChangeChannelOwner(const AsyncResultPtr &ar) { return StatusOf(ar); }

// Participants and web calls

AsyncResultPtr WebClient::BeginChannelGetParticipants(const SipUri &channel, uint32_t page, uint32_t pageSize,
                                                      const AsyncCallbackPtr &callback,
                                                      const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl("hln_chan_users.php");
    url.SetParameterValue("chan_uri", channel.GetFullUri(), false);
    url.SetParameterValue("page", static_cast<unsigned int>(page));
    url.SetParameterValue("pagesize", static_cast<unsigned int>(pageSize));
    return Execute(url, callback, state);
}

MethodResult<ParticipantPagePtr> WebClient::EndChannelGetParticipants(const AsyncResultPtr &ar) {
    MethodResult<const XmlDocument *> reply = ReplyOf(ar);
    if (reply.Failed()) return MethodResult<ParticipantPagePtr>::FromError(reply.GetError());
    return ReadParticipantPage(*reply.GetValue());
}

MethodResult<ParticipantPagePtr> ReadParticipantPage(const XmlDocument &reply) {
    typedef MethodResult<ParticipantPagePtr> Result;
    ParticipantPagePtr page(new ParticipantPage());
    MethodResult<XmlElement> cmd = ListNode(reply, "//response/cmd");
    if (cmd.Failed()) return Result::FromError(cmd.GetError());
    EntryReader counters(cmd.GetValue());
    uint32_t p = 0, from = 0, to = 0, total = 0;
    counters.Uint("//page/text()", p);
    counters.Uint("//start/text()", from);
    counters.Uint("//end/text()", to);
    counters.Uint("//total/text()", total);
    if (counters.Error()) return Result::FromError(counters.Error());
    page->SetPage(p);
    page->SetFrom(from);
    page->SetTo(to);
    page->SetTotal(total);
    MethodResult<XmlNodeSet> users = XPathGetNodeSet(reply, "//response/ChannelUsersList/ChannelUser");
    if (users.Failed()) return Result::FromError(users.GetError());
    const XmlNodeSet &set = users.GetValue();
    for (unsigned int i = 0; i < set.u_get_nb_node_in_set(); ++i) {
        XmlElement entry = set.XNp_get_node_in_set(i).ToElement();
        EntryReader r(entry);
        String uriText, name;
        bool audioMuted = false, textMuted = false;
        r.Text("//ChannelUser/@user_uri", uriText);
        String display = r.TextOr("//ChannelUser/@acc_displayname", "");
        r.Text("//ChannelUser/@acc_name", name);
        bool isMod = r.BoolOr("//ChannelUser/@is_mod", false);
        bool isOwner = r.BoolOr("//ChannelUser/@is_owner", false);
        r.Bool("//ChannelUser/@is_audio_muted", audioMuted);
        r.Bool("//ChannelUser/@is_text_muted", textMuted);
        uint32_t accountId = r.UintOr("//ChannelUser/@acc_id", 0xFFFFFFFFu);
        if (r.Error()) return Result::FromError(r.Error());
        MethodResult<SipUri> uri = SipUri::Parse(uriText);
        if (uri.Failed()) return Result::FromError(uri.GetError());
        ParticipantPtr participant = Participant::Create();
        participant->SetAccountId(accountId);
        participant->SetUri(uri.GetValue());
        participant->SetDisplayName(display);
        participant->SetAccountName(name);
        participant->SetIsAudioMuted(audioMuted);
        participant->SetIsTextMuted(textMuted);
        participant->SetIsModerator(isMod);
        participant->SetIsOwner(isOwner);
        page->GetLeaves().push_back(participant);
    }
    return Result(page);
}

namespace {

bool IsPathByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '~' || c == '-';
}

// Segments of unreserved bytes joined by single "/", an optional leading
// "/", no "..": the path stays a script of the service's own folder.
bool IsSafeRelativePath(const String &path) {
    if (path.empty() || path.length() > 256) return false;
    size_t at = path.c_str()[0] == '/' ? 1 : 0;
    if (at == path.length()) return false;
    const char *p = path.c_str();
    while (at <= path.length()) {
        size_t end = at;
        while (end < path.length() && p[end] != '/') {
            if (!IsPathByte(p[end])) return false;
            ++end;
        }
        size_t len = end - at;
        if (len == 0) return false;
        if ((len == 1 && p[at] == '.') || (len == 2 && p[at] == '.' && p[at + 1] == '.')) return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

AsyncResultPtr WebClient::BeginWebCall(const String &relativePath, const Vector<Pair<String, String>> &parameters,
                                       const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_ARG(relativePath),
                   HN_NAMED_ARG("parameters", static_cast<unsigned int>(parameters.size())));
    if (!IsSafeRelativePath(relativePath)) {
        HN_LOG_WARNING("a web call's relative path was refused");
        // The same record EndWebCall reads for every other call, never queued.
        ClientRequestAsyncResultPtr refused = ClientRequestAsyncResult::Create(
            HttpRequest(m_server, m_httpProxyServer, static_cast<unsigned int>(m_httpProxyPort)), callback, state,
            ClientRequestStateFinalRequest, false);
        refused->SetException(kErrorInvalidArgument, false);
        return AsyncResultPtr(refused);
    }
    HttpUrl url(m_server);
    url.AddPathComponent(relativePath);
    for (const auto &pair : parameters) {
        // The session token is the pipeline's to add, and only to its own server.
        if (pair.first == "auth_token") continue;
        url.SetParameterValue(pair.first, pair.second, true);
    }
    return Execute(url, callback, state);
}

MethodResult<WebResponsePtr> WebClient::EndWebCall(const AsyncResultPtr &ar) {
    MethodResult<ClientRequestAsyncResult *> r = EndRequest(ar);
    if (r.Failed()) return MethodResult<WebResponsePtr>::FromError(r.GetError());
    WebResponsePtr response = WebResponse::Create();
    response->SetContent(r.GetValue()->GetReplyText());
    response->SetContentType(r.GetValue()->GetReplyContentType());
    return MethodResult<WebResponsePtr>(response);
}

// Directory

void WebClient::ChannelOrCreateUpdateUrl(HttpUrl &url, const ChannelPtr &channel, const Nullable<String> &password) {
    const Channel &c = *channel;
    if (c.GetParentId() != 0) url.SetParameterValue("chan_parent", static_cast<unsigned int>(c.GetParentId()));
    if (c.GetUri().IsValid())
        url.SetParameterValue("chan_uri", c.GetUri().GetFullUri(), false);
    else
        url.SetParameterValue("type", c.GetType() == ChannelTypePositionalChannel ? "positional" : "channel");
    if (c.GetName().HasValue()) url.SetParameterValue("chan_name", c.GetName().GetValue(), false);
    if (c.GetDescription().HasValue()) url.SetParameterValue("chan_desc", c.GetDescription().GetValue(), false);
    if (c.GetPersistent().HasValue()) url.SetParameterValue("chan_persist", c.GetPersistent().GetValue() ? "1" : "0");
    if (c.GetLimit() > 0) url.SetParameterValue("chan_limit", static_cast<unsigned int>(c.GetLimit()));
    if (password.HasValue()) url.SetParameterValue("chan_passwd", password.GetValue(), true);
    if (c.GetMaxRange() >= 0) url.SetParameterValue("chan_max_range", static_cast<unsigned int>(c.GetMaxRange()));
    if (c.GetClampingDistance() >= 0)
        url.SetParameterValue("chan_clamping_dist", static_cast<unsigned int>(c.GetClampingDistance()));
    if (c.GetRollOff() >= 0.0) url.SetParameterValue("chan_roll_off", c.GetRollOff());
    if (c.GetMaxGain() >= 0.0) url.SetParameterValue("chan_max_gain", c.GetMaxGain());
    if (c.GetDistModel() >= 0) url.SetParameterValue("chan_dist_model", static_cast<unsigned int>(c.GetDistModel()));
    if (c.GetEncryptAudio().HasValue())
        url.SetParameterValue("chan_encrypt_audio", c.GetEncryptAudio().GetValue() ? "1" : "0");
    url.SetParameterValue("succeed_if_exists", "true");
    if (const char *word = ChannelModeWord(c.GetMode())) url.SetParameterValue("chan_mode", word);
}

MethodResult<ChannelPtr> WebClient::ExtractChannel(const String &type, const XmlElement &entry) {
    ChannelPtr channel = Channel::Create();
    if (type == "channel")
        channel->SetType(ChannelTypeNonPositionalChannel);
    else if (type.length() >= 10 && memcmp(type.data(), "positional", 10) == 0)
        channel->SetType(ChannelTypePositionalChannel);
    else
        return MethodResult<ChannelPtr>::FromError(kErrorNoReason);

    EntryReader r(entry);
    String name, desc, ownerName, ownerUri, mode;
    DateTime modified;
    SipUri uri;
    uint32_t parent = 0, id = 0;
    bool persistent = false, isProtected = false;
    r.Text("//name/text()", name);
    r.Text("//desc/text()", desc);
    r.Date("//modified_ts/text()", modified);
    r.Uri("//uri/text()", uri);
    int32_t limit = r.IntOr("//limit/text()", 0);
    r.Uint("//parent/text()", parent);
    uint32_t size = r.UintOr("//size/text()", 0);
    r.Bool("//persistent/text()", persistent);
    r.Bool("//protected/text()", isProtected);
    r.Uint("//id/text()", id);
    int32_t maxRange = r.IntOr("//max_range/text()", 0);
    int32_t clamping = r.IntOr("//clamping_dist/text()", 0);
    double rollOff = r.DoubleOr("//roll_off/text()", 0.0);
    double maxGain = r.DoubleOr("//max_gain/text()", 0.0);
    int32_t distModel = r.IntOr("//dist_model/text()", 0);
    bool encrypt = r.BoolOr("//encrypt_audio/text()", false);
    r.Text("//owner_username/text()", ownerName);
    r.Text("//owner_uri/text()", ownerUri);
    int32_t active = r.IntOr("//active_users/text()", 0);
    r.Text("//mode/text()", mode);
    if (r.Error()) return MethodResult<ChannelPtr>::FromError(r.Error());
    int modeValue = -1;
    for (int m = 0; m < 5; ++m)
        if (mode == ChannelModeWord(static_cast<ChannelMode>(m))) modeValue = m;
    if (modeValue < 0) return MethodResult<ChannelPtr>::FromError(kErrorNoReason);

    channel->SetName(name);
    channel->SetDescription(desc);
    channel->SetModified(modified);
    channel->SetUri(uri);
    channel->SetLimit(limit);
    channel->SetParentID(parent);
    channel->SetSize(size);
    channel->SetPersistent(Nullable<bool>(persistent));
    channel->SetProtected(isProtected);
    channel->SetId(id);
    channel->SetMaxRange(maxRange);
    channel->SetClampingDistance(clamping);
    channel->SetRollOff(rollOff);
    channel->SetMaxGain(maxGain);
    channel->SetDistModel(distModel);
    channel->SetEncryptAudio(encrypt);
    channel->SetOwnerName(ownerName);
    channel->SetOwnerUri(ownerUri);
    channel->SetActiveUsers(active);
    channel->SetMode(static_cast<ChannelMode>(modeValue));
    return MethodResult<ChannelPtr>(channel);
}

AsyncResultPtr WebClient::BeginChannelGetList(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    return Execute(GetScriptUrl(kChanDir, "search"), callback, state);
}

MethodResult<ChannelDirectoryPtr> WebClient::EndChannelGetList(const AsyncResultPtr &ar) {
    typedef MethodResult<ChannelDirectoryPtr> Result;
    MethodResult<const XmlDocument *> reply = ReplyOf(ar);
    if (reply.Failed()) return Result::FromError(reply.GetError());
    MethodResult<XmlElement> body = ListNode(*reply.GetValue(), "//response/level0/body");
    if (body.Failed()) return Result::FromError(body.GetError());
    ChannelDirectoryPtr directory(new ChannelDirectory());
    // Sorted at once after the walk: one by one is quadratic in falling order.
    ChannelDirectory::LeafEntries channels;
    ChannelDirectory::ContainerEntries folders;
    uint32_t error = ForEachEntry(body.GetValue(), "//body/level2", [&](const XmlElement &entry) {
        String type;
        uint32_t e = entry.XPathGetValue("//type/text()", type).GetError();
        if (e) return e;
        if (type == "dir") {
            ChannelFolderPtr folder = ChannelFolder::Create();
            folders.push_back(Pair<uint32_t, ChannelFolderPtr>(folder->GetId(), folder));
            return 0u;
        }
        MethodResult<ChannelPtr> channel = ExtractChannel(type, entry);
        if (channel.Failed()) return channel.GetError();
        channels.push_back(Pair<SipUri, ChannelPtr>(channel.GetValue()->GetUri(), channel.GetValue()));
        return 0u;
    });
    if (error) return Result::FromError(error);
    directory->GetLeaves().insert_all(channels);
    directory->GetContainers().insert_all(folders);
    return Result(directory);
}

AsyncResultPtr WebClient::BeginChannelGetInfo(const SipUri &channel, const AsyncCallbackPtr &callback,
                                              const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl(kChanDir, "get");
    url.SetParameterValue("urimode", "1");
    url.SetParameterValue("chan_uri", channel.GetFullUri(), false);
    return Execute(url, callback, state);
}

MethodResult<ChannelPtr> WebClient::EndChannelGetInfo(const AsyncResultPtr &ar) {
    MethodResult<const XmlDocument *> reply = ReplyOf(ar);
    if (reply.Failed()) return MethodResult<ChannelPtr>::FromError(reply.GetError());
    MethodResult<XmlElement> body = ListNode(*reply.GetValue(), "//response/level0/body");
    if (body.Failed()) return MethodResult<ChannelPtr>::FromError(body.GetError());
    MethodResult<XmlNodeSet> entries = body.GetValue().XPathGetNodeSet("//body/level2");
    if (entries.Failed()) return MethodResult<ChannelPtr>::FromError(entries.GetError());
    if (entries.GetValue().u_get_nb_node_in_set() == 0) return MethodResult<ChannelPtr>::FromError(kErrorNoReason);
    XmlElement first = entries.GetValue().XNp_get_node_in_set(0).ToElement();
    String type;
    uint32_t error = first.XPathGetValue("//type/text()", type).GetError();
    if (error) return MethodResult<ChannelPtr>::FromError(error);
    return ExtractChannel(type, first);
}

AsyncResultPtr WebClient::BeginChannelSearch(uint32_t page, uint32_t pageSize, const String &name,
                                             const String &description, bool active, ChannelSearchPositionalMatchType,
                                             const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl("hln_chan_search.php");
    url.SetParameterValue("page", static_cast<unsigned int>(page));
    url.SetParameterValue("pagesize", static_cast<unsigned int>(pageSize));
    if (!name.empty()) url.SetParameterValue("cond_channame", name, false);
    if (!description.empty()) url.SetParameterValue("cond_chandesc", description, false);
    if (active) url.SetParameterValue("inuse", "1");
    return Execute(url, callback, state);
}

MethodResult<ChannelPagePtr> WebClient::EndChannelSearch(const AsyncResultPtr &ar) {
    typedef MethodResult<ChannelPagePtr> Result;
    MethodResult<const XmlDocument *> reply = ReplyOf(ar);
    if (reply.Failed()) return Result::FromError(reply.GetError());
    return ReadChannelSearch(*reply.GetValue());
}

MethodResult<ChannelPagePtr> ReadChannelSearch(const XmlDocument &reply) {
    typedef MethodResult<ChannelPagePtr> Result;
    ChannelPagePtr page(new ChannelPage());
    MethodResult<XmlElement> search = ListNode(reply, "//response/level0/channel-search");
    if (search.Failed()) return Result::FromError(search.GetError());
    EntryReader counters(search.GetValue());
    uint32_t p = 0, from = 0, to = 0;
    counters.Uint("//channel-search/page/text()", p);
    counters.Uint("//channel-search/from/text()", from);
    counters.Uint("//channel-search/to/text()", to);
    if (counters.Error()) return Result::FromError(counters.Error());
    page->SetPage(p);
    page->SetFrom(from);
    page->SetTo(to);
    uint32_t error =
        ForEachEntry(search.GetValue(), "//channel-search/channels/channels/level4", [&](const XmlElement &entry) {
            String type;
            uint32_t e = entry.XPathGetValue("//type/text()", type).GetError();
            if (e) return e;
            if (type == "dir") {
                page->GetContainers().push_back(ChannelFolder::Create());
                return 0u;
            }
            MethodResult<ChannelPtr> channel = WebClient::ExtractChannel(type, entry);
            if (channel.Failed()) return channel.GetError();
            page->GetLeaves().push_back(channel.GetValue());
            return 0u;
        });
    if (error) return Result::FromError(error);
    return Result(page);
}

AsyncResultPtr WebClient::BeginChannelCreate(const ChannelPtr &channel, const Nullable<String> &password,
                                             const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("uri", channel->GetUri().GetFullUri()),
                   HN_NAMED_ARG("password", password.HasValue() ? "***" : "(not set)"));
    HttpUrl url = GetScriptUrl(kChanMod, "create");
    ChannelOrCreateUpdateUrl(url, channel, password);
    return Execute(url, callback, state);
}

MethodResult<SipUri> WebClient::EndChannelCreate(const AsyncResultPtr &ar) {
    MethodResult<const XmlDocument *> reply = ReplyOf(ar);
    if (reply.Failed()) return MethodResult<SipUri>::FromError(reply.GetError());
    String text;
    uint32_t error =
        reply.GetValue()->RootElement().XPathGetValue("//response/level0/body/chan_uri/text()", text).GetError();
    if (error) return MethodResult<SipUri>::FromError(error);
    return SipUri::Parse(text);
}

AsyncResultPtr WebClient::BeginChannelUpdate(const ChannelPtr &channel, const Nullable<String> &password,
                                             const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("uri", channel->GetUri().GetFullUri()),
                   HN_NAMED_ARG("password", password.HasValue() ? "***" : "(not set)"));
    HttpUrl url = GetScriptUrl(kChanMod, "modify");
    ChannelOrCreateUpdateUrl(url, channel, password);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndChannelUpdate(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelDelete(const SipUri &channel, const AsyncCallbackPtr &callback,
                                             const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl(kChanMod, "delete");
    url.SetParameterValue("chan_uri", channel.GetFullUri(), false);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndChannelDelete(const AsyncResultPtr &ar) { return StatusOf(ar); }

// Folders

AsyncResultPtr WebClient::BeginChannelFolderCreate(const ChannelFolderPtr &folder, const AsyncCallbackPtr &callback,
                                                   const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl(kChanMod, "create");
    url.SetParameterValue("type", "dir");
    url.SetParameterValue("chan_name", folder->GetName().GetValue(), false);
    if (folder->GetDescription().HasValue())
        url.SetParameterValue("chan_desc", folder->GetDescription().GetValue(), false);
    if (folder->GetParentId() != 0)
        url.SetParameterValue("chan_parent", static_cast<unsigned int>(folder->GetParentId()));
    return Execute(url, callback, state);
}

MethodResult<uint32_t> WebClient::EndChannelFolderCreate(const AsyncResultPtr &ar) {
    return IdOf(ar, "//response/level0/body/chan_id/text()");
}

AsyncResultPtr WebClient::BeginChannelFolderUpdate(const ChannelFolderPtr &folder, const AsyncCallbackPtr &callback,
                                                   const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl(kChanMod, "modify");
    url.SetParameterValue("type", "dir");
    if (folder->GetName().HasValue()) url.SetParameterValue("chan_name", folder->GetName().GetValue(), false);
    if (folder->GetDescription().HasValue())
        url.SetParameterValue("chan_desc", folder->GetDescription().GetValue(), false);
    url.SetParameterValue("chan_id", static_cast<unsigned int>(folder->GetId()));
    if (folder->GetParentId() != 0)
        url.SetParameterValue("chan_parent", static_cast<unsigned int>(folder->GetParentId()));
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndChannelFolderUpdate(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelFolderDelete(uint32_t id, const AsyncCallbackPtr &callback,
                                                   const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl(kChanMod, "delete");
    url.SetParameterValue("type", "dir");
    url.SetParameterValue("chan_id", static_cast<unsigned int>(id));
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndChannelFolderDelete(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelFolderGetInfo(uint32_t id, const AsyncCallbackPtr &callback,
                                                    const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl(kChanDir, "get");
    url.SetParameterValue("chan_id", static_cast<unsigned int>(id));
    return Execute(url, callback, state);
}

MethodResult<ChannelFolderPtr> WebClient::EndChannelFolderGetInfo(const AsyncResultPtr &ar) {
    uint32_t error = EndRequest(ar).GetError();
    if (error) return MethodResult<ChannelFolderPtr>::FromError(error);
    return MethodResult<ChannelFolderPtr>(ChannelFolder::Create());
}

// Favourites

AsyncResultPtr WebClient::BeginChannelFavoriteGetList(const AsyncCallbackPtr &callback,
                                                      const SharedStaObjectPtr &state) {
    return Execute(GetScriptUrl("hln_channel_fav.php"), callback, state);
}

MethodResult<FavoriteListPtr> WebClient::EndChannelFavoriteGetList(const AsyncResultPtr &ar) {
    typedef MethodResult<FavoriteListPtr> Result;
    MethodResult<const XmlDocument *> reply = ReplyOf(ar);
    if (reply.Failed()) return Result::FromError(reply.GetError());
    FavoriteListPtr list(new FavoriteList());
    MethodResult<XmlElement> body = ListNode(*reply.GetValue(), "//response/level0/body");
    if (body.Failed()) return Result::FromError(body.GetError());
    FavoriteList::ContainerEntries groups;
    FavoriteList::LeafEntries favorites;
    uint32_t error = ForEachEntry(body.GetValue(), "//body/channel_favs_groups/level3", [&](const XmlElement &e) {
        EntryReader r(e);
        ChannelFavoriteGroupPtr group = ChannelFavoriteGroup::Create();
        uint32_t id = 0;
        String name, data;
        DateTime modified;
        r.Uint("//id/text()", id);
        r.Text("//name/text()", name);
        r.Text("//data/text()", data);
        r.Date("//modified_ts/text()", modified);
        if (r.Error()) return r.Error();
        group->SetId(id);
        group->SetName(name);
        group->SetApplicationData(data);
        group->SetModified(modified);
        groups.push_back(Pair<uint32_t, ChannelFavoriteGroupPtr>(id, group));
        return 0u;
    });
    if (!error)
        error = ForEachEntry(body.GetValue(), "//body/channel_favs/level3", [&](const XmlElement &e) {
            EntryReader r(e);
            ChannelFavoritePtr fav = ChannelFavorite::Create();
            String nickname, data, desc, owner;
            SipUri uri;
            DateTime modified;
            uint32_t id = 0;
            r.Text("//nickname/text()", nickname);
            r.Text("//data/text()", data);
            r.Uri("//uri/text()", uri);
            r.Text("//desc/text()", desc);
            r.Date("//modified_ts/text()", modified);
            r.Text("//owner_username/text()", owner);
            fav->SetIsPersistent(r.BoolOr("//persistent/text()", false));
            r.Uint("//fav_id/text()", id);
            fav->SetGroupId(r.UintOr("//group_id/text()", 0));
            fav->SetLimit(r.UintOr("//limit/text()", 0));
            fav->SetIsProtected(r.BoolOr("//protected/text()", false));
            fav->SetSize(r.UintOr("//size/text()", 0));
            if (r.Error()) return r.Error();
            fav->SetDisplayName(nickname);
            fav->SetApplicationData(data);
            fav->SetUri(uri);
            fav->SetChannelDescription(desc);
            fav->SetModified(modified);
            fav->SetOwnerUsername(owner);
            fav->SetId(id);
            favorites.push_back(Pair<uint32_t, ChannelFavoritePtr>(id, fav));
            return 0u;
        });
    if (error) return Result::FromError(error);
    list->GetContainers().insert_all(groups);
    list->GetLeaves().insert_all(favorites);
    return Result(list);
}

AsyncResultPtr WebClient::BeginChannelFavoriteSet(int favoriteId, int groupId, const Nullable<SipUri> &channel,
                                                  const Nullable<String> &displayName, const Nullable<String> &data,
                                                  const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl("hln_channel_fav_set.php");
    if (favoriteId >= 1) {
        url.SetParameterValue("fav_id", static_cast<unsigned int>(favoriteId));
        if (groupId >= 0) url.SetParameterValue("group_id", static_cast<unsigned int>(groupId));
    } else if (groupId > 0) {
        url.SetParameterValue("group_id", static_cast<unsigned int>(groupId));
    }
    if (channel.HasValue()) url.SetParameterValue("chan_uri", channel.GetValue().GetFullUri(), false);
    if (displayName.HasValue()) url.SetParameterValue("display_name", displayName.GetValue(), false);
    if (data.HasValue()) url.SetParameterValue("data", data.GetValue(), false);
    return Execute(url, callback, state);
}

MethodResult<uint32_t> WebClient::EndChannelFavoriteSet(const AsyncResultPtr &ar) {
    return IdOf(ar, "//response/level0/body/fav_id/text()");
}

AsyncResultPtr WebClient::BeginChannelFavoriteDelete(uint32_t favoriteId, const AsyncCallbackPtr &callback,
                                                     const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl("hln_channel_fav_delete.php");
    url.SetParameterValue("fav_id", static_cast<unsigned int>(favoriteId));
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndChannelFavoriteDelete(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginChannelFavoriteGroupSet(const ChannelFavoriteGroupPtr &group,
                                                       const AsyncCallbackPtr &callback,
                                                       const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl("hln_channel_fav_group_set.php");
    if (group->GetId() != 0) url.SetParameterValue("group_id", static_cast<unsigned int>(group->GetId()));
    url.SetParameterValue("group_name", group->GetName(), false);
    url.SetParameterValue("group_data", group->GetApplicationData(), false);
    return Execute(url, callback, state);
}

MethodResult<uint32_t> WebClient::EndChannelFavoriteGroupSet(const AsyncResultPtr &ar) {
    return IdOf(ar, "//response/level0/body/cgr_id/text()");
}

AsyncResultPtr WebClient::BeginChannelFavoriteGroupDelete(uint32_t groupId, const AsyncCallbackPtr &callback,
                                                          const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl("hln_channel_fav_group_delete.php");
    url.SetParameterValue("group_id", static_cast<unsigned int>(groupId));
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndChannelFavoriteGroupDelete(const AsyncResultPtr &ar) { return StatusOf(ar); }

}  // namespace HalynWeb
