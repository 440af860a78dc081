// Presence rules: MatchRule says which SIP URIs a rule covers; BlockRule and
// AcceptRule are the two kinds the service keeps.
#pragma once

#include <cstdint>

#include "halyn.core/SipUri.h"
#include "halyn.system/AutoPtr.h"
#include "halyn.system/Map.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/Stream.h"
#include "halyn.system/String.h"

namespace HalynWeb {

// The written-out numbers double as the second sort key of MatchRule, so among rules with equal
// masks Uri (0) comes before Domain (1) and Domain before All (2). Renumbering a kind changes that
// order.
enum MatchRuleType : uint32_t {
    MatchRuleTypeUri = 0,
    MatchRuleTypeDomain = 1,
    MatchRuleTypeAll = 2,
};

HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, MatchRuleType type);

class MatchRule : public HalynSystem::Object {
    HALYN_CLASS_NAME(MatchRule, HalynSystem::Object)

public:
    // Type Uri with a mask of 73 "X": no URI, so it matches nothing.
    MatchRule();
    MatchRule(MatchRuleType type, const HalynSystem::String &mask);
    MatchRule(const MatchRule &other);
    MatchRule &operator=(const MatchRule &other);

    MatchRuleType GetType() const { return m_type; }
    const HalynSystem::String &GetMask() const { return m_mask; }
    bool Matches(const HalynCore::SipUri &uri) const;

    bool operator==(const MatchRule &other) const;
    // Defined as the negation of operator==, so the two cannot disagree. operator< has to stay in
    // step as well: MatchRule is a map key, and two rules should be equal exactly when neither
    // sorts before the other.
    bool operator!=(const MatchRule &other) const { return !(*this == other); }
    // By mask, then by type.
    bool operator<(const MatchRule &other) const;
    HalynSystem::String ToString() const override;

private:
    MatchRuleType m_type;
    HalynSystem::String m_mask;
};

// Declared ahead of the class so that BlockRulePtr can be the return type of Create.
class BlockRule;
typedef HalynSystem::SmartPtr<BlockRule> BlockRulePtr;

class BlockRule : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(BlockRule, HalynSystem::SharedStaObject)

public:
    static BlockRulePtr Create(const MatchRule &matchRule, bool blockPresenceOnly);
    const MatchRule &GetMatchRule() const { return m_matchRule; }
    bool GetBlockPresenceOnly() const { return m_blockPresenceOnly; }
    HalynSystem::String ToString() const override;

private:
    // Private, so code outside the class gets a rule through Create and holds it by smart pointer.
    BlockRule(const MatchRule &matchRule, bool blockPresenceOnly)
        : m_matchRule(matchRule), m_blockPresenceOnly(blockPresenceOnly) {}
    // A copy taken at construction, with no setter: the rule cannot drift away from the key it is
    // filed under in a BlockRuleMap.
    MatchRule m_matchRule;
    bool m_blockPresenceOnly;
};

class AcceptRule;
typedef HalynSystem::SmartPtr<AcceptRule> AcceptRulePtr;

class AcceptRule : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(AcceptRule, HalynSystem::SharedStaObject)

public:
    static AcceptRulePtr Create(const MatchRule &matchRule, bool addAsBuddy);
    const MatchRule &GetMatchRule() const { return m_matchRule; }
    bool GetAddAsBuddy() const { return m_addAsBuddy; }
    HalynSystem::String ToString() const override;

private:
    // Follows the BlockRule pattern; the flag is the difference between the two kinds.
    AcceptRule(const MatchRule &matchRule, bool addAsBuddy) : m_matchRule(matchRule), m_addAsBuddy(addAsBuddy) {}
    MatchRule m_matchRule;
    bool m_addAsBuddy;
};

// The key is the match rule alone. Two block rules with the same type and mask that differ in
// blockPresenceOnly therefore compete for one entry.
typedef HalynSystem::Map<MatchRule, BlockRulePtr> BlockRuleMap;
typedef HalynSystem::AutoPtr<BlockRuleMap> BlockRuleMapPtr;
typedef HalynSystem::Map<MatchRule, AcceptRulePtr> AcceptRuleMap;
typedef HalynSystem::AutoPtr<AcceptRuleMap> AcceptRuleMapPtr;

}  // namespace HalynWeb
