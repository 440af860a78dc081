// An additional SIP header (name and value) and the header map that carries
// them between the client and the SIP stack, keyed by position (0, 1, 2, ...)
// so iteration gives the order of adding. Plain values.
#pragma once

#include <cstdint>

#include "halyn.system/Map.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynSystem {
class OStream;
}

namespace HalynSip {

class SipHeader : public HalynSystem::Object {
    HALYN_CLASS_NAME(SipHeader, HalynSystem::Object)

    SipHeader();
    SipHeader(const HalynSystem::String &name, const HalynSystem::String &value);
    SipHeader(const SipHeader &other) = default;
    SipHeader &operator=(const SipHeader &other) = default;
    ~SipHeader() override = default;

    const HalynSystem::String &GetName() const { return m_name; }
    const HalynSystem::String &GetValue() const { return m_value; }

    bool operator==(const SipHeader &other) const;
    bool operator!=(const SipHeader &other) const { return !(*this == other); }

    HalynSystem::String ToString() const override;

private:
    HalynSystem::String m_name;
    HalynSystem::String m_value;
};

typedef HalynSystem::Map<uint32_t, SipHeader> SipHeaders;

// Adds under the map's current size, so the order of adding is kept.
void AddSipHeader(SipHeaders &headers, const SipHeader &header);

// RFC 3261 token characters and tokens (a token is not empty).
bool IsSipTokenCharacter(char c);
bool IsSipToken(const HalynSystem::String &text);
// What may go on the wire as one header: a token name and a value without
// CR, LF or NUL.
bool IsSendableSipHeader(const SipHeader &header);
// A Content-Type value: token "/" token, then ";" parameters, no CR, LF or NUL.
bool IsSendableContentType(const HalynSystem::String &text);

HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, const SipHeader &header);
// "{" then every entry's text followed by " " in key order, then "}".
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, const SipHeaders &headers);

}  // namespace HalynSip
