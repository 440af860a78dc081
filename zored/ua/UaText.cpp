// Text checks of what goes into or comes out of a message, and the message
// writer with compact header names.
#include "UaText.h"

#include "UaSystem.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cctype>
#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace HalynZoRed {
namespace Ua {

// The zero bytes count in the result's size(), which is len + kParsePadding, so a caller that
// needs the length of the message itself must keep len. The text is copied by length and may hold
// zero bytes of its own.
std::string PaddedForParse(const char *text, size_t len) {
    std::string padded;
    padded.reserve(len + kParsePadding);
    padded.append(text, len);
    padded.append(kParsePadding, '\0');
    return padded;
}

// Walks the body line by line with two pieces of state: whether the current line belongs to a
// part's headers, and how many Content-Type lines that part has shown so far. Lines end in LF or
// CRLF, and the last one may lack its line end.
bool HasPartWithTwoContentTypes(const char *body, size_t len) {
    bool inHeaders = false;  // after a boundary line, before the part's blank line
    int contentTypes = 0;
    size_t pos = 0;
    while (pos < len) {
        const char *line = body + pos;
        const void *nl = std::memchr(line, '\n', len - pos);
        size_t end = nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) - body) : len;
        size_t n = end - pos;
        if (n > 0 && line[n - 1] == '\r') {
            --n;
        }
        // Every line starting with two dashes is taken as a boundary, without knowing the real
        // boundary text. It restarts the count, so one Content-Type in each of two parts is not a
        // hit.
        if (n >= 2 && line[0] == '-' && line[1] == '-') {
            inHeaders = true;
            contentTypes = 0;
        } else if (n == 0) {
            // From the blank line on, the part's content is skipped until the next boundary, so
            // text there that looks like a header is not counted.
            inHeaders = false;
        } else if (inHeaders) {
            const void *colon = std::memchr(line, ':', n);
            size_t nameLen = colon != nullptr ? static_cast<size_t>(static_cast<const char *>(colon) - line) : n;
            // Blanks before the colon are dropped, so "Content-Type :" counts the same as
            // "Content-Type:".
            while (nameLen > 0 && (line[nameLen - 1] == ' ' || line[nameLen - 1] == '\t')) {
                --nameLen;
            }
            // The increment stands last in the condition so that it runs only for a line whose
            // name matched.
            if (nameLen == 12 && strncasecmp(line, "content-type", 12) == 0 && ++contentTypes > 1) {
                return true;
            }
        }
        // Without a final newline end equals len, so pos becomes len + 1 and the loop ends.
        pos = end + 1;
    }
    return false;
}

