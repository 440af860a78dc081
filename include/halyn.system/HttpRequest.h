// HttpRequest: what one HTTP transfer sends. Only the URL, the type and the
// post data shape the wire; the other fields are carried, copied and compared
// for their callers. A value without a lock: one thread at a time.
#pragma once

#include <cstdint>

#include "halyn.system/FilePath.h"
#include "halyn.system/HttpUrl.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynSystem {

enum HttpRequestType : int32_t {
    HttpRequestTypeGet = 0,
    HttpRequestTypePost = 1,
};

class HttpRequest : public Object {
    HALYN_CLASS_NAME(HttpRequest, Object)

public:
    HttpRequest(HttpRequestType type, const HttpUrl &url);
    HttpRequest(const HttpUrl &url, HttpRequestType type);
    // A POST whose body is the URL's parameter list; the proxy is not used.
    HttpRequest(const HttpUrl &url, const String &httpProxyServer, unsigned int httpProxyPort);
    // A POST whose body is postData, byte for byte.
    HttpRequest(const HttpUrl &url, const String &postData);
    // A POST carrying the upload's description; the body is still the URL's
    // parameter list.
    HttpRequest(const HttpUrl &url, const String &prologue, const FilePath &filePath, const String &epilogue,
                bool encodeFileAsBase64, unsigned int uploadSpeed);
    HttpRequest(HttpRequestType type, const HttpUrl &url, const String &operation, const String &executable,
                const String &parameters, const String &resultFile, const String &successString,
                const String &transferDelegateType, bool downloadFailed);
    HttpRequest(const HttpRequest &other);
    HttpRequest &operator=(const HttpRequest &other);
    ~HttpRequest() override;

    // Every field, the URL by HttpUrl's ==.
    bool operator==(const HttpRequest &other) const;
    bool operator!=(const HttpRequest &other) const { return !(*this == other); }

    const HttpUrl &GetUrl() const { return m_url; }
    void SetUrl(const HttpUrl &url) { m_url = url; }
    HttpRequestType GetRequestType() const { return m_requestType; }
    void SetRequestType(HttpRequestType type) { m_requestType = type; }
    const String &GetPostData() const { return m_postData; }
    const String &GetPrologue() const { return m_prologue; }
    const String &GetEpilogue() const { return m_epilogue; }
    const FilePath &GetFilePath() const { return m_filePath; }
    void SetFilePath(const FilePath &path) { m_filePath = path; }
    bool GetEncodeFileAsBase64() const { return m_encodeFileAsBase64; }
    unsigned int GetUploadSpeed() const { return m_uploadSpeed; }
    const String &GetHttpProxyServer() const { return m_httpProxyServer; }
    unsigned int GetHttpProxyPort() const { return m_httpProxyPort; }
    const String &GetOperation() const { return m_operation; }
    const String &GetExecutable() const { return m_executable; }
    const String &GetParameters() const { return m_parameters; }
    const String &GetResultFile() const { return m_resultFile; }
    const String &GetSuccessString() const { return m_successString; }
    const String &GetTransferDelegateType() const { return m_transferDelegateType; }
    bool GetDownloadFailed() const { return m_downloadFailed; }
    // The largest reply body this request takes; a larger one fails the
    // transfer as the transport's own cap does (2^32 - 1103). 0: only the
    // transport's cap.
    uint64_t GetMaxResponseBytes() const { return m_maxResponseBytes; }
    void SetMaxResponseBytes(uint64_t bytes) { m_maxResponseBytes = bytes; }

    // "HttpRequest m_requestType=1 m_url=" and the URL's trace text (secret
    // parameters masked); the post data is never shown.
    String ToString() const override;

private:
    HttpRequest();

    HttpUrl m_url;
    HttpRequestType m_requestType;
    String m_prologue;
    String m_epilogue;
    FilePath m_filePath;
    bool m_encodeFileAsBase64;
    unsigned int m_uploadSpeed;  // Default: 1000000000
    String m_postData;
    String m_httpProxyServer;
    unsigned int m_httpProxyPort;
    String m_operation;
    String m_executable;
    String m_parameters;
    String m_resultFile;
    String m_successString;
    String m_transferDelegateType;
    bool m_downloadFailed;
    uint64_t m_maxResponseBytes;
};

}  // namespace HalynSystem
