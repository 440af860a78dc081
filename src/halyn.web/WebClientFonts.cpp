// The font lists of the signed-in account.
#include "halyn.web/WebClient.h"

using namespace HalynSystem;

namespace HalynWeb {

AsyncResultPtr WebClient::BeginGetSessionFonts(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl("hln_session_fonts.php");
    url.SetParameterValue("page", "1");
    return Execute(url, callback, state);
}

AsyncResultPtr WebClient::BeginGetTemplateFonts(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl("hln_template_fonts.php");
    url.SetParameterValue("page", "1");
    return Execute(url, callback, state);
}

MethodResult<VoiceFontMapPtr> WebClient::EndFonts(const AsyncResultPtr &ar) {
    MethodResult<ClientRequestAsyncResult *> request = EndRequest(ar);
    if (request.Failed()) return MethodResult<VoiceFontMapPtr>::FromError(request.GetError());
    return ExtractVoiceFonts(request.GetValue()->GetReplyDocument(), "//response/level0/fonts-list/fonts");
}

MethodResult<VoiceFontMapPtr> WebClient::EndGetSessionFonts(const AsyncResultPtr &ar) { return EndFonts(ar); }

MethodResult<VoiceFontMapPtr> WebClient::EndGetTemplateFonts(const AsyncResultPtr &ar) { return EndFonts(ar); }

}  // namespace HalynWeb
