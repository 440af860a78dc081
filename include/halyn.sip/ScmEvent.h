// ScmEvent: a state change as it is published: the new state, a status code
// (0 for success, else a SIP status or an internal error number) and a text.
// Crosses apartments by deep copy; each copy belongs to one apartment.
#pragma once

#include <cstdint>

#include "halyn.system/EventMessage.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/StringStream.h"

namespace HalynSip {

template <class TState>
class ScmEvent : public HalynSystem::EventMessage {
public:
    static const char *StaticNameOfClass() { return "ScmEvent"; }
    const char *GetNameOfClass() const override { return "ScmEvent"; }
    bool IsTypeOf(const char *className) const override {
        return HalynSystem::Object::ClassNamesMatch(className, "ScmEvent") ||
               HalynSystem::EventMessage::IsTypeOf(className);
    }

    // Code 0, empty text.
    explicit ScmEvent(TState state) : m_state(state), m_statusCode(0) {}
    ScmEvent(TState state, const HalynSystem::VoidMethodResult &result, const char *text)
        : m_state(state), m_statusCode(result.GetError()), m_statusText(text ? text : "") {}
    ScmEvent(const ScmEvent &other)
        : HalynSystem::EventMessage(),
          m_state(other.m_state),
          m_statusCode(other.m_statusCode),
          m_statusText(other.m_statusText) {}

    static HalynSystem::SmartPtr<ScmEvent> Create(TState state) {
        return HalynSystem::SmartPtr<ScmEvent>::FromNew(new ScmEvent(state));
    }
    static HalynSystem::SmartPtr<ScmEvent> Create(TState state, const HalynSystem::VoidMethodResult &result,
                                                  const char *text) {
        return HalynSystem::SmartPtr<ScmEvent>::FromNew(new ScmEvent(state, result, text));
    }
    static HalynSystem::SmartPtr<ScmEvent> Create(const ScmEvent &other) {
        return HalynSystem::SmartPtr<ScmEvent>::FromNew(new ScmEvent(other));
    }

    HalynSystem::EventMessagePtr DeepCopy() const override {
        return HalynSystem::EventMessagePtr::FromNew(new ScmEvent(*this));
    }

    TState GetState() const { return m_state; }
    uint32_t GetStatusCode() const { return m_statusCode; }
    const HalynSystem::String &GetStatusText() const { return m_statusText; }

    HalynSystem::String ToString() const override {
        HalynSystem::StringStream out;
        out << HalynSystem::EventMessage::ToString() << " m_state=" << static_cast<uint32_t>(m_state)
            << " m_statusCode=" << m_statusCode << " m_statusText=" << m_statusText;
        return out.str();
    }

protected:
    ~ScmEvent() override {}

private:
    TState m_state;
    uint32_t m_statusCode;
    HalynSystem::String m_statusText;
};

}  // namespace HalynSip