// One pass over the first head bytes collects the announced body length and whether the content is
// multipart. With rewrite set, the same pass also builds a copy of the headers that announces no
// body; otherwise withoutBody is left untouched.
HeaderSection ReadHeaderSection(const char *data, size_t head, bool rewrite) {
    HeaderSection h;
    if (rewrite) {
        h.withoutBody.reserve(head + 4 + kParsePadding);
    }
    size_t pos = 0;
    while (pos < head) {
        const char *line = data + pos;
        const void *nl = std::memchr(line, '\n', head - pos);
        size_t end = nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) - data) : head;
        size_t n = end - pos;
        // The line end is cut off here and written back as CRLF, so the copy has uniform line ends
        // even where the input used a bare LF.
        if (n > 0 && line[n - 1] == '\r') {
            --n;
        }
        // The position moves on before the line is examined, because the Content-Length branch
        // leaves the iteration early with continue.
        pos = end + 1;
        // The start line, and continuation lines, name no header.
        const void *colon = line == data || n == 0 || line[0] == ' ' || line[0] == '\t' ? nullptr
                                                                                       : std::memchr(line, ':', n);
        size_t nameLen = colon != nullptr ? static_cast<size_t>(static_cast<const char *>(colon) - line) : 0;
        // Taken before blanks are trimmed off the name, so it still points just behind the colon.
        // The colon lies within the line, so valueAt is at most n and n - valueAt cannot wrap
        // below zero.
        size_t valueAt = nameLen + 1;
        while (nameLen > 0 && (line[nameLen - 1] == ' ' || line[nameLen - 1] == '\t')) {
            --nameLen;
        }
        // Matches the long name or the one-letter compact form, both without regard to case;
        // compact must be given in lower case.
        auto named = [&](const char *longName, char compact) {
            return (nameLen == std::strlen(longName) && strncasecmp(line, longName, nameLen) == 0) ||
                   (nameLen == 1 && std::tolower(static_cast<unsigned char>(line[0])) == compact);
        };
        if (colon != nullptr && named("content-length", 'l')) {
            // With several Content-Length lines the last one decides, and one that is not a plain
            // number gives -1.
            h.announced = ParseContentLength(line + valueAt, n - valueAt);
            if (rewrite) {
                // The line is replaced where it stood, so a parser given the copy expects no body
                // after the blank line.
                h.withoutBody += "Content-Length: 0\r\n";
            }
            continue;
        }
        if (colon != nullptr && named("content-type", 'c')) {
            size_t v = valueAt;
            while (v < n && (line[v] == ' ' || line[v] == '\t')) {
                ++v;
            }
            // Once set, this stays set, whatever a later Content-Type says. v never passes n, so
            // the subtraction is at least zero.
            h.multipart = h.multipart || (n - v >= 10 && strncasecmp(line + v, "multipart/", 10) == 0);
        }
        if (rewrite) {
            h.withoutBody.append(line, n);
            h.withoutBody += "\r\n";
        }
    }
    if (rewrite) {
        // The blank line that closes the headers, then the zero bytes, as PaddedForParse adds
        // them.
        h.withoutBody += "\r\n";
        h.withoutBody.append(kParsePadding, '\0');
    }
    return h;
}

// Reads exactly len bytes, so the text needs no terminating zero. Blanks around the number are
// allowed, signs are not: " 120 " gives 120, while "+5", "12a" and an empty value give -1.
long ParseContentLength(const char *text, size_t len) {
    while (len > 0 && (*text == ' ' || *text == '\t')) {
        ++text;
        --len;
    }
    while (len > 0 && (text[len - 1] == ' ' || text[len - 1] == '\t')) {
        --len;
    }
    // The limit on digits is checked before any arithmetic, which bounds the value the loop below
    // can build up.
    if (len == 0 || len > kMaxContentLengthDigits) {
        return -1;
    }
    long v = 0;
    for (size_t i = 0; i < len; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

bool IsToken(const char *text) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    for (const char *p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Explicit ASCII ranges instead of isalnum, whose answer depends on the locale. Bytes from
        // 0x80 up are in neither the ranges nor the list below, so they are refused.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            continue;
        }
        if (std::strchr("-.!%*_+`'~", c) == nullptr) {
            return false;
        }
    }
    return true;
}

// Null counts as having none, so optional fields can be passed without a check; a caller that
// needs a value must test for null itself. Tab is allowed.
bool HasLineBreakOrControl(const char *text) {
    if (text == nullptr) {
        return false;
    }
    for (const char *p = text; *p; ++p) {
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
        // would be taken for control characters, refusing UTF-8 text.
        unsigned char c = static_cast<unsigned char>(*p);
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            return true;
        }
    }
    return false;
}

bool IsPrivateIpv4(const char *text) {
    in_addr a{};
    // Only a dotted IPv4 address is understood; a host name or an IPv6 address gives false.
    if (text == nullptr || inet_pton(AF_INET, text, &a) != 1) {
        return false;
    }
    uint32_t v = ntohl(a.s_addr);
    return (v >> 24) == 10 || (v >> 20) == (172u << 4 | 1) || (v >> 16) == (192u << 8 | 168) ||
           (v >> 22) == (100u << 2 | 1) || (v >> 16) == (169u << 8 | 254);
}

