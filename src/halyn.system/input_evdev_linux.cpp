// Global input on Linux: the evdev nodes of the session, read without grabbing
// them, so other programs keep getting every event.
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <dirent.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "halyn.system/Log.h"
#include "input_evdev.h"

namespace HalynSystem {

int TranslateEvdevKeyCode(int code) {
    // Keyboard keys keep the virtual-key numbers of the ANSI layout that the
    // key-binding texts of applications already use.
    static const struct {
        int evdev;
        int key;
    } table[] = {
        {KEY_A, 0x00},        {KEY_S, 0x01},         {KEY_D, 0x02},          {KEY_F, 0x03},
        {KEY_H, 0x04},        {KEY_G, 0x05},         {KEY_Z, 0x06},          {KEY_X, 0x07},
        {KEY_C, 0x08},        {KEY_V, 0x09},         {KEY_102ND, 0x0A},      {KEY_B, 0x0B},
        {KEY_Q, 0x0C},        {KEY_W, 0x0D},         {KEY_E, 0x0E},          {KEY_R, 0x0F},
        {KEY_Y, 0x10},        {KEY_T, 0x11},         {KEY_1, 0x12},          {KEY_2, 0x13},
        {KEY_3, 0x14},        {KEY_4, 0x15},         {KEY_6, 0x16},          {KEY_5, 0x17},
        {KEY_EQUAL, 0x18},    {KEY_9, 0x19},         {KEY_7, 0x1A},          {KEY_MINUS, 0x1B},
        {KEY_8, 0x1C},        {KEY_0, 0x1D},         {KEY_RIGHTBRACE, 0x1E}, {KEY_O, 0x1F},
        {KEY_U, 0x20},        {KEY_LEFTBRACE, 0x21}, {KEY_I, 0x22},          {KEY_P, 0x23},
        {KEY_ENTER, 0x24},    {KEY_L, 0x25},         {KEY_J, 0x26},          {KEY_APOSTROPHE, 0x27},
        {KEY_K, 0x28},        {KEY_SEMICOLON, 0x29}, {KEY_BACKSLASH, 0x2A},  {KEY_COMMA, 0x2B},
        {KEY_SLASH, 0x2C},    {KEY_N, 0x2D},         {KEY_M, 0x2E},          {KEY_DOT, 0x2F},
        {KEY_TAB, 0x30},      {KEY_SPACE, 0x31},     {KEY_GRAVE, 0x32},      {KEY_BACKSPACE, 0x33},
        {KEY_ESC, 0x35},      {KEY_F17, 0x40},       {KEY_KPDOT, 0x41},      {KEY_KPASTERISK, 0x43},
        {KEY_KPPLUS, 0x45},   {KEY_NUMLOCK, 0x47},   {KEY_VOLUMEUP, 0x48},   {KEY_VOLUMEDOWN, 0x49},
        {KEY_MUTE, 0x4A},     {KEY_KPSLASH, 0x4B},   {KEY_KPENTER, 0x4C},    {KEY_KPMINUS, 0x4E},
        {KEY_F18, 0x4F},      {KEY_F19, 0x50},       {KEY_KPEQUAL, 0x51},    {KEY_KP0, 0x52},
        {KEY_KP1, 0x53},      {KEY_KP2, 0x54},       {KEY_KP3, 0x55},        {KEY_KP4, 0x56},
        {KEY_KP5, 0x57},      {KEY_KP6, 0x58},       {KEY_KP7, 0x59},        {KEY_F20, 0x5A},
        {KEY_KP8, 0x5B},      {KEY_KP9, 0x5C},       {KEY_F5, 0x60},         {KEY_F6, 0x61},
        {KEY_F7, 0x62},       {KEY_F3, 0x63},        {KEY_F8, 0x64},         {KEY_F9, 0x65},
        {KEY_F11, 0x67},      {KEY_F13, 0x69},       {KEY_F16, 0x6A},        {KEY_F14, 0x6B},
        {KEY_F10, 0x6D},      {KEY_F12, 0x6F},       {KEY_F15, 0x71},        {KEY_INSERT, 0x72},
        {KEY_HOME, 0x73},     {KEY_PAGEUP, 0x74},    {KEY_DELETE, 0x75},     {KEY_F4, 0x76},
        {KEY_END, 0x77},      {KEY_F2, 0x78},        {KEY_PAGEDOWN, 0x79},   {KEY_F1, 0x7A},
        {KEY_LEFT, 0x7B},     {KEY_RIGHT, 0x7C},     {KEY_DOWN, 0x7D},       {KEY_UP, 0x7E},
        {KEY_LEFTSHIFT, 257}, {KEY_RIGHTSHIFT, 258}, {KEY_LEFTALT, 259},     {KEY_RIGHTALT, 260},
        {KEY_LEFTCTRL, 261},  {KEY_RIGHTCTRL, 262},  {KEY_LEFTMETA, 263},    {KEY_RIGHTMETA, 264},
    };
    if (code >= BTN_LEFT && code <= BTN_TASK) return 265 + (code - BTN_LEFT);
    for (const auto &row : table)
        if (row.evdev == code) return row.key;
    return -1;
}

namespace InputEvdev {

namespace {

bool HasBit(const unsigned long *bits, int bit) {
    return (bits[bit / (8 * sizeof(long))] >> (bit % (8 * sizeof(long)))) & 1;
}

// A device that reports keys, buttons or motion; -1 otherwise. Nodes we may
// not read are skipped: the monitor asks for no privileges.
int OpenDevice(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    unsigned long bits[(EV_MAX + 8 * sizeof(long)) / (8 * sizeof(long))] = {0};
    if (ioctl(fd, EVIOCGBIT(0, sizeof bits), bits) < 0 ||
        !(HasBit(bits, EV_KEY) || HasBit(bits, EV_REL) || HasBit(bits, EV_ABS))) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Source {
    int fd;
    bool owned;
    std::string pending;   // a record split across reads (pipes only)
    std::set<int> held;    // evdev codes this source holds down
    bool dropped = false;  // events were lost: skip to the next SYN_REPORT
};

class Worker {
public:
    Worker(InputDeviceMonitorImpl &monitor, const InputSourceForTesting &source)
        : m_monitor(monitor), m_folder(source.deviceFolder.c_str()) {}

    void Scan() {
        DIR *dir = opendir(m_folder.c_str());
        if (!dir) return;
        while (struct dirent *entry = readdir(dir)) TryOpen(entry->d_name);
        closedir(dir);
    }
    void TryOpen(const std::string &name) {
        if (name.compare(0, 5, "event") != 0 || m_byName.count(name)) return;
        int fd = OpenDevice(m_folder + "/" + name);
        if (fd < 0) return;
        m_byName[name] = fd;
        m_sources.push_back(Source{fd, true, std::string(), std::set<int>(), false});
    }
    void AddPipe(int fd) {
        // Read until it is empty, like the devices, without blocking.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        m_sources.push_back(Source{fd, false, std::string(), std::set<int>(), false});
    }
    bool Empty() const { return m_sources.empty(); }

    // False when the source is gone (unplugged, or the pipe's writer closed).
    bool Read(Source &source) {
        char buffer[64 * sizeof(input_event)];
        for (;;) {
            ssize_t n = read(source.fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (n <= 0) return false;
            source.pending.append(buffer, size_t(n));
            size_t whole = source.pending.size() / sizeof(input_event);
            for (size_t i = 0; i < whole; ++i) {
                input_event event;
                memcpy(&event, source.pending.data() + i * sizeof event, sizeof event);
                Dispatch(source, event);
            }
            source.pending.erase(0, whole * sizeof(input_event));
        }
    }
    void Dispatch(Source &source, const input_event &event) {
        if (event.type == EV_SYN && event.code == SYN_DROPPED) {
            source.dropped = true;
            return;
        }
        if (source.dropped) {
            // What follows the loss up to the next report is partial.
            if (event.type == EV_SYN && event.code == SYN_REPORT) {
                source.dropped = false;
                Resync(source);
            }
            return;
        }
        if (event.type == EV_KEY) {
            if (event.value == 1 || event.value == 2) source.held.insert(event.code);
            if (event.value == 0) source.held.erase(event.code);
            m_monitor.OnKeyboard(TranslateEvdevKeyCode(event.code), event.value);
        } else if (event.type == EV_REL || event.type == EV_ABS) {
            m_monitor.OnActivity();
        }
    }
    // After lost events, the device's own key state says what is down; a
    // source that cannot tell (a pipe) has all its keys released.
    void Resync(Source &source) {
        unsigned long bits[(KEY_MAX + 8 * sizeof(long)) / (8 * sizeof(long))] = {0};
        bool known = ioctl(source.fd, EVIOCGKEY(sizeof bits), bits) >= 0;
        std::set<int> held = source.held;
        for (int code : held)
            if (!known || !HasBit(bits, code)) Release(source, code);
        if (!known) return;
        for (int code = 0; code <= KEY_MAX; ++code) {
            if (!HasBit(bits, code) || source.held.count(code)) continue;
            source.held.insert(code);
            m_monitor.OnKeyboard(TranslateEvdevKeyCode(code), 1);
        }
    }
    // A key-up for code, unless another source still holds it down.
    void Release(Source &source, int code) {
        source.held.erase(code);
        for (const Source &other : m_sources)
            if (&other != &source && other.held.count(code)) return;
        m_monitor.OnKeyboard(TranslateEvdevKeyCode(code), 0);
    }
    void Drop(size_t i) {
        // The keys of a vanished device would otherwise stay down for ever
        // (a push-to-talk key held while a keyboard is unplugged).
        std::set<int> held = m_sources[i].held;
        for (int code : held) Release(m_sources[i], code);
        if (m_sources[i].owned) {
            close(m_sources[i].fd);
            for (auto it = m_byName.begin(); it != m_byName.end(); ++it) {
                if (it->second == m_sources[i].fd) {
                    m_byName.erase(it);
                    break;
                }
            }
        }
        m_sources.erase(m_sources.begin() + std::ptrdiff_t(i));
    }
    ~Worker() {
        for (Source &s : m_sources)
            if (s.owned) close(s.fd);
    }

    std::vector<Source> m_sources;

private:
    InputDeviceMonitorImpl &m_monitor;
    std::string m_folder;
    std::map<std::string, int> m_byName;
};

}  // namespace

void RunWorker(InputDeviceMonitorImpl &monitor, int stopEvent, const InputSourceForTesting &source) {
    Worker worker(monitor, source);
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // udev creates a node first and sets its mode afterwards.
    if (watch >= 0 && inotify_add_watch(watch, source.deviceFolder.c_str(), IN_CREATE | IN_ATTRIB) < 0) {
        close(watch);
        watch = -1;
    }
    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timer >= 0) {
        int ms = source.tickMilliseconds > 0 ? source.tickMilliseconds : 1000;
        itimerspec period = {};
        period.it_value.tv_nsec = 1;  // first check at once
        period.it_interval.tv_sec = ms / 1000;
        period.it_interval.tv_nsec = long(ms % 1000) * 1000000L;
        timerfd_settime(timer, 0, &period, nullptr);
    } else {
        HN_LOG_ERROR("timerfd_create failed, no idle detection: " << strerror(errno));
    }
    worker.Scan();
    if (source.eventPipe >= 0) worker.AddPipe(source.eventPipe);
    if (worker.Empty()) HN_LOG_INFO("No readable input device; only idle detection runs");

    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back(pollfd{stopEvent, POLLIN, 0});
        fds.push_back(pollfd{timer, POLLIN, 0});
        fds.push_back(pollfd{watch, POLLIN, 0});
        for (const Source &s : worker.m_sources) fds.push_back(pollfd{s.fd, POLLIN, 0});
        int n = poll(fds.data(), fds.size(), -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            HN_LOG_ERROR("poll failed, input monitoring ends: " << strerror(errno));
            break;
        }
        if (fds[0].revents) break;
        if (fds[1].revents & POLLIN) {
            uint64_t expirations;
            if (read(timer, &expirations, sizeof expirations) == sizeof expirations) monitor.OnTimer();
        }
        if (fds[2].revents & POLLIN) {
            alignas(inotify_event) char buffer[4096];
            ssize_t len = read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= len;) {
                const inotify_event *e = reinterpret_cast<const inotify_event *>(buffer + at);
                if (e->len) worker.TryOpen(e->name);
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        // Sources may have been added above; only the polled ones are read.
        for (size_t i = fds.size() - 3; i-- > 0;) {
            if (!fds[3 + i].revents) continue;
            if (!worker.Read(worker.m_sources[i])) worker.Drop(i);
        }
    }
    if (watch >= 0) close(watch);
    if (timer >= 0) close(timer);
}

}  // namespace InputEvdev
}  // namespace HalynSystem
