// Search the account directory for users (type 49).
#include "sdk/ApiMessages/Common/ApmItems.h"
#include "sdk/ApiMessages/Common/ApmTypeMacros.h"

namespace {

using Req = hn_req_account_buddy_search;

constexpr ApmField kRequestFields[] = {
    APM_TEXT(Req, account_handle, "AccountHandle", APM_REQ_PATH("AccountHandle"), Required, nullptr),
    APM_INT(Req, page_number, "PageNumber", APM_REQ_PATH("PageNumber"), Required, 0),
    APM_INT(Req, page_size, "PageSize", APM_REQ_PATH("PageSize"), Required, 0),
    APM_TEXT(Req, first_name, "FirstName", APM_REQ_PATH("FirstName"), Required, nullptr),
    APM_TEXT(Req, last_name, "LastName", APM_REQ_PATH("LastName"), Required, nullptr),
    APM_TEXT(Req, user_name, "UserName", APM_REQ_PATH("UserName"), Required, nullptr),
    APM_TEXT(Req, email, "EMail", APM_REQ_PATH("EMail"), Required, nullptr),
    // begins_with is not carried.
    APM_TEXT(Req, display_name, "DisplayName", APM_REQ_PATH("DisplayName"), Optional, ""),
};
const ApmRecordDesc kRequest{sizeof(Req), kRequestFields, ApmCount(kRequestFields), nullptr, 0, nullptr};

using Resp = hn_resp_account_buddy_search;

// The buddy item without AccountName.
constexpr ApmField kBuddyFields[] = {
    APM_TEXT(hn_buddy, buddy_uri, "BuddyURI", nullptr, Required, nullptr),
    APM_TEXT(hn_buddy, display_name, "DisplayName", nullptr, Required, nullptr),
    APM_TEXT(hn_buddy, buddy_data, "BuddyData", nullptr, Required, nullptr),
    APM_INT(hn_buddy, parent_group_id, "ParentGroupID", nullptr, Required, 0),
    APM_INT(hn_buddy, account_id, "AccountID", nullptr, Optional, 0),
};
constexpr ApmRecordDesc kBuddy{sizeof(hn_buddy), kBuddyFields, ApmCount(kBuddyFields), nullptr, 0, nullptr};
APM_LIST_HOOKS(kBuddies, Resp, buddies, buddy_count, "AccountListBuddies", "AccountListBuddy", true,
               "//Response/Results/AccountListBuddies/AccountListBuddy", "//Response/Results/AccountListBuddies", buddy,
               hn_buddy_list, kBuddy);
constexpr ApmField kResponseFields[] = {
    APM_INT(Resp, page, "Page", APM_RESP_PATH("Page"), Required, 0),
    APM_INT(Resp, from, "From", APM_RESP_PATH("From"), Required, 0),
    APM_INT(Resp, to, "To", APM_RESP_PATH("To"), Required, 0),
    APM_CUSTOM(kBuddies),
};
const ApmRecordDesc kResponse{sizeof(Resp), kResponseFields, ApmCount(kResponseFields), nullptr, 0, nullptr};

}  // namespace

APM_REQUEST_TYPE(account_buddy_search, kRequest)
APM_RESPONSE_TYPE(account_buddy_search, kResponse, false)