long ParseCount(const char *text, long max) {
    // strtol would skip leading blanks and take a sign, so the first character has to be a digit.
    if (text == nullptr || !std::isdigit(static_cast<unsigned char>(text[0]))) {
        return -1;
    }
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old value would look like a
    // failure.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    while (end != nullptr && (*end == ' ' || *end == '\t')) {
        ++end;
    }
    if (errno != 0 || end == nullptr || *end != '\0' || v < 0) {
        return -1;
    }
    // Too large for the caller is capped, too large for a long is an error: with max 86400,
    // "90000" gives 86400, while a number of 30 digits gives -1.
    return v > max ? max : v;
}

// Reads the first Expires only. A missing header and an unreadable one both give -1, so callers
// cannot tell them apart.
long ExpiresOf(const osip_message_t *msg, long max) {
    osip_header_t *h = nullptr;
    if (msg == nullptr || osip_message_get_expires(msg, 0, &h) < 0 || h == nullptr) {
        return -1;
    }
    return ParseCount(h->hvalue, max);
}

void SetExpires(osip_message_t *msg, int expires) {
    // Setting adds a header and does not replace one, so the old ones go first; otherwise
    // ExpiresOf would still find the earlier value.
    RemoveHeaders(msg, "Expires");
    osip_message_set_expires(msg, std::to_string(expires).c_str());
}

// Returns the first header of that name. An absent header and one without a value both give an
// empty string.
std::string HeaderOf(const osip_message_t *msg, const char *name) {
    osip_header_t *h = nullptr;
    if (msg == nullptr || osip_message_header_get_byname(msg, name, 0, &h) < 0 || h == nullptr ||
        h->hvalue == nullptr) {
        return std::string();
    }
    return h->hvalue;
}

void RemoveHeaders(osip_message_t *msg, const char *name) {
    osip_header_t *h = nullptr;
    int pos;
    // Each search starts at the front again because a removal shifts the positions behind it. The
    // list only lets go of the header, so it has to be freed here.
    while ((pos = osip_message_header_get_byname(msg, name, 0, &h)) >= 0) {
        osip_list_remove(&msg->headers, pos);
        osip_header_free(h);
    }
}

// SIP methods are case-sensitive, hence strcmp. A response without a method matches none. The
// message itself must not be null.
bool MethodIs(const osip_message_t *msg, const char *method) {
    return msg->sip_method != nullptr && std::strcmp(msg->sip_method, method) == 0;
}

unsigned long CseqOf(const osip_message_t *msg) {
    // A missing number reads as 0, the same as a CSeq of 0.
    return msg->cseq != nullptr && msg->cseq->number != nullptr ? std::strtoul(msg->cseq->number, nullptr, 10) : 0;
}

std::string TagOf(const osip_from_t *h) {
    osip_generic_param_t *tag = nullptr;
    // oSIP's lookup takes non-const pointers, hence the casts. A missing header, a missing tag and
    // a tag without a value all give an empty string.
    if (h == nullptr ||
        osip_generic_param_get_byname(&const_cast<osip_from_t *>(h)->gen_params, const_cast<char *>("tag"), &tag) !=
            0 ||
        tag == nullptr || tag->gvalue == nullptr) {
        return std::string();
    }
    return tag->gvalue;
}

std::string CallIdOf(const osip_message_t *msg) {
    // As oSIP writes it ("number@host", or the number alone), without its
    // buffer: dialogs and subscriptions look this up on every message.
    const osip_call_id_t *id = msg->call_id;
    if (id == nullptr || id->number == nullptr) {
        return std::string();
    }
    std::string s;
    size_t n = std::strlen(id->number);
    // Reserves the exact length, with one more for the '@', so that building the string allocates
    // at most once.
    s.reserve(n + (id->host != nullptr ? std::strlen(id->host) + 1 : 0));
    s.append(id->number, n);
    if (id->host != nullptr) {
        s += '@';
        s += id->host;
    }
    return s;
}

// A tag parameter without a value does not count as a tag.
bool HasToTag(const osip_message_t *msg) {
    osip_generic_param_t *tag = nullptr;
    return msg->to != nullptr &&
           osip_generic_param_get_byname(&msg->to->gen_params, const_cast<char *>("tag"), &tag) == 0 &&
           tag != nullptr && tag->gvalue != nullptr;
}

