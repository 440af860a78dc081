// The texts of event subscriptions (RFC 6665): Subscription-State read and
// written, and the checks and bounds of Event, Accept and Expires, both for
// what the glue hands us and for what arrives from outside.
#pragma once

#include <osipparser2/osip_parser.h>

#include <string>

namespace HalynZoRed {
namespace Ua {

// Expires granted to a SUBSCRIBE that asked for none (RFC 6665 suggests
// about an hour for most packages).
constexpr int kDefaultSubscribeExpiresS = 3600;
// Longest Expires of a SUBSCRIBE we send or grant (a day); an incoming one
// asking for more is granted this.
constexpr int kMaxSubscribeExpiresS = 86400;
// Longest Event and Accept values we send or take.
constexpr size_t kMaxEventLength = 128;
constexpr size_t kMaxAcceptLength = 512;

// ss_status and ss_reason of a NOTIFY: EXOSIP_SUBCRSTATE_* (UNKNOWN when
// the header is missing or names another state) and the reason number
// (DEACTIVATED when none is given or it is another one).
void ParseSubscriptionState(const osip_message_t *msg, int &status, int &reason);
// "pending;expires=N", "active;expires=N" or "terminated;reason=R"; "" for a
// state outside 1-3 or, when terminated, a reason outside 0-5.
std::string SubscriptionStateText(int state, int reason, long remainingS);

// An Event value: an event type (token) with ";name[=value]" parameters of
// tokens, at most kMaxEventLength characters.
bool IsValidEvent(const char *text);
// Two Event values name the same subscription: same type, same "id" or none
// (RFC 6665 8.2.1).
bool SameEvent(const char *a, const char *b);
// An Accept value: "type/subtype" entries (parameters allowed) separated by
// commas, at most kMaxAcceptLength characters; the empty list is allowed.
bool IsValidAccept(const char *text);

}  // namespace Ua
}  // namespace HalynZoRed
