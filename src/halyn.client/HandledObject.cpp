#include "halyn.client/HandledObject.h"

#include "halyn.client/HandledObjectBroker.h"
#include "halyn.system/Log.h"

namespace HalynClient {

HandledObject::HandledObject(const ObjectHandle &parent, const ObjectHandle &requested)
    : m_handle(parent, requested), m_registered(false) {
    HandledObjectBroker *broker = HandledObjectBroker::GetInstance();
    if (broker) m_registered = broker->RegisterObject(this);
}

HandledObject::~HandledObject() {
    if (!m_registered) return;
    HandledObjectBroker *broker = HandledObjectBroker::GetInstance();
    // A thread that is no longer an apartment has no registry left to leave.
    if (!broker) {
        HN_LOG_WARNING("No handled object broker for " << m_handle.GetValue());
        return;
    }
    broker->UnregisterObject(this);
    m_registered = false;
}

void HandledObject::UnregisterObject() {
    if (!m_registered) return;
    if (HandledObjectBroker *broker = HandledObjectBroker::GetInstance()) broker->UnregisterObject(this);
    m_registered = false;
}

}  // namespace HalynClient
