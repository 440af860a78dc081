// The id that ties the out-of-dialog messages and the call of one one-to-one
// conversation together ("HnSessionId"). A plain value; ids compare byte-wise,
// so "1a2b" and "1A2B" are two ids.
#pragma once

#include <cstdint>

#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynClient {

class HnSessionId : public HalynSystem::Object {
    HALYN_CLASS_NAME(HnSessionId, HalynSystem::Object)

    // Empty: no session id.
    HnSessionId() {}
    // The text as given, without any check of its form.
    explicit HnSessionId(const HalynSystem::String &text) : m_value(text) {}
    HnSessionId(const HnSessionId &other) = default;
    HnSessionId &operator=(const HnSessionId &other) = default;
    ~HnSessionId() override {}

    static HnSessionId Parse(const HalynSystem::String &text) { return HnSessionId(text); }
    // 32 random bits as lower-case hexadecimal without leading zeros: 1 to 8
    // characters. No uniqueness check; the broker re-draws for claimed ids.
    static HalynSystem::String CreateUniqueId();
    static HnSessionId GetNextSessionId() { return HnSessionId(CreateUniqueId()); }
    // Replaces the getrandom source (tests); null restores it. Any thread.
    static void SetRandomSource(uint32_t (*source)(void));

    const HalynSystem::String &GetValue() const { return m_value; }
    bool IsEmpty() const { return m_value.empty(); }

    bool operator==(const HnSessionId &other) const { return m_value == other.m_value; }
    bool operator!=(const HnSessionId &other) const { return !(m_value == other.m_value); }
    bool operator<(const HnSessionId &other) const;

private:
    HalynSystem::String m_value;
};

}  // namespace HalynClient
