#include "halyn.system/InvokableObject.h"

#include "halyn.system/Apartment.h"
#include "halyn.system/EventBindingMessage.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/OneWayMessage.h"

namespace HalynSystem {

namespace {
const void *Address(const void *p) { return p; }
}  // namespace

InvokableObject::InvokableObject(const MessageHandlerId &id) : m_id(id) {
    HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("this", Address(this)), HN_ARG(id));
    MessageRouter::Get()->RegisterHandler(m_id, this);
}

InvokableObject::~InvokableObject() {
    HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("this", Address(this)), HN_NAMED_ARG("m_id", m_id));
    if (m_home.IsValid() && MessageRouter::IsActive())
        if (SmartPtr<Apartment> home = MessageRouter::Get()->GetApartment(m_home)) home->RemoveEndWatcher(this);
    if (MessageRouter::IsActive()) MessageRouter::Get()->UnregisterHandler(m_id);
    m_eventBindings.clear();
}

uint32_t InvokableObject::AddProxyReference() {
    if (m_proxyReferences++ == 0 && !m_home.IsValid()) {
        if (SmartPtr<Apartment> home = MessageRouter::Get()->GetCurrentApartment()) {
            m_home = home->GetId();
            home->AddEndWatcher(this);
        }
    }
    return AddRef();
}

uint32_t InvokableObject::ReleaseProxyReference() {
    if (m_proxyReferences > 0) --m_proxyReferences;
    return DecRef();
}

void InvokableObject::OnApartmentEnded() {
    SmartPtr<InvokableObject> self(this);  // the last release happens below
    m_home = ApartmentId();
    for (; m_proxyReferences > 0; --m_proxyReferences) DecRef();
}

const MessageHandlerId &InvokableObject::GetId() const {
    HN_TRACE_ENTRY(LogTrcGet, HN_NAMED_ARG("m_id", m_id));
    return m_id;
}

void InvokableObject::OnHandleMessage(uint32_t messageType, Object &data) {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("this", Address(this)), HN_ARG(messageType));
    if (messageType == MessageTypeCall)
        HandleCall(data);
    else if (messageType == MessageTypeOneWay)
        HandleOneWay(data);
    else
        HN_CHECK_FATAL(false, "\"Unhandled messageType\"");
}

void InvokableObject::HandleCall(Object &data) {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("this", Address(this)));
    CallMessage *call = dynamic_cast<CallMessage *>(&data);
    if (!call || !call->GetRemoteMethod()) return;
    SmartPtr<InvokableObject> self(this);  // alive for the call
    call->MarkDelivered();                 // the delegate answers from here on
    call->GetRemoteMethod()->Execute(self, *call);
}

void InvokableObject::HandleOneWay(Object &data) {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("this", Address(this)));
    OneWayMessage *message = dynamic_cast<OneWayMessage *>(&data);
    if (message && !message->GetRemoteMethod().IsNull()) message->GetRemoteMethod()->Execute(this);
}

void InvokableObject::AddEventBinding(const EventProxyBindingId &bindingId, const SmartPtr<EventSinkProxyBase> &sink) {
    m_eventBindings.insert(bindingId, sink);
}

SmartPtr<EventSinkProxyBase> InvokableObject::GetEventBinding(const EventProxyBindingId &bindingId) const {
    std::size_t at = m_eventBindings.bsearch(bindingId);
    return at == m_eventBindings.size() ? SmartPtr<EventSinkProxyBase>() : m_eventBindings.at(at).second;
}

void InvokableObject::RemoveEventBinding(const EventProxyBindingId &bindingId) { m_eventBindings.erase(bindingId); }

String InvokableObject::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString() << " m_id=" << m_id;
    return text.str();
}

namespace InvokeDetail {

void SendReturn(const CallMessage &call, AutoPtr<Object> &box, uint32_t error) {
    AutoPtr<Object> reply(new ReturnMessage(call.GetAsyncResultId(), box, error));
    MessageRouter::Get()->RouteMessageToHandler(call.GetLocalObjectId(), MessageTypeReturn, reply);
}

void SendReturn(const CallMessage &call, uint32_t error) {
    AutoPtr<Object> reply(new ReturnMessage(call.GetAsyncResultId(), error));
    MessageRouter::Get()->RouteMessageToHandler(call.GetLocalObjectId(), MessageTypeReturn, reply);
}

}  // namespace InvokeDetail

namespace EventDetail {

bool SendOneWay(const MessageHandlerId &id, const IDelegate &delegate) {
    AutoPtr<Object> message(new OneWayMessage(id, delegate));
    return MessageRouter::Get()->RouteMessageToHandler(id, MessageTypeOneWay, message);
}

}  // namespace EventDetail

}  // namespace HalynSystem
