// Subscription texts (see UaSubscribeText.h).
#include "UaSubscribeText.h"

#include "UaText.h"
#include "zored.ua/eXosip.h"

#include <strings.h>

#include <cstring>
#include <vector>

namespace HalynZoRed {
namespace Ua {

namespace {

// A name's index is its reason number: ParseSubscriptionState stores the index and
// SubscriptionStateText looks the name up by it. Reordering changes both directions, and a new
// entry also needs the 6 in the parse loop and the 5 in the range check raised.
const char *const kReasons[] = {"deactivated", "probation", "rejected", "timeout", "giveup", "noresource"};

std::string Trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) {
        return std::string();
    }
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The result has at least one part, since even an empty text yields one empty part, so callers
// read parts[0] without checking. Empty pieces are kept: "a;;b" gives "a", "" and "b".
std::vector<std::string> Split(const std::string &s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(Trim(s.substr(start, at == std::string::npos ? std::string::npos : at - start)));
        if (at == std::string::npos) {
            return parts;
        }
        start = at + 1;
    }
}

// "name" or "name=value" with tokens (a quoted value too), as in
// generic-param of RFC 3261 25.1.
bool IsGenericParam(const std::string &p) {
    size_t eq = p.find('=');
    std::string name = Trim(p.substr(0, eq));
    // An empty name is no token, so the empty part left by a trailing or doubled semicolon is
    // refused here: "presence;" is not a valid Event.
    if (!IsToken(name.c_str())) {
        return false;
    }
    if (eq == std::string::npos) {
        return true;
    }
    std::string value = Trim(p.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        // The first quote after the opening one must be the last character, so a quote inside the
        // value is refused.
        return value.find('"', 1) == value.size() - 1;
    }
    return IsToken(value.c_str());
}

// The type and the "id" parameter of an Event value.
void EventParts(const char *text, std::string &type, std::string &id) {
    // A null text is read as an empty one, which leaves the type empty; SameEvent relies on that.
    std::vector<std::string> parts = Split(text != nullptr ? text : "", ';');
    type = parts[0];
    id.clear();
    for (size_t i = 1; i < parts.size(); ++i) {
        size_t eq = parts[i].find('=');
        if (eq != std::string::npos && strcasecmp(Trim(parts[i].substr(0, eq)).c_str(), "id") == 0) {
            // The last "id" wins when several are given. "id=" and no id at all both leave the
            // string empty and compare as equal.
            id = Trim(parts[i].substr(eq + 1));
        }
    }
}

}  // namespace

void ParseSubscriptionState(const osip_message_t *msg, int &status, int &reason) {
    // Both results are set before the first return, so the caller has defined values whatever the
    // header holds.
    status = EXOSIP_SUBCRSTATE_UNKNOWN;
    reason = DEACTIVATED;
    osip_header_t *h = nullptr;
    if (msg == nullptr || osip_message_header_get_byname(msg, "subscription-state", 0, &h) < 0 || h == nullptr ||
        h->hvalue == nullptr) {
        return;
    }
    std::vector<std::string> parts = Split(h->hvalue, ';');
    const std::string &state = parts[0];
    if (strcasecmp(state.c_str(), "pending") == 0) {
        status = EXOSIP_SUBCRSTATE_PENDING;
    } else if (strcasecmp(state.c_str(), "active") == 0) {
        status = EXOSIP_SUBCRSTATE_ACTIVE;
    } else if (strcasecmp(state.c_str(), "terminated") == 0) {
        status = EXOSIP_SUBCRSTATE_TERMINATED;
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        size_t eq = parts[i].find('=');
        if (eq == std::string::npos || strcasecmp(Trim(parts[i].substr(0, eq)).c_str(), "reason") != 0) {
            continue;
        }
        std::string value = Trim(parts[i].substr(eq + 1));
        // The names match without regard to case, so "terminated;reason=Timeout" gives reason 3.
        // An unlisted name leaves the default in place.
        for (int r = 0; r < 6; ++r) {
            if (strcasecmp(value.c_str(), kReasons[r]) == 0) {
                reason = r;
            }
        }
    }
}

std::string SubscriptionStateText(int state, int reason, long remainingS) {
    // A subscription already past its end is written with expires=0, not with a negative number.
    if (remainingS < 0) {
        remainingS = 0;
    }
    switch (state) {
    case EXOSIP_SUBCRSTATE_PENDING:
        return "pending;expires=" + std::to_string(remainingS);
    case EXOSIP_SUBCRSTATE_ACTIVE:
        return "active;expires=" + std::to_string(remainingS);
    case EXOSIP_SUBCRSTATE_TERMINATED:
        // This range check also guards the array index below.
        if (reason < 0 || reason > 5) {
            return std::string();
        }
        return std::string("terminated;reason=") + kReasons[reason];
    default:
        return std::string();
    }
}

bool IsValidEvent(const char *text) {
    // The length is measured on the raw text, before surrounding blanks are trimmed. The null test
    // has to come first because strlen needs a string.
    if (text == nullptr || std::strlen(text) > kMaxEventLength || HasLineBreakOrControl(text)) {
        return false;
    }
    std::vector<std::string> parts = Split(text, ';');
    if (!IsToken(parts[0].c_str())) {
        return false;
    }
    for (size_t i = 1; i < parts.size(); ++i) {
        if (!IsGenericParam(parts[i])) {
            return false;
        }
    }
    return true;
}

bool SameEvent(const char *a, const char *b) {
    std::string typeA, idA, typeB, idB;
    EventParts(a, typeA, idA);
    EventParts(b, typeB, idB);
    // Types and ids compare with case, and parameters other than "id" play no part:
    // "dialog;id=7;x=1" equals "dialog;id=7". An empty type matches nothing, so two null texts are
    // not the same event.
    return !typeA.empty() && typeA == typeB && idA == idB;
}

bool IsValidAccept(const char *text) {
    if (text == nullptr || std::strlen(text) > kMaxAcceptLength || HasLineBreakOrControl(text)) {
        return false;
    }
    // Only a wholly blank value counts as the empty list. An empty entry between commas, as in
    // "a/b,,c/d", has no slash and fails in the loop below.
    if (Trim(text).empty()) {
        return true;
    }
    for (const std::string &entry : Split(text, ',')) {
        std::vector<std::string> parts = Split(entry, ';');
        size_t slash = parts[0].find('/');
        if (slash == std::string::npos || !IsToken(Trim(parts[0].substr(0, slash)).c_str()) ||
            !IsToken(Trim(parts[0].substr(slash + 1)).c_str())) {
            return false;
        }
        for (size_t i = 1; i < parts.size(); ++i) {
            if (!IsGenericParam(parts[i])) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace Ua
}  // namespace HalynZoRed
