// The target of a request (display name, URI and URI parameters) as the SIP
// stack writes it into a To header. A plain value; copies are independent.
#pragma once

#include "halyn.core/SipUri.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"

namespace HalynSip {

typedef HalynSystem::Vector<HalynSystem::String, HalynSystem::LessThan<HalynSystem::String>, 8> SipToParameters;

// What every trace prints in place of a secret.
constexpr char kMaskedSecret[] = "********";
// Whether text starts a URI parameter that carries a channel credential:
// "passwd=" or "alg=", in any case. No trace shows such a value.
bool IsSecretUriParameter(const char *text);

class SipTo : public HalynSystem::Stringable {
public:
    SipTo();
    explicit SipTo(const HalynCore::SipUri &uri);
    SipTo(const HalynCore::SipUri &uri, const HalynSystem::String &displayName, const SipToParameters &parameters);
    SipTo(const SipTo &other) = default;
    SipTo &operator=(const SipTo &other) = default;
    ~SipTo() override = default;

    const HalynSystem::String &GetDisplayName() const { return m_displayName; }
    void SetDisplayName(const HalynSystem::String &name) { m_displayName = name; }
    const HalynCore::SipUri &GetUri() const { return m_uri; }
    void SetUri(const HalynCore::SipUri &uri) { m_uri = uri; }
    const SipToParameters &GetParameters() const { return m_parameters; }

    // The trace text: GetValue() with the value of each secret parameter
    // (IsSecretUriParameter) as kMaskedSecret.
    HalynSystem::String ToString() const override;
    // The To header value the SIP stack sends: "\"name\"<sip:...;p1;p2>", the
    // display name escaped as in From headers and without control
    // characters; no quotes for an empty name.
    HalynSystem::String GetValue() const;

    bool operator==(const SipTo &other) const;
    bool operator!=(const SipTo &other) const { return !(*this == other); }

private:
    HalynSystem::String Text(bool masked) const;

    HalynSystem::String m_displayName;
    HalynCore::SipUri m_uri;
    SipToParameters m_parameters;
};

}  // namespace HalynSip
