#include "sdk/ApiMessages/Common/ApmCredentials.h"
#include "halyn/hn_memory.h"

using namespace HalynSystem;

void to_xml(const XmlElement &element, const hn_generic_credentials &credentials) {
    AddChildNode(element, "AdminUsername", credentials.admin_username);
    AddChildNode(element, "AdminPassword", credentials.admin_password);
    AddChildNode(element, "GrantDocument", credentials.grant_document);
    AddChildNode(element, "ServerUrl", credentials.server_url);
}

uint32_t from_xml(const XmlDocument &document, hn_generic_credentials &credentials) {
    struct Line {
        const char *query;
        char *hn_generic_credentials::*field;
    };
    static constexpr Line kLines[] = {
        {"//Request/GrantDocument/text()", &hn_generic_credentials::grant_document},
        {"//Request/AdminPassword/text()", &hn_generic_credentials::admin_password},
        {"//Request/AdminUsername/text()", &hn_generic_credentials::admin_username},
        {"//Request/ServerUrl/text()", &hn_generic_credentials::server_url},
    };
    for (const Line &l : kLines)
        if (uint32_t e = XPathGetValue(document, l.query, credentials.*l.field).GetError()) return e;
    return 0;
}

uint32_t from_xml(const XmlElement &start, hn_generic_credentials &credentials) {
    struct Line {
        const char *query;
        char *hn_generic_credentials::*field;
    };
    static constexpr Line kLines[] = {
        {"//Request/GrantDocument/text()", &hn_generic_credentials::grant_document},
        {"//Request/AdminPassword/text()", &hn_generic_credentials::admin_password},
        {"//Request/AdminUsername/text()", &hn_generic_credentials::admin_username},
        {"//Request/ServerUrl/text()", &hn_generic_credentials::server_url},
    };
    for (const Line &l : kLines) {
        String text;
        if (uint32_t e = start.XPathGetValue(l.query, text).GetError()) return e;
        hn_free_internal(credentials.*l.field);
        credentials.*l.field = hn_strdup_internal(text.c_str());
    }
    return 0;
}
