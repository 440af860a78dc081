// Digest authentication: the credential store and the answers to 401/407
// challenges (RFC 2617 with qop=auth, nc/cnonce, MD5 and MD5-sess, the HA1
// form), and the retry of a challenged out-of-dialog request.
#include "zored/ua/UaCore.h"

#include <cstdio>
#include <cstring>

namespace HalynZoRed {
namespace Ua {

namespace {

// Text of a quoted-string without its quotes; a value that is not quoted
// is returned as it is.
std::string Unquote(const char *text)
{
    if (text == nullptr) {
        return std::string();
    }
    size_t n = std::strlen(text);
    if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
        return std::string(text + 1, n - 2);
    }
    return std::string(text);
}

// Values we put between quotes ourselves.
bool SafeQuoted(const std::string &v)
{
    return v.find_first_of("\"\\") == std::string::npos && !HasLineBreakOrControl(v.c_str());
}

bool ListHasToken(const std::string &list, const char *token)
{
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        std::string item = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        size_t b = item.find_first_not_of(" \t");
        size_t e = item.find_last_not_of(" \t");
        if (b != std::string::npos && strcasecmp(item.substr(b, e - b + 1).c_str(), token) == 0) {
            return true;
        }
        if (comma == std::string::npos) {
            break;
        }
        pos = comma + 1;
    }
    return false;
}

// Index of the Authorization (or Proxy-Authorization) of request for realm, or -1.
int FindAuthorization(osip_list_t *list, const std::string &realm)
{
    int size = osip_list_size(list);
    for (int i = 0; i < size; ++i) {
        auto *a = static_cast<osip_authorization_t *>(osip_list_get(list, i));
        if (a != nullptr && strcasecmp(Unquote(a->realm).c_str(), realm.c_str()) == 0) {
            return i;
        }
    }
    return -1;
}

} // namespace

int Core::AddCredential(const char *user, const char *userid, const char *passwd, const char *ha1, const char *realm)
{
    if (user == nullptr || user[0] == '\0' || !SafeQuoted(user) || (userid != nullptr && !SafeQuoted(userid)) ||
        (realm != nullptr && !SafeQuoted(realm)) || (ha1 != nullptr && HasLineBreakOrControl(ha1))) {
        return OSIP_BADPARAMETER;
    }
    bool haveHa1 = ha1 != nullptr && ha1[0] != '\0';
    if (!haveHa1 && (passwd == nullptr || passwd[0] == '\0')) {
        return OSIP_BADPARAMETER;
    }
    Credential c;
    c.user = user;
    c.userid = userid != nullptr ? userid : "";
    c.passwd = haveHa1 ? "" : passwd;
    c.ha1 = haveHa1 ? ha1 : "";
    c.realm = realm != nullptr ? realm : "";
    for (Credential &old : m_credentials) {
        if (strcasecmp(old.realm.c_str(), c.realm.c_str()) == 0 && old.user == c.user) {
            old = c;
            return OSIP_SUCCESS;
        }
    }
    m_credentials.push_back(c);
    return OSIP_SUCCESS;
}

void Core::ClearCredentials()
{
    m_credentials.clear();
    m_nonceCounts.clear();
}

