// The web records' constructors, comparisons and texts.
#include <cstring>

#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"
#include "halyn.web/Account.h"
#include "halyn.web/Buddy.h"
#include "halyn.web/Channel.h"
#include "halyn.web/MatchRule.h"
#include "halyn.web/Participant.h"

using namespace HalynSystem;
using HalynCore::SipUri;

namespace HalynWeb {

// Buddy

Buddy::Buddy(const SipUri &uri, const String &displayName, uint32_t groupId, const String &buddyData)
    : m_uri(uri), m_displayName(displayName), m_groupId(groupId), m_buddyData(buddyData) {}

BuddyPtr Buddy::Create(const SipUri &uri, const String &displayName, uint32_t groupId, const String &buddyData) {
    return BuddyPtr::FromNew(new Buddy(uri, displayName, groupId, buddyData));
}

bool Buddy::operator==(const Buddy &other) const {
    return m_uri == other.m_uri && m_displayName == other.m_displayName && m_groupId == other.m_groupId &&
           m_buddyData == other.m_buddyData;
}

String Buddy::ToString() const {
    StringStream text;
    text << Object::ToString() << "m_uri=" << m_uri.ToString() << " m_displayName=" << m_displayName
         << " m_groupId=" << m_groupId;
    return text.str();
}

BuddyGroup::BuddyGroup(const String &name, const String &data, uint32_t groupId)
    : m_name(name), m_data(data), m_id(groupId) {}

BuddyGroupPtr BuddyGroup::Create(const String &name, const String &data, uint32_t groupId) {
    return BuddyGroupPtr::FromNew(new BuddyGroup(name, data, groupId));
}

BuddyGroup &BuddyGroup::operator=(const BuddyGroup &other) {
    m_id = other.m_id;
    m_data = other.m_data;
    m_name = other.m_name;
    return *this;
}

bool BuddyGroup::operator==(const BuddyGroup &other) const {
    return m_id == other.m_id && m_name == other.m_name && m_data == other.m_data;
}

String BuddyGroup::ToString() const {
    StringStream text;
    text << Object::ToString() << " m_name=" << m_name << " m_id=" << m_id;
    return text.str();
}

// Rules

OStream &operator<<(OStream &stream, MatchRuleType type) {
    switch (type) {
    case MatchRuleTypeUri:
        return stream << "MatchRuleTypeUri";
    case MatchRuleTypeDomain:
        return stream << "MatchRuleTypeDomain";
    case MatchRuleTypeAll:
        return stream << "MatchRuleTypeAll";
    }
    return stream << static_cast<uint32_t>(type);
}

namespace {
const char kNoUriMask[] = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";
static_assert(sizeof kNoUriMask - 1 == 73, "the default mask is 73 characters");
}  // namespace

MatchRule::MatchRule() : m_type(MatchRuleTypeUri), m_mask(kNoUriMask) {}
MatchRule::MatchRule(MatchRuleType type, const String &mask) : m_type(type), m_mask(mask) {}
MatchRule::MatchRule(const MatchRule &other) : Object(), m_type(other.m_type), m_mask(other.m_mask) {}

MatchRule &MatchRule::operator=(const MatchRule &other) {
    m_type = other.m_type;
    m_mask = other.m_mask;
    return *this;
}

bool MatchRule::operator==(const MatchRule &other) const { return m_type == other.m_type && m_mask == other.m_mask; }

bool MatchRule::operator<(const MatchRule &other) const {
    if (m_mask < other.m_mask) return true;
    if (other.m_mask < m_mask) return false;
    return static_cast<int32_t>(m_type) < static_cast<int32_t>(other.m_type);
}

bool MatchRule::Matches(const SipUri &uri) const {
    switch (m_type) {
    case MatchRuleTypeAll:
        return true;
    case MatchRuleTypeDomain:
        return m_mask.nocasecompare(uri.GetDomain()) == 0;
    case MatchRuleTypeUri: {
        MethodResult<SipUri> parsed = SipUri::Parse(m_mask);
        if (!HN_CHECK(!parsed.Failed(), "!VFAILED(vr)")) return false;
        return parsed.GetValue() == uri;
    }
    }
    return false;
}

String MatchRule::ToString() const {
    StringStream text;
    text << Object::ToString() << " m_mask=" << m_mask << " m_type=" << m_type;
    return text.str();
}

BlockRulePtr BlockRule::Create(const MatchRule &matchRule, bool blockPresenceOnly) {
    return BlockRulePtr::FromNew(new BlockRule(matchRule, blockPresenceOnly));
}

String BlockRule::ToString() const {
    StringStream text;
    text << Object::ToString() << "m_matchRule=" << m_matchRule.ToString();
    return text.str();
}

AcceptRulePtr AcceptRule::Create(const MatchRule &matchRule, bool addAsBuddy) {
    return AcceptRulePtr::FromNew(new AcceptRule(matchRule, addAsBuddy));
}

String AcceptRule::ToString() const {
    StringStream text;
    text << Object::ToString() << " m_matchRule=" << m_matchRule.ToString() << " m_addAsBuddy=" << m_addAsBuddy;
    return text.str();
}

// Channels

OStream &operator<<(OStream &stream, ChannelType type) {
    switch (type) {
    case ChannelTypeNonPositionalChannel:
        return stream << "ChannelTypeNonPositionalChannel";
    case ChannelTypePositionalChannel:
        return stream << "ChannelTypePositionalChannel";
    }
    return stream;
}

OStream &operator<<(OStream &stream, ChannelMode mode) {
    switch (mode) {
    case ChannelModeNormal:
        return stream << "ChannelModeNormal";
    case ChannelModePresentation:
        return stream << "ChannelModePresentation";
    case ChannelModeLecture:
        return stream << "ChannelModeLecture";
    case ChannelModeOpen:
        return stream << "ChannelModeOpen";
    case ChannelModeAuditorium:
        return stream << "ChannlModelAuditorium";
    }
    return stream;
}

const char *ChannelModeWord(ChannelMode mode) {
    static const char *const kWords[] = {"normal", "presentation", "lecture", "open", "auditorium"};
    return static_cast<uint32_t>(mode) < 5 ? kWords[mode] : nullptr;
}

namespace {
const char *Flag(const Nullable<bool> &v) { return !v.HasValue() ? "(not set)" : v.GetValue() ? "1" : "0"; }
const char *Flag(bool v) { return v ? "1" : "0"; }
}  // namespace

String Channel::ToString() const {
    StringStream text;
    text << Object::ToString() << " m_name=" << m_name << " m_description=" << m_description
         << " m_modified=" << m_modified.ToString() << " m_uri=" << m_uri.ToString() << " m_limit=" << m_limit
         << " m_type=" << m_type << " m_parentId=" << m_parentId << " m_mode=" << m_mode << " m_id=" << m_id
         << " m_protected=" << Flag(m_protected) << " m_persistent=" << Flag(m_persistent)
         << " m_maxRange=" << m_maxRange << " m_clampingDistance=" << m_clampingDistance << " m_rollOff=" << m_rollOff
         << " m_maxGain=" << m_maxGain << " m_distModel=" << m_distModel << " m_encryptAudio=" << Flag(m_encryptAudio)
         << " m_size=" << m_size;
    return text.str();
}

String ChannelFolder::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString() << " m_name=" << m_name << " m_description=" << m_description
         << " m_id=" << m_id << " m_parentId=" << m_parentId << " m_persistent=" << Flag(m_persistent)
         << " m_protected=" << Flag(m_protected);
    return text.str();
}

