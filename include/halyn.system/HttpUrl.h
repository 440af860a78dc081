// HttpUrl: a URL base (everything before the query, never encoded here) and
// a sorted map of named parameters, rendered as one URL with its query (GET)
// or as the base plus an encoded parameter list (POST body). Percent encoding
// keeps only ASCII letters and digits. A value without a lock: one thread at
// a time; copies are independent.
#pragma once

#include "halyn.system/Map.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/Object.h"
#include "halyn.system/Set.h"
#include "halyn.system/String.h"

namespace HalynSystem {

// Where a URL leads: scheme and host in lower case (an IPv6 host in
// brackets), the port as digits, the scheme's default when none is given.
struct HttpOrigin {
    String scheme;
    String host;
    String port;
    bool operator==(const HttpOrigin &o) const { return scheme == o.scheme && host == o.host && port == o.port; }
    bool operator!=(const HttpOrigin &o) const { return !(*this == o); }
};

class HttpUrl : public Object {
    HALYN_CLASS_NAME(HttpUrl, Object)

public:
    HttpUrl();
    HttpUrl(const HttpUrl &other);
    HttpUrl &operator=(const HttpUrl &other);
    ~HttpUrl() override;

    // Bases and parameters; the flagged names are not compared.
    bool operator==(const HttpUrl &other) const;
    bool operator!=(const HttpUrl &other) const { return !(*this == other); }

    // Splits at "?" and the query at "&" and "="; names and values are kept
    // as they stand (nothing decoded). 3004 and an empty URL for a second
    // "?" or a parameter with two "=".
    static MethodResult<HttpUrl> Parse(const String &text);

    // flagged: the value is a secret (password, user id, ...); the mark stays
    // once set and only changes how ToString shows the parameter.
    void SetParameterValue(const String &name, const String &value, bool flagged);
    void SetParameterValue(const String &name, const char *value);
    void SetParameterValue(const String &name, int value);
    void SetParameterValue(const String &name, unsigned int value);
    void SetParameterValue(const String &name, long long value);
    void SetParameterValue(const String &name, unsigned long long value);
    void SetParameterValue(const String &name, double value);  // "%g"
    void SetParameterValue(const String &name, bool value);    // "1" / "0"
    // The stored, unencoded value; empty when absent.
    String GetParameterValue(const String &name) const;
    void ClearParameterValue(const String &name);
    // Empties the base and the parameters; the flagged names stay.
    void Clear();

    // The wire forms. allParameters false lists only the flagged ones.
    MethodResult<String> GetUrlEncodedParameterList(bool allParameters) const;
    MethodResult<String> ToStringWithParameters(bool allParameters) const;
    String ToStringWithoutParameters() const;
    // For traces only: the URL with its query, every flagged parameter and
    // every parameter whose name holds pass, pwd, token, secret, ha1, key or
    // cookie (any letter case) shown as "***". Never sent.
    String ToString() const override;

    bool IsValid() const;
    bool IsSecure() const;
    bool IsRelative() const;
    String GetHost() const;
    String GetProtocolAndHost() const;
    // The explicit port, else 443 for https and 80 otherwise (also for 0).
    int GetPort() const;
    String GetPath() const;
    // The base read as libcurl reads it for the transfer; 10003 when it does
    // not parse or carries user info ("user:password@"). Unlike GetHost and
    // GetPort, this is what a connection goes to.
    MethodResult<HttpOrigin> GetOrigin() const;
    // Appends with exactly one "/" at the seam.
    void AddPathComponent(const String &component);
    // The base up to its last "/", without parameters; empty when the base
    // has no "/" past its first character.
    HttpUrl GetParentUrl() const;

    // Percent codec: every byte but ASCII letters and digits as "%XX" (upper
    // case); decoding passes bad escapes through literally. Never fail.
    static MethodResult<String> UrlEncode(const String &text);
    static MethodResult<String> UrlDecode(const String &text);

private:
    static String m_UriEncode(const String &text);
    static String m_UriDecode(const String &text);
    static String EncodeName(const String &name);
    String RenderParameters(bool allParameters, bool masked) const;
    bool BeginsWith(const char *prefix) const;

    String m_base;
    Map<String, String> m_parameters;
    Set<String> m_flaggedNames;
};

}  // namespace HalynSystem
