// The id of a message handler (an invokable object or a proxy). Handler ids,
// apartment ids and asynchronous-result ids come from one process-wide
// counter, so no two are equal. A plain value.
#pragma once

#include <cstdint>

#include "halyn.system/Stream.h"

namespace HalynSystem {

class MessageHandlerId {
public:
    constexpr MessageHandlerId() : m_id(0) {}
    constexpr MessageHandlerId(uint32_t id) : m_id(id) {}

    // The next number of the process-wide id factory.
    static MessageHandlerId GetNextId();
    // 0, the default: no handler.
    static const MessageHandlerId InvalidMessageHandlerId;

    uint32_t GetValue() const { return m_id; }
    bool IsValid() const { return m_id != 0; }

    bool operator==(const MessageHandlerId &o) const { return m_id == o.m_id; }
    bool operator!=(const MessageHandlerId &o) const { return m_id != o.m_id; }
    bool operator<(const MessageHandlerId &o) const { return m_id < o.m_id; }

private:
    uint32_t m_id;
};

// The number.
OStream &operator<<(OStream &stream, const MessageHandlerId &id);

}  // namespace HalynSystem
