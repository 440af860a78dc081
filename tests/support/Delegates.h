// Delegates and asynchronous callbacks made from std::function, for tests
// that post work to apartments or wait for Begin/End results.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "halyn.system/AsyncResult.h"
#include "halyn.system/Delegate.h"

namespace HalynTest {

using namespace HalynSystem;

// Counts its destruction into *destroyed when given.
class FunctionDelegate : public IDelegateNoArgs {
    HALYN_CLASS_NAME(FunctionDelegate, IDelegateNoArgs)

    explicit FunctionDelegate(std::function<void()> f, std::atomic<int> *destroyed = nullptr)
        : m_f(std::move(f)), m_destroyed(destroyed) {}
    ~FunctionDelegate() override {
        if (m_destroyed) ++*m_destroyed;
    }
    IDelegateNoArgs *Clone() const override { return new FunctionDelegate(m_f, m_destroyed); }
    void Execute() const override { m_f(); }

private:
    std::function<void()> m_f;
    std::atomic<int> *m_destroyed;
};

class FunctionCallback : public AsyncCallback {
public:
    static AsyncCallbackPtr Create(std::function<void(const AsyncResultPtr &)> f) {
        return AsyncCallbackPtr(SmartPtr<FunctionCallback>::FromNew(new FunctionCallback(std::move(f))));
    }
    void Invoke(const AsyncResultPtr &result) override { m_f(result); }

private:
    explicit FunctionCallback(std::function<void(const AsyncResultPtr &)> f) : m_f(std::move(f)) {}
    std::function<void(const AsyncResultPtr &)> m_f;
};

}  // namespace HalynTest
