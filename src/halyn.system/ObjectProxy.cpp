#include "halyn.system/Errors.h"
#include "halyn.system/ObjectProxy.h"

#include "halyn.system/Apartment.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/OneWayMessage.h"
#include "halyn.system/ReturnMessage.h"

namespace HalynSystem {

namespace {
const void *Address(const void *p) { return p; }
}  // namespace

namespace ProxyDetail {

MessageHandlerId CreateOn(const ApartmentId &apartment, const IBoundCreateDelegate &creator) {
    return MessageRouter::Get()->CreateObject(apartment, creator);
}

}  // namespace ProxyDetail

namespace EventDetail {

void RaiseOnProxy(MessageHandler *handler, const EventAccessorKey &key, const EventMessagePtr &payload) {
    if (ObjectProxy *proxy = dynamic_cast<ObjectProxy *>(handler)) proxy->RaiseEvent(key, payload);
}

}  // namespace EventDetail

ObjectProxy::ObjectProxy(const MessageHandlerId &service)
    : m_clientId(MessageHandlerId::GetNextId()), m_serviceId(service), m_ownsTarget(false), m_registered(false) {
    HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("this", Address(this)), HN_ARG(service));
}

ObjectProxy::ObjectProxy(const ApartmentId &apartment, const MessageHandlerId &service)
    : m_apartmentId(apartment),
      m_clientId(MessageHandlerId::GetNextId()),
      m_serviceId(service),
      m_ownsTarget(false),
      m_registered(true) {
    HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("this", Address(this)), HN_ARG(apartment), HN_ARG(service));
    MessageRouter::Get()->RegisterHandler(m_clientId, this);
    if (SmartPtr<Apartment> home = MessageRouter::Get()->GetCurrentApartment()) {
        m_home = home->GetId();
        home->AddEndWatcher(this);
    }
}

ObjectProxy::~ObjectProxy() {
    HN_TRACE_ENTRY(LogTrcLife, HN_NAMED_ARG("this", Address(this)), HN_NAMED_ARG("m_serviceId", m_serviceId));
    // An apartment the router no longer knows has ended and let go of its
    // watchers already.
    if (m_home.IsValid() && MessageRouter::IsActive())
        if (SmartPtr<Apartment> home = MessageRouter::Get()->GetApartment(m_home)) home->RemoveEndWatcher(this);
    if (m_registered && MessageRouter::IsActive()) MessageRouter::Get()->UnregisterHandler(m_clientId);
    // Released on the target's own apartment, like every touch of it.
    if (m_ownsTarget) InvokeOther(BoundDelegate0<uint32_t, InvokableObject>(&InvokableObject::ReleaseProxyReference));
    for (std::size_t i = 0; i < m_retiredEvents.size(); ++i) delete m_retiredEvents.at(i);
    m_retiredEvents.clear();
    for (std::size_t i = 0; i < m_events.size(); ++i) delete m_events.at(i).second;
    m_events.clear();
    // Pending results are dropped uncompleted: their callers are going too.
    m_invocations.clear();
    m_pendingCount = 0;
}

void ObjectProxy::SetOwnsTarget() { m_ownsTarget = true; }

void ObjectProxy::OnApartmentEnded() {
    SmartPtr<ObjectProxy> self(this);  // a result may hold the last reference
    m_home = ApartmentId();
    Map<uint32_t, SmartPtr<InvokeResult>> dropped = m_invocations;
    m_invocations.clear();
    m_pendingCount = 0;
    dropped.clear();  // may end this proxy's owner, but not the proxy yet
}

AsyncResultPtr ObjectProxy::BeginInvokeOther(const IBoundCallDelegate &otherMethod, const AsyncCallbackPtr &callback,
                                             const SharedStaObjectPtr &object) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", Address(this)), HN_NAMED_ARG("otherMethod", otherMethod.ToString()),
             HN_ARG(callback), HN_ARG(object));
    SmartPtr<InvokeResult> result = InvokeResult::Create(callback, object);
    CallMessage *call = new CallMessage(m_serviceId, otherMethod, m_clientId, result->GetId());
    call->SetReplyExpected(true);
    AutoPtr<Object> message(call);
    if (!MessageRouter::Get()->RouteMessageToHandler(m_serviceId, MessageTypeCall, message)) {
        call->MarkDelivered();  // failed here and now, not by a later reply
        message.Reset();
        result->SetException(kErrorInvalidState, false);
        return AsyncResultPtr(result);
    }
    SmartPtr<InvokeResult> &entry = m_invocations[result->GetId().GetId()];
    if (entry.IsNull()) ++m_pendingCount;
    entry = result;
    return AsyncResultPtr(result);
}

