// The channel directory's records: Channel, ChannelFolder, and the account's
// bookmarks ChannelFavorite with their ChannelFavoriteGroup.
#pragma once

#include <cstdint>

#include "halyn.core/SipUri.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/Stream.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"
#include "halyn.web/ContainersAndLeaves.h"

namespace HalynWeb {

enum ChannelType : uint32_t {
    ChannelTypeNonPositionalChannel = 0,
    ChannelTypePositionalChannel = 1,
};

enum ChannelMode : uint32_t {
    ChannelModeNormal = 0,
    ChannelModePresentation = 1,
    ChannelModeLecture = 2,
    ChannelModeOpen = 3,
    ChannelModeAuditorium = 4,
};

// The positional filter of a search; no parameter carries it.
typedef uint32_t ChannelSearchPositionalMatchType;

HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, ChannelType type);
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, ChannelMode mode);
// The word requests and replies use, or null outside 0..4.
const char *ChannelModeWord(ChannelMode mode);

class Channel;
typedef HalynSystem::SmartPtr<Channel> ChannelPtr;

class Channel : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(Channel, HalynSystem::SharedStaObject)

public:
    static ChannelPtr Create() { return ChannelPtr::FromNew(new Channel()); }

    const HalynSystem::Nullable<HalynSystem::String> &GetName() const { return m_name; }
    void SetName(const HalynSystem::String &v) { m_name = v; }
    const HalynSystem::Nullable<HalynSystem::String> &GetDescription() const { return m_description; }
    void SetDescription(const HalynSystem::String &v) { m_description = v; }
    const HalynSystem::DateTime &GetModified() const { return m_modified; }
    void SetModified(const HalynSystem::DateTime &v) { m_modified = v; }
    const HalynCore::SipUri &GetUri() const { return m_uri; }
    void SetUri(const HalynCore::SipUri &v) { m_uri = v; }
    int32_t GetLimit() const { return m_limit; }
    void SetLimit(int32_t v) { m_limit = v; }
    ChannelType GetType() const { return m_type; }
    void SetType(ChannelType v) { m_type = v; }
    uint32_t GetParentId() const { return m_parentId; }
    void SetParentID(uint32_t v) { m_parentId = v; }
    ChannelMode GetMode() const { return m_mode; }
    void SetMode(ChannelMode v) { m_mode = v; }
    uint32_t GetId() const { return m_id; }
    void SetId(uint32_t v) { m_id = v; }
    bool GetProtected() const { return m_protected; }
    void SetProtected(bool v) { m_protected = v; }
    const HalynSystem::Nullable<bool> &GetPersistent() const { return m_persistent; }
    void SetPersistent(const HalynSystem::Nullable<bool> &v) { m_persistent = v; }
    int32_t GetMaxRange() const { return m_maxRange; }
    void SetMaxRange(int32_t v) { m_maxRange = v; }
    int32_t GetClampingDistance() const { return m_clampingDistance; }
    void SetClampingDistance(int32_t v) { m_clampingDistance = v; }
    double GetRollOff() const { return m_rollOff; }
    void SetRollOff(double v) { m_rollOff = v; }
    double GetMaxGain() const { return m_maxGain; }
    void SetMaxGain(double v) { m_maxGain = v; }
    int32_t GetDistModel() const { return m_distModel; }
    void SetDistModel(int32_t v) { m_distModel = v; }
    HalynSystem::Nullable<bool> GetEncryptAudio() const { return m_encryptAudio; }
    void SetEncryptAudio(bool v) { m_encryptAudio = v; }
    uint32_t GetSize() const { return m_size; }
    void SetSize(uint32_t v) { m_size = v; }
    HalynSystem::String GetOwnerName() const { return m_ownerName; }
    void SetOwnerName(const HalynSystem::String &v) { m_ownerName = v; }
    HalynSystem::String GetOwnerUri() const { return m_ownerUri; }
    void SetOwnerUri(const HalynSystem::String &v) { m_ownerUri = v; }
    int32_t GetActiveUsers() const { return m_activeUsers; }
    void SetActiveUsers(int32_t v) { m_activeUsers = v; }

    HalynSystem::String ToString() const override;

