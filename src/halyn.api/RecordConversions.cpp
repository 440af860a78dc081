#include "halyn.api/RecordConversions.h"

#include "halyn.api/Conversions.h"

#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn/hn_memory.h"

using HalynSystem::String;

namespace HalynApi {
namespace {

char *Copy(const String &text) { return hn_strdup_internal(text.c_str()); }
char *Copy(const HalynSystem::Nullable<String> &text) { return text.HasValue() ? Copy(text.GetValue()) : nullptr; }
char *Uri(const HalynCore::SipUri &uri) { return Copy(uri.GetUnencodedUri()); }
char *Date(const HalynSystem::DateTime &time) { return Copy(time.ToUtcString()); }
char *AccountUri(const HalynWeb::Account &a) {
    return Uri(HalynCore::SipUri(a.GetAccountName(), a.GetDomain(), String()));
}

// The mask read as a SIP URI and written unencoded, else as it came.
char *Mask(const HalynWeb::MatchRule &rule) {
    HalynSystem::MethodResult<HalynCore::SipUri> parsed = HalynCore::SipUri::Parse(rule.GetMask());
    if (parsed.Failed()) {
        HN_LOG_WARNING("mask is not a SIP URI " << HalynSystem::ArgList(HN_NAMED_ARG("mask", rule.GetMask()),
                                                                        HN_NAMED_ARG("result", parsed.GetError())));
        return Copy(rule.GetMask());
    }
    return Uri(parsed.GetValue());
}

// Sources: something with size() and an element i, and the record's
// per-entry conversion; a null list for no entries.
template <class Record, class Source, class Element, class Convert>
Record **List(const Source &source, void (*create)(int, Record ***), Element element, Convert convert) {
    const int n = static_cast<int>(source.size());
    if (n < 1) return nullptr;
    Record **list = nullptr;
    create(n, &list);
    if (!list) return nullptr;
    for (int i = 0; i < n; ++i) list[i] = convert(element(source, i));
    return list;
}

template <class M>
auto MapValue(const M &m, int i) -> decltype(*m.at(0).second) {
    return *m.at(i).second;
}
template <class V>
auto VectorValue(const V &v, int i) -> decltype(*v[0]) {
    return *v[i];
}

}  // namespace

hn_buddy *Cvt(const HalynWeb::Buddy &b) {
    hn_buddy *r = nullptr;
    if (!hn_buddy_create(&r)) return nullptr;
    r->buddy_uri = Uri(b.GetUri());
    r->display_name = Copy(b.GetDisplayName());
    r->parent_group_id = static_cast<int>(b.GetGroupId());
    r->buddy_data = Copy(b.GetBuddyData());
    return r;
}

hn_buddy *CvtToBuddy(const HalynWeb::Account &a) {
    hn_buddy *r = nullptr;
    if (!hn_buddy_create(&r)) return nullptr;
    r->buddy_uri = AccountUri(a);
    r->display_name = Copy(a.GetDisplayName());
    return r;
}

hn_group *Cvt(const HalynWeb::BuddyGroup &g) {
    hn_group *r = nullptr;
    if (!hn_group_create(&r)) return nullptr;
    r->group_id = static_cast<int>(g.GetGroupId());
    r->group_name = Copy(g.GetName());
    r->group_data = Copy(g.GetData());
    return r;
}

hn_channel *Cvt(const HalynWeb::Channel &c) {
    hn_channel *r = nullptr;
    if (!hn_channel_create(&r)) return nullptr;
    r->channel_name = Copy(c.GetName());
    r->description = Copy(c.GetDescription());
    r->channel_uri = Uri(c.GetUri());
    r->owner = Copy(c.GetOwnerUri());
    r->owner_user_name = Copy(c.GetOwnerName());
    r->modified = Date(c.GetModified());
    r->limit = c.GetLimit();
    r->size = static_cast<int>(c.GetSize());
    r->is_persistent = c.GetPersistent().HasValue() && c.GetPersistent().GetValue() ? 1 : 0;
    r->is_protected = c.GetProtected() ? 1 : 0;
    r->type = CvtChannelType(c.GetType());
    r->channel_mode = c.GetMode() < 5 ? static_cast<hn_channel_mode>(c.GetMode() + 1) : channel_mode_normal;
    r->max_range = c.GetMaxRange();
    r->clamping_dist = c.GetClampingDistance();
    r->dist_model = c.GetDistModel();
    r->roll_off = c.GetRollOff();
    r->max_gain = c.GetMaxGain();
    const HalynSystem::Nullable<bool> encrypt = c.GetEncryptAudio();
    r->encrypt_audio = encrypt.HasValue() ? (encrypt.GetValue() ? 1 : 0) : -1;
    r->active_participants = c.GetActiveUsers();
    return r;
}

hn_channel_favorite *Cvt(const HalynWeb::ChannelFavorite &f) {
    hn_channel_favorite *r = nullptr;
    if (!hn_channel_favorite_create(&r)) return nullptr;
    r->favorite_id = static_cast<int>(f.GetId());
    r->favorite_group_id = static_cast<int>(f.GetGroupId());
    r->favorite_display_name = Copy(f.GetDisplayName());
    r->favorite_data = Copy(f.GetApplicationData());
    r->channel_uri = Uri(f.GetUri());
    r->channel_description = Copy(f.GetChannelDescription());
    r->channel_limit = static_cast<int>(f.GetLimit());
    r->channel_modified = Date(f.GetModified());
    r->channel_owner_user_name = Copy(f.GetOwnerUsername());
    r->channel_is_persistent = f.GetIsPersistent() ? 1 : 0;
    r->channel_is_protected = f.GetIsProtected() ? 1 : 0;
    r->channel_size = static_cast<int>(f.GetSize());
    return r;
}

hn_channel_favorite_group *Cvt(const HalynWeb::ChannelFavoriteGroup &g) {
    hn_channel_favorite_group *r = nullptr;
    if (!hn_channel_favorite_group_create(&r)) return nullptr;
    r->favorite_group_id = static_cast<int>(g.GetId());
    r->favorite_group_name = Copy(g.GetName());
    r->favorite_group_data = Copy(g.GetApplicationData());
    r->favorite_group_modified = Date(g.GetModified());
    return r;
}

hn_account *Cvt(const HalynWeb::Account &a) {
    hn_account *r = nullptr;
    if (!hn_account_create(&r)) return nullptr;
    r->uri = AccountUri(a);
    r->first_name = Copy(a.GetFirstName());
    r->last_name = Copy(a.GetLastName());
    r->user_name = Copy(a.GetAccountName());
    r->display_name = Copy(a.GetDisplayName());
    r->email = Copy(a.GetEmail());
    r->phone = Copy(a.GetPhone());
    r->carrier = Copy(a.GetCarrier());
    r->created_date = Date(a.GetCreated());
    return r;
}

hn_participant *CvtToParticipant(const HalynWeb::Participant &p) {
    hn_participant *r = nullptr;
    if (!hn_participant_create(&r)) return nullptr;
    r->participant_uri = Uri(p.GetUri());
    r->display_name = Copy(p.GetDisplayName());
    r->user_name = Copy(p.GetAccountName());
    r->is_moderator = p.GetIsModerator() ? 1 : 0;
    r->is_moderator_muted = p.GetIsAudioMuted() ? 1 : 0;
    r->is_moderator_text_muted = p.GetIsTextMuted() ? 1 : 0;
    r->is_owner = p.GetIsOwner() ? 1 : 0;
    r->account_id = static_cast<int>(p.GetAccountId());
    return r;
}

hn_participant *CvtToParticipant(const HalynWeb::Account &a) {
    hn_participant *r = nullptr;
    if (!hn_participant_create(&r)) return nullptr;
    r->participant_uri = Uri(a.GetUri());
    r->first_name = Copy(a.GetFirstName());
    r->last_name = Copy(a.GetLastName());
    r->display_name = Copy(a.GetDisplayName());
    r->user_name = Copy(a.GetAccountName());
    return r;
}

hn_participant *CvtToParticipant(const HalynWeb::ChannelModerator &m) {
    hn_participant *r = nullptr;
    if (!hn_participant_create(&r)) return nullptr;
    r->participant_uri = Uri(m.m_uri);
    r->first_name = Copy(m.m_firstName);
    r->last_name = Copy(m.m_lastName);
    r->display_name = Copy(m.m_displayName);
    r->user_name = Copy(m.m_accountName);
    r->is_moderator = 1;
    r->is_owner = m.m_isOwner ? 1 : 0;
    return r;
}

hn_block_rule *Cvt(const HalynWeb::BlockRule &b) {
    hn_block_rule *r = nullptr;
    if (!hn_block_rule_create(&r)) return nullptr;
    r->block_mask = Mask(b.GetMatchRule());
    r->presence_only = b.GetBlockPresenceOnly() ? 1 : 0;
    return r;
}

hn_auto_accept_rule *Cvt(const HalynWeb::AcceptRule &a) {
    hn_auto_accept_rule *r = nullptr;
    if (!hn_auto_accept_rule_create(&r)) return nullptr;
    r->auto_accept_mask = Mask(a.GetMatchRule());
    r->auto_add_as_buddy = a.GetAddAsBuddy() ? 1 : 0;
    return r;
}

hn_voice_font *Cvt(const HalynWeb::VoiceFont &f) {
    hn_voice_font *r = nullptr;
    if (!hn_voice_font_create(&r)) return nullptr;
    r->id = static_cast<int>(f.GetId());
    r->parent_id = static_cast<int>(f.GetParentId());
    r->type = f.GetType() == HalynWeb::VoiceFontTypeRoot ? font_type_root : font_type_user;
    r->name = Copy(f.GetName());
    r->description = Copy(f.GetDescription());
    r->expiration_date = Date(f.GetExpirationDate());
    r->expired = f.GetExpired() ? 1 : 0;
    r->font_delta = Copy(f.GetDelta());
    r->font_rules = Copy(f.GetRules());
    r->status = f.GetIsFree() ? 1 : 2;
    return r;
}

hn_buddy **Cvt(const HalynWeb::BuddyContainer::LeafMap &m) {
    return List<hn_buddy>(m, &hn_buddy_list_create, MapValue<HalynWeb::BuddyContainer::LeafMap>,
                          [](const HalynWeb::Buddy &b) { return Cvt(b); });
}
hn_group **Cvt(const HalynWeb::BuddyContainer::ContainerMap &m) {
    return List<hn_group>(m, &hn_group_list_create, MapValue<HalynWeb::BuddyContainer::ContainerMap>,
                          [](const HalynWeb::BuddyGroup &g) { return Cvt(g); });
}
hn_buddy **Cvt(const HalynWeb::AccountPage &p) {
    return List<hn_buddy>(p.GetLeaves(), &hn_buddy_list_create, VectorValue<HalynWeb::AccountPage::LeafVector>,
                          [](const HalynWeb::Account &a) { return CvtToBuddy(a); });
}
hn_channel **Cvt(const HalynWeb::ChannelPage &p) {
    return List<hn_channel>(p.GetLeaves(), &hn_channel_list_create, VectorValue<HalynWeb::ChannelPage::LeafVector>,
                            [](const HalynWeb::Channel &c) { return Cvt(c); });
}
hn_channel **Cvt(const HalynWeb::ChannelDirectory &d) {
    return List<hn_channel>(d.GetLeaves(), &hn_channel_list_create, MapValue<HalynWeb::ChannelDirectory::LeafMap>,
                            [](const HalynWeb::Channel &c) { return Cvt(c); });
}
hn_channel_favorite **Cvt(const HalynWeb::FavoriteList::LeafMap &m) {
    return List<hn_channel_favorite>(m, &hn_channel_favorite_list_create, MapValue<HalynWeb::FavoriteList::LeafMap>,
                                     [](const HalynWeb::ChannelFavorite &f) { return Cvt(f); });
}
hn_channel_favorite_group **Cvt(const HalynWeb::FavoriteList::ContainerMap &m) {
    return List<hn_channel_favorite_group>(m, &hn_channel_favorite_group_list_create,
                                           MapValue<HalynWeb::FavoriteList::ContainerMap>,
                                           [](const HalynWeb::ChannelFavoriteGroup &g) { return Cvt(g); });
}
hn_channel_favorite **Cvt(const HalynWeb::FavoriteList::LeafEntries &v) {
    return List<hn_channel_favorite>(
        v, &hn_channel_favorite_list_create,
        [](const HalynWeb::FavoriteList::LeafEntries &e, int i) -> const HalynWeb::ChannelFavorite & {
            return *e[i].second;
        },
        [](const HalynWeb::ChannelFavorite &f) { return Cvt(f); });
}
hn_channel_favorite_group **Cvt(const HalynWeb::FavoriteList::ContainerEntries &v) {
    return List<hn_channel_favorite_group>(
        v, &hn_channel_favorite_group_list_create,
        [](const HalynWeb::FavoriteList::ContainerEntries &e, int i) -> const HalynWeb::ChannelFavoriteGroup & {
            return *e[i].second;
        },
        [](const HalynWeb::ChannelFavoriteGroup &g) { return Cvt(g); });
}
hn_participant **CvtToParticipant(const HalynWeb::ParticipantPage &p) {
    return List<hn_participant>(p.GetLeaves(), &hn_participant_list_create,
                                VectorValue<HalynWeb::ParticipantPage::LeafVector>,
                                [](const HalynWeb::Participant &x) { return CvtToParticipant(x); });
}
hn_participant **CvtToParticipant(const HalynWeb::AccountPage &p) {
    return List<hn_participant>(p.GetLeaves(), &hn_participant_list_create,
                                VectorValue<HalynWeb::AccountPage::LeafVector>,
                                [](const HalynWeb::Account &x) { return CvtToParticipant(x); });
}
hn_participant **CvtToParticipant(const HalynWeb::ModeratorPage &p) {
    return List<hn_participant>(p.GetLeaves(), &hn_participant_list_create,
                                VectorValue<HalynWeb::ModeratorPage::LeafVector>,
                                [](const HalynWeb::ChannelModerator &x) { return CvtToParticipant(x); });
}
hn_block_rule **Cvt(const HalynWeb::BlockRuleMap &m) {
    return List<hn_block_rule>(m, &hn_block_rules_create, MapValue<HalynWeb::BlockRuleMap>,
                               [](const HalynWeb::BlockRule &b) { return Cvt(b); });
}
hn_auto_accept_rule **Cvt(const HalynWeb::AcceptRuleMap &m) {
    return List<hn_auto_accept_rule>(m, &hn_auto_accept_rules_create, MapValue<HalynWeb::AcceptRuleMap>,
                                     [](const HalynWeb::AcceptRule &a) { return Cvt(a); });
}
hn_voice_font **Cvt(const HalynWeb::VoiceFontMap &m) {
    return List<hn_voice_font>(m, &hn_voice_font_list_create, MapValue<HalynWeb::VoiceFontMap>,
                               [](const HalynWeb::VoiceFont &f) { return Cvt(f); });
}

HalynSystem::MethodResult<HalynMedia::RenderDeviceId> CvtRenderDevice(const String &name,
                                                                      const HalynMedia::DeviceFactoryPtr &factory) {
    typedef HalynSystem::MethodResult<HalynMedia::RenderDeviceId> Result;
    if (factory.IsNull()) return Result::FromError(HalynSystem::kErrorInvalidArgument);
    HalynSystem::MethodResult<HalynMedia::DeviceId> id = factory->GetRenderDeviceId(name);
    if (id.Failed()) return Result::FromError(id.GetError());
    return Result(HalynMedia::RenderDeviceId(id.GetValue(), factory));
}

HalynSystem::MethodResult<HalynMedia::CaptureDeviceId> CvtCaptureDevice(const String &name,
                                                                        const HalynMedia::DeviceFactoryPtr &factory) {
    typedef HalynSystem::MethodResult<HalynMedia::CaptureDeviceId> Result;
    if (factory.IsNull()) return Result::FromError(HalynSystem::kErrorInvalidArgument);
    HalynSystem::MethodResult<HalynMedia::DeviceId> id = factory->GetCaptureDeviceId(name);
    if (id.Failed()) return Result::FromError(id.GetError());
    return Result(HalynMedia::CaptureDeviceId(id.GetValue(), factory));
}

}  // namespace HalynApi
