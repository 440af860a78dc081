// The key of a record type: its kind and its type number. A plain value.
#pragma once

#include "halyn/hn_api_base.h"

// The kind stored in a record head, read as a plain number: a head filled by
// an application may hold any value.
int ApmKindOf(const hn_message_base *message);

class ApiMessageTypeId {
public:
    ApiMessageTypeId() : m_type(msg_none), m_number(0) {}
    ApiMessageTypeId(hn_request_type t) : m_type(msg_request), m_number(t) {}
    ApiMessageTypeId(hn_response_type t) : m_type(msg_response), m_number(t) {}
    ApiMessageTypeId(hn_event_type t) : m_type(msg_event), m_number(t) {}
    // Kind and type number from the record's head; a NULL record or one of
    // kind msg_none gives an id that matches nothing.
    explicit ApiMessageTypeId(const hn_message_base *pMessage);

    ApiMessageTypeId(const ApiMessageTypeId &other) { *this = other; }
    ApiMessageTypeId &operator=(const ApiMessageTypeId &other) {
        m_type = other.m_type;
        m_number = HasNumber() ? other.m_number : 0;
        return *this;
    }

    // Ids of kind msg_none (and of unknown kinds) never compare equal.
    bool operator==(const ApiMessageTypeId &o) const {
        return m_type == o.m_type && HasNumber() && m_type != msg_none && m_number == o.m_number;
    }
    bool operator!=(const ApiMessageTypeId &o) const { return !(*this == o); }
    bool operator<(const ApiMessageTypeId &o) const {
        if (static_cast<int>(m_type) != static_cast<int>(o.m_type))
            return static_cast<int>(m_type) < static_cast<int>(o.m_type);
        if (!HasNumber() || m_type == msg_none) return false;
        return m_number < o.m_number;
    }

    bool IsTypeOf(hn_request_type t) const { return m_type == msg_request && m_number == static_cast<int>(t); }
    bool IsTypeOf(hn_response_type t) const { return m_type == msg_response && m_number == static_cast<int>(t); }
    bool IsTypeOf(hn_event_type t) const { return m_type == msg_event && m_number == static_cast<int>(t); }

    operator hn_request_type() const;
    operator hn_response_type() const;
    operator hn_event_type() const;

    // The kind; msg_none for a kind outside the enumeration (see GetKind).
    hn_message_type GetType() const { return HasNumber() ? static_cast<hn_message_type>(m_type) : msg_none; }
    int GetKind() const { return m_type; }
    int GetNumber() const { return m_number; }

private:
    bool HasNumber() const { return static_cast<unsigned>(m_type) <= static_cast<unsigned>(msg_event); }

    int m_type;  // the kind, kept as read even when it is no hn_message_type
    int m_number;
};

// The XML action of a live request type (the same text for its response);
// NULL for any other number.
constexpr const char *ApmActionOf(int number) {
    switch (number) {
#define HN_REQ(n, name, action, ...) \
    case n:                          \
        return action;
#include "sdk/ApiMessages/Common/ApmTypes.def"
    default:
        return nullptr;
    }
}

const char *hn_get_request_type_string_internal(hn_request_type type);
const char *hn_get_response_type_string_internal(hn_response_type type);
const char *hn_get_event_type_string_internal(hn_event_type type);
// The kind named by the root element of the text; msg_none when it does not
// parse or names no kind.
hn_message_type hn_get_message_type_internal(const char *xml);
