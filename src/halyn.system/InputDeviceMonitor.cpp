#include "halyn.system/InputDeviceMonitor.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "halyn.system/Log.h"
#include "halyn.system/platform.h"
#include "input_evdev.h"

namespace HalynSystem {

namespace {

std::mutex g_sourceLock;
InputSourceForTesting *g_source = nullptr;  // null: the real devices

InputSourceForTesting CurrentSource() {
    std::lock_guard<std::mutex> hold(g_sourceLock);
    if (g_source) return *g_source;
    InputSourceForTesting source;
    source.deviceFolder = "/dev/input";
    return source;
}

InputDeviceMonitor *g_facade = nullptr;
thread_local bool t_onWorker = false;
// Set on a worker that stopped itself: nobody joins it, so it closes its
// own stop descriptor. Otherwise the joining thread does, after the join.
thread_local bool t_closeStopOnExit = false;

}  // namespace

void InputDeviceMonitorImpl::SetSourceForTesting(const InputSourceForTesting &source) {
    std::lock_guard<std::mutex> hold(g_sourceLock);
    delete g_source;
    g_source = new InputSourceForTesting(source);
}

InputDeviceMonitor *InputDeviceMonitor::GetInstance() {
    if (!g_facade) g_facade = new InputDeviceMonitor;
    return g_facade;
}

void InputDeviceMonitor::DestroyInstance() {
    delete g_facade;
    g_facade = nullptr;
}

InputDeviceMonitorImpl *InputDeviceMonitorImpl::GetInstance() {
    // Lives until the process ends: callbacks may still be registered by
    // objects that are torn down late.
    static InputDeviceMonitorImpl *instance = new InputDeviceMonitorImpl;
    return instance;
}

InputDeviceMonitorImpl::InputDeviceMonitorImpl()
    : m_disableKbOnDebug(false),
      m_disableMouseOnDebug(true),
      m_idleTimeout(0),
      m_stopEvent(-1),
      m_starts(0),
      m_dispatchSeq(0),
      m_dispatchEnded(0),
      m_lastActivity(0),
      m_idle(false) {
    m_lastActivity = NowMicroseconds();
}

InputDeviceMonitorImpl::~InputDeviceMonitorImpl() { Stop(); }

int64_t InputDeviceMonitorImpl::NowMicroseconds() const {
    InputSourceForTesting source = CurrentSource();
    return source.clock ? source.clock() : int64_t(get_tick_count());
}

// ------------------------------------------------------------ registration

void InputDeviceMonitorImpl::RegisterHandler(const InputDeviceCallBack &callback) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_deviceCallbacks.push_back(callback);
    if (m_stopEvent == -1) {
        hold.unlock();
        Start();
    }
}

void InputDeviceMonitorImpl::RegisterHandler(const InputIdleCallBack &callback) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_idleCallbacks.push_back(callback);
    if (m_stopEvent == -1) {
        hold.unlock();
        Start();
    }
}

template <class L, class C>
static void RemoveFirst(L &list, const C &callback) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == callback) {
            list.erase(list.begin() + std::ptrdiff_t(i));
            return;
        }
    }
}

void InputDeviceMonitorImpl::WaitForDispatchLocked(std::unique_lock<std::mutex> &hold) {
    // A callback unregistering from inside a dispatch cannot wait for it.
    if (t_onWorker) return;
    uint64_t started = m_dispatchSeq;
    m_dispatchDone.wait(hold, [&] { return m_dispatchEnded >= started; });
}

void InputDeviceMonitorImpl::UnRegisterHandler(const InputDeviceCallBack &callback) {
    std::unique_lock<std::mutex> hold(m_lock);
    RemoveFirst(m_deviceCallbacks, callback);
    WaitForDispatchLocked(hold);
    if (m_deviceCallbacks.empty() && m_idleCallbacks.empty()) StopLocked(hold);
}

void InputDeviceMonitorImpl::UnRegisterHandler(const InputIdleCallBack &callback) {
    std::unique_lock<std::mutex> hold(m_lock);
    RemoveFirst(m_idleCallbacks, callback);
    WaitForDispatchLocked(hold);
    if (m_deviceCallbacks.empty() && m_idleCallbacks.empty()) StopLocked(hold);
}

void InputDeviceMonitorImpl::SetIdleTimeout(unsigned int seconds) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_idleTimeout = seconds;
}

bool InputDeviceMonitorImpl::GetDisableKbOnDebug() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_disableKbOnDebug;
}

