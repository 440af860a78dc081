// The text handles through which the exported interface names client
// objects. A plain value; the two settings and the counter of generated
// handles are process-wide and used only on the command handler's
// apartment, so they take no lock.
#pragma once

#include <cstdint>

#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynClient {

class ObjectHandle : public HalynSystem::Object {
    HALYN_CLASS_NAME(ObjectHandle, HalynSystem::Object)

    ObjectHandle() {}
    // A null text gives the empty handle.
    ObjectHandle(const char *text) : m_value(text ? text : "") {}
    ObjectHandle(const HalynSystem::String &text) : m_value(text) {}
    // The requested handle when it is not empty, else a new one generated
    // under the parent's text.
    ObjectHandle(const ObjectHandle &parent, const ObjectHandle &requested);
    ObjectHandle(const ObjectHandle &other) = default;
    ObjectHandle &operator=(const ObjectHandle &other) = default;
    ~ObjectHandle() override {}

    // A UUID text when durable, else the next counter value (from 1);
    // prefixed with parent and "." when hierarchical and parent is not
    // empty.
    void NewWithParent(const char *parent);

    // Both only ever switched on; they act on handles generated afterwards.
    static void SetUseDurableIdentifiers(bool use);
    static void SetUseHeirarchicalIdentifiers(bool use);
    static bool GetUseDurableIdentifiers();
    static bool GetUseHeirarchicalIdentifiers();

    const HalynSystem::String &GetValue() const { return m_value; }
    bool IsEmpty() const { return m_value.empty(); }

    // Byte-wise; case matters.
    bool operator==(const ObjectHandle &other) const { return m_value == other.m_value; }
    bool operator!=(const ObjectHandle &other) const { return !(*this == other); }
    bool operator<(const ObjectHandle &other) const { return m_value < other.m_value; }

    // The base text, then " m_value=" and the value.
    HalynSystem::String ToString() const override;

private:
    HalynSystem::String m_value;
};

}  // namespace HalynClient
