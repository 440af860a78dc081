// The id of an apartment; 0 means none. A value, compared by its number.
#pragma once

#include <cstdint>

#include "halyn.system/Object.h"
#include "halyn.system/Stream.h"

namespace HalynSystem {

class ApartmentId : public Object {
    HALYN_CLASS_NAME(ApartmentId, Object)

    ApartmentId() : m_id(0) {}
    explicit ApartmentId(uint32_t id) : m_id(id) {}
    ApartmentId(const ApartmentId &other) : Object(), m_id(other.m_id) {}
    ApartmentId &operator=(const ApartmentId &other) {
        m_id = other.m_id;
        return *this;
    }

    // The next number of the process-wide id factory.
    static ApartmentId GetNext();

    uint32_t GetValue() const { return m_id; }
    bool IsValid() const { return m_id != 0; }

    bool operator==(const ApartmentId &o) const { return m_id == o.m_id; }
    bool operator!=(const ApartmentId &o) const { return m_id != o.m_id; }
    bool operator<(const ApartmentId &o) const { return m_id < o.m_id; }

    // The class name, " m_id=" and the number.
    String ToString() const override;

private:
    uint32_t m_id;
};

// The number alone.
OStream &operator<<(OStream &stream, const ApartmentId &id);

}  // namespace HalynSystem