// Turns a request already sent into a new one in place. The message must have a CSeq; its method
// stays as it is, only the number changes.
void RenumberForRetry(osip_message_t *msg, unsigned long cseq) {
    osip_free(msg->cseq->number);
    msg->cseq->number = osip_strdup(std::to_string(cseq).c_str());
    // Only the topmost Via is touched, the one that names the sender's own transaction. A new
    // branch is needed because the old one would make the retry look like a retransmission of the
    // first request.
    auto *via = static_cast<osip_via_t *>(osip_list_get(&msg->vias, 0));
    osip_generic_param_t *branch = nullptr;
    if (via != nullptr && osip_via_param_get_byname(via, const_cast<char *>("branch"), &branch) == 0 &&
        branch != nullptr) {
        osip_free(branch->gvalue);
        // The prefix is the magic cookie RFC 3261 requires at the start of a branch; 24 random hex
        // digits follow, 31 characters in all. The memory comes from osip_malloc, so oSIP can free
        // it with the message.
        branch->gvalue = OsipRandomToken("z9hG4bK", 24);
    }
}

// Frees the entries and leaves both lists empty, so the message can take new credentials
// afterwards. Challenges, kept in other lists, are not affected.
void DropCredentials(osip_message_t *msg) {
    osip_list_special_free(&msg->authorizations, reinterpret_cast<void (*)(void *)>(&osip_authorization_free));
    osip_list_special_free(&msg->proxy_authorizations,
                           reinterpret_cast<void (*)(void *)>(&osip_proxy_authorization_free));
}

namespace {

struct CompactName {
    const char *longName;
    char shortName;
};

// Headers not listed here keep their long name on the wire.
const CompactName kCompactNames[] = {
    {"Call-ID", 'i'},      {"From", 'f'},
    {"To", 't'},           {"Via", 'v'},
    {"Contact", 'm'},      {"Content-Length", 'l'},
    {"Content-Type", 'c'}, {"Supported", 'k'},
    {"Subject", 's'},      {"Event", 'o'},
    {"Allow-Events", 'u'}, {"Refer-To", 'r'},
    {"Referred-By", 'b'},  {"Content-Encoding", 'e'},
};

}  // namespace

// Rewrites only the names between the start line and the blank line; values, line order and the
// body are copied unchanged. A text without a blank line is treated as headers to its end.
std::string CompactHeaderNames(const std::string &text) {
    size_t headEnd = text.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        headEnd = text.size();
    }
    std::string out;
    out.reserve(text.size());
    size_t pos = text.find("\r\n");
    // No line end before the end of the headers means there is only a start line, so nothing can
    // be shortened.
    if (pos == std::string::npos || pos >= headEnd) {
        return text;
    }
    out.append(text, 0, pos + 2);  // start line
    pos += 2;
    while (pos < headEnd) {
        size_t eol = text.find("\r\n", pos);
        // The last header ends where the blank line begins, or at the end of the text when no line
        // end follows.
        if (eol == std::string::npos || eol > headEnd) {
            eol = headEnd;
        }
        size_t colon = text.find(':', pos);
        bool done = false;
        // A colon beyond the line end belongs to a later line. Without this test, a line with no
        // colon would be given a name that spans two lines.
        if (colon != std::string::npos && colon < eol) {
            std::string name = text.substr(pos, colon - pos);
            for (const auto &c : kCompactNames) {
                if (strcasecmp(name.c_str(), c.longName) == 0) {
                    out += c.shortName;
                    // Copying resumes at the colon, so "Call-ID: x" becomes "i: x".
                    out.append(text, colon, eol - colon);
                    done = true;
                    break;
                }
            }
        }
        if (!done) {
            out.append(text, pos, eol - pos);
        }
        out += "\r\n";
        pos = eol + 2;
    }
    if (headEnd < text.size()) {
        // The loop has already written the CRLF that ends the last header, which is the first two
        // of the four bytes at headEnd. Copying from headEnd + 2 adds the second CRLF and the body
        // without doubling a line end.
        out.append(text, headEnd + 2, std::string::npos);  // blank line and body
    }
    return out;
}

