// The origin of a URL libcurl has parsed, shared by the token's scope check
// and the transfer's redirect check so both read a URL the same way.
#pragma once

#include <curl/curl.h>

#include "halyn.system/HttpUrl.h"

namespace HalynSystem {

// Scheme and host in lower case, the port with the scheme's default filled
// in, a zone id after "%"; false when a part is missing. User info is not
// looked at here.
bool ReadCurlOrigin(CURLU *url, HttpOrigin &origin);

}  // namespace HalynSystem
