// The buddies and buddy groups of the account (type 71).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_list_buddies_and_groups;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

using Resp = hn_resp_account_list_buddies_and_groups;

constexpr ApmField kBuddyFields[] = {
    APM_TEXT(hn_buddy, buddy_uri, "BuddyURI", nullptr, Required, nullptr),
    APM_TEXT(hn_buddy, display_name, "DisplayName", nullptr, Required, nullptr),
    APM_TEXT(hn_buddy, buddy_data, "BuddyData", nullptr, Required, nullptr),
    APM_INT(hn_buddy, parent_group_id, "ParentGroupID", nullptr, Required, 0),
    APM_INT(hn_buddy, account_id, "AccountID", nullptr, Optional, 0),
    APM_TEXT(hn_buddy, account_name, "AccountName", nullptr, Required, nullptr),
};
constexpr ApmRecordDesc kBuddy{sizeof(hn_buddy), kBuddyFields, ApmCount(kBuddyFields), nullptr, 0, nullptr};
constexpr ApmField kGroupFields[] = {
    APM_INT(hn_group, group_id, "GroupID", nullptr, Required, 0),
    APM_TEXT(hn_group, group_name, "GroupName", nullptr, Required, nullptr),
    APM_TEXT(hn_group, group_data, "GroupData", nullptr, Required, nullptr),
};
constexpr ApmRecordDesc kGroup{sizeof(hn_group), kGroupFields, ApmCount(kGroupFields), nullptr, 0, nullptr};

// Both containers are always written and must be there to read.
APM_LIST_HOOKS(kBuddies, Resp, buddies, buddy_count, "AccountListBuddies", "AccountListBuddy", true,
               "//Response/Results/AccountListBuddies/AccountListBuddy", "//Response/Results/AccountListBuddies", buddy,
               hn_buddy_list, kBuddy);
APM_LIST_HOOKS(kGroups, Resp, groups, group_count, "AccountListGroups", "AccountListGroup", true,
               "//Response/Results/AccountListGroups/AccountListGroup", "//Response/Results/AccountListGroups", group,
               hn_group_list, kGroup);
constexpr ApmField kResponseFields[] = {APM_CUSTOM(kBuddies), APM_CUSTOM(kGroups)};
// Groups are read first.
constexpr uint8_t kResponseReadOrder[] = {1, 0};
const ApmRecordDesc kResponse{
    sizeof(Resp), kResponseFields, ApmCount(kResponseFields), kResponseReadOrder, sizeof(kResponseReadOrder), nullptr};

}  // namespace

APM_REQUEST_TYPE(account_list_buddies_and_groups, kRequest)
APM_RESPONSE_TYPE(account_list_buddies_and_groups, kResponse, false)