// The text returned belongs to the caller, who releases it with osip_free in both modes. On
// failure the result is null and *length is not set.
char *WriteMessage(osip_message_t *msg, bool compact, size_t *length) {
    char *text = nullptr;
    size_t len = 0;
    if (osip_message_to_str(msg, &text, &len) != 0 || text == nullptr) {
        return nullptr;
    }
    if (!compact) {
        *length = len;
        return text;
    }
    // Built with the length, not as a C string, because a body may contain zero bytes.
    std::string small = CompactHeaderNames(std::string(text, len));
    osip_free(text);
    char *out = static_cast<char *>(osip_malloc(small.size() + 1));
    if (out == nullptr) {
        return nullptr;
    }
    std::memcpy(out, small.data(), small.size());
    // The terminating zero is not included in *length.
    out[small.size()] = '\0';
    *length = small.size();
    return out;
}

namespace {

// A header needs a token as its name, but its value may be null. An empty list passes.
bool HeaderListClean(const osip_list_t *list) {
    osip_list_iterator_t it;
    auto *h = static_cast<osip_header_t *>(osip_list_get_first(const_cast<osip_list_t *>(list), &it));
    while (h != nullptr) {
        if (!IsToken(h->hname) || HasLineBreakOrControl(h->hvalue)) {
            return false;
        }
        h = static_cast<osip_header_t *>(osip_list_get_next(&it));
    }
    return true;
}

// Stricter than ParseCount: no blanks, no sign, no empty text, and the length is limited so that a
// later conversion cannot overflow.
bool DigitsOnly(const char *text, size_t maxLen) {
    if (text == nullptr || *text == '\0' || std::strlen(text) > maxLen) {
        return false;
    }
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return true;
}

// Shared by ValidateOutgoing and ValidateIncoming. Once it has passed, both may use the CSeq
// method and the first Via without testing for null again.
bool CommonHeadersPresent(const osip_message_t *msg) {
    if (msg->from == nullptr || msg->from->url == nullptr || msg->to == nullptr || msg->to->url == nullptr) {
        return false;
    }
    if (msg->call_id == nullptr || msg->call_id->number == nullptr || msg->call_id->number[0] == '\0') {
        return false;
    }
    if (msg->cseq == nullptr || !DigitsOnly(msg->cseq->number, 10) || !IsToken(msg->cseq->method)) {
        return false;
    }
    // Ten digits can still say 9999999999, so the value is checked as well: RFC 3261 requires a
    // sequence number below 2^31.
    if (strtoull(msg->cseq->number, nullptr, 10) > 0x7fffffffULL) {
        return false;
    }
    // Only the topmost Via is examined here.
    auto *via = static_cast<osip_via_t *>(osip_list_get(&msg->vias, 0));
    if (via == nullptr || via->protocol == nullptr || via->host == nullptr || via->host[0] == '\0' ||
        via->version == nullptr) {
        return false;
    }
    if (msg->sip_version == nullptr || strcasecmp(msg->sip_version, "SIP/2.0") != 0) {
        return false;
    }
    return true;
}

// Headers oSIP keeps in parsed form: its typed setters (content type,
// contact, allow, ...) take any text, so a value from outside with CR or LF
// would otherwise reach the wire as headers of its own. Most are read in
// place, field by field, without writing them: plain when every field is
// free of control characters and the writer has what it needs; anything
// else is decided by writing the header alone, as the wire would get it.
enum class Fields { Plain, AskWriter, Broken };

// Relies on the order of the enumerators, from Plain through AskWriter to Broken: one bad field
// decides for the whole header.
Fields Worst(Fields a, Fields b) { return a > b ? a : b; }

// For optional fields: null is Plain, since there is nothing to write.
Fields Text(const char *text) { return HasLineBreakOrControl(text) ? Fields::AskWriter : Fields::Plain; }

// For fields the header cannot do without: a missing one is left to the writer, which either fails
// or shows what it would put out.
Fields Needed(const char *text) { return text == nullptr ? Fields::AskWriter : Text(text); }

// oSIP's writer reads the name of every parameter (and the value of a URI
// header) without looking: one without is refused, never written.
Fields Params(const osip_list_t *list, bool valueNeeded) {
    Fields f = Fields::Plain;
    osip_list_iterator_t it;
    auto *p = static_cast<const osip_generic_param_t *>(osip_list_get_first(const_cast<osip_list_t *>(list), &it));
    for (; p != nullptr; p = static_cast<const osip_generic_param_t *>(osip_list_get_next(&it))) {
        if (p->gname == nullptr || (valueNeeded && p->gvalue == nullptr)) {
            // Returned at once, so that HeaderClean refuses the header without calling a writer
            // that would read the null pointer.
            return Fields::Broken;
        }
        f = Worst(f, Worst(Text(p->gname), Text(p->gvalue)));
    }
    return f;
}

Fields UriFields(const osip_uri_t *u) {
    if (u == nullptr || (u->host == nullptr && u->string == nullptr) || (u->scheme == nullptr && u->string != nullptr)) {
        return Fields::AskWriter;
    }
    Fields f = Worst(Worst(Text(u->scheme), Text(u->username)), Worst(Text(u->password), Text(u->host)));
    f = Worst(f, Worst(Text(u->port), Text(u->string)));
    // A URI parameter may stand without a value, as ";lr" does, but a URI header may not, hence
    // the different flags.
    return Worst(f, Worst(Params(&u->url_params, false), Params(&u->url_headers, true)));
}

// Serves From, To, Route and Record-Route, and through ContactFields also Contact; only the
// display name may be missing.
Fields FromFields(const osip_from_t *h) {
    if (h->url == nullptr) {
        return Fields::AskWriter;
    }
    return Worst(Worst(Text(h->displayname), UriFields(h->url)), Params(&h->gen_params, false));
}

Fields ContactFields(const osip_contact_t *h) {
    // Has to come before FromFields, since a "*" contact carries no URI and would otherwise be
    // sent to the writer for nothing.
    if (h->displayname != nullptr && h->displayname[0] == '*') {
        return Fields::Plain;  // written as "*" alone
    }
    return FromFields(h);
}

Fields ViaFields(const osip_via_t *h) {
    // Version, protocol and host are required; port and comment may be null.
    Fields f = Worst(Worst(Needed(h->version), Needed(h->protocol)), Needed(h->host));
    return Worst(Worst(f, Worst(Text(h->port), Text(h->comment))), Params(&h->via_params, false));
}

Fields CallIdFields(const osip_call_id_t *h) { return Worst(Needed(h->number), Text(h->host)); }

Fields CseqFields(const osip_cseq_t *h) { return Worst(Needed(h->method), Needed(h->number)); }

// Also used for the entries of Accept, which have the same type, subtype and parameters.
Fields ContentTypeFields(const osip_content_type_t *h) {
    return Worst(Worst(Needed(h->type), Needed(h->subtype)), Params(&h->gen_params, false));
}

Fields ValueFields(const osip_content_length_t *h) { return Needed(h->value); }

Fields ElementFields(const osip_accept_encoding_t *h) {
    return Worst(Needed(h->element), Params(&h->gen_params, false));
}

Fields CallInfoFields(const osip_call_info_t *h) { return Worst(Needed(h->element), Params(&h->gen_params, false)); }

// Writes the header alone and checks the result, then frees it. A header the writer refuses counts
// as unfit, the same as one with a line break.
template <typename T>
bool WrittenClean(const T *header, int (*write)(const T *, char **)) {
    char *text = nullptr;
    if (write(header, &text) != 0 || text == nullptr) {
        return false;
    }
    bool clean = !HasLineBreakOrControl(text);
    osip_free(text);
    return clean;
}

// read: the in-place reading, or null to always write (the credential
// headers: rare, and their writers' needs are their own).
template <typename T>
bool HeaderClean(const T *header, Fields (*read)(const T *), int (*write)(const T *, char **)) {
    // An absent header passes; whether it must exist is for CommonHeadersPresent and the callers
    // to decide.
    if (header == nullptr) {
        return true;
    }
    Fields f = read != nullptr ? read(header) : Fields::AskWriter;
    // Only AskWriter reaches the writer. Plain passes without allocating anything, and Broken
    // fails.
    if (f == Fields::AskWriter) {
        return WrittenClean(header, write);
    }
    return f == Fields::Plain;
}

// Stops at the first header that fails; an empty list passes.
template <typename T>
bool ListClean(const osip_list_t *list, Fields (*read)(const T *), int (*write)(const T *, char **)) {
    osip_list_iterator_t it;
    auto *h = static_cast<const T *>(osip_list_get_first(const_cast<osip_list_t *>(list), &it));
    for (; h != nullptr; h = static_cast<const T *>(osip_list_get_next(&it))) {
        if (!HeaderClean(h, read, write)) {
            return false;
        }
    }
    return true;
}

bool TypedHeadersClean(const osip_message_t *msg) {
    // Every parsed list needs its own entry here, paired with the writer for its type; a list left
    // out would go unchecked. A null reader sends each entry to the writer.
    bool ok =
        ListClean<osip_content_type_t>(&msg->accepts, &ContentTypeFields, &osip_content_type_to_str) &&
        ListClean<osip_accept_encoding_t>(&msg->accept_encodings, &ElementFields, &osip_accept_encoding_to_str) &&
        ListClean<osip_accept_encoding_t>(&msg->accept_languages, &ElementFields, &osip_accept_encoding_to_str) &&
        ListClean<osip_call_info_t>(&msg->alert_infos, &CallInfoFields, &osip_call_info_to_str) &&
        ListClean<osip_content_length_t>(&msg->allows, &ValueFields, &osip_content_length_to_str) &&
        ListClean<osip_authentication_info_t>(&msg->authentication_infos, nullptr, &osip_authentication_info_to_str) &&
        ListClean<osip_authorization_t>(&msg->authorizations, nullptr, &osip_authorization_to_str) &&
        ListClean<osip_call_info_t>(&msg->call_infos, &CallInfoFields, &osip_call_info_to_str) &&
        ListClean<osip_contact_t>(&msg->contacts, &ContactFields, &osip_contact_to_str) &&
        ListClean<osip_content_length_t>(&msg->content_encodings, &ValueFields, &osip_content_length_to_str) &&
        ListClean<osip_call_info_t>(&msg->error_infos, &CallInfoFields, &osip_call_info_to_str) &&
        ListClean<osip_www_authenticate_t>(&msg->proxy_authenticates, nullptr, &osip_www_authenticate_to_str) &&
        ListClean<osip_authentication_info_t>(&msg->proxy_authentication_infos, nullptr,
                                              &osip_authentication_info_to_str) &&
        ListClean<osip_authorization_t>(&msg->proxy_authorizations, nullptr, &osip_authorization_to_str) &&
        ListClean<osip_from_t>(&msg->record_routes, &FromFields, &osip_from_to_str) &&
        ListClean<osip_from_t>(&msg->routes, &FromFields, &osip_from_to_str) &&
        ListClean<osip_via_t>(&msg->vias, &ViaFields, &osip_via_to_str) &&
        ListClean<osip_www_authenticate_t>(&msg->www_authenticates, nullptr, &osip_www_authenticate_to_str);
    // These are single headers, any of which may be null: a response, for instance, can have no
    // request URI and still pass.
    ok = ok && HeaderClean<osip_call_id_t>(msg->call_id, &CallIdFields, &osip_call_id_to_str) &&
         HeaderClean<osip_content_length_t>(msg->content_length, &ValueFields, &osip_content_length_to_str) &&
         HeaderClean<osip_content_type_t>(msg->content_type, &ContentTypeFields, &osip_content_type_to_str) &&
         HeaderClean<osip_cseq_t>(msg->cseq, &CseqFields, &osip_cseq_to_str) &&
         HeaderClean<osip_from_t>(msg->from, &FromFields, &osip_from_to_str) &&
         HeaderClean<osip_content_length_t>(msg->mime_version, &ValueFields, &osip_content_length_to_str) &&
         HeaderClean<osip_from_t>(msg->to, &FromFields, &osip_from_to_str) &&
         HeaderClean<osip_uri_t>(msg->req_uri, &UriFields, &osip_uri_to_str);
    // MIME parts carry headers of their own.
    osip_list_iterator_t it;
    auto *body = static_cast<const osip_body_t *>(osip_list_get_first(const_cast<osip_list_t *>(&msg->bodies), &it));
    // The loop ends as soon as one part fails. Only the headers of a part are checked, since its
    // content may hold line breaks.
    for (; ok && body != nullptr; body = static_cast<const osip_body_t *>(osip_list_get_next(&it))) {
        ok = (body->headers == nullptr || HeaderListClean(body->headers)) &&
             HeaderClean<osip_content_type_t>(body->content_type, &ContentTypeFields, &osip_content_type_to_str);
    }
    return ok;
}

}  // namespace

