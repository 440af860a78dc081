// The power manager on Linux. One thread polls four descriptors: the system
// bus (logind's PrepareForSleep), an inotify watch on the sound device folder,
// a periodic timerfd for the clock check, and an eventfd that Stop writes. A
// seam pipe lets tests inject notices through the same thread. libsystemd is
// loaded only while a bus is open: without a system bus (containers, CI) the
// process does not hold it and the half dozen libraries it brings.
#include "halyn.system/PowerManager.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <systemd/sd-bus.h>

#include "halyn.system/Log.h"
#include "halyn.system/MessageRouter.h"
#include "halyn.system/Object.h"

namespace HalynSystem {

namespace {

// Plain mutex, never destroyed: the manager's statics must not hold library
// memory past shutdown, and a Stop may race static destruction.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

struct Locked {
    Locked() { pthread_mutex_lock(&g_lock); }
    ~Locked() { pthread_mutex_unlock(&g_lock); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

PowerManagerSeam g_seam;  // guarded by g_lock

class RouterSink : public IPowerNoticeSink {
public:
    void SetPowerState(int state) override {
        if (MessageRouter::IsActive()) MessageRouter::Get()->SetPowerState(state);
    }
    void DeviceAdded() override {
        if (MessageRouter::IsActive()) MessageRouter::Get()->DeviceAdded();
    }
};
RouterSink g_routerSink;

int64_t SystemSuspendedTime() {
    struct timespec boot, mono;
    clock_gettime(CLOCK_BOOTTIME, &boot);
    clock_gettime(CLOCK_MONOTONIC, &mono);
    return (int64_t(boot.tv_sec) - mono.tv_sec) * 1000000 + (boot.tv_nsec - mono.tv_nsec) / 1000;
}

uint64_t MonotonicMicroseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000 + uint64_t(now.tv_nsec) / 1000;
}

void CloseFd(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void LogErrno(const char *what, int error) {
    if (GetLogMask() & LogWarning) {
        char buffer[128];
        const char *text = strerror_r(error, buffer, sizeof buffer);
        HN_LOG_WARNING(what << " failed: " << text);
    }
}

bool IsSoundDeviceName(const char *name) { return strncmp(name, "controlC", 8) == 0 || strncmp(name, "pcmC", 4) == 0; }

// The bus calls the monitor makes, from a libsystemd of its own; each
// pointer has the type its declaration in sd-bus.h gives.
#define HALYN_BUS_CALLS(X)                                     \
    X(open_system, sd_bus_open_system)                         \
    X(match_signal, sd_bus_match_signal)                       \
    X(slot_unref, sd_bus_slot_unref)                           \
    X(flush_close_unref, sd_bus_flush_close_unref)             \
    X(call_method_async, sd_bus_call_method_async)             \
    X(message_is_method_error, sd_bus_message_is_method_error) \
    X(message_read, sd_bus_message_read)                       \
    X(get_timeout, sd_bus_get_timeout)                         \
    X(process, sd_bus_process)                                 \
    X(get_events, sd_bus_get_events)                           \
    X(get_fd, sd_bus_get_fd)

struct BusLibrary {
    void *handle = nullptr;
#define HALYN_BUS_POINTER(name, symbol) decltype(&::symbol) name = nullptr;
    HALYN_BUS_CALLS(HALYN_BUS_POINTER)
#undef HALYN_BUS_POINTER

    bool Load() {
        handle = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return false;
        bool all = true;
#define HALYN_BUS_BIND(name, symbol) \
    all = (name = reinterpret_cast<decltype(&::symbol)>(dlsym(handle, #symbol))) != nullptr && all;
        HALYN_BUS_CALLS(HALYN_BUS_BIND)
#undef HALYN_BUS_BIND
        if (all) return true;
        Unload();
        return false;
    }
    void Unload() {
        if (handle) dlclose(handle);
        handle = nullptr;
    }
};

// The state of one monitor run, shared by the thread and Stop; the
// descriptors live as long as the context, so Stop can always write.
class PowerContext : public FreeThreadedObject {
    HALYN_CLASS_NAME(PowerContext, FreeThreadedObject)

public:
    PowerContext(const PowerManagerSeam &seam) : seam(seam) {
        stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            injectRead = fds[0];
            injectWrite = fds[1];
        }
    }
    ~PowerContext() override {
        CloseFd(stopFd);
        CloseFd(injectRead);
        CloseFd(injectWrite);
    }

    // Guarded by g_lock.
    bool started = false;
    bool usingBus = false;

    const PowerManagerSeam seam;
    int stopFd = -1;
    int injectRead = -1;
    int injectWrite = -1;
};

PowerContext *g_current = nullptr;  // one reference, guarded by g_lock

// Everything the monitor thread owns; closed when the thread ends.
class Monitor {
public:
    explicit Monitor(PowerContext *context)
        : m_context(context), m_sink(context->seam.sink ? context->seam.sink : &g_routerSink) {}
    ~Monitor() {
        CloseBus();
        CloseFd(m_inotify);
        CloseFd(m_timer);
    }
    Monitor(const Monitor &) = delete;
    Monitor &operator=(const Monitor &) = delete;

    void Setup();
    void Run();

private:
    static int OnPrepareForSleep(sd_bus_message *message, void *userdata, sd_bus_error *error);
    static int OnInhibitReply(sd_bus_message *message, void *userdata, sd_bus_error *error);

    bool OpenBus();
    void CloseBus();
    void RequestInhibitor();
    void ReleaseInhibitor() { CloseFd(m_inhibitor); }
    void Sleep();
    void Wake();
    void ProcessBus();
    void ReadInotify();
    void ReadInjected();
    void CheckClock();
    void NoteDeviceChange() { m_deviceDue = MonotonicMicroseconds() + uint64_t(QuietMs()) * 1000; }
    int QuietMs() const { return m_context->seam.quietMs > 0 ? m_context->seam.quietMs : 250; }
    int64_t SuspendedTime() const {
        return m_context->seam.suspendedTime ? m_context->seam.suspendedTime() : SystemSuspendedTime();
    }
    int PollTimeout() const;

    PowerContext *m_context;
    IPowerNoticeSink *m_sink;
    BusLibrary m_sd;
    sd_bus *m_bus = nullptr;
    sd_bus_slot *m_match = nullptr;
    sd_bus_slot *m_inhibitCall = nullptr;
    int m_inhibitor = -1;
    int m_inotify = -1;
    int m_timer = -1;
    int64_t m_lastSuspended = 0;
    uint64_t m_deviceDue = 0;  // monotonic µs at which a burst is reported; 0 none
};

bool Monitor::OpenBus() {
    if (m_context->seam.noBus) return false;
    if (!m_sd.Load()) return false;
    int rc = m_sd.open_system(&m_bus);
    if (rc < 0) {
        m_bus = nullptr;
        m_sd.Unload();
        return false;
    }
    rc = m_sd.match_signal(m_bus, &m_match, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "PrepareForSleep", OnPrepareForSleep, this);
    if (rc < 0) {
        LogErrno("sd_bus_match_signal", -rc);
        CloseBus();
        return false;
    }
    RequestInhibitor();
    return true;
}

void Monitor::CloseBus() {
    ReleaseInhibitor();
    if (!m_sd.handle) return;
    m_inhibitCall = m_sd.slot_unref(m_inhibitCall);
    m_match = m_sd.slot_unref(m_match);
    if (m_bus) m_bus = m_sd.flush_close_unref(m_bus);
    m_sd.Unload();
}

// Asks logind for a delay lock, so the system waits for our sleep notice
// before it suspends. The reply comes through sd_bus_process.
void Monitor::RequestInhibitor() {
    if (!m_bus || m_inhibitor >= 0 || m_inhibitCall) return;
    int rc = m_sd.call_method_async(m_bus, &m_inhibitCall, "org.freedesktop.login1", "/org/freedesktop/login1",
                                    "org.freedesktop.login1.Manager", "Inhibit", OnInhibitReply, this, "ssss", "sleep",
                                    "Halyn", "Telling apartments about sleep", "delay");
    if (rc < 0) LogErrno("Inhibit", -rc);
}

int Monitor::OnInhibitReply(sd_bus_message *message, void *userdata, sd_bus_error *) {
    Monitor *self = static_cast<Monitor *>(userdata);
    self->m_inhibitCall = self->m_sd.slot_unref(self->m_inhibitCall);
    if (self->m_sd.message_is_method_error(message, nullptr)) return 0;  // no logind: no delay lock
    int fd = -1;
    if (self->m_sd.message_read(message, "h", &fd) < 0 || fd < 0) return 0;
    // The descriptor belongs to the reply message.
    self->m_inhibitor = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    return 0;
}

int Monitor::OnPrepareForSleep(sd_bus_message *message, void *userdata, sd_bus_error *) {
    Monitor *self = static_cast<Monitor *>(userdata);
    int goingToSleep = 0;
    if (self->m_sd.message_read(message, "b", &goingToSleep) < 0) return 0;
    if (goingToSleep)
        self->Sleep();
    else
        self->Wake();
    return 0;
}

void Monitor::Sleep() {
    m_sink->SetPowerState(0);
    // The broadcast only queues messages; now the system may go.
    ReleaseInhibitor();
}

void Monitor::Wake() {
    m_sink->SetPowerState(1);
    RequestInhibitor();
}

void Monitor::Setup() {
    bool usingBus = OpenBus();
    {
        Locked locked;
        m_context->usingBus = usingBus;
    }
    if (!m_bus) m_lastSuspended = SuspendedTime();

    const char *path = m_context->seam.soundDevicePath ? m_context->seam.soundDevicePath : "/dev/snd";
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) {
        LogErrno("inotify_init1", errno);
    } else if (inotify_add_watch(m_inotify, path, IN_CREATE | IN_DELETE) < 0) {
        // No sound devices at all is an ordinary machine.
        if (errno != ENOENT && errno != ENOTDIR) LogErrno("inotify_add_watch", errno);
        CloseFd(m_inotify);
    }

    m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timer < 0) {
        LogErrno("timerfd_create", errno);
    } else {
        int ms = m_context->seam.tickMs > 0 ? m_context->seam.tickMs : 1000;
        struct itimerspec period = {};
        period.it_interval.tv_sec = ms / 1000;
        period.it_interval.tv_nsec = long(ms % 1000) * 1000000;
        period.it_value = period.it_interval;
        if (timerfd_settime(m_timer, 0, &period, nullptr) < 0) LogErrno("timerfd_settime", errno);
    }
}

int Monitor::PollTimeout() const {
    uint64_t now = MonotonicMicroseconds();
    uint64_t due = UINT64_MAX;
    if (m_deviceDue) due = m_deviceDue;
    if (m_bus) {
        uint64_t busDue = UINT64_MAX;  // absolute CLOCK_MONOTONIC µs
        if (m_sd.get_timeout(m_bus, &busDue) >= 0 && busDue < due) due = busDue;
    }
    if (due == UINT64_MAX) return -1;
    if (due <= now) return 0;
    uint64_t ms = (due - now + 999) / 1000;
    return ms > 60000 ? 60000 : int(ms);
}

void Monitor::ProcessBus() {
    for (;;) {
        int rc = m_sd.process(m_bus, nullptr);
        if (rc == 0) return;
        if (rc < 0) {
            // The bus went away (logind or the bus restarted): fall back to
            // the clock rather than spin on a dead connection.
            LogErrno("sd_bus_process", -rc);
            {
                Locked locked;
                m_context->usingBus = false;
            }
            CloseBus();
            m_lastSuspended = SuspendedTime();
            return;
        }
    }
}

void Monitor::ReadInotify() {
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = read(m_inotify, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (char *p = buffer; p < buffer + n;) {
            struct inotify_event *event = reinterpret_cast<struct inotify_event *>(p);
            if (event->len > 0 && IsSoundDeviceName(event->name)) NoteDeviceChange();
            p += sizeof(struct inotify_event) + event->len;
        }
    }
}

void Monitor::ReadInjected() {
    char notices[64];
    for (;;) {
        ssize_t n = read(m_context->injectRead, notices, sizeof notices);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
            if (notices[i] == 's')
                Sleep();
            else if (notices[i] == 'w')
                Wake();
            else if (notices[i] == 'd')
                NoteDeviceChange();
        }
    }
}

void Monitor::CheckClock() {
    uint64_t expirations;
    while (read(m_timer, &expirations, sizeof expirations) > 0) {
    }
    if (m_bus) return;
    int64_t suspended = SuspendedTime();
    int64_t growth = suspended - m_lastSuspended;
    m_lastSuspended = suspended;
    if (growth > PowerManager::kSuspendJumpMicroseconds) {
        // We only learn of the sleep after the wake.
        m_sink->SetPowerState(0);
        m_sink->SetPowerState(1);
    }
}

void Monitor::Run() {
    for (;;) {
        struct pollfd fds[5];
        int count = 0;
        fds[count++] = {m_context->stopFd, POLLIN, 0};
        int injectAt = count;
        fds[count++] = {m_context->injectRead, POLLIN, 0};
        int busAt = -1, inotifyAt = -1, timerAt = -1;
        if (m_bus) {
            int events = m_sd.get_events(m_bus);
            busAt = count;
            fds[count++] = {m_sd.get_fd(m_bus), short(events < 0 ? POLLIN : events), 0};
        }
        if (m_inotify >= 0) {
            inotifyAt = count;
            fds[count++] = {m_inotify, POLLIN, 0};
        }
        if (m_timer >= 0) {
            timerAt = count;
            fds[count++] = {m_timer, POLLIN, 0};
        }
        int rc = poll(fds, nfds_t(count), PollTimeout());
        if (rc < 0) {
            if (errno == EINTR) continue;
            LogErrno("poll", errno);
            return;
        }
        if (fds[0].revents) return;
        {
            Locked locked;
            if (!m_context->started) return;
        }
        if (fds[injectAt].revents) ReadInjected();
        // The bus is processed on every pass: its own time-outs need it too.
        if (m_bus && busAt >= 0) ProcessBus();
        if (inotifyAt >= 0 && fds[inotifyAt].revents) ReadInotify();
        if (timerAt >= 0 && fds[timerAt].revents) CheckClock();
        if (m_deviceDue && MonotonicMicroseconds() >= m_deviceDue) {
            m_deviceDue = 0;
            m_sink->DeviceAdded();
        }
    }
}

}  // namespace

SmartPtr<Thread> PowerManager::Start() {
    PowerContext *context;
    {
        Locked locked;
        if (g_current) {
            // The router holds one monitor only; a second Start while one
            // runs would orphan it.
            HN_LOG_WARNING("PowerManager::Start: a monitor is already running");
            return SmartPtr<Thread>();
        }
        context = new PowerContext(g_seam);
        if (context->stopFd < 0) {
            LogErrno("eventfd", errno);
            context->DecRef();
            return SmartPtr<Thread>();
        }
        context->started = true;
        context->AddRef();  // the thread's reference
        g_current = context;
    }
    SmartPtr<Thread> thread = Thread::Create(MonitorPower, context, "Halyn Power Manager", 0, -1);
    if (thread.IsNull()) {
        Locked locked;
        if (g_current == context) g_current = nullptr;
        context->DecRef();  // the thread's
        context->DecRef();  // g_current's
    }
    return thread;
}

void PowerManager::Stop(const SmartPtr<Thread> &thread) {
    if (thread.IsNull()) return;
    PowerContext *context;
    {
        Locked locked;
        context = g_current;
        g_current = nullptr;
        if (context) {
            context->started = false;
            uint64_t one = 1;
            if (write(context->stopFd, &one, sizeof one) < 0 && errno != EAGAIN) LogErrno("eventfd write", errno);
        }
    }
    if (!thread->Join(TimeSpan::FromSeconds(1)) && (GetLogMask() & LogWarning))
        HN_LOG_WARNING("Failed to join thread " << HN_NAMED_ARG("t.GetId()", thread->GetId()));
    if (context) context->DecRef();
}

void PowerManager::MonitorPower(Object *argument) {
    PowerContext *context = static_cast<PowerContext *>(argument);
    bool started;
    {
        Locked locked;
        started = context->started;
    }
    // A Stop that came first ends the thread before anything is registered.
    if (started) {
        Monitor monitor(context);
        monitor.Setup();
        monitor.Run();
        Locked locked;
        context->usingBus = false;
    }
    context->DecRef();
}

String PowerManager::xxx(unsigned int code) {
    char bytes[4];
    memcpy(bytes, &code, sizeof bytes);
    return String(bytes, 4);
}

void PowerManager::SetSeamForTesting(const PowerManagerSeam *seam) {
    Locked locked;
    g_seam = seam ? *seam : PowerManagerSeam();
}

bool PowerManager::InjectForTesting(char notice) {
    if (notice != 's' && notice != 'w' && notice != 'd') return false;
    Locked locked;
    if (!g_current || g_current->injectWrite < 0) return false;
    return write(g_current->injectWrite, &notice, 1) == 1;
}

bool PowerManager::IsUsingBusForTesting() {
    Locked locked;
    return g_current && g_current->usingBus;
}

}  // namespace HalynSystem