int Core::AddCredentialsFor(osip_message_t *request, const osip_message_t *response)
{
    if (request == nullptr || response == nullptr || request->req_uri == nullptr || request->sip_method == nullptr) {
        return OSIP_BADPARAMETER;
    }
    bool proxy = response->status_code == 407;
    if (!proxy && response->status_code != 401) {
        return OSIP_BADPARAMETER;
    }
    const osip_list_t *challenges = proxy ? &response->proxy_authenticates : &response->www_authenticates;
    osip_list_t *answers = proxy ? &request->proxy_authorizations : &request->authorizations;
    const char *fromUser = request->from != nullptr && request->from->url != nullptr ? request->from->url->username : nullptr;

    char *uriText = nullptr;
    if (osip_uri_to_str(request->req_uri, &uriText) != 0 || uriText == nullptr) {
        return OSIP_SYNTAXERROR;
    }
    std::string uri = uriText;
    osip_free(uriText);
    if (!SafeQuoted(uri)) {
        return OSIP_SYNTAXERROR;
    }

    int added = 0;
    int count = osip_list_size(challenges);
    for (int i = 0; i < count; ++i) {
        auto *wa = static_cast<osip_www_authenticate_t *>(osip_list_get(challenges, i));
        if (wa == nullptr || wa->auth_type == nullptr || strcasecmp(wa->auth_type, "Digest") != 0) {
            continue;
        }
        std::string realm = Unquote(wa->realm);
        std::string nonce = Unquote(wa->nonce);
        std::string algorithm = Unquote(wa->algorithm);
        std::string qopOptions = Unquote(wa->qop_options);
        bool stale = strcasecmp(Unquote(wa->stale).c_str(), "true") == 0;
        if (wa->nonce == nullptr || !SafeQuoted(realm) || !SafeQuoted(nonce) || HasLineBreakOrControl(wa->opaque)) {
            continue; // nothing from a challenge goes back unchecked
        }
        bool sess = strcasecmp(algorithm.c_str(), "MD5-sess") == 0;
        if (!algorithm.empty() && !sess && strcasecmp(algorithm.c_str(), "MD5") != 0) {
            continue;
        }
        std::string qop;
        if (!qopOptions.empty()) {
            if (!ListHasToken(qopOptions, "auth")) {
                continue; // auth-int only
            }
            qop = "auth";
        }
        // Once per challenge: a realm already answered is tried again only
        // when the server says our nonce went stale.
        int existing = FindAuthorization(answers, realm);
        if (existing >= 0 && !stale) {
            continue;
        }
        const Credential *cred = nullptr;
        for (const Credential &c : m_credentials) {
            if (strcasecmp(c.realm.c_str(), realm.c_str()) == 0) {
                cred = &c;
                break;
            }
        }
        if (cred == nullptr && fromUser != nullptr) {
            for (const Credential &c : m_credentials) {
                if (c.user == fromUser) {
                    cred = &c;
                    break;
                }
            }
        }
        if (cred == nullptr) {
            continue;
        }
        std::string username = cred->userid.empty() ? cred->user : cred->userid;
        std::string cnonce = RandomHex(16);
        std::string ha1 = cred->ha1.empty() ? DigestHa1(username, realm, cred->passwd) : cred->ha1;
        if (sess) {
            ha1 = Md5Hex(ha1 + ":" + nonce + ":" + cnonce);
        }
        if (m_nonceCounts.size() > 256) {
            m_nonceCounts.clear();
        }
        uint32_t nc = ++m_nonceCounts[nonce];
        char ncText[9];
        snprintf(ncText, sizeof ncText, "%08x", nc);
        std::string response = DigestResponse(ha1, nonce, ncText, cnonce, qop, request->sip_method, uri);

        std::string value = "Digest username=\"" + username + "\", realm=\"" + realm + "\", nonce=\"" + nonce +
                            "\", uri=\"" + uri + "\", response=\"" + response + "\", algorithm=" +
                            (sess ? "MD5-sess" : "MD5");
        if (!qop.empty()) {
            value += ", cnonce=\"" + cnonce + "\", qop=auth, nc=" + ncText;
        }
        if (wa->opaque != nullptr) {
            std::string opaque = Unquote(wa->opaque);
            if (!SafeQuoted(opaque)) {
                continue;
            }
            value += ", opaque=\"" + opaque + "\"";
        }
        if (existing >= 0) {
            auto *old = static_cast<osip_authorization_t *>(osip_list_get(answers, existing));
            osip_list_remove(answers, existing);
            osip_authorization_free(old);
        }
        int rc = proxy ? osip_message_set_proxy_authorization(request, value.c_str())
                       : osip_message_set_authorization(request, value.c_str());
        if (rc == 0) {
            ++added;
        }
    }
    return added > 0 ? OSIP_SUCCESS : OSIP_NOTFOUND;
}

int Core::DefaultAction(eXosip_event_t *evt)
{
    if (evt == nullptr || evt->type < EXOSIP_MESSAGE_PROCEEDING || evt->type > EXOSIP_MESSAGE_GLOBALFAILURE ||
        evt->request == nullptr || evt->response == nullptr) {
        return OSIP_BADPARAMETER;
    }
    int code = evt->response->status_code;
    if (code != 401 && code != 407) {
        return OSIP_BADPARAMETER;
    }
    int compact = 0;
    if (TxContext *ctx = FindTx(evt->tid)) {
        compact = ctx->compact ? 1 : 0;
    } else {
        for (const EndedClientTx &e : m_ended) {
            if (e.tid == evt->tid) {
                compact = e.compact ? 1 : 0;
            }
        }
    }
    osip_message_t *req = nullptr;
    if (osip_message_clone(evt->request, &req) != 0 || req == nullptr) {
        return OSIP_NOMEM;
    }
    ForgetCompact(req);
    if (AddCredentialsFor(req, evt->response) != 0) {
        osip_message_free(req);
        return OSIP_NOTFOUND;
    }
    // Same Call-ID, tags and application data; next CSeq and a new branch.
    unsigned long next = std::strtoul(req->cseq->number, nullptr, 10) + 1;
    char number[16];
    snprintf(number, sizeof number, "%lu", next);
    osip_free(req->cseq->number);
    req->cseq->number = osip_strdup(number);
    auto *via = static_cast<osip_via_t *>(osip_list_get(&req->vias, 0));
    osip_generic_param_t *branch = nullptr;
    if (via != nullptr && osip_via_param_get_byname(via, const_cast<char *>("branch"), &branch) == 0 && branch != nullptr) {
        osip_free(branch->gvalue);
        branch->gvalue = osip_strdup(("z9hG4bK" + RandomHex(24)).c_str());
    }
    int tid = SendRequest(req, TxPurpose::OutOfDialog, compact);
    return tid > 0 ? OSIP_SUCCESS : tid;
}

} // namespace Ua
} // namespace HalynZoRed
