// Asynchronous results: every Begin call returns an AsyncResult holding the
// caller's callback and state object; completing it runs the callback, and
// the End call reads the outcome. A result, its callback and its state
// belong to the apartment that created the result: completion, the callback
// and End all run on that thread, and nothing here takes a lock. Completion
// from another apartment travels as a message (ObjectProxy).
#pragma once

#include <cstdint>

#include "halyn.system/AutoPtr.h"
#include "halyn.system/Delegate.h"
#include "halyn.system/Log.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/StringStream.h"

namespace HalynSystem {

// A result's id: a number from the process-wide id factory, so no result id
// equals another result's, an apartment's or a handler's. Copies keep it.
class AsyncResultId : public Object {
    HALYN_CLASS_NAME(AsyncResultId, Object)

    // Takes the next number of the id factory.
    AsyncResultId();
    AsyncResultId(const AsyncResultId &other) : Object(), m_id(other.m_id) {}
    AsyncResultId &operator=(const AsyncResultId &other) {
        m_id = other.m_id;
        return *this;
    }

    uint32_t GetId() const { return m_id; }
    bool operator==(const AsyncResultId &o) const { return m_id == o.m_id; }
    bool operator!=(const AsyncResultId &o) const { return m_id != o.m_id; }
    bool operator<(const AsyncResultId &o) const { return m_id < o.m_id; }

    // The Object text, " m_id=" and the number.
    String ToString() const override;

private:
    uint32_t m_id;
};

OStream &operator<<(OStream &stream, const AsyncResultId &id);

class AsyncResult;

class AsyncCallback : public SharedStaObject {
    HALYN_CLASS_NAME(AsyncCallback, SharedStaObject)

    virtual void Invoke(const SmartPtr<AsyncResult> &result) = 0;
};

typedef SmartPtr<AsyncResult> AsyncResultPtr;
typedef SmartPtr<AsyncCallback> AsyncCallbackPtr;
typedef SmartPtr<SharedStaObject> SharedStaObjectPtr;

class AsyncResult : public SharedStaObject {
    HALYN_CLASS_NAME(AsyncResult, SharedStaObject)

    // A new, incomplete result with a fresh id; the pointer is its only owner.
    static AsyncResultPtr Create(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state);

    bool GetIsCompleted() const { return m_completed; }
    const SharedStaObjectPtr &GetState() const { return m_state; }
    const AsyncResultId &GetId() const { return m_id; }
    uint32_t GetException() const { return m_exception; }
    // The error number, completed or not: 0 until an error is set.
    uint32_t End() const { return m_exception; }

    // Stores the error (overwriting an earlier one), then SetComplete.
    void SetException(uint32_t error, bool deferred);
    // Not deferred: marks the result completed and runs the callback now,
    // once; a completed result stays as it is. Deferred: the completion runs
    // in a later turn of the calling thread's apartment. A thread without an
    // apartment has no later turn, so the result completes at once there,
    // with a warning.
    void SetComplete(bool deferred);

    // The SharedStaObject text, " m_state=", the state and
    // " m_iscompleted = " and the flag.
    String ToString() const override;

protected:
    AsyncResult(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state);

private:
    bool m_completed;
    SharedStaObjectPtr m_state;
    AsyncResultId m_id;
    AsyncCallbackPtr m_callback;
    uint32_t m_exception;
};

// Calls a member function of T; holds the object, so it lives at least as
// long as the adapter.
template <class T>
class AsyncCallbackAdapter : public AsyncCallback {
    HALYN_CLASS_NAME(AsyncCallbackAdapter, AsyncCallback)

    typedef void (T::*function_type)(const AsyncResultPtr &);

    static AsyncCallbackPtr Create(const SmartPtr<T> &object, function_type function) {
        return AsyncCallbackPtr(SmartPtr<AsyncCallbackAdapter>::FromNew(new AsyncCallbackAdapter(function, object)));
    }
    // The object's own count gives the reference.
    static AsyncCallbackPtr Create(T *object, function_type function) { return Create(SmartPtr<T>(object), function); }

    void Invoke(const AsyncResultPtr &result) override { (m_object.Get()->*m_function)(result); }

