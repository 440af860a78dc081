// Names a sent request by its Call-ID (the result of the asynchronous sends).
// A value, ordered byte-wise.
#pragma once

#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynSystem {
class OStream;
}

namespace HalynSip {

class SipMessageId : public HalynSystem::Object {
    HALYN_CLASS_NAME(SipMessageId, HalynSystem::Object)

    SipMessageId();
    explicit SipMessageId(const HalynSystem::String &id);
    SipMessageId(const SipMessageId &other) = default;
    SipMessageId &operator=(const SipMessageId &other) = default;
    ~SipMessageId() override = default;

    const HalynSystem::String &GetId() const { return m_id; }

    bool operator==(const SipMessageId &other) const { return m_id == other.m_id; }
    bool operator!=(const SipMessageId &other) const { return !(*this == other); }
    bool operator<(const SipMessageId &other) const { return m_id < other.m_id; }

    HalynSystem::String ToString() const override;

private:
    HalynSystem::String m_id;
};

HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, const SipMessageId &id);

}  // namespace HalynSip
