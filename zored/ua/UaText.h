// Checks of text taken from outside before it goes into a message, checks of
// parsed messages, and the message writer.
#pragma once

#include <osipparser2/osip_parser.h>

#include <cstddef>
#include <string>

namespace HalynZoRed {
namespace Ua {

// The methods we take, as our Allow header lists them.
constexpr const char *kAllowedMethods =
    "INVITE, ACK, CANCEL, BYE, OPTIONS, MESSAGE, NOTIFY, SUBSCRIBE, INFO, PRACK, REFER";
// Messages bodies are at most this long: a Content-Length of more digits
// is malformed.
constexpr size_t kMaxContentLengthDigits = 7;
// A Content-Length value (blanks around it allowed): its number, or -1 when
// it is not all digits or too long.
long ParseContentLength(const char *text, size_t len);

// libosip2's parsers read a little past the end of what they are handed
// on some inputs: text from outside goes to them as a copy followed by this
// many NULs.
constexpr size_t kParsePadding = 64;
// text[0..len) followed by kParsePadding NULs (c_str() is what to parse).
std::string PaddedForParse(const char *text, size_t len);
inline std::string PaddedForParse(const std::string &text) { return PaddedForParse(text.data(), text.size()); }

// A multipart body with a part whose headers name Content-Type twice:
// libosip2 loses what it parsed of such a part, so those never reach it.
bool HasPartWithTwoContentTypes(const char *body, size_t len);

// The header section of a message (head: its bytes before the blank line)
// and what it says of its body, read from the text alone.
struct HeaderSection {
    bool multipart = false;  // its Content-Type is multipart/...
    long announced = -2;     // its Content-Length; -1 malformed, -2 none named
    // With rewrite: the section again, announcing an empty body, ending
    // with the blank line and kParsePadding NULs: what oSIP parses when the
    // body must not reach it.
    std::string withoutBody;
};
HeaderSection ReadHeaderSection(const char *data, size_t head, bool rewrite);

bool IsToken(const char *text);
bool HasLineBreakOrControl(const char *text);  // CR, LF, NUL-free C text with other C0 except HTAB
bool IsPrivateIpv4(const char *text);

// A whole decimal number (trailing blanks allowed), at most max; -1 when
// the text is no such number.
long ParseCount(const char *text, long max);
// The first Expires of msg read as ParseCount(.., max); -1 when none or not a number.
long ExpiresOf(const osip_message_t *msg, long max);
// Replaces every Expires of msg with one of expires seconds.
void SetExpires(osip_message_t *msg, int expires);
// The value of the first header called name (any case), "" when none.
std::string HeaderOf(const osip_message_t *msg, const char *name);
// The request's method is method (exact case).
bool MethodIs(const osip_message_t *msg, const char *method);
// The CSeq number of msg, 0 when it has none.
unsigned long CseqOf(const osip_message_t *msg);
// The tag of a From or To header, "" when none; the Call-ID as text.
std::string TagOf(const osip_from_t *h);
std::string CallIdOf(const osip_message_t *msg);
// msg's To header has a tag.
bool HasToTag(const osip_message_t *msg);
void RemoveHeaders(osip_message_t *msg, const char *name);

// The same request again as a new transaction: CSeq number cseq, a new
// Via branch.
void RenumberForRetry(osip_message_t *msg, unsigned long cseq);
// Takes every Authorization and Proxy-Authorization off msg.
void DropCredentials(osip_message_t *msg);

// Writes a message as SIP text, with compact header names when asked.
// Returns an osip_malloc'd buffer or nullptr.
char *WriteMessage(osip_message_t *msg, bool compact, size_t *length);
// Rewrites the header names of SIP text to their compact forms.
std::string CompactHeaderNames(const std::string &text);

// Checks an outgoing message: extra header names are tokens, no value holds
// CR, LF or NUL, mandatory headers are present.
bool ValidateOutgoing(const osip_message_t *msg);
// Checks a parsed incoming message before it reaches the transaction layer.
bool ValidateIncoming(const osip_message_t *msg);

}  // namespace Ua
}  // namespace HalynZoRed