String ChannelFavorite::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString() << " m_id=" << m_id << " m_groupId=" << m_groupId
         << " m_displayName=" << m_displayName << " m_applicationData=" << m_applicationData
         << " m_uri=" << m_uri.ToString() << " m_description=" << m_description << " m_limit=" << m_limit
         << " m_modified=" << m_modified.ToString() << " m_channelOwnerUsername=" << m_channelOwnerUsername
         << " m_isPersistent=" << Flag(m_isPersistent) << " m_isProtected=" << Flag(m_isProtected)
         << " m_size=" << m_size;
    return text.str();
}

String ChannelFavoriteGroup::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString() << " m_id=" << m_id << " m_name=" << m_name
         << " m_applicationData=" << m_applicationData << " m_modified=" << m_modified.ToString();
    return text.str();
}

// Accounts

String Account::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString() << " m_firstName=" << m_firstName << " m_lastName=" << m_lastName
         << " m_accountName=" << m_accountName << " m_displayName=" << m_displayName << " m_email=" << m_email
         << " m_phone=" << m_phone << " m_domain=" << m_domain << " m_carrier=" << m_carrier;
    return text.str();
}

String ChannelModerator::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString() << " m_firstName=" << m_firstName << " m_lastName=" << m_lastName
         << " m_accountName=" << m_accountName << " m_displayName=" << m_displayName
         << " m_isOwner=" << Flag(m_isOwner);
    return text.str();
}

// Participants and web replies

String Participant::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString() << " m_accountName=" << m_accountName << " m_displayName=" << m_displayName;
    return text.str();
}

String WebResponse::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString() << " m_contentType=" << m_contentType.GetType() << " m_content=("
         << static_cast<unsigned int>(m_content.length()) << " bytes)";
    return text.str();
}

}  // namespace HalynWeb
