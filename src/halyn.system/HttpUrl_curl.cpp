// Where a URL leads, read by the same parser the transfer hands it to.
#include <curl/curl.h>

#include <cctype>

#include "HttpCurlOrigin.h"
#include "halyn.system/Errors.h"
#include "halyn.system/HttpUrl.h"

namespace HalynSystem {

namespace {

String Lower(const char *text) {
    String out(text ? text : "");
    for (size_t i = 0; i < out.length(); ++i)
        const_cast<char *>(out.data())[i] = char(tolower(static_cast<unsigned char>(out.data()[i])));
    return out;
}

// A part of a parsed URL in lower case; false when the URL has none.
bool GetPart(CURLU *url, CURLUPart part, String &out, unsigned int flags = 0) {
    char *text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return false;
    out = Lower(text);
    curl_free(text);
    return true;
}

struct CurlUrl {
    CURLU *url = curl_url();
    ~CurlUrl() { curl_url_cleanup(url); }
};

}  // namespace

bool ReadCurlOrigin(CURLU *url, HttpOrigin &origin) {
    if (!GetPart(url, CURLUPART_SCHEME, origin.scheme) || !GetPart(url, CURLUPART_HOST, origin.host) ||
        !GetPart(url, CURLUPART_PORT, origin.port, CURLU_DEFAULT_PORT))
        return false;
    String zone;
    if (GetPart(url, CURLUPART_ZONEID, zone)) {
        origin.host += "%";
        origin.host += zone;
    }
    return true;
}

MethodResult<HttpOrigin> HttpUrl::GetOrigin() const {
    CurlUrl parsed;
    if (!parsed.url) return MethodResult<HttpOrigin>::FromError(kErrorNoReason);
    // The flags libcurl's own transfer reads its URL option with.
    if (curl_url_set(parsed.url, CURLUPART_URL, ToStringWithoutParameters().c_str(),
                     CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return MethodResult<HttpOrigin>::FromError(kErrorHttpBadUrl);
    String ignored;
    // User info is refused: it is how a crafted URL names one host and
    // connects to another, and it would go out as an Authorization header.
    if (GetPart(parsed.url, CURLUPART_USER, ignored) || GetPart(parsed.url, CURLUPART_PASSWORD, ignored) ||
        GetPart(parsed.url, CURLUPART_OPTIONS, ignored))
        return MethodResult<HttpOrigin>::FromError(kErrorHttpBadUrl);
    HttpOrigin origin;
    if (!ReadCurlOrigin(parsed.url, origin)) return MethodResult<HttpOrigin>::FromError(kErrorHttpBadUrl);
    return MethodResult<HttpOrigin>(origin);
}

}  // namespace HalynSystem