private:
    Channel()
        : m_limit(0),
          m_type(ChannelTypeNonPositionalChannel),
          m_parentId(0),
          m_mode(ChannelModeNormal),
          m_id(0),
          m_protected(false),
          m_maxRange(0),
          m_clampingDistance(0),
          m_rollOff(0.0),
          m_maxGain(0.0),
          m_distModel(0),
          m_size(0),
          m_activeUsers(0) {}

    HalynSystem::Nullable<HalynSystem::String> m_name;
    HalynSystem::Nullable<HalynSystem::String> m_description;
    HalynSystem::DateTime m_modified;
    HalynCore::SipUri m_uri;
    int32_t m_limit;
    ChannelType m_type;
    uint32_t m_parentId;
    ChannelMode m_mode;
    uint32_t m_id;
    bool m_protected;
    HalynSystem::Nullable<bool> m_persistent;
    int32_t m_maxRange;
    int32_t m_clampingDistance;
    double m_rollOff;
    double m_maxGain;
    int32_t m_distModel;
    HalynSystem::Nullable<bool> m_encryptAudio;
    uint32_t m_size;
    HalynSystem::String m_ownerName;
    HalynSystem::String m_ownerUri;
    int32_t m_activeUsers;
};

class ChannelFolder;
typedef HalynSystem::SmartPtr<ChannelFolder> ChannelFolderPtr;

class ChannelFolder : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(ChannelFolder, HalynSystem::SharedStaObject)

public:
    static ChannelFolderPtr Create() { return ChannelFolderPtr::FromNew(new ChannelFolder()); }

    const HalynSystem::Nullable<HalynSystem::String> &GetName() const { return m_name; }
    void SetName(const HalynSystem::Nullable<HalynSystem::String> &v) { m_name = v; }
    const HalynSystem::Nullable<HalynSystem::String> &GetDescription() const { return m_description; }
    void SetDescription(const HalynSystem::Nullable<HalynSystem::String> &v) { m_description = v; }
    uint32_t GetId() const { return m_id; }
    void SetId(uint32_t v) { m_id = v; }
    uint32_t GetParentId() const { return m_parentId; }
    void SetParentId(uint32_t v) { m_parentId = v; }
    bool GetPersistent() const { return m_persistent; }
    void SetPersistent(bool v) { m_persistent = v; }
    bool GetProtected() const { return m_protected; }
    void SetProtected(bool v) { m_protected = v; }
    const HalynSystem::String &GetPassword() const { return m_password; }
    void SetPassword(const HalynSystem::String &v) { m_password = v; }
    const HalynSystem::String &GetOwnerUsername() const { return m_ownerUsername; }
    void SetOwnerUsername(const HalynSystem::String &v) { m_ownerUsername = v; }
    const HalynCore::SipUri &GetOwnerUri() const { return m_ownerUri; }
    void SetOwnerUri(const HalynCore::SipUri &v) { m_ownerUri = v; }
    const HalynSystem::DateTime &GetModified() const { return m_modified; }
    void SetModified(const HalynSystem::DateTime &v) { m_modified = v; }

    HalynSystem::String ToString() const override;

private:
    ChannelFolder() : m_id(0), m_parentId(0), m_persistent(false), m_protected(false) {}
    HalynSystem::Nullable<HalynSystem::String> m_name;
    HalynSystem::Nullable<HalynSystem::String> m_description;
    uint32_t m_id;
    uint32_t m_parentId;
    bool m_persistent;
    bool m_protected;
    HalynSystem::String m_password;
    HalynSystem::String m_ownerUsername;
    HalynCore::SipUri m_ownerUri;
    HalynSystem::DateTime m_modified;
};

class ChannelFavorite;
typedef HalynSystem::SmartPtr<ChannelFavorite> ChannelFavoritePtr;

class ChannelFavorite : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(ChannelFavorite, HalynSystem::SharedStaObject)

