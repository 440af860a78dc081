// Where a URL leads, read by the same parser the transfer hands it to.
#include <curl/curl.h>

#include <cctype>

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

struct CurlUrl {
    CURLU *url = curl_url();
    ~CurlUrl() { curl_url_cleanup(url); }
    // The part, or false when the URL has none.
    bool Get(CURLUPart part, String &out, unsigned int flags = 0) const {
        char *text = nullptr;
        if (curl_url_get(url, part, &text, flags) != CURLUE_OK) return false;
        out = Lower(text);
        curl_free(text);
        return true;
    }
};

}  // namespace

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
    if (parsed.Get(CURLUPART_USER, ignored) || parsed.Get(CURLUPART_PASSWORD, ignored) ||
        parsed.Get(CURLUPART_OPTIONS, ignored))
        return MethodResult<HttpOrigin>::FromError(kErrorHttpBadUrl);
    HttpOrigin origin;
    if (!parsed.Get(CURLUPART_SCHEME, origin.scheme) || !parsed.Get(CURLUPART_HOST, origin.host) ||
        !parsed.Get(CURLUPART_PORT, origin.port, CURLU_DEFAULT_PORT))
        return MethodResult<HttpOrigin>::FromError(kErrorHttpBadUrl);
    String zone;
    if (parsed.Get(CURLUPART_ZONEID, zone)) {
        origin.host += "%";
        origin.host += zone;
    }
    return MethodResult<HttpOrigin>(origin);
}

}  // namespace HalynSystem
