// HttpResponse: what came back from one transfer (status, Content-Type and
// the body as received), and HttpContentType, that header split at its first
// ";". Values without a lock; a response travels as an HttpResponsePtr, a
// single owner.
#pragma once

#include <cstdint>

#include "halyn.system/AutoPtr.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynSystem {

class HttpContentType : public Object {
    HALYN_CLASS_NAME(HttpContentType, Object)

public:
    HttpContentType();
    // 'text/xml; charset=utf-8' gives the type 'text/xml' and the encoding
    // ' charset=utf-8' (nothing trimmed); the whole value is kept as well.
    explicit HttpContentType(const String &headerValue);
    HttpContentType(const HttpContentType &other);
    HttpContentType &operator=(const HttpContentType &other);
    ~HttpContentType() override;

    bool operator==(const HttpContentType &other) const;
    bool operator!=(const HttpContentType &other) const { return !(*this == other); }

    const String &GetType() const { return m_type; }
    const String &GetEncoding() const { return m_encoding; }
    const String &GetTypeAndEncoding() const { return m_typeAndEncoding; }
    // The header text as received.
    String ToString() const override { return m_typeAndEncoding; }

private:
    String m_type;
    String m_encoding;
    String m_typeAndEncoding;
};

class HttpResponse;
typedef AutoPtr<HttpResponse> HttpResponsePtr;

class HttpResponse : public Object {
    HALYN_CLASS_NAME(HttpResponse, Object)

public:
    HttpResponse();
    explicit HttpResponse(unsigned int responseCode);
    HttpResponse(unsigned int responseCode, const HttpContentType &contentType, const String &content);
    HttpResponse(const HttpResponse &other);
    HttpResponse &operator=(const HttpResponse &other);
    ~HttpResponse() override;

    static HttpResponsePtr Create();
    static HttpResponsePtr Create(unsigned int responseCode);
    static HttpResponsePtr Create(const HttpResponse &other);
    static HttpResponsePtr Create(unsigned int responseCode, const HttpContentType &contentType, const String &content);

    bool operator==(const HttpResponse &other) const;
    bool operator!=(const HttpResponse &other) const { return !(*this == other); }

    unsigned int GetResponseCode() const { return m_responseCode; }
    const HttpContentType &GetContentType() const { return m_contentType; }
    const String &GetContent() const { return m_content; }

    // Code, content type and the first 100 bytes of the content, then "...".
    String ToString() const override;

private:
    unsigned int m_responseCode;  // the HTTP status; 0 by default
    HttpContentType m_contentType;
    String m_content;  // as received
};

}  // namespace HalynSystem
