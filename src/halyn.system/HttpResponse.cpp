#include "halyn.system/HttpResponse.h"

#include "halyn.system/StringStream.h"

namespace HalynSystem {

HttpContentType::HttpContentType() {}

HttpContentType::HttpContentType(const String &headerValue) : m_typeAndEncoding(headerValue) {
    size_t semicolon = headerValue.find(';');
    if (semicolon == String::npos) {
        m_type = headerValue;
    } else {
        m_type = headerValue.substr(0, semicolon);
        m_encoding = headerValue.substr(semicolon + 1);
    }
}

HttpContentType::HttpContentType(const HttpContentType &other)
    : Object(), m_type(other.m_type), m_encoding(other.m_encoding), m_typeAndEncoding(other.m_typeAndEncoding) {}

HttpContentType &HttpContentType::operator=(const HttpContentType &other) {
    m_type = other.m_type;
    m_encoding = other.m_encoding;
    m_typeAndEncoding = other.m_typeAndEncoding;
    return *this;
}

HttpContentType::~HttpContentType() {}

bool HttpContentType::operator==(const HttpContentType &other) const {
    return m_type == other.m_type && m_encoding == other.m_encoding && m_typeAndEncoding == other.m_typeAndEncoding;
}

HttpResponse::HttpResponse() : m_responseCode(0) {}

HttpResponse::HttpResponse(unsigned int responseCode) : m_responseCode(responseCode) {}

HttpResponse::HttpResponse(unsigned int responseCode, const HttpContentType &contentType, const String &content)
    : m_responseCode(responseCode), m_contentType(contentType), m_content(content) {}

HttpResponse::HttpResponse(const HttpResponse &other)
    : Object(), m_responseCode(other.m_responseCode), m_contentType(other.m_contentType), m_content(other.m_content) {}

HttpResponse &HttpResponse::operator=(const HttpResponse &other) {
    m_responseCode = other.m_responseCode;
    m_contentType = other.m_contentType;
    m_content = other.m_content;
    return *this;
}

HttpResponse::~HttpResponse() {}

HttpResponsePtr HttpResponse::Create() { return HttpResponsePtr(new HttpResponse()); }

HttpResponsePtr HttpResponse::Create(unsigned int responseCode) {
    return HttpResponsePtr(new HttpResponse(responseCode));
}

HttpResponsePtr HttpResponse::Create(const HttpResponse &other) { return HttpResponsePtr(new HttpResponse(other)); }

HttpResponsePtr HttpResponse::Create(unsigned int responseCode, const HttpContentType &contentType,
                                     const String &content) {
    return HttpResponsePtr(new HttpResponse(responseCode, contentType, content));
}

bool HttpResponse::operator==(const HttpResponse &other) const {
    return m_responseCode == other.m_responseCode && m_contentType == other.m_contentType &&
           m_content == other.m_content;
}

String HttpResponse::ToString() const {
    static const size_t kShownBytes = 100;
    StringStream text;
    text << Object::ToString() << " m_responseCode=" << m_responseCode
         << " m_contentType=" << m_contentType.GetTypeAndEncoding() << " m_content=";
    size_t shown = m_content.length() < kShownBytes ? m_content.length() : kShownBytes;
    text.Write(m_content.data(), static_cast<unsigned int>(shown));
    text << "...";
    return text.str();
}

}  // namespace HalynSystem
