// The global input monitor: watches the session's keyboards and mice (even
// while the application is in the background), keeps the set of keys and
// mouse buttons held as key codes, and calls the registered callbacks when
// that set changes; it also reports when no input has arrived for the idle
// time-out. It only listens: input is never grabbed or altered, and devices
// it may not read are skipped. With none readable only idle detection runs,
// and one Info line per worker start says so.
//
// Registration and settings may come from any thread. Callbacks run on the
// monitor's own worker thread, which exists while at least one callback is
// registered; they must hand their work to their own apartment. Once
// UnRegisterHandler returns (on any thread but the worker), that callback is
// not running and will not be called again.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "halyn.system/MemoryAllocator.h"
#include "halyn.system/Set.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"

namespace HalynSystem {

class InputDeviceStateChangedEvent {
public:
    explicit InputDeviceStateChangedEvent(const Set<int> &pressed) : m_pressed(pressed) {}
    // The codes held at the moment of the notification.
    const Set<int> &GetPressedKeys() const { return m_pressed; }

private:
    Set<int> m_pressed;
};

struct InputIdleEvent {
    bool idle;  // true: no input for the idle time-out
};

struct InputDeviceCallBack {
    void (*function)(const InputDeviceStateChangedEvent &event, void *userData);
    void *userData;
    bool operator==(const InputDeviceCallBack &o) const { return function == o.function && userData == o.userData; }
};

struct InputIdleCallBack {
    void (*function)(const InputIdleEvent &event, void *userData);
    void *userData;
    bool operator==(const InputIdleCallBack &o) const { return function == o.function && userData == o.userData; }
};

// Test seam: where input comes from. Applies to workers started afterwards.
struct InputSourceForTesting {
    // Folder watched for event* device nodes. Default: /dev/input.
    String deviceFolder;
    // Read end of a pipe of struct input_event records, read like one more
    // device; -1 for none. The test owns it.
    int eventPipe = -1;
    // Monotonic microseconds for idle time; null: the tick clock.
    int64_t (*clock)() = nullptr;
    // Period of the idle check. Default: 1000 ms.
    int tickMilliseconds = 1000;
};

class InputDeviceMonitorImpl : public CustomAlloc {
public:
    static InputDeviceMonitorImpl *GetInstance();

    void RegisterHandler(const InputDeviceCallBack &callback);
    void RegisterHandler(const InputIdleCallBack &callback);
    void UnRegisterHandler(const InputDeviceCallBack &callback);
    void UnRegisterHandler(const InputIdleCallBack &callback);
    // Seconds without input before the idle callbacks hear true; 0 turns
    // idle detection off (the default).
    void SetIdleTimeout(unsigned int seconds);
    bool GetDisableKbOnDebug();
    void SetDisableKbOnDebug(bool value);
    bool GetDisableMouseOnDebug();
    void SetDisableMouseOnDebug(bool value);

    // Starts the worker when none runs.
    void Start();
    // Ends the worker and waits for it (not when called on the worker).
    void Stop();
    bool IsRunning();
    // How many workers were started so far, for tests.
    unsigned int GetStartCount();

    static void SetSourceForTesting(const InputSourceForTesting &source);

    // ---- called by the input source on the worker thread
    // A key or button code went down (1), up (0) or repeated (2).
    void OnKeyboard(int code, int value);
    // Pointer motion or another event that counts as activity only.
    void OnActivity();
    void OnTimer();

private:
    InputDeviceMonitorImpl();
    ~InputDeviceMonitorImpl();
    void CheckIdle();
    void PostInputDeviceStateChanged();
    void PostIdleEvent(bool idle);
    void StopLocked(std::unique_lock<std::mutex> &hold);
    // Waits until no dispatch that may hold a removed callback still runs.
    void WaitForDispatchLocked(std::unique_lock<std::mutex> &hold);
    int64_t NowMicroseconds() const;

    std::mutex m_lock;  // the lists, flags, time-out and worker handle
    std::condition_variable m_dispatchDone;
    Vector<InputDeviceCallBack> m_deviceCallbacks;
    Vector<InputIdleCallBack> m_idleCallbacks;
    bool m_disableKbOnDebug;
    bool m_disableMouseOnDebug;
    unsigned int m_idleTimeout;
    std::thread m_worker;
    int m_stopEvent;  // the running worker's stop eventfd; -1 without one
    unsigned int m_starts;
    uint64_t m_dispatchSeq;    // dispatches started
    uint64_t m_dispatchEnded;  // dispatches ended

    // Touched by the worker; a lock of their own because a stopping worker
    // and its successor may overlap for a moment.
    std::mutex m_stateLock;
    Set<int> m_pressed;
    int64_t m_lastActivity;
    bool m_idle;
};

// The facade every caller uses; it forwards to the implementation.
class InputDeviceMonitor : public CustomAlloc {
public:
    enum : int {
        KEYCODE_LEFT_SHIFT = 257,
        KEYCODE_RIGHT_SHIFT = 258,
        KEYCODE_LEFT_ALT = 259,
        KEYCODE_RIGHT_ALT = 260,
        KEYCODE_LEFT_CTRL = 261,
        KEYCODE_RIGHT_CTRL = 262,
        KEYCODE_LEFT_COMMAND = 263,
        KEYCODE_RIGHT_COMMAND = 264,
        KEYCODE_LEFT_MOUSE = 265,
        KEYCODE_RIGHT_MOUSE = 266,
        KEYCODE_MIDDLE_MOUSE = 267,
    };

    static InputDeviceMonitor *GetInstance();
    static void DestroyInstance();

    void RegisterHandler(const InputDeviceCallBack &callback) { Impl()->RegisterHandler(callback); }
    void RegisterHandler(const InputIdleCallBack &callback) { Impl()->RegisterHandler(callback); }
    void UnRegisterHandler(const InputDeviceCallBack &callback) { Impl()->UnRegisterHandler(callback); }
    void UnRegisterHandler(const InputIdleCallBack &callback) { Impl()->UnRegisterHandler(callback); }
    void SetIdleTimeout(unsigned int seconds) { Impl()->SetIdleTimeout(seconds); }
    bool GetDisableKbOnDebug() { return Impl()->GetDisableKbOnDebug(); }
    void SetDisableKbOnDebug(bool value) { Impl()->SetDisableKbOnDebug(value); }
    bool GetDisableMouseOnDebug() { return Impl()->GetDisableMouseOnDebug(); }
    void SetDisableMouseOnDebug(bool value) { Impl()->SetDisableMouseOnDebug(value); }

private:
    static InputDeviceMonitorImpl *Impl() { return InputDeviceMonitorImpl::GetInstance(); }
};

// The key code of an evdev key or button code; -1 for keys without one
// (Caps Lock, Fn, keys outside the table).
int TranslateEvdevKeyCode(int evdevCode);

}  // namespace HalynSystem
