// VoiceFont: one voice-changing preset as the account service hands it out,
// with its three documents kept as plain texts, and ExtractVoiceFonts, the
// one reader of every font list the service sends. A record belongs to the
// apartment of the web client that read it and takes no lock.
#pragma once

#include <cstdint>

#include "halyn.system/AutoPtr.h"
#include "halyn.system/Map.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/Stream.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"

namespace HalynSystem {
class XmlDocument;
}

namespace HalynWeb {

enum VoiceFontType : uint32_t {
    VoiceFontTypeRoot = 0,
    VoiceFontTypeUser = 1,
};

// The enumerator name, or "Unknown VoiceFontType".
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, VoiceFontType type);

class VoiceFont;
typedef HalynSystem::SmartPtr<VoiceFont> VoiceFontPtr;

class VoiceFont : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(VoiceFont, HalynSystem::SharedStaObject)

public:
    // A fresh record: ids 0, a user font, not free, empty texts, the epoch.
    static VoiceFontPtr Create();
    // An independent copy of font, or null for null.
    static VoiceFontPtr Create(const VoiceFont *font);
    void CopyFrom(const VoiceFont &other);

    uint32_t GetId() const { return m_id; }
    void SetId(uint32_t id) { m_id = id; }
    uint32_t GetParentId() const { return m_parentId; }
    void SetParentId(uint32_t id) { m_parentId = id; }
    VoiceFontType GetType() const { return m_type; }
    void SetType(VoiceFontType type) { m_type = type; }
    bool GetIsFree() const { return m_isFree; }
    void SetIsFree(bool isFree) { m_isFree = isFree; }
    const HalynSystem::String &GetDefinition() const { return m_definition; }
    void SetDefinition(const HalynSystem::String &text) { m_definition = text; }
    const HalynSystem::String &GetDelta() const { return m_delta; }
    void SetDelta(const HalynSystem::String &text) { m_delta = text; }
    const HalynSystem::String &GetRules() const { return m_rules; }
    void SetRules(const HalynSystem::String &text) { m_rules = text; }
    const HalynSystem::String &GetName() const { return m_name; }
    void SetName(const HalynSystem::String &text) { m_name = text; }
    const HalynSystem::String &GetDescription() const { return m_description; }
    void SetDescription(const HalynSystem::String &text) { m_description = text; }
    HalynSystem::DateTime GetExpirationDate() const { return m_expirationDate; }
    void SetExpirationDate(const HalynSystem::DateTime &date) { m_expirationDate = date; }
    bool GetExpired() const { return m_expired; }
    void SetExpired(bool expired) { m_expired = expired; }
    bool GetIsActive() const { return m_isActive; }
    void SetIsActive(bool active) { m_isActive = active; }
    const HalynSystem::String &GetOwner() const { return m_owner; }
    void SetOwner(const HalynSystem::String &owner) { m_owner = owner; }

    // The base text, " m_id=", " m_parentId=", " m_type=", " m_isFree=".
    HalynSystem::String ToString() const override;

private:
    VoiceFont();

    uint32_t m_id;
    uint32_t m_parentId;
    VoiceFontType m_type;
    bool m_isFree;
    HalynSystem::String m_definition;
    HalynSystem::String m_delta;
    HalynSystem::String m_rules;
    HalynSystem::String m_name;
    HalynSystem::String m_description;
    HalynSystem::DateTime m_expirationDate;
    bool m_expired;
    bool m_isActive;
    HalynSystem::String m_owner;
};

typedef HalynSystem::Map<uint32_t, VoiceFontPtr> VoiceFontMap;
typedef HalynSystem::AutoPtr<VoiceFontMap> VoiceFontMapPtr;

// The fonts of the list at fontsPath, keyed by id (the first of several
// items with one id stays). The list fails as a whole: 3069 for a missing
// required element, the parser's number for a payload that is no XML
// document, 3010 for an empty definition, 3003 for an expired flag that is
// no boolean word.
HalynSystem::MethodResult<VoiceFontMapPtr> ExtractVoiceFonts(const HalynSystem::XmlDocument &document,
                                                             const HalynSystem::String &fontsPath);

}  // namespace HalynWeb