    String ToString() const override {
        StringStream text;
        text << SharedStaObject::ToString() << ",m_object=" << m_object.ToString() << ")";
        return text.str();
    }

private:
    AsyncCallbackAdapter(function_type function, const SmartPtr<T> &object) : m_function(function), m_object(object) {}

    function_type m_function;
    SmartPtr<T> m_object;
};

// The completion kit: what every Begin/On...Completed pair is written with.

// Bind(this, &X::OnDone): the callback that runs object->OnDone(result). The
// object may be of a class derived from the member's; the callback holds it.
template <class T, class U>
AsyncCallbackPtr Bind(U *object, void (T::*function)(const AsyncResultPtr &)) {
    T *target = object;
    return AsyncCallbackAdapter<T>::Create(target, function);
}

// The state a Begin call was given, as a T: null when there is no result or
// its state is not a T.
template <class T>
SmartPtr<T> StateOf(const AsyncResultPtr &result) {
    return result ? SmartPtr<T>(result->GetState()) : SmartPtr<T>();
}

// An outer result is ended by whichever step gets there first (a failed step,
// a late answer, a terminate): these do nothing to a null or already
// completed result, so the later steps need not ask.
inline void CompleteOnce(const AsyncResultPtr &result) {
    if (result && !result->GetIsCompleted()) result->SetComplete(false);
}
// The error; 0 completes it as CompleteOnce does.
inline void FailOnce(const AsyncResultPtr &result, uint32_t error) {
    if (!result || result->GetIsCompleted()) return;
    if (error != 0)
        result->SetException(error, false);
    else
        result->SetComplete(false);
}

// Completes a result when run: the deferred form of SetComplete.
class CompletionDelegate : public IDelegateNoArgs {
    HALYN_CLASS_NAME(CompletionDelegate, IDelegateNoArgs)

    explicit CompletionDelegate(const AsyncResultPtr &result) : m_ar(result) {}

    IDelegateNoArgs *Clone() const override { return new CompletionDelegate(m_ar); }
    void Execute() const override { m_ar->SetComplete(false); }
    // The delegate text, " m_ar " and the result's text.
    String ToString() const override;

private:
    AsyncResultPtr m_ar;
};

// The result of a cross-apartment call: the boxed MethodResult that came back.
class InvokeResult : public AsyncResult {
    HALYN_CLASS_NAME(InvokeResult, AsyncResult)

    static SmartPtr<InvokeResult> Create(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state);
    ~InvokeResult() override;

    // Takes the value out of the holder (left empty), then SetComplete(false).
    void SetCompleted(AutoPtr<Object> &value);
    // The stored value; the caller moves it out.
    AutoPtr<Object> &TakeResult();

private:
    InvokeResult(const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state);

    AutoPtr<Object> m_value;
};

// A result that carries its request value T.
template <class T>
class ArRpcV : public AsyncResult {
    HALYN_CLASS_NAME(ArRpcV, AsyncResult)

    static SmartPtr<ArRpcV> Create(const T &request, const AsyncCallbackPtr &callback,
                                   const SharedStaObjectPtr &state) {
        return SmartPtr<ArRpcV>::FromNew(new ArRpcV(request, callback, state));
    }

    const T &GetRequest() const { return m_request; }
    T &GetRequest() { return m_request; }
    void SetRequest(const T &value) { m_request = value; }

private:
    ArRpcV(const T &request, const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state)
        : AsyncResult(callback, state), m_request(request) {}

    T m_request;
};

// A result that carries its request A and, once done, its response B.
template <class A, class B>
class ArRpc : public AsyncResult {
    HALYN_CLASS_NAME(ArRpc, AsyncResult)

    static SmartPtr<ArRpc> Create(const A &request, const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
        return SmartPtr<ArRpc>::FromNew(new ArRpc(request, callback, state));
    }

    const A &GetRequest() const { return m_request; }
    A &GetRequest() { return m_request; }
    const B &GetResponse() const { return m_response; }
    B &GetResponse() { return m_response; }
    void SetResponse(const B &value) { m_response = value; }

private:
    ArRpc(const A &request, const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state)
        : AsyncResult(callback, state), m_response(), m_request(request) {}

    B m_response;
    A m_request;
};

}  // namespace HalynSystem
