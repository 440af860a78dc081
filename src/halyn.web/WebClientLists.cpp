// The roster and the presence rules.
#include "ListReader.h"
#include "WebClientOps.h"
#include "halyn.system/Log.h"

using namespace HalynSystem;
using HalynCore::SipUri;

namespace HalynWeb {

AsyncResultPtr WebClient::BeginListBuddiesAndGroups(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("this", static_cast<const void *>(this)));
    return Execute(GetScriptUrl("hln_buddy.php", "list2"), callback, state);
}

MethodResult<BuddyContainerPtr> WebClient::EndListBuddiesAndGroups(const AsyncResultPtr &ar) {
    MethodResult<const XmlDocument *> reply = ReplyOf(ar);
    if (reply.Failed()) return MethodResult<BuddyContainerPtr>::FromError(reply.GetError());
    return ReadBuddiesAndGroups(*reply.GetValue());
}

MethodResult<BuddyContainerPtr> ReadBuddiesAndGroups(const XmlDocument &reply) {
    typedef MethodResult<BuddyContainerPtr> Result;
    MethodResult<XmlElement> body = ListNode(reply, "//response/level0/body");
    if (body.Failed()) return Result::FromError(body.GetError());

    BuddyContainerPtr list(new BuddyContainer());
    // Kept in reply order, then sorted at once: inserting one by one is
    // quadratic for a list in falling order.
    BuddyContainer::LeafEntries buddies;
    BuddyContainer::ContainerEntries groups;
    uint32_t error = ForEachEntry(body.GetValue(), "//body/buddies/level3", [&](const XmlElement &item) {
        EntryReader r(item);
        String data, name, group;
        SipUri uri;
        r.Text("//bdy_data/text()", data);
        r.Text("//bdy_nickname/text()", name);
        r.Uri("//bdy_uri/text()", uri);
        r.Text("//b2g_group_id/text()", group);
        if (r.Error()) return r.Error();
        uint32_t groupId = group.empty() ? 0u : static_cast<uint32_t>(atoi(group.c_str()));
        buddies.push_back(Pair<SipUri, BuddyPtr>(uri, Buddy::Create(uri, name, groupId, data)));
        return 0u;
    });
    if (!error)
        error = ForEachEntry(body.GetValue(), "//body/groups/level3", [&](const XmlElement &item) {
            EntryReader r(item);
            String name, data;
            uint32_t id = 0;
            r.Text("//bgr_name/text()", name);
            r.Text("//bgr_data/text()", data);
            r.Uint("//bgr_id/text()", id);
            if (r.Error()) return r.Error();
            groups.push_back(Pair<uint32_t, BuddyGroupPtr>(id, BuddyGroup::Create(name, data, id)));
            return 0u;
        });
    if (error) return Result::FromError(error);
    list->GetLeaves().insert_all(buddies);
    list->GetContainers().insert_all(groups);
    return Result(list);
}

