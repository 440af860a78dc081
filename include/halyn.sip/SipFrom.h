// The identity of a sender (display name, alias and URI) as the SIP stack
// writes it into a From header. A plain value; copies are independent.
#pragma once

#include "halyn.core/SipUri.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynSip {

class SipFrom : public HalynSystem::Stringable {
public:
    SipFrom();
    SipFrom(const HalynCore::SipUri &uri, const HalynSystem::String &displayName,
            const HalynSystem::String &aliasUserName);
    SipFrom(const SipFrom &other) = default;
    SipFrom &operator=(const SipFrom &other) = default;
    ~SipFrom() override = default;

    const HalynSystem::String &GetDisplayName() const { return m_displayName; }
    void SetDisplayName(const HalynSystem::String &name) { m_displayName = name; }
    void SetDisplayNameAndSipUnEscape(const HalynSystem::String &text);
    const HalynSystem::String &GetAliasUserName() const { return m_aliasUserName; }
    void SetAliasUserName(const HalynSystem::String &alias) { m_aliasUserName = alias; }
    // Empty when the alias is the URI's stored user name.
    HalynSystem::String GetAliasUserNameCanonical() const;
    const HalynCore::SipUri &GetUri() const { return m_uri; }
    void SetUri(const HalynCore::SipUri &uri) { m_uri = uri; }

    // A double quote, the escaped display name and a double quote; "" for no
    // name. Control characters of the name never reach the header.
    HalynSystem::String GetEscapedAndQuotedDisplayName() const;
    // "\"name\"<sip:...>" with a display name, else the bare "sip:..." text.
    HalynSystem::String ToString() const override;

    bool operator==(const SipFrom &other) const;
    bool operator!=(const SipFrom &other) const { return !(*this == other); }

    // A name-addr such as "\"Alice\" <sip:alice@host1>;tag=1": the display
    // name (not unescaped) and the URI inside the angle brackets; header
    // parameters after '>' are left out. Only URI errors (3004) are errors:
    // malformed names and short texts give an empty SipFrom with 0.
    static HalynSystem::MethodResult<SipFrom> Parse(const HalynSystem::String &text);
    // A backslash before every backslash, then before every double quote.
    static HalynSystem::String SipEscape(const HalynSystem::String &text);
    // Collapses backslash pairs and removes the backslash before quotes.
    static HalynSystem::String SipUnEscape(const HalynSystem::String &text);
    // The display name with its control characters (below 0x20 and 0x7F)
    // dropped, so a name cannot end the header line it is written into.
    static HalynSystem::String StripControlCharacters(const HalynSystem::String &text);

private:
    HalynSystem::String m_displayName;
    HalynSystem::String m_aliasUserName;
    HalynCore::SipUri m_uri;
};

}  // namespace HalynSip
