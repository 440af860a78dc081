/*
 * Tracks an asynchronous operation and invokes its callback once, on the first completion.
 * Completion runs either directly or, when deferred, as a CompletionDelegate queued on the current
 * apartment. InvokeResult adds an owned result value, and both it and SetException store their
 * outcome before completing, because the callback may run inside that call.
 */
#include "halyn.system/AsyncResult.h"

#include "halyn.system/Apartment.h"
#include "halyn.system/IdFactory.h"
#include "halyn.system/MessageRouter.h"

namespace HalynSystem {

AsyncResultId::AsyncResultId() : m_id(IdFactory::GetNextId()) {}

String AsyncResultId::ToString() const {
    StringStream text;
    text << Object::ToString() << " m_id=" << m_id;
    return text.str();
}

OStream &operator<<(OStream &stream, const AsyncResultId &id) { return stream << id.ToString(); }

AsyncResult::AsyncResult(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state)
    : m_completed(false), m_state(state), m_id(), m_callback(callback), m_exception(0) {}

AsyncResultPtr AsyncResult::Create(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    return AsyncResultPtr::FromNew(new AsyncResult(callback, state));
}

void AsyncResult::SetException(uint32_t error, bool deferred) {
    m_exception = error;
    SetComplete(deferred);
}

void AsyncResult::SetComplete(bool deferred) {
    if (deferred) {
        SmartPtr<Apartment> apartment =
            MessageRouter::IsActive() ? MessageRouter::Get()->GetCurrentApartment() : SmartPtr<Apartment>();
        if (!apartment.IsNull()) {
            // The delegate holds a reference, so this object survives until its turn comes. The
            // zero delay makes InvokeLater queue a message instead of starting a timer.
            apartment->InvokeLater(CompletionDelegate(AsyncResultPtr(this)), TimeSpan());
            return;
        }
        // Without an apartment no later turn would ever come, and the
        // caller's callback would be lost: complete now instead.
        HN_LOG_WARNING("SetComplete(deferred) on a thread without an apartment completes at once "
                       << HN_ARG(this) << "," << HN_NAMED_ARG("m_id", m_id.GetId()));
    }
    if (m_completed) return;
    // Set before the callback runs, so a callback that completes the result again returns at the
    // check above and is not invoked twice.
    m_completed = true;
    if (!m_callback.IsNull()) {
        AsyncResultPtr self(this);  // alive for the callback's length
        // The local copy keeps the callback object alive while Invoke runs, whatever happens to
        // the member.
        AsyncCallbackPtr callback(m_callback);
        callback->Invoke(self);
    }
}

String AsyncResult::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString() << " m_state=" << m_state.ToString() << " m_iscompleted = " << m_completed;
    return text.str();
}

String CompletionDelegate::ToString() const {
    StringStream text;
    text << IDelegateNoArgs::ToString() << " m_ar " << m_ar.ToString();
    return text.str();
}

InvokeResult::InvokeResult(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state)
    : AsyncResult(callback, state) {
    HN_TRACE_ENTRY(LogTrcLife, HN_ARG(this));
}

InvokeResult::~InvokeResult() { HN_TRACE_ENTRY(LogTrcLife, HN_ARG(this)); }

SmartPtr<InvokeResult> InvokeResult::Create(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcLife, HN_ARG(callback), HN_ARG(state));
    return SmartPtr<InvokeResult>::FromNew(new InvokeResult(callback, state));
}

void InvokeResult::SetCompleted(AutoPtr<Object> &value) {
    HN_TRACE(LogTrcMinor, HN_ARG(this));
    m_value = value;  // deletes an earlier value, unless it is the same object
    // Completes directly, so the callback runs before this returns and already finds the value
    // stored.
    SetComplete(false);
}

// Hands out the member itself, so a value the caller moves out is gone for later calls.
AutoPtr<Object> &InvokeResult::TakeResult() {
    HN_TRACE_ENTRY(LogTrcGet, HN_ARG(this));
    return m_value;
}

}  // namespace HalynSystem
