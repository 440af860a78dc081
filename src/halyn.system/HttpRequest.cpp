#include "halyn.system/HttpRequest.h"

#include "halyn.system/StringStream.h"

namespace HalynSystem {

HttpRequest::HttpRequest()
    : m_requestType(HttpRequestTypeGet),
      m_encodeFileAsBase64(false),
      m_uploadSpeed(1000000000),
      m_httpProxyPort(0),
      m_downloadFailed(false),
      m_maxResponseBytes(0) {}

HttpRequest::HttpRequest(HttpRequestType type, const HttpUrl &url) : HttpRequest() {
    m_requestType = type;
    m_url = url;
}

HttpRequest::HttpRequest(const HttpUrl &url, HttpRequestType type) : HttpRequest() {
    m_url = url;
    m_requestType = type;
}

HttpRequest::HttpRequest(const HttpUrl &url, const String &httpProxyServer, unsigned int httpProxyPort)
    : HttpRequest() {
    m_url = url;
    m_httpProxyServer = httpProxyServer;
    m_httpProxyPort = httpProxyPort;
    m_requestType = HttpRequestTypePost;
}

HttpRequest::HttpRequest(const HttpUrl &url, const String &postData) : HttpRequest() {
    m_url = url;
    m_postData = postData;
    m_requestType = HttpRequestTypePost;
}

HttpRequest::HttpRequest(const HttpUrl &url, const String &prologue, const FilePath &filePath, const String &epilogue,
                         bool encodeFileAsBase64, unsigned int uploadSpeed)
    : HttpRequest() {
    m_url = url;
    m_prologue = prologue;
    m_filePath = filePath;
    m_epilogue = epilogue;
    m_encodeFileAsBase64 = encodeFileAsBase64;
    m_uploadSpeed = uploadSpeed;
    m_requestType = HttpRequestTypePost;
}

HttpRequest::HttpRequest(HttpRequestType type, const HttpUrl &url, const String &operation, const String &executable,
                         const String &parameters, const String &resultFile, const String &successString,
                         const String &transferDelegateType, bool downloadFailed)
    : HttpRequest() {
    m_requestType = type;
    m_url = url;
    m_operation = operation;
    m_executable = executable;
    m_parameters = parameters;
    m_resultFile = resultFile;
    m_successString = successString;
    m_transferDelegateType = transferDelegateType;
    m_downloadFailed = downloadFailed;
}

HttpRequest::HttpRequest(const HttpRequest &other)
    : Object(),
      m_url(other.m_url),
      m_requestType(other.m_requestType),
      m_prologue(other.m_prologue),
      m_epilogue(other.m_epilogue),
      m_filePath(other.m_filePath),
      m_encodeFileAsBase64(other.m_encodeFileAsBase64),
      m_uploadSpeed(other.m_uploadSpeed),
      m_postData(other.m_postData),
      m_httpProxyServer(other.m_httpProxyServer),
      m_httpProxyPort(other.m_httpProxyPort),
      m_operation(other.m_operation),
      m_executable(other.m_executable),
      m_parameters(other.m_parameters),
      m_resultFile(other.m_resultFile),
      m_successString(other.m_successString),
      m_transferDelegateType(other.m_transferDelegateType),
      m_downloadFailed(other.m_downloadFailed),
      m_maxResponseBytes(other.m_maxResponseBytes) {}

HttpRequest &HttpRequest::operator=(const HttpRequest &other) {
    if (this == &other) return *this;
    m_url = other.m_url;
    m_requestType = other.m_requestType;
    m_prologue = other.m_prologue;
    m_epilogue = other.m_epilogue;
    m_filePath = other.m_filePath;
    m_encodeFileAsBase64 = other.m_encodeFileAsBase64;
    m_uploadSpeed = other.m_uploadSpeed;
    m_postData = other.m_postData;
    m_httpProxyServer = other.m_httpProxyServer;
    m_httpProxyPort = other.m_httpProxyPort;
    m_operation = other.m_operation;
    m_executable = other.m_executable;
    m_parameters = other.m_parameters;
    m_resultFile = other.m_resultFile;
    m_successString = other.m_successString;
    m_transferDelegateType = other.m_transferDelegateType;
    m_downloadFailed = other.m_downloadFailed;
    m_maxResponseBytes = other.m_maxResponseBytes;
    return *this;
}

HttpRequest::~HttpRequest() {}

bool HttpRequest::operator==(const HttpRequest &other) const {
    return m_url == other.m_url && m_requestType == other.m_requestType && m_prologue == other.m_prologue &&
           m_epilogue == other.m_epilogue && m_filePath == other.m_filePath &&
           m_encodeFileAsBase64 == other.m_encodeFileAsBase64 && m_uploadSpeed == other.m_uploadSpeed &&
           m_postData == other.m_postData && m_httpProxyServer == other.m_httpProxyServer &&
           m_httpProxyPort == other.m_httpProxyPort && m_operation == other.m_operation &&
           m_executable == other.m_executable && m_parameters == other.m_parameters &&
           m_resultFile == other.m_resultFile && m_successString == other.m_successString &&
           m_transferDelegateType == other.m_transferDelegateType && m_downloadFailed == other.m_downloadFailed &&
           m_maxResponseBytes == other.m_maxResponseBytes;
}

String HttpRequest::ToString() const {
    StringStream text;
    text << Object::ToString() << " m_requestType=" << static_cast<int>(m_requestType) << " m_url=" << m_url.ToString();
    return text.str();
}

}  // namespace HalynSystem