MethodResult<ObjectPtr> ObjectProxy::EndInvokeOther(const AsyncResultPtr &ar) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", Address(this)), HN_ARG(ar));
    SmartPtr<InvokeResult> result(ar);
    if (!HN_CHECK(!result.IsNull(), "!result.IsNull()")) {
        return MethodResult<ObjectPtr>::FromError(kErrorInvalidArgument);
    }
    if (result->GetException() != 0) return MethodResult<ObjectPtr>::FromError(result->GetException());
    AutoPtr<Object> value = result->TakeResult();
    if (value.IsNull()) return MethodResult<ObjectPtr>();
    BoxedMethodResult *box = dynamic_cast<BoxedMethodResult *>(value.Get());
    if (!box) return MethodResult<ObjectPtr>();
    return box->GetValue();  // moves the value out of the box
}

AsyncResultPtr ObjectProxy::InvokeOtherNoReturn(const IBoundCallDelegate &otherMethod) {
    HN_TRACE(LogTrcMajor, HN_NAMED_ARG("this", Address(this)), HN_NAMED_ARG("otherMethod", otherMethod.ToString()));
    SmartPtr<InvokeResult> result = InvokeResult::Create(AsyncCallbackPtr(), SharedStaObjectPtr());
    CallMessage *call = new CallMessage(m_serviceId, otherMethod, m_clientId, result->GetId());
    AutoPtr<Object> message(call);
    if (!MessageRouter::Get()->RouteMessageToHandler(m_serviceId, MessageTypeCall, message)) {
        // The sender may own what the call carried: it must hear of it.
        call->MarkDelivered();
        message.Reset();
        result->SetException(kErrorInvalidState, false);
    }
    return AsyncResultPtr(result);
}

void ObjectProxy::InvokeOther(const IDelegate &otherMethod) {
    AutoPtr<Object> message(new OneWayMessage(m_serviceId, otherMethod));
    MessageRouter::Get()->RouteMessageToHandler(m_serviceId, MessageTypeOneWay, message);
}

void ObjectProxy::RetireEvent(const EventAccessorKey &key) {
    std::size_t at = m_events.bsearch(key);
    if (at == m_events.size()) return;
    m_retiredEvents.insert(m_events.at(at).second);
    m_events.erase(key);
}

void ObjectProxy::RaiseEvent(const EventAccessorKey &key, const EventMessagePtr &payload) {
    std::size_t at = m_events.bsearch(key);
    if (at == m_events.size()) return;
    ProxiedEvent *event = m_events.at(at).second;
    event->RaiseEvent(ObjectProxyPtr(this), payload);
}

void ObjectProxy::OnHandleMessage(uint32_t messageType, Object &data) {
    HN_TRACE(LogTrcMinor, HN_NAMED_ARG("this", Address(this)), HN_ARG(messageType));
    if (messageType == MessageTypeReturn)
        HandleReturn(data);
    else if (messageType == MessageTypeOneWay)
        HandleOneWay(data);
    else
        HN_CHECK_FATAL(false, "\"Unhandled messageType\"");
}

void ObjectProxy::HandleReturn(Object &data) {
    ReturnMessage *reply = dynamic_cast<ReturnMessage *>(&data);
    if (!reply) return;
    uint32_t id = reply->GetAsyncResultId().GetId();
    std::size_t at = m_invocations.bsearch(id);
    if (!HN_CHECK(at != m_invocations.size() && !m_invocations.at(at).second.IsNull(), "i != m_invocations.end()")) {
        return;
    }
    SmartPtr<InvokeResult> result = m_invocations.at(at).second;
    AutoPtr<Object> value = reply->TakeResult();
    if (reply->GetErrorCode() != 0)
        result->SetException(reply->GetErrorCode(), false);
    else
        result->SetCompleted(value);
    // The callback may have begun or ended other calls meanwhile.
    at = m_invocations.bsearch(id);
    if (!HN_CHECK(at != m_invocations.size() && !m_invocations.at(at).second.IsNull(),
                  "m_invocations.find(tmsg.GetAsyncResultId()) != m_invocations.end()")) {
        return;
    }
    m_invocations.at(at).second = nullptr;
    --m_pendingCount;
    if (m_invocations.size() - m_pendingCount > m_pendingCount) CompactInvocations();
}

void ObjectProxy::CompactInvocations() {
    // One pass, so each completion pays for at most one move later on.
    Map<uint32_t, SmartPtr<InvokeResult>> pending;
    pending.reserve(m_pendingCount);
    for (std::size_t i = 0; i < m_invocations.size(); ++i)
        if (!m_invocations.at(i).second.IsNull()) pending.push_back_moved(m_invocations.at(i));
    m_invocations = pending;
}

void ObjectProxy::HandleOneWay(Object &data) {
    OneWayMessage *message = dynamic_cast<OneWayMessage *>(&data);
    if (message && !message->GetRemoteMethod().IsNull()) message->GetRemoteMethod()->Execute(this);
}

String ObjectProxy::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString() << " m_clientId=" << m_clientId << " m_serviceId=" << m_serviceId
         << " m_invocations.size()=" << (unsigned long long)m_pendingCount;
    return text.str();
}

}  // namespace HalynSystem
