// Account: one account of the service (search results, the own account, the
// entries of access and banned lists). ChannelModerator: one moderator of a
// channel, filled and read field by field.
#pragma once

#include "halyn.core/SipUri.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"
#include "halyn.web/ContainersAndLeaves.h"

namespace HalynWeb {

class Account;
typedef HalynSystem::SmartPtr<Account> AccountPtr;

class Account : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(Account, HalynSystem::SharedStaObject)

public:
    static AccountPtr Create() { return AccountPtr::FromNew(new Account()); }

#define HN_ACCOUNT_FIELD(Type, Name, member)         \
    const Type &Get##Name() const { return member; } \
    void Set##Name(const Type &value) { member = value; }
    HN_ACCOUNT_FIELD(HalynSystem::String, FirstName, m_firstName)
    HN_ACCOUNT_FIELD(HalynSystem::String, LastName, m_lastName)
    HN_ACCOUNT_FIELD(HalynSystem::String, AccountName, m_accountName)
    HN_ACCOUNT_FIELD(HalynSystem::String, DisplayName, m_displayName)
    HN_ACCOUNT_FIELD(HalynSystem::String, Email, m_email)
    HN_ACCOUNT_FIELD(HalynSystem::String, Phone, m_phone)
    HN_ACCOUNT_FIELD(HalynSystem::String, Domain, m_domain)
    HN_ACCOUNT_FIELD(HalynSystem::String, Carrier, m_carrier)
    HN_ACCOUNT_FIELD(HalynSystem::DateTime, Created, m_created)
    HN_ACCOUNT_FIELD(HalynCore::SipUri, Uri, m_uri)
#undef HN_ACCOUNT_FIELD

    HalynSystem::String ToString() const override;

private:
    Account() {}
    HalynSystem::String m_firstName;
    HalynSystem::String m_lastName;
    HalynSystem::String m_accountName;
    HalynSystem::String m_displayName;
    HalynSystem::String m_email;
    HalynSystem::String m_phone;
    HalynSystem::String m_domain;
    HalynSystem::String m_carrier;
    HalynSystem::DateTime m_created;
    HalynCore::SipUri m_uri;
};

class ChannelModerator;
typedef HalynSystem::SmartPtr<ChannelModerator> ChannelModeratorPtr;

class ChannelModerator : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(ChannelModerator, HalynSystem::SharedStaObject)

public:
    static ChannelModeratorPtr Create() { return ChannelModeratorPtr::FromNew(new ChannelModerator()); }
    HalynSystem::String ToString() const override;

    HalynSystem::String m_firstName;
    HalynSystem::String m_lastName;
    HalynSystem::String m_accountName;
    HalynSystem::String m_displayName;
    HalynCore::SipUri m_uri;
    bool m_isOwner = false;

private:
    ChannelModerator() {}
};

typedef PagedContainersAndLeaves<Account, Account> AccountPage;
typedef HalynSystem::AutoPtr<AccountPage> AccountPagePtr;
typedef PagedContainersAndLeaves<ChannelModerator, ChannelModerator> ModeratorPage;
typedef HalynSystem::AutoPtr<ModeratorPage> ModeratorPagePtr;

}  // namespace HalynWeb
