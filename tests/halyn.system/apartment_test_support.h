// Small delegates and handlers shared by the apartment, router and real-time
// tests.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "halyn.system/Apartment.h"
#include "halyn.system/Box.h"
#include "halyn.system/CreateMessage.h"
#include "halyn.system/Delegate.h"
#include "halyn.system/Log.h"
#include "halyn.system/MessageRouter.h"
#include "support/Delegates.h"
#include "support/LogCapture.h"

namespace HalynTest {

using namespace HalynSystem;

// Lets a test pass any callable where a create delegate is wanted. Clone copies the callable, so
// variables captured by reference are shared by all clones and must outlive them.
class FunctionCreateDelegate : public IBoundCreateDelegate {
    HALYN_CLASS_NAME(FunctionCreateDelegate, IBoundCreateDelegate)

    explicit FunctionCreateDelegate(std::function<void(const CreateMessage &)> f) : m_f(std::move(f)) {}
    IBoundCreateDelegate *Clone() const override { return new FunctionCreateDelegate(m_f); }
    void Execute(const CreateMessage &message) const override { m_f(message); }

private:
    std::function<void(const CreateMessage &)> m_f;
};

typedef Box<int> IntBox;

inline AutoPtr<Object> IntPayload(int value) { return AutoPtr<Object>(new IntBox(value)); }

// Records the integer payloads it receives, with the thread they came on.
class RecordingHandler : public MessageHandler {
    HALYN_CLASS_NAME(RecordingHandler, SharedStaObject)

    static SmartPtr<RecordingHandler> Create() { return SmartPtr<RecordingHandler>::FromNew(new RecordingHandler); }

    // A payload that is not an integer box is recorded as -1, so an unexpected message shows up in
    // the values instead of being lost.
    void OnHandleMessage(uint32_t type, Object &data) override {
        IntBox *box = dynamic_cast<IntBox *>(&data);
        int value = box ? box->GetValue() : -1;
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            m_values.push_back(value);
            m_types.push_back(type);
            m_threads.push_back(Thread::GetCurrentThreadId());
        }
        // Called after the mutex is released, so the callback may itself call Values without
        // locking the same mutex twice.
        if (m_onMessage) m_onMessage(value);
    }

    // Returns a copy made under the lock, for use while another thread may still deliver. Reading
    // m_values directly needs that thread joined first.
    std::vector<int> Values() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_values;
    }

    // Not guarded by the mutex, so it should be set before messages can arrive on another thread.
    std::function<void(int)> m_onMessage;
    std::mutex m_mutex;
    std::vector<int> m_values;
    std::vector<uint32_t> m_types;
    std::vector<ThreadId> m_threads;
};

}  // namespace HalynTest
