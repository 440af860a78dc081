// SIP URIs: the address value of accounts, channels, participants and buddies,
// and the key of every sorted map of them. A plain value without a lock or a
// reference count; copies are independent.
#pragma once

#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynCore {

class SipUri : public HalynSystem::Stringable {
public:
    SipUri();
    // userName is the plain form; it is stored encoded (" " -> %20, "@" -> %40).
    SipUri(const HalynSystem::String &userName, const HalynSystem::String &host,
           const HalynSystem::String &tag = HalynSystem::String());
    SipUri(const SipUri &other) = default;
    SipUri &operator=(const SipUri &other) = default;
    ~SipUri() override = default;

    const HalynSystem::String &GetUsername() const { return m_username; }
    HalynSystem::String GetUnencodedUsername() const;
    // Stores the encoded form unchanged.
    void SetUsername(const HalynSystem::String &encoded) { m_username = encoded; }
    void SetUsernameFromUnencoded(const HalynSystem::String &plain);
    const HalynSystem::String &GetHost() const { return m_host; }
    void SetHost(const HalynSystem::String &host) { m_host = host; }
    const HalynSystem::String &GetTag() const { return m_tag; }
    void Clear();

    bool IsValid() const { return !m_username.empty() && !m_host.empty(); }
    // "sip:" user "@" host, or "" when invalid. The tag is never written.
    HalynSystem::String GetFullUri() const;
    // Kept for callers that ask with or without the tag: the text is the same.
    HalynSystem::String GetFullUri(bool withTag) const;
    HalynSystem::String GetUnencodedUri() const;
    // Host up to its first ":" / the text after it.
    HalynSystem::String GetDomain() const;
    HalynSystem::String GetPort() const;

    HalynSystem::String ToString() const override;

    // User names and hosts compare without regard to ASCII case; equality
    // ignores the tag, the order does not.
    bool operator==(const SipUri &other) const;
    bool operator!=(const SipUri &other) const { return !(*this == other); }
    bool operator<(const SipUri &other) const;

    // Error 3004 for text that is no URI: no "@", an empty user or host part,
    // or a byte that could break out of a SIP header (control characters,
    // DEL, '<', '>', '"', or a blank in the host).
    static HalynSystem::MethodResult<SipUri> Parse(const HalynSystem::String &text);
    // Text without "@" is a user name on base's host.
    static HalynSystem::MethodResult<SipUri> Parse(const HalynSystem::String &text, const SipUri &base);
    static bool IsUri(const HalynSystem::String &text);
    // error gets 0, 3093 (over 1024 bytes) or 3095 (not a URI) when not null.
    static bool IsValidChannelUri(const HalynSystem::String &text, int *error);
    static HalynSystem::String EncodeUsername(const HalynSystem::String &text);
    static HalynSystem::String UnencodeUsername(const HalynSystem::String &text);

    // Kept for callers written against tag-aware texts; it changes nothing.
    static bool s_tagsEnabled;

private:
    HalynSystem::String m_username;
    HalynSystem::String m_host;
    HalynSystem::String m_tag;
};

HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, const SipUri &uri);

// Classification of a URI by the prefix of its stored (encoded) user name;
// case-sensitive.
class Uri {
public:
    static bool IsChannel(const SipUri &uri);        // "confctl-"
    static bool IsEDialNotifier(const SipUri &uri);  // "confctl_ntfy"
    static bool IsRegistrar(const SipUri &uri);      // "registrar"
    static bool IsPSTN(const SipUri &uri);           // "*" or "dialout-pstn"
};

}  // namespace HalynCore
