#include "sdk/ApiMessages/Common/ApiMessageTypeId.h"

#include <cstddef>
#include <cstring>

#include "sdk/ApiMessages/Common/ApmCommon.h"

// The type numbers of the list are those of the public header.
#define HN_REQ(number, name, ...) static_assert(req_##name == (number) && resp_##name == (number), #name);
#define HN_EVT(number, name, ...) static_assert(evt_##name == (number), #name);
#include "sdk/ApiMessages/Common/ApmTypes.def"

namespace {

constexpr int kRequestNames = 136;  // 0 to 135: type 136 has no name
constexpr int kEventNames = 42;

constexpr int CountRequests() {
    int n = 0;
#define HN_REQ(number, name, ...) ++n;
#include "sdk/ApiMessages/Common/ApmTypes.def"
    return n;
}
constexpr int CountEvents() {
    int n = 0;
#define HN_EVT(number, name, ...) ++n;
#include "sdk/ApiMessages/Common/ApmTypes.def"
    return n;
}
static_assert(CountRequests() == 115, "live request types");
static_assert(CountEvents() == 30, "live event types");

template <int N>
struct NameTable {
    const char *names[N];
};

constexpr NameTable<kRequestNames> MakeRequestNames() {
    NameTable<kRequestNames> t{};
    for (auto &n : t.names) n = "";
    t.names[0] = "req_none";
#define HN_REQ(number, name, ...) \
    if ((number) < kRequestNames) t.names[(number) < kRequestNames ? (number) : 0] = "req_" #name;
#include "sdk/ApiMessages/Common/ApmTypes.def"
    return t;
}

constexpr NameTable<kRequestNames> MakeResponseNames() {
    NameTable<kRequestNames> t{};
    for (auto &n : t.names) n = "";
    t.names[0] = "resp_none";
#define HN_REQ(number, name, ...) \
    if ((number) < kRequestNames) t.names[(number) < kRequestNames ? (number) : 0] = "resp_" #name;
#include "sdk/ApiMessages/Common/ApmTypes.def"
    // Retired, but its response name stayed in the table.
    t.names[33] = "resp_account_channel_get_list";
    return t;
}

constexpr NameTable<kEventNames> MakeEventNames() {
    NameTable<kEventNames> t{};
    for (auto &n : t.names) n = "";
    t.names[0] = "evt_none";
#define HN_EVT(number, name, ...) t.names[number] = "evt_" #name;
#include "sdk/ApiMessages/Common/ApmTypes.def"
    // The published name carries a trailing blank; statistics rows key on it.
    t.names[40] = "evt_publication_state_changed ";
    return t;
}

constexpr NameTable<kRequestNames> kRequestTable = MakeRequestNames();
constexpr NameTable<kRequestNames> kResponseTable = MakeResponseNames();
constexpr NameTable<kEventNames> kEventTable = MakeEventNames();

}  // namespace

int ApmKindOf(const hn_message_base *message) {
    int kind = 0;
    std::memcpy(&kind, &message->type, sizeof kind);
    return kind;
}

ApiMessageTypeId::ApiMessageTypeId(const hn_message_base *pMessage) : m_type(msg_none), m_number(0) {
    if (!HN_CHECK(pMessage != nullptr, "pMessage != NULL")) return;
    m_type = ApmKindOf(pMessage);
    if (!HN_CHECK(m_type != msg_none, "pMessage->type != msg_none")) return;
    // The type number follows the message head in all three heads; an
    // unknown kind is kept without a number and matches nothing.
    static_assert(offsetof(hn_req_base, type) == sizeof(hn_message_base) &&
                      offsetof(hn_resp_base, type) == sizeof(hn_message_base) &&
                      offsetof(hn_evt_base, type) == sizeof(hn_message_base),
                  "the type number follows the message head");
    if (HasNumber())
        std::memcpy(&m_number, reinterpret_cast<const unsigned char *>(pMessage) + sizeof(hn_message_base),
                    sizeof m_number);
}

ApiMessageTypeId::operator hn_request_type() const {
    if (!HN_CHECK(m_type == msg_request, "m_type == msg_request")) return req_none;
    return static_cast<hn_request_type>(m_number);
}

ApiMessageTypeId::operator hn_response_type() const {
    if (!HN_CHECK(m_type == msg_response, "m_type == msg_response")) return resp_none;
    return static_cast<hn_response_type>(m_number);
}

ApiMessageTypeId::operator hn_event_type() const {
    if (!HN_CHECK(m_type == msg_event, "m_type == msg_event")) return evt_none;
    return static_cast<hn_event_type>(m_number);
}

const char *hn_get_request_type_string_internal(hn_request_type type) {
    unsigned n = static_cast<unsigned>(type);
    return n < kRequestNames ? kRequestTable.names[n] : "";
}

const char *hn_get_response_type_string_internal(hn_response_type type) {
    unsigned n = static_cast<unsigned>(type);
    return n < kRequestNames ? kResponseTable.names[n] : "";
}

const char *hn_get_event_type_string_internal(hn_event_type type) {
    unsigned n = static_cast<unsigned>(type);
    return n < kEventNames ? kEventTable.names[n] : "";
}