bool ValidateOutgoing(const osip_message_t *msg) {
    // The order matters: the null test guards the checks after it, and the cheap look at required
    // fields comes before the walk through all headers.
    if (msg == nullptr || !CommonHeadersPresent(msg) || !HeaderListClean(&msg->headers) || !TypedHeadersClean(msg)) {
        return false;
    }
    // A request needs a method that is a token and a URI with a host. A response needs a status
    // code from 100 to 699, and its reason phrase may be absent but not contain a line break.
    if (MSG_IS_REQUEST(msg)) {
        if (!IsToken(msg->sip_method) || msg->req_uri == nullptr || msg->req_uri->host == nullptr) {
            return false;
        }
    } else if (msg->status_code < 100 || msg->status_code > 699 || HasLineBreakOrControl(msg->reason_phrase)) {
        return false;
    }
    return true;
}

// Checks structure only: unlike ValidateOutgoing, it does not search header values for control
// characters.
bool ValidateIncoming(const osip_message_t *msg) {
    if (msg == nullptr || !CommonHeadersPresent(msg)) {
        return false;
    }
    auto *via = static_cast<osip_via_t *>(osip_list_get(&msg->vias, 0));
    osip_generic_param_t *branch = nullptr;
    // The result can be ignored because branch stays null when the parameter is missing, and the
    // next test catches that. The Via exists, as CommonHeadersPresent has checked it.
    osip_via_param_get_byname(via, const_cast<char *>("branch"), &branch);
    if (branch == nullptr || branch->gvalue == nullptr || branch->gvalue[0] == '\0') {
        return false;
    }
    // With neither a status code nor a method, the message is neither a request nor a response.
    if (msg->status_code == 0 && msg->sip_method == nullptr) {
        return false;
    }
    if (msg->sip_method != nullptr) {
        if (!IsToken(msg->sip_method) || msg->req_uri == nullptr || msg->req_uri->scheme == nullptr) {
            return false;
        }
        // Other schemes, such as tel, are refused in the request URI, though not in From or To.
        if (strcasecmp(msg->req_uri->scheme, "sip") != 0 && strcasecmp(msg->req_uri->scheme, "sips") != 0) {
            return false;
        }
        if (msg->req_uri->host == nullptr || msg->req_uri->host[0] == '\0') {
            return false;
        }
        // The CSeq must repeat the request's method exactly, including case: an INVITE with "1
        // BYE" is refused. A response has no method of its own to compare with.
        if (std::strcmp(msg->sip_method, msg->cseq->method) != 0) {
            return false;
        }
    } else if (msg->status_code < 100 || msg->status_code > 699) {
        return false;
    }
    return true;
}

}  // namespace Ua
}  // namespace HalynZoRed
