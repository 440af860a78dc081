// The account's other web operations: its voice-font lists, a crash report
// upload, a call of any script of the account service, and the account
// search. Each is one web operation of the account.
#include <cstring>

#include "AccountCalls.h"
#include "halyn.api/Conversions.h"
#include "halyn.api/RecordConversions.h"
#include "halyn/halyn.h"

namespace HalynApi {

namespace T = HandlerTexts;
using HalynClient::LoginContext;
using HalynSystem::AsyncResultPtr;
using HalynSystem::String;
typedef LoginContext::CallbackPtr CallbackPtr;
typedef LoginContext::StatePtr StatePtr;

namespace {

// A path on the account server and nothing else: no scheme, no second
// host ("//", "\\"), no way up, no query or fragment of its own, no blank or
// control byte. The web client's own guard stays behind this one.
bool IsRelativeServerPath(const char *path) {
    if (std::strncmp(path, "//", 2) == 0 || std::strncmp(path, "\\\\", 2) == 0) return false;
    if (std::strstr(path, "..") || std::strpbrk(path, "?#")) return false;
    for (const char *p = path; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == 0x7f) return false;
    }
    // RFC 3986 scheme: a letter, then letters, digits, '+', '-', '.', up to ':'.
    const char *p = path;
    if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) {
        ++p;
        while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '+' ||
               *p == '-' || *p == '.')
            ++p;
        if (*p == ':') return false;
    }
    return true;
}

void FillFonts(const HalynWeb::VoiceFontMapPtr &fonts, hn_voice_font **&list, int &count) {
    if (fonts.IsNull()) return;
    // The map is keyed by id: ascending order.
    count = static_cast<int>(fonts->size());
    list = Cvt(*fonts);
}

}  // namespace

void Handlers::GetSessionFonts(const CommandPtr &command) {
    const hn_req_account_get_session_fonts &r = RequestOf<hn_req_account_get_session_fonts>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextGetSessionFontsCompleted,
                   [](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginGetSessionFonts(callback, state);
                   });
}

void Handlers::OnLoginContextGetSessionFontsCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndGetSessionFonts,
                      [](const CommandPtr &command, const HalynWeb::VoiceFontMapPtr &fonts) {
                          auto &response = ResponseOf<hn_resp_account_get_session_fonts>(command);
                          FillFonts(fonts, response.session_fonts, response.session_font_count);
                      });
}

void Handlers::GetTemplateFonts(const CommandPtr &command) {
    const hn_req_account_get_template_fonts &r = RequestOf<hn_req_account_get_template_fonts>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextGetTemplateFontsCompleted,
                   [](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginGetTemplateFonts(callback, state);
                   });
}

void Handlers::OnLoginContextGetTemplateFontsCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndGetTemplateFonts,
                      [](const CommandPtr &command, const HalynWeb::VoiceFontMapPtr &fonts) {
                          auto &response = ResponseOf<hn_resp_account_get_template_fonts>(command);
                          FillFonts(fonts, response.template_fonts, response.template_font_count);
                      });
}

void Handlers::PostCrashDump(const CommandPtr &command) {
    const hn_req_account_post_crash_dump &r = RequestOf<hn_req_account_post_crash_dump>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    if (Refused(this, command, CheckGiven(r.crash_dump, T::kCrashDumpMissing))) return;
    String dump(r.crash_dump);
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextPostCrashDumpCompleted,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginPostCrashDump(dump, callback, state);
                   });
}

void Handlers::OnLoginContextPostCrashDumpCompleted(const AsyncResultPtr &result) {
    CompleteOnDelegate<LoginContext>(this, result, &LoginContext::EndPostCrashDump);
}

void Handlers::WebCall(const CommandPtr &command) {
    const hn_req_account_web_call &r = RequestOf<hn_req_account_web_call>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    if (Refused(this, command, CheckGiven(r.relative_path, T::kRelativePathEmpty))) return;
    if (!IsRelativeServerPath(r.relative_path)) {
        FailCommand(command, HalynSystem::kResultInvalidArgument,
                    InvalidParameter("relative_path", T::kReasonRelativePath));
        return;
    }
    String path(r.relative_path);
    NameValuePairs pairs = Cvt(r.parameters, r.parameter_count);
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextWebCallCompleted,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginWebCall(path, pairs, callback, state);
                   });
}

void Handlers::OnLoginContextWebCallCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndWebCall,
                      [](const CommandPtr &command, const HalynWeb::WebResponsePtr &reply) {
                          if (reply.IsNull()) return;
                          auto &response = ResponseOf<hn_resp_account_web_call>(command);
                          response.content_type =
                              hn_strdup_internal(reply->GetContentType().GetTypeAndEncoding().c_str());
                          const String &body = reply->GetContent();
                          if (body.size() == 0) return;
                          // Every byte, NULs included, and one NUL after them.
                          char *content = static_cast<char *>(hn_malloc_internal(body.size() + 1));
                          if (!content) return;
                          std::memcpy(content, body.data(), body.size());
                          content[body.size()] = '\0';
                          response.content = content;
                          response.content_length = static_cast<int>(body.size());
                      });
}

void Handlers::BuddySearch(const CommandPtr &command) {
    const hn_req_account_buddy_search &r = RequestOf<hn_req_account_buddy_search>(command);
    if (Refused(this, command, CheckAccountHandle(r.account_handle))) return;
    const char *invalid = nullptr;
    const char *reason = T::kReasonPositive;
    if (r.page_size < 1)
        invalid = "page_size";
    else if (r.page_number < 1)
        invalid = "page_number";
    else if (!InRange(r.begins_with, 1)) {
        invalid = "begins_with";
        reason = T::kReasonBoolean;
    }
    if (invalid) {
        FailCommand(command, HalynSystem::kResultInvalidArgument, InvalidParameter(invalid, reason));
        return;
    }
    String userName = TextOrEmpty(r.user_name), email = TextOrEmpty(r.email), first = TextOrEmpty(r.first_name),
           last = TextOrEmpty(r.last_name), display = TextOrEmpty(r.display_name);
    BeginOnAccount(this, command, r.account_handle, &Handlers::OnLoginContextAccountSearchCompleted,
                   [&](LoginContext &account, const CallbackPtr &callback, const StatePtr &state) {
                       return account.BeginAccountSearch(static_cast<uint32_t>(r.page_number),
                                                         static_cast<uint32_t>(r.page_size), userName, email, first,
                                                         last, display, callback, state);
                   });
}

void Handlers::OnLoginContextAccountSearchCompleted(const AsyncResultPtr &result) {
    CompleteOnAccount(this, result, &LoginContext::EndAccountSearch,
                      [](const CommandPtr &command, const HalynWeb::AccountPagePtr &page) {
                          if (page.IsNull()) return;
                          auto &response = ResponseOf<hn_resp_account_buddy_search>(command);
                          response.buddy_count = static_cast<int>(page->GetLeaves().size());
                          response.buddies = Cvt(*page);
                          response.page = static_cast<int>(page->GetPage());
                          response.from = static_cast<int>(page->GetFrom());
                          response.to = static_cast<int>(page->GetTo());
                      });
}

HN_ENTRY(account_get_session_fonts, GetSessionFonts)
HN_ENTRY(account_get_template_fonts, GetTemplateFonts)
HN_ENTRY(account_post_crash_dump, PostCrashDump)
HN_ENTRY(account_web_call, WebCall)
HN_ENTRY(account_buddy_search, BuddySearch)

}  // namespace HalynApi
