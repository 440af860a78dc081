// The application's synchronous HTTP GET. It runs its transfer on the
// calling thread with a connection of its own and no cookie jar, so nothing
// one call receives is sent by another, and outside every apartment.
#include <cstring>
#include <mutex>
#include <new>

#include "halyn.system/Errors.h"
#include "halyn.system/HttpConnection.h"
#include "halyn.system/HttpConnectionImpl.h"
#include "halyn.system/HttpRequest.h"
#include "halyn.system/HttpUrl.h"
#include "halyn.system/Log.h"
#include "sdk/ApiMessages/Common/ApmHttp.h"

using namespace HalynSystem;

namespace {

bool StartsWithFold(const char *text, const char *prefix) {
    for (; *prefix; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *prefix) return false;
    }
    return true;
}

// A new[] copy of the bytes with a NUL behind them; NULL when memory runs out.
char *CopyOut(const char *data, size_t length) {
    char *out = new (std::nothrow) char[length + 1];
    if (!out) return nullptr;
    if (length) memcpy(out, data, length);
    out[length] = '\0';
    return out;
}

}  // namespace

int hn_get_http_internal(const char *url, unsigned int *status, char **content, unsigned long *content_length,
                         char **content_type, unsigned long *content_type_length) {
    if (content) *content = nullptr;
    if (content_type) *content_type = nullptr;
    if (!HN_CHECK(url != nullptr, "url != NULL")) return static_cast<int>(kErrorHttpBadUrl);
    if (!HN_CHECK(status && content && content_length && content_type && content_type_length, "outputs != NULL"))
        return static_cast<int>(kErrorInvalidArgument);
    // Only the web: no file, ftp or other scheme reaches the transfer.
    if (!StartsWithFold(url, "http://") && !StartsWithFold(url, "https://")) return static_cast<int>(kErrorHttpBadUrl);

    MethodResult<HttpUrl> parsed = HttpUrl::Parse(String(url));
    if (parsed.GetError()) return static_cast<int>(parsed.GetError());
    HttpRequest request(HttpRequestTypeGet, parsed.GetValue());

    // libcurl's global state, once, before the first easy handle.
    static std::once_flag curlReady;
    std::call_once(curlReady, [] {
        if (!HttpConnectionSharedData::GetObj()) HttpConnectionSharedData::Initialize();
    });

    CurlHttpConnectionManager transfer(nullptr);
    MethodResult<HttpResponsePtr> result = transfer.DownloadData(request);
    if (result.GetError()) return static_cast<int>(result.GetError());
    const HttpResponsePtr &response = result.GetValue();
    if (!HN_CHECK(response.get() != nullptr, "response != NULL")) return static_cast<int>(kErrorNoReason);

    const String &body = response->GetContent();
    const String &type = response->GetContentType().GetTypeAndEncoding();
    char *bodyOut = CopyOut(body.data(), body.length());
    char *typeOut = CopyOut(type.data(), type.length());
    if (!bodyOut || !typeOut) {
        delete[] bodyOut;
        delete[] typeOut;
        return static_cast<int>(kErrorNoReason);
    }
    *status = response->GetResponseCode();
    *content = bodyOut;
    *content_length = body.length();
    *content_type = typeOut;
    *content_type_length = type.length();
    return 0;
}

void hn_free_http_internal(char **content, char **content_type) {
    if (content) {
        delete[] * content;
        *content = nullptr;
    }
    if (content_type) {
        delete[] * content_type;
        *content_type = nullptr;
    }
}
