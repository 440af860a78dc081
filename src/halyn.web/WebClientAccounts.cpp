// Accounts, and the account administration endpoint (SOAP).
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "ListReader.h"
#include "WebClientOps.h"
#include "halyn.system/Log.h"

using namespace HalynSystem;
using HalynCore::SipUri;

namespace HalynWeb {

AsyncResultPtr WebClient::BeginAccountSearch(uint32_t page, uint32_t pageSize, const String &userName,
                                             const String &email, const String &firstName, const String &lastName,
                                             const String &displayName, const AsyncCallbackPtr &callback,
                                             const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl("hln_acct_search.php");
    url.SetParameterValue("page", static_cast<unsigned int>(page));
    url.SetParameterValue("pagesize", static_cast<unsigned int>(pageSize));
    url.SetParameterValue("begins_with", "1");
    if (!firstName.empty()) url.SetParameterValue("cond_firstname", firstName, false);
    if (!lastName.empty()) url.SetParameterValue("cond_lastname", lastName, false);
    if (!userName.empty()) url.SetParameterValue("cond_accname", userName, false);
    if (!email.empty()) url.SetParameterValue("cond_email", email, false);
    if (!displayName.empty()) url.SetParameterValue("cond_displayname", displayName, false);
    return Execute(url, callback, state);
}

MethodResult<AccountPagePtr> WebClient::EndAccountSearch(const AsyncResultPtr &ar) {
    typedef MethodResult<AccountPagePtr> Result;
    MethodResult<const XmlDocument *> reply = ReplyOf(ar);
    if (reply.Failed()) return Result::FromError(reply.GetError());
    AccountPagePtr page(new AccountPage());
    MethodResult<XmlElement> search = ListNode(*reply.GetValue(), "//response/level0/account-search");
    if (search.Failed()) return Result::FromError(search.GetError());
    EntryReader counters(search.GetValue());
    uint32_t p = 0, to = 0, from = 0;
    counters.Uint("//account-search/page/text()", p);
    counters.Uint("//account-search/to/text()", to);
    counters.Uint("//account-search/from/text()", from);
    if (counters.Error()) return Result::FromError(counters.Error());
    page->SetPage(p);
    page->SetTo(to);
    page->SetFrom(from);
    uint32_t error = ForEachEntry(search.GetValue(), "//account-search/accounts/level3", [&](const XmlElement &e) {
        EntryReader r(e);
        SipUri uri;
        String display;
        r.Uri("//uri/text()", uri);
        r.Text("//displayname/text()", display);
        if (r.Error()) return r.Error();
        AccountPtr account = Account::Create();
        account->SetAccountName(uri.GetUsername());
        account->SetDomain(uri.GetHost());
        account->SetDisplayName(display);
        account->SetUri(uri);
        page->GetLeaves().push_back(account);
        return 0u;
    });
    if (error) return Result::FromError(error);
    return Result(page);
}

AsyncResultPtr WebClient::BeginGetAccount(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl("hln_get_acct.php");
    url.SetParameterValue("user_uri", m_uri.GetFullUri(), false);
    return Execute(url, callback, state);
}

MethodResult<AccountPtr> WebClient::EndGetAccount(const AsyncResultPtr &ar) {
    MethodResult<ClientRequestAsyncResult *> request = EndRequest(ar);
    if (request.Failed()) return MethodResult<AccountPtr>::FromError(request.GetError());
    EntryReader r(request.GetValue()->GetReplyDocument().RootElement());
    String first, last, user, display, email, phone, created;
    r.Text("//response/level0/body/firstname/text()", first);
    r.Text("//response/level0/body/lastname/text()", last);
    r.Text("//response/level0/body/username/text()", user);
    r.Text("//response/level0/body/displayname/text()", display);
    r.Text("//response/level0/body/email/text()", email);
    r.Text("//response/level0/body/phone/text()", phone);
    if (r.Error()) return MethodResult<AccountPtr>::FromError(r.Error());
    MethodResult<SipUri> uri = SipUri::Parse(request.GetValue()->GetRequest().GetUrl().GetParameterValue("user_uri"));
    if (uri.Failed()) return MethodResult<AccountPtr>::FromError(uri.GetError());
    r.Text("//response/level0/body/created/text()", created);
    if (r.Error()) return MethodResult<AccountPtr>::FromError(r.Error());
    AccountPtr account = Account::Create();
    account->SetFirstName(first);
    account->SetLastName(last);
    account->SetAccountName(user);
    account->SetDisplayName(display);
    account->SetEmail(email);
    account->SetPhone(phone);
    account->SetDomain(uri.GetValue().GetHost());
    account->SetUri(uri.GetValue());
    account->SetCreated(DateTime::ParseUtcString(created));
    return MethodResult<AccountPtr>(account);
}

AsyncResultPtr WebClient::BeginUpdateAccount(const String &displayName, const AsyncCallbackPtr &callback,
                                             const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl("hln_set_acct.php", "update");
    url.SetParameterValue("user_uri", m_uri.GetFullUri(), false);
    url.SetParameterValue("displayname", displayName, false);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndUpdateAccount(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginSendSms(const SipUri &recipient, const String &message, const AsyncCallbackPtr &callback,
                                       const SharedStaObjectPtr &state) {
    HttpUrl url = GetScriptUrl("hln_sms_send.php");
    url.SetParameterValue("sms_to", recipient.GetFullUri(), false);
    url.SetParameterValue("sms_message", message, false);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndSendSms(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginResetPassword(const HttpUrl &server, const SipUri &user, const String &email,
                                             const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HttpUrl url(server);
    url.AddPathComponent("hln_request_password.php");
    url.SetParameterValue("user_uri", user.GetFullUri(), false);
    url.SetParameterValue("user_email", email, false);
    // The pipeline adds the session token only on the service's own origin.
    HttpRequest request(url, m_httpProxyServer, static_cast<unsigned int>(m_httpProxyPort));
    return Enqueue(request, callback, state, ClientRequestStateFinalRequest, false);
}

VoidMethodResult WebClient::EndResetPassword(const AsyncResultPtr &ar) { return StatusOf(ar); }

// SOAP account service

#define HN_SOAP_NAMESPACES                                                                                            \
    "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"", "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"", \
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",                                                    \
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"", "xmlns:ns4=\"urn:SOAP_Account_Server\"",      \
        "xmlns:ns5=\"http://soapinterop.org/xsd\"",                                                                   \
        "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\""

namespace {

// One template: elements per line with CR LF when lines is true, tabs per
// nesting level in either case.
String BuildTemplate(const char *operation, bool withCredentials, bool lines) {
    static const char *const kNamespaces[] = {HN_SOAP_NAMESPACES};
    const char *eol = lines ? "\r\n" : "";
    String t("<SOAP-ENV:Envelope");
    for (const char *ns : kNamespaces) {
        t += eol;
        t += "\t";
        t += ns;
    }
    t += ">";
    t += eol;
    t += "\t<SOAP-ENV:Body>";
    t += eol;
    t += "\t\t<ns4:";
    t += operation;
    t += ">";
    t += eol;
    if (withCredentials) {
        t += "\t\t\t<strAccountName xsi:type=\"xsd:string\">ACCOUNTNAME</strAccountName>";
        t += eol;
        t += "\t\t\t<strPassword xsi:type=\"xsd:string\">PASSWORD</strPassword>";
        t += eol;
    }
    t += "\t\t\t<document xsi:type=\"ns5:SOAPsignedDoc\">";
    t += eol;
    t += "\t\t\t\t<document xsi:type=\"xsd:string\">DOCUMENT</document>";
    t += eol;
    t += "\t\t\t\t<documentSignature xsi:type=\"xsd:string\">SIGNATURE</documentSignature>";
    t += eol;
    t += "\t\t\t\t<signingAuthority xsi:type=\"xsd:string\">AUTHORITY</signingAuthority>";
    t += eol;
    t += "\t\t\t</document>";
    t += eol;
    t += "\t\t</ns4:";
    t += operation;
    t += ">";
    t += eol;
    t += "\t</SOAP-ENV:Body>";
    t += eol;
    t += "</SOAP-ENV:Envelope>";
    t += eol;
    return t;
}

}  // namespace

const String WebClient::s_createAccountRequest = BuildTemplate("AddAccount", true, true);
const String WebClient::s_deleteAccountRequest = BuildTemplate("DeactivateAccount", false, false);
const String WebClient::s_reactivateAccountRequest = BuildTemplate("ReactivateAccount", false, false);

String WebClient::MyXmlEncode(const String &text) {
    String out;
    for (size_t i = 0; i < text.length(); ++i) {
        char c = text.c_str()[i];
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

bool WebClient::ExtractDocumentText(const String &document, String &authDoc, String &signature, String &authority) {
    XmlDocument parsed;
    if (Parse(parsed, document).Failed() || parsed.RootElement().IsNull()) return false;
    authDoc = String();
    signature = String();
    size_t p = document.find("<authDoc>");
    size_t q = document.find("</authDoc>");
    const size_t closeLength = strlen("</authDoc>");
    if (p != String::npos && q != String::npos && q + closeLength > p)
        authDoc = document.substr(p, q + closeLength - p);
    p = document.find("<documentSignature>");
    q = document.find("</documentSignature>");
    const size_t openLength = strlen("<documentSignature>");
    if (p != String::npos && q != String::npos && q > p + openLength)
        signature = document.substr(p + openLength, q - p - openLength);
    return !parsed.RootElement().XPathGetValue("//signedDoc/signingAuthority/text()", authority).Failed();
}

MethodResult<AsyncResultPtr> WebClient::IssueAccountWebServiceRequest(
    const HttpUrl &server, const String &envelopeTemplate, const String &document, const String &accountName,
    const String &password, const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    String authDoc, signature, authority;
    if (!ExtractDocumentText(document, authDoc, signature, authority))
        return MethodResult<AsyncResultPtr>::FromError(kErrorBadGrantDocument);
    String encodedSignature = MyXmlEncode(signature);
    HN_CHECK(encodedSignature == signature, "s == sig");

    // One pass over the template: a value is never searched again, so a
    // name or document holding a placeholder word cannot change the envelope.
    struct Slot {
        const char *word;
        String value;
    } slots[] = {{"ACCOUNTNAME", MyXmlEncode(accountName)},
                 {"PASSWORD", MyXmlEncode(password)},
                 {"DOCUMENT", MyXmlEncode(authDoc)},
                 {"SIGNATURE", encodedSignature},
                 {"AUTHORITY", MyXmlEncode(authority)}};
    String envelope;
    const char *t = envelopeTemplate.c_str();
    size_t length = envelopeTemplate.length();
    bool used[5] = {false, false, false, false, false};
    for (size_t i = 0; i < length;) {
        bool replaced = false;
        for (int s = 0; s < 5 && !replaced; ++s) {
            size_t w = strlen(slots[s].word);
            if (!used[s] && i + w <= length && memcmp(t + i, slots[s].word, w) == 0) {
                envelope += slots[s].value;
                used[s] = true;
                i += w;
                replaced = true;
            }
        }
        if (!replaced) envelope += t[i++];
    }

    if (server == HttpUrl()) return MethodResult<AsyncResultPtr>::FromError(kErrorHttpBadUrl);
    HttpUrl url(server);
    url.AddPathComponent("/ws/server.php");
    return MethodResult<AsyncResultPtr>(ExecutePost(url, envelope, callback, state));
}

MethodResult<AsyncResultPtr> WebClient::BeginCreateAccount(const HttpUrl &server, const AccountPtr &account,
                                                           const String &document, const String &password,
                                                           const AsyncCallbackPtr &callback,
                                                           const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("server", server.ToStringWithoutParameters()),
                   HN_NAMED_ARG("account", account->GetAccountName()), HN_NAMED_ARG("document", Masked(document)),
                   HN_NAMED_ARG("password", Masked(password)));
    return IssueAccountWebServiceRequest(server, s_createAccountRequest, document, account->GetAccountName(), password,
                                         callback, state);
}

MethodResult<AsyncResultPtr> WebClient::BeginDeactivateAccount(const HttpUrl &server, const String &accountName,
                                                               const String &document, const AsyncCallbackPtr &callback,
                                                               const SharedStaObjectPtr &state) {
    return IssueAccountWebServiceRequest(server, s_deleteAccountRequest, document, accountName, String(), callback,
                                         state);
}

MethodResult<AsyncResultPtr> WebClient::BeginReactivateAccount(const HttpUrl &server, const String &accountName,
                                                               const String &document, const AsyncCallbackPtr &callback,
                                                               const SharedStaObjectPtr &state) {
    return IssueAccountWebServiceRequest(server, s_reactivateAccountRequest, document, accountName, String(), callback,
                                         state);
}

VoidMethodResult WebClient::ExtractSOAPResults(const XmlElement &root, const String &responseName) {
    if (root.IsNull() || root.Value() != "SOAP-ENV:Envelope") return VoidMethodResult(kErrorNoSoapResult);
    bool succeeded = false;
    for (XmlElement body = root.FirstChildElement(); !body.IsNull(); body = body.NextSiblingElement()) {
        if (body.Value() != "SOAP-ENV:Body") continue;
        for (XmlElement op = body.FirstChildElement(); !op.IsNull(); op = op.NextSiblingElement()) {
            if (op.Value() != responseName) continue;
            String text;
            uint32_t error = op.XPathGetValue("//returnCode/text()", text).GetError();
            if (error) return VoidMethodResult(error);
            // Digits only: anything else is no result at all.
            bool digits = !text.empty() && text.length() <= 9;
            for (size_t i = 0; digits && i < text.length(); ++i)
                digits = isdigit(static_cast<unsigned char>(text.c_str()[i])) != 0;
            if (!digits) return VoidMethodResult(kErrorNoSoapResult);
            uint32_t code = static_cast<uint32_t>(atoi(text.c_str()));
            if (code != 0 && code != 200) return VoidMethodResult(code);
            succeeded = true;
        }
    }
    return VoidMethodResult(succeeded ? kErrorNone : kErrorNoSoapResult);
}

namespace {
VoidMethodResult EndSoap(const AsyncResultPtr &ar, const char *responseName) {
    MethodResult<const XmlDocument *> reply = ReplyOf(ar);
    if (reply.Failed()) return VoidMethodResult(reply.GetError());
    return WebClient::ExtractSOAPResults(reply.GetValue()->RootElement(), responseName);
}
}  // namespace

VoidMethodResult WebClient::EndCreateAccount(const AsyncResultPtr &ar) { return EndSoap(ar, "ns4:AddAccountResponse"); }

VoidMethodResult WebClient::EndDeactivateAccount(const AsyncResultPtr &ar) {
    return EndSoap(ar, "ns4:DeactivateAccountResponse");
}

VoidMethodResult WebClient::EndReactivateAccount(const AsyncResultPtr &ar) {
    return EndSoap(ar, "ns4:ReactivateAccountResponse");
}

}  // namespace HalynWeb