void InputDeviceMonitorImpl::SetDisableKbOnDebug(bool value) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_disableKbOnDebug = value;
}

bool InputDeviceMonitorImpl::GetDisableMouseOnDebug() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_disableMouseOnDebug;
}

void InputDeviceMonitorImpl::SetDisableMouseOnDebug(bool value) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_disableMouseOnDebug = value;
}

// ------------------------------------------------------------ worker

void InputDeviceMonitorImpl::Start() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_stopEvent != -1) return;
    int stopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopEvent < 0) {
        HN_LOG_ERROR("eventfd failed, no input monitoring: " << strerror(errno));
        return;
    }
    InputSourceForTesting source = CurrentSource();
    m_stopEvent = stopEvent;
    ++m_starts;
    m_worker = std::thread([this, stopEvent, source] {
        pthread_setname_np(pthread_self(), "Halyn Input");
        t_onWorker = true;
        InputEvdev::RunWorker(*this, stopEvent, source);
        if (t_closeStopOnExit) close(stopEvent);
    });
}

void InputDeviceMonitorImpl::Stop() {
    std::unique_lock<std::mutex> hold(m_lock);
    StopLocked(hold);
}

void InputDeviceMonitorImpl::StopLocked(std::unique_lock<std::mutex> &hold) {
    if (m_stopEvent == -1) return;
    uint64_t one = 1;
    if (write(m_stopEvent, &one, sizeof one) != sizeof one)
        HN_LOG_ERROR("cannot signal the input worker: " << strerror(errno));
    int stopEvent = m_stopEvent;
    m_stopEvent = -1;
    std::thread worker = std::move(m_worker);
    bool onWorker = worker.get_id() == std::this_thread::get_id();
    hold.unlock();
    // The worker takes the lock to dispatch, so it is joined without it.
    if (onWorker) {
        t_closeStopOnExit = true;
        worker.detach();
    } else {
        if (worker.joinable()) worker.join();
        close(stopEvent);
    }
    hold.lock();
}

bool InputDeviceMonitorImpl::IsRunning() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stopEvent != -1;
}

unsigned int InputDeviceMonitorImpl::GetStartCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_starts;
}

// ------------------------------------------------------------ events

void InputDeviceMonitorImpl::OnKeyboard(int code, int value) {
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        m_lastActivity = NowMicroseconds();
        if (code >= 0) {
            if (value == 1 || value == 2)
                m_pressed.insert(code);
            else if (value == 0)
                m_pressed.erase(code);
        }
    }
    CheckIdle();
    if (code >= 0) PostInputDeviceStateChanged();
}

void InputDeviceMonitorImpl::OnActivity() {
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        m_lastActivity = NowMicroseconds();
    }
    CheckIdle();
}

void InputDeviceMonitorImpl::OnTimer() { CheckIdle(); }

void InputDeviceMonitorImpl::CheckIdle() {
    unsigned int timeout;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        timeout = m_idleTimeout;
    }
    if (timeout == 0) return;
    int change = -1;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        int64_t elapsed = (NowMicroseconds() - m_lastActivity) / 1000000;
        if (elapsed >= int64_t(timeout) && !m_idle) {
            m_idle = true;
            change = 1;
        } else if (elapsed < int64_t(timeout) && m_idle) {
            m_idle = false;
            change = 0;
        }
    }
    if (change >= 0) PostIdleEvent(change == 1);
}

void InputDeviceMonitorImpl::PostInputDeviceStateChanged() {
    Vector<InputDeviceCallBack> callbacks;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        callbacks = m_deviceCallbacks;
        ++m_dispatchSeq;
    }
    Set<int> pressed;
    {
        std::lock_guard<std::mutex> hold(m_stateLock);
        pressed = m_pressed;
    }
    InputDeviceStateChangedEvent event(pressed);
    for (std::size_t i = 0; i < callbacks.size(); ++i)
        if (callbacks[i].function) callbacks[i].function(event, callbacks[i].userData);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_dispatchEnded;
    }
    m_dispatchDone.notify_all();
}

void InputDeviceMonitorImpl::PostIdleEvent(bool idle) {
    Vector<InputIdleCallBack> callbacks;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        callbacks = m_idleCallbacks;
        ++m_dispatchSeq;
    }
    InputIdleEvent event = {idle};
    for (std::size_t i = 0; i < callbacks.size(); ++i)
        if (callbacks[i].function) callbacks[i].function(event, callbacks[i].userData);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_dispatchEnded;
    }
    m_dispatchDone.notify_all();
}

}  // namespace HalynSystem