public:
    static ChannelFavoritePtr Create() { return ChannelFavoritePtr::FromNew(new ChannelFavorite()); }

    uint32_t GetId() const { return m_id; }
    void SetId(uint32_t v) { m_id = v; }
    uint32_t GetGroupId() const { return m_groupId; }
    void SetGroupId(uint32_t v) { m_groupId = v; }
    const HalynSystem::String &GetDisplayName() const { return m_displayName; }
    void SetDisplayName(const HalynSystem::String &v) { m_displayName = v; }
    const HalynSystem::String &GetApplicationData() const { return m_applicationData; }
    void SetApplicationData(const HalynSystem::String &v) { m_applicationData = v; }
    const HalynCore::SipUri &GetUri() const { return m_uri; }
    void SetUri(const HalynCore::SipUri &v) { m_uri = v; }
    const HalynSystem::String &GetChannelDescription() const { return m_description; }
    void SetChannelDescription(const HalynSystem::String &v) { m_description = v; }
    uint32_t GetLimit() const { return m_limit; }
    void SetLimit(uint32_t v) { m_limit = v; }
    const HalynSystem::DateTime &GetModified() const { return m_modified; }
    void SetModified(const HalynSystem::DateTime &v) { m_modified = v; }
    const HalynSystem::String &GetOwnerUsername() const { return m_channelOwnerUsername; }
    void SetOwnerUsername(const HalynSystem::String &v) { m_channelOwnerUsername = v; }
    bool GetIsPersistent() const { return m_isPersistent; }
    void SetIsPersistent(bool v) { m_isPersistent = v; }
    bool GetIsProtected() const { return m_isProtected; }
    void SetIsProtected(bool v) { m_isProtected = v; }
    uint32_t GetSize() const { return m_size; }
    void SetSize(uint32_t v) { m_size = v; }

    HalynSystem::String ToString() const override;

private:
    ChannelFavorite() : m_id(0), m_groupId(0), m_limit(0), m_isPersistent(false), m_isProtected(false), m_size(0) {}
    uint32_t m_id;
    uint32_t m_groupId;
    HalynSystem::String m_displayName;
    HalynSystem::String m_applicationData;
    HalynCore::SipUri m_uri;
    HalynSystem::String m_description;
    uint32_t m_limit;
    HalynSystem::DateTime m_modified;
    HalynSystem::String m_channelOwnerUsername;
    bool m_isPersistent;
    bool m_isProtected;
    uint32_t m_size;
};

class ChannelFavoriteGroup;
typedef HalynSystem::SmartPtr<ChannelFavoriteGroup> ChannelFavoriteGroupPtr;

class ChannelFavoriteGroup : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(ChannelFavoriteGroup, HalynSystem::SharedStaObject)

public:
    static ChannelFavoriteGroupPtr Create() { return ChannelFavoriteGroupPtr::FromNew(new ChannelFavoriteGroup()); }

    uint32_t GetId() const { return m_id; }
    void SetId(uint32_t v) { m_id = v; }
    const HalynSystem::String &GetName() const { return m_name; }
    void SetName(const HalynSystem::String &v) { m_name = v; }
    const HalynSystem::String &GetApplicationData() const { return m_applicationData; }
    void SetApplicationData(const HalynSystem::String &v) { m_applicationData = v; }
    const HalynSystem::DateTime &GetModified() const { return m_modified; }
    void SetModified(const HalynSystem::DateTime &v) { m_modified = v; }

    HalynSystem::String ToString() const override;

private:
    ChannelFavoriteGroup() : m_id(0) {}
    uint32_t m_id;
    HalynSystem::String m_name;
    HalynSystem::String m_applicationData;
    HalynSystem::DateTime m_modified;
};

typedef ContainersAndLeaves<Channel, ChannelFolder, HalynCore::SipUri> ChannelDirectory;
typedef HalynSystem::AutoPtr<ChannelDirectory> ChannelDirectoryPtr;
typedef PagedContainersAndLeaves<Channel, ChannelFolder> ChannelPage;
typedef HalynSystem::AutoPtr<ChannelPage> ChannelPagePtr;
typedef ContainersAndLeaves<ChannelFavorite, ChannelFavoriteGroup> FavoriteList;
typedef HalynSystem::AutoPtr<FavoriteList> FavoriteListPtr;

}  // namespace HalynWeb