AsyncResultPtr WebClient::BeginBuddySet(const BuddyPtr &buddy, const AsyncCallbackPtr &callback,
                                        const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("buddy", buddy->GetUri().GetFullUri()),
                   HN_NAMED_ARG("groupId", static_cast<unsigned int>(buddy->GetGroupId())));
    HttpUrl url = GetScriptUrl("hln_buddy_set.php");
    url.SetParameterValue("buddy_uri", buddy->GetUri().GetFullUri(), false);
    url.SetParameterValue("display_name", buddy->GetDisplayName(), false);
    url.SetParameterValue("buddy_data", buddy->GetBuddyData(), false);
    url.SetParameterValue("group_id", static_cast<unsigned int>(buddy->GetGroupId()));
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndBuddySet(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginBuddyDelete(const SipUri &buddy, const AsyncCallbackPtr &callback,
                                           const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("buddy", buddy.GetFullUri()));
    HttpUrl url = GetScriptUrl("hln_buddy_delete.php");
    url.SetParameterValue("buddy_uri", buddy.GetFullUri(), false);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndBuddyDelete(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginBuddyGroupSet(const BuddyGroupPtr &group, const AsyncCallbackPtr &callback,
                                             const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("groupId", static_cast<unsigned int>(group->GetGroupId())),
                   HN_NAMED_ARG("name", group->GetName()));
    HttpUrl url = GetScriptUrl("hln_buddy_group_set.php");
    if (group->GetGroupId() != 0) url.SetParameterValue("group_id", static_cast<unsigned int>(group->GetGroupId()));
    url.SetParameterValue("group_name", group->GetName(), false);
    url.SetParameterValue("group_data", group->GetData(), false);
    return Execute(url, callback, state);
}

MethodResult<uint32_t> WebClient::EndBuddyGroupSet(const AsyncResultPtr &ar) {
    return IdOf(ar, "//response/level0/body/bgr_id/text()");
}

AsyncResultPtr WebClient::BeginBuddyGroupDelete(uint32_t groupId, const AsyncCallbackPtr &callback,
                                                const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("groupId", static_cast<unsigned int>(groupId)));
    HttpUrl url = GetScriptUrl("hln_buddy_group_delete.php");
    url.SetParameterValue("group_id", static_cast<unsigned int>(groupId));
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndBuddyGroupDelete(const AsyncResultPtr &ar) { return StatusOf(ar); }

// Rules

namespace {

template <class Rule, class RuleMap>
MethodResult<AutoPtr<RuleMap>> ReadRules(const AsyncResultPtr &ar) {
    typedef MethodResult<AutoPtr<RuleMap>> Result;
    MethodResult<const XmlDocument *> reply = ReplyOf(ar);
    if (reply.Failed()) return Result::FromError(reply.GetError());
    MethodResult<XmlElement> body = ListNode(*reply.GetValue(), "//response/level0/body");
    if (body.Failed()) return Result::FromError(body.GetError());
    AutoPtr<RuleMap> map(new RuleMap());
    Vector<Pair<MatchRule, SmartPtr<Rule>>> rules;
    uint32_t error = ForEachEntry(body.GetValue(), "//body/level2", [&](const XmlElement &item) {
        EntryReader r(item);
        String user, domain;
        r.Text("//wch_username/text()", user);
        r.Text("//wch_domain/text()", domain);
        if (r.Error()) return r.Error();
        bool scope = r.BoolOr("//wch_scope/text()", false);
        MatchRule rule(MatchRuleTypeUri, user + "@" + domain);
        rules.push_back(Pair<MatchRule, SmartPtr<Rule>>(rule, Rule::Create(rule, scope)));
        return 0u;
    });
    if (error) return Result::FromError(error);
    map->insert_all(rules);
    return Result(map);
}

// A refusal with the service's code 601 has a number of its own per kind.
VoidMethodResult CreateResult(const AsyncResultPtr &ar, uint32_t refusedNumber) {
    uint32_t error = WebClient::EndRequest(ar).GetError();
    if (error == kErrorWebServiceBase + 601) {
        ar->SetException(refusedNumber, false);
        return VoidMethodResult(refusedNumber);
    }
    return VoidMethodResult(error);
}

}  // namespace

AsyncResultPtr WebClient::BeginListBlockRules(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("this", static_cast<const void *>(this)));
    HttpUrl url = GetScriptUrl("hln_watcher.php", "list");
    url.SetParameterValue("type", "B");
    return Execute(url, callback, state);
}

MethodResult<BlockRuleMapPtr> WebClient::EndListBlockRules(const AsyncResultPtr &ar) {
    return ReadRules<BlockRule, BlockRuleMap>(ar);
}

AsyncResultPtr WebClient::BeginListAcceptRules(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("this", static_cast<const void *>(this)));
    HttpUrl url = GetScriptUrl("hln_watcher.php", "list");
    url.SetParameterValue("type", "A");
    return Execute(url, callback, state);
}

MethodResult<AcceptRuleMapPtr> WebClient::EndListAcceptRules(const AsyncResultPtr &ar) {
    return ReadRules<AcceptRule, AcceptRuleMap>(ar);
}

AsyncResultPtr WebClient::BeginCreateBlockRule(const BlockRulePtr &rule, const AsyncCallbackPtr &callback,
                                               const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl("hln_watcher.php", "add");
    url.SetParameterValue("watcher", rule->GetMatchRule().GetMask(), false);
    url.SetParameterValue("state", "B");
    url.SetParameterValue("scope", rule->GetBlockPresenceOnly() ? "1" : "0");
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndCreateBlockRule(const AsyncResultPtr &ar) {
    return CreateResult(ar, kErrorBlockRuleRefused);
}

AsyncResultPtr WebClient::BeginCreateAcceptRule(const AcceptRulePtr &rule, const AsyncCallbackPtr &callback,
                                                const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl("hln_watcher.php", "add");
    url.SetParameterValue("watcher", rule->GetMatchRule().GetMask(), false);
    url.SetParameterValue("state", "A");
    url.SetParameterValue("scope", rule->GetAddAsBuddy() ? "1" : "0");
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndCreateAcceptRule(const AsyncResultPtr &ar) {
    return CreateResult(ar, kErrorAcceptRuleRefused);
}

AsyncResultPtr WebClient::BeginDeleteBlockRule(const MatchRule &rule, const AsyncCallbackPtr &callback,
                                               const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl("hln_watcher.php", "delete");
    url.SetParameterValue("watcher", rule.GetMask(), false);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndDeleteBlockRule(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginDeleteAcceptRule(const MatchRule &rule, const AsyncCallbackPtr &callback,
                                                const SharedStaObjectPtr &state) {
    return BeginDeleteBlockRule(rule, callback, state);
}

VoidMethodResult WebClient::EndDeleteAcceptRule(const AsyncResultPtr &ar) { return StatusOf(ar); }

}  // namespace HalynWeb
