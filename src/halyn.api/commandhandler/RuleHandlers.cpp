// Block and auto-accept rules at the service. Every rule made or removed
// here matches by URI; its mask goes on as given.
#include "AccountRequests.h"
#include "HandlerTexts.h"
#include "halyn.api/RecordConversions.h"
#include "halyn.web/MatchRule.h"
#include "halyn/halyn.h"

namespace HalynApi {

namespace T = HandlerTexts;
using HalynClient::LoginContext;
using HalynClient::LoginContextPtr;
using HalynSystem::AsyncResultPtr;
using HalynSystem::String;

namespace {

// The handle, then the mask (NULL refused, empty passes), then the flag
// when there is one.
Refusal CheckRule(const char *handle, const char *mask, const int *flag, const char *flagName) {
    Refusal check = CheckAccountHandle(handle);
    if (check.Refused()) return check;
    if (!mask) return Invalid(T::kInvalidMask);
    if (flag && !InRange(*flag, 1)) return Invalid(InvalidParameter(flagName, T::kReasonZeroOrOne));
    return Refusal();
}

HalynWeb::MatchRule UriRule(const char *mask) { return HalynWeb::MatchRule(HalynWeb::MatchRuleTypeUri, String(mask)); }

// A list completion: the End's map into the response's count and entries.
template <class TResp, class TMapPtr, class TEntry>
void EndRuleList(CommandHandler *handler, const AsyncResultPtr &result,
                 HalynSystem::MethodResult<TMapPtr> (LoginContext::*end)(const AsyncResultPtr &), int TResp::*count,
                 TEntry **TResp::*entries) {
    CompleteOnAccount(handler, result, end, [count, entries](const CommandPtr &command, const TMapPtr &rules) {
        if (!rules.Get() || rules->empty()) return;
        TResp &response = ResponseOf<TResp>(command);
        response.*entries = Cvt(*rules);
        response.*count = response.*entries ? static_cast<int>(rules->size()) : 0;
    });
}

}  // namespace

void Handlers::CreateBlockRule(const CommandPtr &command) {
    const hn_req_account_create_block_rule &r = RequestOf<hn_req_account_create_block_rule>(command);
    if (Refused(this, command, CheckRule(r.account_handle, r.block_mask, &r.presence_only, "presence_only"))) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextCreateBlockRuleCompleted,
                   [&](LoginContext &account, const AccountCallbackPtr &callback, const AccountStatePtr &state) {
                       return account.BeginCreateBlockRule(
                           HalynWeb::BlockRule::Create(UriRule(r.block_mask), r.presence_only != 0), callback, state);
                   });
}

void Handlers::OnLoginContextCreateBlockRuleCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndCreateBlockRule);
}

void Handlers::DeleteBlockRule(const CommandPtr &command) {
    const hn_req_account_delete_block_rule &r = RequestOf<hn_req_account_delete_block_rule>(command);
    if (Refused(this, command, CheckRule(r.account_handle, r.block_mask, nullptr, nullptr))) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextDeleteBlockRuleCompleted,
                   [&](LoginContext &account, const AccountCallbackPtr &callback, const AccountStatePtr &state) {
                       return account.BeginDeleteBlockRule(UriRule(r.block_mask), callback, state);
                   });
}

void Handlers::OnLoginContextDeleteBlockRuleCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndDeleteBlockRule);
}

void Handlers::ListBlockRules(const CommandPtr &command) {
    const hn_req_account_list_block_rules &r = RequestOf<hn_req_account_list_block_rules>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextListBlockRulesCompleted,
                   [&](LoginContext &account, const AccountCallbackPtr &callback, const AccountStatePtr &state) {
                       return account.BeginListBlockRules(callback, state);
                   });
}

void Handlers::OnLoginContextListBlockRulesCompleted(const AsyncResultPtr &result) {
    EndRuleList(this, result, &LoginContext::EndListBlockRules, &hn_resp_account_list_block_rules::block_rule_count,
                &hn_resp_account_list_block_rules::block_rules);
}

void Handlers::CreateAcceptRule(const CommandPtr &command) {
    const hn_req_account_create_auto_accept_rule &r = RequestOf<hn_req_account_create_auto_accept_rule>(command);
    if (Refused(this, command,
                CheckRule(r.account_handle, r.auto_accept_mask, &r.auto_add_as_buddy, "auto_add_as_buddy")))
        return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextCreateAcceptRuleCompleted,
                   [&](LoginContext &account, const AccountCallbackPtr &callback, const AccountStatePtr &state) {
                       return account.BeginCreateAcceptRule(
                           HalynWeb::AcceptRule::Create(UriRule(r.auto_accept_mask), r.auto_add_as_buddy != 0),
                           callback, state);
                   });
}

void Handlers::OnLoginContextCreateAcceptRuleCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndCreateAcceptRule);
}

void Handlers::DeleteAcceptRule(const CommandPtr &command) {
    const hn_req_account_delete_auto_accept_rule &r = RequestOf<hn_req_account_delete_auto_accept_rule>(command);
    if (Refused(this, command, CheckRule(r.account_handle, r.auto_accept_mask, nullptr, nullptr))) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextDeleteAcceptRuleCompleted,
                   [&](LoginContext &account, const AccountCallbackPtr &callback, const AccountStatePtr &state) {
                       return account.BeginDeleteAcceptRule(UriRule(r.auto_accept_mask), callback, state);
                   });
}

void Handlers::OnLoginContextDeleteAcceptRuleCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndDeleteAcceptRule);
}

void Handlers::ListAcceptRules(const CommandPtr &command) {
    const hn_req_account_list_auto_accept_rules &r = RequestOf<hn_req_account_list_auto_accept_rules>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextListAcceptRulesCompleted,
                   [&](LoginContext &account, const AccountCallbackPtr &callback, const AccountStatePtr &state) {
                       return account.BeginListAcceptRules(callback, state);
                   });
}

void Handlers::OnLoginContextListAcceptRulesCompleted(const AsyncResultPtr &result) {
    EndRuleList(this, result, &LoginContext::EndListAcceptRules,
                &hn_resp_account_list_auto_accept_rules::auto_accept_rule_count,
                &hn_resp_account_list_auto_accept_rules::auto_accept_rules);
}

HN_ENTRY(account_create_block_rule, CreateBlockRule)
HN_ENTRY(account_delete_block_rule, DeleteBlockRule)
HN_ENTRY(account_list_block_rules, ListBlockRules)
HN_ENTRY(account_create_auto_accept_rule, CreateAcceptRule)
HN_ENTRY(account_delete_auto_accept_rule, DeleteAcceptRule)
HN_ENTRY(account_list_auto_accept_rules, ListAcceptRules)

}  // namespace HalynApi
