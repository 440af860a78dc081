#include "halyn.zored/Conversions.h"

#include <cstring>
#include <strings.h>

#include "halyn.system/StringStream.h"

using HalynCore::SipUri;
using HalynSip::SipFrom;
using HalynSip::SipHeader;
using HalynSip::SipHeaders;
using HalynSip::SipTo;
using HalynSip::SipToParameters;
using HalynSystem::kErrorBadHeaderOrContentType;
using HalynSystem::MethodResult;
using HalynSystem::OStream;
using HalynSystem::String;
using HalynSystem::StringStream;
using HalynSystem::VoidMethodResult;

namespace HalynZoRed {

namespace {

const char *const kMask = HalynSip::kMaskedSecret;

String Text(const char *text) { return String(text != nullptr ? text : ""); }

const char *const kEventNames[] = {
    "EXOSIP_REGISTRATION_NEW",
    "EXOSIP_REGISTRATION_SUCCESS",
    "EXOSIP_REGISTRATION_FAILURE",
    "EXOSIP_REGISTRATION_REFRESHED",
    "EXOSIP_REGISTRATION_TERMINATED",
    "EXOSIP_CALL_INVITE",
    "EXOSIP_CALL_REINVITE",
    "EXOSIP_CALL_NOANSWER",
    "EXOSIP_CALL_PROCEEDING",
    "EXOSIP_CALL_RINGING",
    "EXOSIP_CALL_ANSWERED",
    "EXOSIP_CALL_REDIRECTED",
    "EXOSIP_CALL_REQUESTFAILURE",
    "EXOSIP_CALL_SERVERFAILURE",
    "EXOSIP_CALL_GLOBALFAILURE",
    "EXOSIP_CALL_ACK",
    "EXOSIP_CALL_CANCELLED",
    "EXOSIP_CALL_TIMEOUT",
    "EXOSIP_CALL_MESSAGE_NEW",
    "EXOSIP_CALL_MESSAGE_PROCEEDING",
    "EXOSIP_CALL_MESSAGE_ANSWERED",
    "EXOSIP_CALL_MESSAGE_REDIRECTED",
    "EXOSIP_CALL_MESSAGE_REQUESTFAILURE",
    "EXOSIP_CALL_MESSAGE_SERVERFAILURE",
    "EXOSIP_CALL_MESSAGE_GLOBALFAILURE",
    "EXOSIP_CALL_CLOSED",
    "EXOSIP_CALL_RELEASED",
    "EXOSIP_MESSAGE_NEW",
    "EXOSIP_MESSAGE_PROCEEDING",
    "EXOSIP_MESSAGE_ANSWERED",
    "EXOSIP_MESSAGE_REDIRECTED",
    "EXOSIP_MESSAGE_REQUESTFAILURE",
    "EXOSIP_MESSAGE_SERVERFAILURE",
    "EXOSIP_MESSAGE_GLOBALFAILURE",
    "EXOSIP_SUBSCRIPTION_UPDATE",
    "EXOSIP_SUBSCRIPTION_CLOSED",
    "EXOSIP_SUBSCRIPTION_NOANSWER",
    "EXOSIP_SUBSCRIPTION_PROCEEDING",
    "EXOSIP_SUBSCRIPTION_ANSWERED",
    "EXOSIP_SUBSCRIPTION_REDIRECTED",
    "EXOSIP_SUBSCRIPTION_REQUESTFAILURE",
    "EXOSIP_SUBSCRIPTION_SERVERFAILURE",
    "EXOSIP_SUBSCRIPTION_GLOBALFAILURE",
    "EXOSIP_SUBSCRIPTION_NOTIFY",
    "EXOSIP_SUBSCRIPTION_RELEASED",
    "EXOSIP_IN_SUBSCRIPTION_NEW",
    "EXOSIP_IN_SUBSCRIPTION_RELEASED",
    "EXOSIP_NOTIFICATION_NOANSWER",
    "EXOSIP_NOTIFICATION_PROCEEDING",
    "EXOSIP_NOTIFICATION_ANSWERED",
    "EXOSIP_NOTIFICATION_REDIRECTED",
    "EXOSIP_NOTIFICATION_REQUESTFAILURE",
    "EXOSIP_NOTIFICATION_SERVERFAILURE",
    "EXOSIP_NOTIFICATION_GLOBALFAILURE",
    "EXOSIP_EVENT_COUNT",
};

// The display name as the From header printer leaves it: blanks and line
// breaks off both ends, then one leading quote and, after it, one trailing.
String TrimDisplayName(const String &name) {
    String text = name.trimAll("\n\r\t ");
    if (!text.empty() && text.c_str()[0] == '"') {
        text = text.substr(1);
        if (!text.empty() && text.c_str()[text.length() - 1] == '"') text = text.substr(0, text.length() - 1);
    }
    return text;
}

bool StartsWithNoCase(const char *text, const char *prefix) { return strncasecmp(text, prefix, strlen(prefix)) == 0; }

// The end of a URI parameter's value.
bool EndsParameter(char c) {
    return c == ';' || c == '>' || c == '?' || c == '&' || c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
           c == ',' || c == '"';
}

}  // namespace

SipFrom ConvertToSipFrom(const osip_from_t *header) {
    SipFrom from;
    if (header == nullptr || header->url == nullptr) return from;
    SipUri uri;
    uri.SetUsernameFromUnencoded(Text(header->url->username));
    uri.SetHost(Text(header->url->host));
    from.SetUri(uri);
    from.SetDisplayNameAndSipUnEscape(TrimDisplayName(Text(header->displayname)));
    return from;
}

SipUri ConvertToSipUri(const osip_from_t *header) { return ConvertToSipFrom(header).GetUri(); }

SipUri ConvertToSipUri(const osip_uri_t *uri) {
    SipUri out;
    if (uri == nullptr) return out;
    out.SetUsernameFromUnencoded(Text(uri->username));
    if (uri->host != nullptr && uri->host[0] != '\0') {
        String host(uri->host);
        if (uri->port != nullptr && uri->port[0] != '\0') host = host + ":" + uri->port;
        out.SetHost(host);
    }
    return out;
}

SipTo ConvertToSipTo(const osip_from_t *header) {
    if (header == nullptr || header->url == nullptr) return SipTo();
    SipToParameters parameters;
    osip_list_t *list = const_cast<osip_list_t *>(&header->gen_params);
    for (int i = 0; i < osip_list_size(list); ++i) {
        auto *p = static_cast<osip_generic_param_t *>(osip_list_get(list, i));
        if (p != nullptr && p->gname != nullptr && p->gvalue != nullptr) {
            parameters.push_back(String(p->gname) + "=" + p->gvalue);
        }
    }
    return SipTo(ConvertToSipUri(header->url), Text(header->displayname), parameters);
}

SipHeaders ConvertToSipHeaders(const osip_list_t &headers) {
    SipHeaders out;
    osip_list_t *list = const_cast<osip_list_t *>(&headers);
    for (int i = 0; i < osip_list_size(list); ++i) {
        auto *h = static_cast<osip_header_t *>(osip_list_get(list, i));
        out.insert(static_cast<uint32_t>(i), h != nullptr ? SipHeader(Text(h->hname), Text(h->hvalue)) : SipHeader());
    }
    return out;
}

VoidMethodResult CheckSipHeaders(const SipHeaders &headers) {
    for (size_t i = 0; i < headers.size(); ++i) {
        if (!HalynSip::IsSendableSipHeader(headers.at(i).second)) return VoidMethodResult(kErrorBadHeaderOrContentType);
    }
    return VoidMethodResult();
}

VoidMethodResult AddCustomSipHeaders(const SipHeaders &headers, osip_message_t *message) {
    VoidMethodResult checked = CheckSipHeaders(headers);
    if (checked.Failed() || message == nullptr) return checked;
    for (size_t i = 0; i < headers.size(); ++i) {
        const SipHeader &h = headers.at(i).second;
        osip_message_set_header(message, h.GetName().c_str(), h.GetValue().c_str());
    }
    return VoidMethodResult();
}

MethodResult<osip_list_t *> ConvertFromSipHeaders(const SipHeaders &headers) {
    VoidMethodResult checked = CheckSipHeaders(headers);
    if (checked.Failed()) return MethodResult<osip_list_t *>::FromError(checked.GetError());
    auto *list = static_cast<osip_list_t *>(osip_malloc(sizeof(osip_list_t)));
    if (list == nullptr) return MethodResult<osip_list_t *>::FromError(kErrorBadHeaderOrContentType);
    osip_list_init(list);
    for (size_t i = 0; i < headers.size(); ++i) {
        const SipHeader &h = headers.at(i).second;
        osip_header_t *copy = nullptr;
        if (osip_header_init(&copy) != 0 || copy == nullptr) continue;
        copy->hname = osip_strdup(h.GetName().c_str());
        copy->hvalue = osip_strdup(h.GetValue().c_str());
        osip_list_add(list, copy, -1);
    }
    return MethodResult<osip_list_t *>(list);
}

void FreeConvertedHeaders(osip_list_t *headers) {
    if (headers == nullptr) return;
    osip_list_special_free(headers, reinterpret_cast<void (*)(void *)>(&osip_header_free));
    osip_free(headers);
}

const char *EventTypeName(int type) {
    if (type < 0 || type > EXOSIP_EVENT_COUNT) return "UNKNOWN EXOSIP TYPE";
    return kEventNames[type];
}

String MaskSipSecrets(const String &sipText) {
    String out;
    out.reserve(sipText.length());
    const char *text = sipText.c_str();
    size_t length = sipText.length();
    bool lineStart = true;
    size_t i = 0;
    while (i < length) {
        if (lineStart &&
            (StartsWithNoCase(text + i, "Authorization:") || StartsWithNoCase(text + i, "Proxy-Authorization:"))) {
            const char *colon = static_cast<const char *>(memchr(text + i, ':', length - i));
            size_t nameEnd = static_cast<size_t>(colon - text) + 1;
            out.append(text + i, nameEnd - i);
            out += " ";
            out += kMask;
            i = nameEnd;
            while (i < length && text[i] != '\r' && text[i] != '\n') ++i;
            lineStart = false;
            continue;
        }
        char c = text[i];
        if (c == ';' && HalynSip::IsSecretUriParameter(text + i + 1)) {
            const char *equals = static_cast<const char *>(memchr(text + i, '=', length - i));
            size_t valueStart = static_cast<size_t>(equals - text) + 1;
            out.append(text + i, valueStart - i);
            out += kMask;
            i = valueStart;
            while (i < length && !EndsParameter(text[i])) ++i;
            lineStart = false;
            continue;
        }
        out.push_back(c);
        lineStart = c == '\n';
        ++i;
    }
    return out;
}

OStream &operator<<(OStream &stream, const osip_message_t *message) {
    stream << " { ";
    if (message == nullptr) {
        stream << "(null)";
    } else {
        char *text = nullptr;
        size_t length = 0;
        if (osip_message_to_str(const_cast<osip_message_t *>(message), &text, &length) == 0 && text != nullptr) {
            String masked = MaskSipSecrets(String(text, length));
            String escaped;
            escaped.reserve(masked.length() + 64);
            for (size_t i = 0; i < masked.length(); ++i) {
                if (masked.c_str()[i] == '\r' && i + 1 < masked.length() && masked.c_str()[i + 1] == '\n') {
                    escaped += "\\r\\n";
                    ++i;
                } else {
                    escaped.push_back(masked.c_str()[i]);
                }
            }
            stream << escaped;
        }
        osip_free(text);
    }
    return stream << " } ";
}

String ToString(const eXosip_event_t &event) {
    StringStream out;
    out << " { "
        << " type=" << EventTypeName(static_cast<int>(event.type))
        << " external_reference=" << static_cast<const void *>(event.external_reference) << " request=";
    HalynZoRed::operator<<(out, event.request);
    out << " response=";
    HalynZoRed::operator<<(out, event.response);
    out << " ack=";
    HalynZoRed::operator<<(out, event.ack);
    out << " tid=" << event.tid << " did=" << event.did << " rid=" << event.rid << " cid=" << event.cid
        << " sid=" << event.sid << " nid=" << event.nid << " ss_status=" << event.ss_status
        << " ss_reason=" << event.ss_reason << " } ";
    return out.str();
}

String ToString(const osip_message_t *message) {
    StringStream out;
    out << static_cast<const void *>(message);
    return out.str();
}

}  // namespace HalynZoRed
