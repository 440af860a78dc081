// An SDP body with its "a=" attributes, as the media server's answer carries
// the channel settings. Names are case-sensitive, except in the one lookup
// that says otherwise; the first occurrence wins.
#pragma once

#include "halyn.system/Map.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"

namespace HalynSip {

class SdpBody : public HalynSystem::Object {
    HALYN_CLASS_NAME(SdpBody, HalynSystem::Object)

    SdpBody();
    // Lines are split at "\r\n"; a body with bare line feeds is one line.
    explicit SdpBody(const HalynSystem::String &text);
    SdpBody(const SdpBody &other) = default;
    SdpBody &operator=(const SdpBody &other) = default;
    ~SdpBody() override = default;

    const HalynSystem::String &GetBody() const { return m_body; }
    // "" when the attribute is absent or has no value.
    HalynSystem::String GetAttributeValue(const HalynSystem::String &name) const;
    bool AttributeExists(const HalynSystem::String &name) const;
    // The same with names compared without regard to ASCII case: the first
    // line whose name matches in any case.
    HalynSystem::String GetAttributeValueIgnoringCase(const HalynSystem::String &name) const;

private:
    HalynSystem::String m_body;
    HalynSystem::Map<HalynSystem::String, HalynSystem::String> m_attributes;
    // Every attribute in line order, for the case-blind lookup.
    HalynSystem::Vector<HalynSystem::Pair<HalynSystem::String, HalynSystem::String>> m_inOrder;
};

}  // namespace HalynSip
