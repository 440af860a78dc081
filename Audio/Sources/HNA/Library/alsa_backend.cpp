// The ALSA back end: "default" and every hw PCM as devices, one blocking I/O
// thread per stream (FLOAT_LE through the plug layer, which converts rate and
// channels), and hot-plug from inotify on /dev/snd or, without it, from
// polling the card list. libasound is opened with the first ALSA back end or
// stream, so a process on the virtual devices does not map it.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "HnaBackend.h"
#include "TWLogger.h"

namespace Hna {

namespace {

// The ALSA calls, bound once from libasound.
#define HNA_ALSA_FUNCTIONS(X) \
    X(snd_card_next) \
    X(snd_ctl_card_info) \
    X(snd_ctl_card_info_get_id) \
    X(snd_ctl_card_info_get_name) \
    X(snd_ctl_card_info_sizeof) \
    X(snd_ctl_close) \
    X(snd_ctl_open) \
    X(snd_ctl_pcm_info) \
    X(snd_ctl_pcm_next_device) \
    X(snd_lib_error_set_handler) \
    X(snd_pcm_close) \
    X(snd_pcm_drop) \
    X(snd_pcm_hw_params_any) \
    X(snd_pcm_hw_params_set_rate_near) \
    X(snd_pcm_hw_params_sizeof) \
    X(snd_pcm_info_get_name) \
    X(snd_pcm_info_set_device) \
    X(snd_pcm_info_set_stream) \
    X(snd_pcm_info_set_subdevice) \
    X(snd_pcm_info_sizeof) \
    X(snd_pcm_open) \
    X(snd_pcm_prepare) \
    X(snd_pcm_readi) \
    X(snd_pcm_recover) \
    X(snd_pcm_set_params) \
    X(snd_pcm_writei)

// Each pointer takes its type from the ALSA header's declaration, which names the function without
// calling it, so the program needs no link against libasound.
struct AlsaLibrary {
#define HNA_ALSA_POINTER(f) decltype(&::f) f = nullptr;
    HNA_ALSA_FUNCTIONS(HNA_ALSA_POINTER)
#undef HNA_ALSA_POINTER
};
// The pointers stay null until LoadAlsa has run, so a call through g_alsa is valid only after it
// returned true.
AlsaLibrary g_alsa;

// True once every call is bound; the library then stays for the process.
bool LoadAlsa() {
    // The initializer of a local static runs once even when several threads arrive together, and
    // the others wait for it. A failure is remembered too: later calls return false without trying
    // again.
    static const bool loaded = [] {
        void *handle = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            HNA_LOG("alsa: %s", dlerror());
            return false;
        }
        bool all = true;
// The lookup stands to the left of && so that it runs for every name. With all on the left, the
// first missing call would short-circuit the rest and leave them unbound.
#define HNA_ALSA_BIND(f) all = (g_alsa.f = reinterpret_cast<decltype(&::f)>(dlsym(handle, #f))) != nullptr && all;
        HNA_ALSA_FUNCTIONS(HNA_ALSA_BIND)
#undef HNA_ALSA_BIND
        if (!all) HNA_LOG("alsa: libasound.so.2 lacks a call this back end makes");
        return all;
    }();
    return loaded;
}

// A macro and not a function, because alloca memory lasts until the function that called it
// returns. The size comes from the loaded library, and the zero fill gives the structure a defined
// start.
#define HNA_ALSA_ALLOCA(ptr, type)                                    \
    do {                                                              \
        ptr = static_cast<type##_t *>(alloca(g_alsa.type##_sizeof())); \
        std::memset(ptr, 0, g_alsa.type##_sizeof());                   \
    } while (0)

// The latency asked of ALSA in SetFormat: 40 ms, which is 1920 frames at 48000 Hz, or four of the
// 10 ms periods that Start chooses.
const unsigned kLatencyUs = 40000;

// One pending error per direction, not per stream; 0 means none.
std::atomic<int> g_injectedError[2];

// The exchange clears the slot as it reads it, so one injected error fails one block. With two
// streams of the same direction, whichever gets here first takes it.
snd_pcm_sframes_t TakeInjectedError(Direction direction) { return g_injectedError[direction].exchange(0); }

// The watchers of one back end, shared with its streams: a stream whose
// device is gone tells them, as the hot-plug watcher would.
class WatcherList {
public:
    // Pairs are not checked for duplicates: one added twice is called twice per change and needs
    // two removals.
    void Add(ChangeCallback callback, void *context) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_list.push_back({callback, context});
    }
    // True when none are left.
    bool Remove(ChangeCallback callback, void *context) {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_list.begin(); it != m_list.end(); ++it)
            if (it->first == callback && it->second == context) {
                // Only the first match goes, and the loop must end here because erase invalidates
                // the iterator. An unknown pair removes nothing, and the result still tells
                // whether the list is empty.
                m_list.erase(it);
                break;
            }
        return m_list.empty();
    }
    void Fire() {
        // The callbacks run on a copy, outside the lock, so one that adds or removes a watcher
        // does not deadlock. In return, a watcher removed while this runs can still get one last
        // call.
        std::vector<std::pair<ChangeCallback, void *>> copy;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            copy = m_list;
        }
        for (auto &w : copy) w.first(w.second);
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<ChangeCallback, void *>> m_list;
};

// Installed in libasound as its error handler, so its messages reach the log. Text longer than 255
// characters is cut.
void AlsaErrorHandler(const char *file, int line, const char *function, int err, const char *fmt, ...) {
    char text[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    HNA_LOG("alsa %s:%d %s: %s (%d)", file, line, function, text, err);
}

// The names of /dev/snd that are sound devices (control and PCM nodes).
bool IsSoundDeviceName(const char *name) {
    // For example controlC0 and pcmC0D0p match, while timer and seq do not.
    return std::strncmp(name, "controlC", 8) == 0 || std::strncmp(name, "pcmC", 4) == 0;
}

void NameThread(const char *name) {
    pthread_setname_np(pthread_self(), name);
    struct rlimit rl;
    // Real-time scheduling is asked for only where the process limit allows it, at priority 10 or
    // the limit if lower: a limit of 95 gives 10, a limit of 5 gives 5. If the request fails, the
    // thread runs on at normal priority.
    if (getrlimit(RLIMIT_RTPRIO, &rl) == 0 && rl.rlim_cur > 0) {
        struct sched_param p;
        p.sched_priority = int(rl.rlim_cur < 10 ? rl.rlim_cur : 10);
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
    }
}

class AlsaStream : public BackendStream {
public:
    // Takes over pcm, which the destructor closes. The watcher list may be null.
    AlsaStream(Direction direction, snd_pcm_t *pcm, std::shared_ptr<WatcherList> watchers)
        : m_direction(direction), m_pcm(pcm), m_watchers(std::move(watchers)) {}
    ~AlsaStream() override {
        // The I/O thread uses m_pcm, so it is ended before the handle is closed.
        Stop();
        g_alsa.snd_pcm_close(m_pcm);
    }

    int EnableIo() override { return 0; }
    int GetNativeRate(double *rate) override {
        snd_pcm_hw_params_t *hw;
        HNA_ALSA_ALLOCA(hw, snd_pcm_hw_params);
        int err = g_alsa.snd_pcm_hw_params_any(m_pcm, hw);
        unsigned r = 48000;
        int dir = 0;
        // Asks for 48000 and gets the nearest rate the PCM offers, so a device fixed at 44100
        // reports 44100. The parameters are only probed here and never installed, which leaves the
        // PCM's setup as it was.
        if (err >= 0) err = g_alsa.snd_pcm_hw_params_set_rate_near(m_pcm, hw, &r, &dir);
        if (err < 0) return err;
        *rate = r;
        return 0;
    }
    int SetFormat(uint32_t rate, uint32_t channels) override {
        // The 1 lets ALSA resample, so a rate the hardware lacks is still accepted. m_rate and
        // m_channels change only on success, since Start sizes its blocks from them.
        int err = g_alsa.snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1,
                                     kLatencyUs);
        if (err < 0) return err;
        m_rate = rate;
        m_channels = channels;
        return 0;
    }
    int SetClient(StreamClient *client) override {
        // The I/O loops read this pointer without a lock, so it has to be set before Start.
        m_client = client;
        return 0;
    }
    int Prepare() override { return g_alsa.snd_pcm_prepare(m_pcm); }
    int Start() override {
        // A thread that ended by itself, as after -ENODEV, is still joinable, so Start does
        // nothing until Stop has collected it.
        if (m_thread.joinable()) return 0;
        m_stop = false;
        // A period is 10 ms: 480 frames at 48000 Hz, 441 at 44100 Hz. Rates under 100 Hz would
        // give 0, hence the floor of one frame.
        m_period = m_rate / 100 > 0 ? m_rate / 100 : 1;
        // Sized before the thread exists; the loops never resize it.
        m_buffer.assign(size_t(m_period) * (m_channels ? m_channels : 1), 0.0f);
        try {
            m_thread = std::thread([this] { m_direction == kDirectionCapture ? CaptureLoop() : RenderLoop(); });
        } catch (...) {
            // std::thread reports a failed start by throwing; callers of this interface get a
            // negative errno instead.
            return -EAGAIN;
        }
        return 0;
    }
    int Stop() override {
        if (!m_thread.joinable()) return 0;
        // The flag goes up before the drop. A loop whose blocking call the drop ends then sees
        // m_stop and leaves, instead of counting an error and recovering the PCM.
        m_stop = true;
        g_alsa.snd_pcm_drop(m_pcm);
        // The client may call Stop from its callback, which runs on the I/O thread itself. A
        // thread cannot join itself, so it is detached and leaves its loop at the next test of
        // m_stop.
        if (m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
        else
            m_thread.detach();
        // The drop leaves the PCM set up but not prepared; this makes it ready for another Start.
        g_alsa.snd_pcm_prepare(m_pcm);
        return 0;
    }

private:
    // Every error counts through the client as a failed block. A device
    // that is gone (-ENODEV) ends the thread and raises the device-change
    // event; any other error is recovered from if ALSA can.
    bool Recover(snd_pcm_sframes_t err) {
        if (m_client) {
            if (m_direction == kDirectionCapture)
                m_client->OnInput(nullptr, 0, int(err));
            else
                m_client->OnOutputError(int(err));
        }
        if (err == -ENODEV) {
            HNA_LOG("alsa: the %s device is gone", m_direction == kDirectionCapture ? "capture" : "render");
            // Runs the watchers on this I/O thread. Streams from CreateAlsaStream have no list.
            if (m_watchers) m_watchers->Fire();
            return false;
        }
        // Handles overruns and underruns, interrupted calls and suspend, with the 1 keeping it
        // quiet. Other errors come back unchanged, so they return false here and end the loop.
        return g_alsa.snd_pcm_recover(m_pcm, int(err), 1) >= 0;
    }
    void CaptureLoop() {
        NameThread("hna-capture");
        while (!m_stop) {
            snd_pcm_sframes_t n = TakeInjectedError(kDirectionCapture);
            // An injected error takes the place of the read, so it goes through the same path as a
            // real one.
            if (n == 0) n = g_alsa.snd_pcm_readi(m_pcm, m_buffer.data(), m_period);
            // Tested again because the read may have blocked for most of a period, and an error
            // caused by Stop must not reach the client.
            if (m_stop) break;
            if (n < 0) {
                if (!Recover(n)) break;
                continue;
            }
            // A read may return fewer frames than the period, so the client is told n and not
            // m_period.
            if (n > 0 && m_client) m_client->OnInput(m_buffer.data(), uint32_t(n), 0);
        }
    }
    void RenderLoop() {
        NameThread("hna-render");
        while (!m_stop) {
            // The size is in bytes, 4 per float sample: 480 frames of 2 channels are 3840. Without
            // a client the buffer keeps the zeros from Start, and silence is played.
            if (m_client) m_client->OnOutput(m_buffer.data(), m_period * m_channels * 4);
            snd_pcm_sframes_t n = TakeInjectedError(kDirectionRender);
            if (n == 0) n = g_alsa.snd_pcm_writei(m_pcm, m_buffer.data(), m_period);
            if (m_stop) break;
            if (n < 0 && !Recover(n)) break;
        }
    }

    Direction m_direction;
    snd_pcm_t *m_pcm;
    StreamClient *m_client = nullptr;
    uint32_t m_rate = 48000;
    uint32_t m_channels = 1;
    uint32_t m_period = 480;
    std::vector<float> m_buffer;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::shared_ptr<WatcherList> m_watchers;
};

int OpenStream(Direction direction, const std::string &pcm, std::shared_ptr<WatcherList> watchers,
               std::unique_ptr<BackendStream> &out) {
    snd_pcm_t *handle = nullptr;
    // Mode 0 opens the PCM in blocking mode, which paces both I/O loops. On failure out is left
    // alone.
    int err = g_alsa.snd_pcm_open(&handle, pcm.c_str(),
                           direction == kDirectionCapture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) return err;
    out.reset(new AlsaStream(direction, handle, std::move(watchers)));
    return 0;
}

class AlsaBackend : public Backend {
public:
    explicit AlsaBackend(const char *soundDir) : m_soundDir(soundDir), m_loaded(LoadAlsa()) {
        // The handler is set for the whole library, not for this object. It is a free function, so
        // it remains valid after the back end is gone.
        if (m_loaded) g_alsa.snd_lib_error_set_handler(&AlsaErrorHandler);
    }
    ~AlsaBackend() override { StopWatcher(); }

    // Rebuilds the list for one direction. A device id is its position in m_pcms plus one, so an
    // id from an earlier call may mean another device after a hot-plug; the uid is what identifies
    // it.
    int Enumerate(Direction direction, std::vector<BackendDevice> &out) override {
        std::lock_guard<std::mutex> hold(m_lock);
        out.clear();
        std::vector<std::string> &pcms = m_pcms[direction];
        pcms.clear();
        if (!m_loaded) return -ENODEV;
        Add(out, pcms, "default", "default");
        snd_pcm_stream_t stream = direction == kDirectionCapture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
        // Starting at -1 asks for the first card, and ALSA sets -1 again after the last. The
        // device loop below works the same way.
        int card = -1;
        while (g_alsa.snd_card_next(&card) == 0 && card >= 0) {
            char hw[32];
            std::snprintf(hw, sizeof hw, "hw:%d", card);
            snd_ctl_t *ctl;
            // A card that cannot be opened is left out; the others are still listed.
            if (g_alsa.snd_ctl_open(&ctl, hw, 0) < 0) continue;
            snd_ctl_card_info_t *info;
            HNA_ALSA_ALLOCA(info, snd_ctl_card_info);
            if (g_alsa.snd_ctl_card_info(ctl, info) >= 0) {
                int dev = -1;
                while (g_alsa.snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0) {
                    snd_pcm_info_t *pcm;
                    HNA_ALSA_ALLOCA(pcm, snd_pcm_info);
                    g_alsa.snd_pcm_info_set_device(pcm, unsigned(dev));
                    g_alsa.snd_pcm_info_set_subdevice(pcm, 0);
                    g_alsa.snd_pcm_info_set_stream(pcm, stream);
                    // Fails for a device without a stream in this direction, so a playback-only
                    // PCM is missing from the capture list.
                    if (g_alsa.snd_ctl_pcm_info(ctl, pcm) < 0) continue;
                    // For example hw:CARD=PCH,DEV=0. It holds the card's id and not its number,
                    // which can change between boots, and it doubles as the PCM name that
                    // CreateStream opens.
                    std::string uid =
                        std::string("hw:CARD=") + g_alsa.snd_ctl_card_info_get_id(info) + ",DEV=" + std::to_string(dev);
                    std::string name =
                        std::string(g_alsa.snd_ctl_card_info_get_name(info)) + ": " + g_alsa.snd_pcm_info_get_name(pcm);
                    Add(out, pcms, name, uid);
                }
            }
            g_alsa.snd_ctl_close(ctl);
        }
        return 0;
    }
    int GetDefault(Direction, uint32_t *id) override {
        *id = 1;  // "default" is listed first
        return 0;
    }
    // Only a running watcher sees the card set change.
    uint64_t GetDeviceGeneration() override { return m_watching ? m_generation.load() : 0; }
    int Watch(ChangeCallback callback, void *context) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_watchers->Add(callback, context);
        // The first watcher starts the thread, later ones share it. Without libasound the callback
        // is only listed.
        if (m_loaded && !m_watcher.joinable()) StartWatcher();
        return 0;
    }
    int Unwatch(ChangeCallback callback, void *context) override {
        // Removing the last watcher waits for the hot-plug thread to end, so that call must not
        // come from a callback on that thread.
        if (m_watchers->Remove(callback, context)) StopWatcher();
        return 0;
    }
    bool Available() override { return m_loaded; }
    int CreateStream(Direction direction, uint32_t deviceId, std::unique_ptr<BackendStream> &out) override {
        std::string pcm;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            const std::vector<std::string> &pcms = m_pcms[direction];
            // Ids start at 1: with three PCMs, 1 to 3 are valid. Until Enumerate has run for this
            // direction the list is empty and every id is refused.
            if (deviceId == 0 || deviceId > pcms.size()) return -ENODEV;
            pcm = pcms[deviceId - 1];
        }
        // Opened outside the lock, so a slow device does not hold up Enumerate or Watch.
        return OpenStream(direction, pcm, m_watchers, out);
    }

private:
    static void Add(std::vector<BackendDevice> &out, std::vector<std::string> &pcms, const std::string &name,
                    const std::string &uid) {
        // Pushed before the id is taken from the size, so the first entry gets 1.
        pcms.push_back(uid);
        BackendDevice d;
        d.id = uint32_t(pcms.size());
        d.name = name.substr(0, 255);
        d.hasUid = true;
        d.uid = uid;
        d.streams = 1;
        out.push_back(d);
    }

    void Fire() {
        // Raised before the callbacks, so a watcher that asks for the generation already sees the
        // new one.
        ++m_generation;
        m_watchers->Fire();
    }

    // One bit per card number: cards 0 and 2 give 5. Stopping at 31 keeps the shift within a
    // signed int.
    static int CardMask() {
        int mask = 0, card = -1;
        while (g_alsa.snd_card_next(&card) == 0 && card >= 0 && card < 31) mask |= 1 << card;
        return mask;
    }

    void StartWatcher() {
        // Made before the thread, whose poll waits on it from the first pass.
        m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_watcher = std::thread([this] { WatchLoop(); });
        ++m_generation;  // changes while nobody watched went unseen
        m_watching = true;
    }
    void StopWatcher() {
        m_watching = false;
        if (!m_watcher.joinable()) return;
        uint64_t one = 1;
        // Wakes the poll in WatchLoop; without it the join below could wait forever. The empty
        // body only consumes the result.
        if (write(m_stopFd, &one, sizeof one) < 0) {
        }
        m_watcher.join();
        // Closed after the join, since the loop polls this descriptor until it ends.
        close(m_stopFd);
        m_stopFd = -1;
    }
    void WatchLoop() {
        pthread_setname_np(pthread_self(), "hna-hotplug");
        int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // IN_ATTRIB also reports a node whose permissions are set after it was created, when it
        // may first become usable.
        if (in >= 0 && inotify_add_watch(in, m_soundDir.c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB) < 0) {
            close(in);
            in = -1;  // no device folder: poll the card list instead
        }
        int cards = in < 0 ? CardMask() : 0;
        for (;;) {
            struct pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {in, POLLIN, 0}};
            // With inotify it sleeps until an event; without it, it wakes every 2 seconds to
            // compare the cards. The stop descriptor comes first, so it is polled in both cases.
            int r = poll(fds, in >= 0 ? 2 : 1, in >= 0 ? -1 : 2000);
            if (r < 0 && errno != EINTR) break;
            if (fds[0].revents & POLLIN) break;
            if (in >= 0 && (fds[1].revents & POLLIN)) {
                alignas(struct inotify_event) char buf[4096];
                bool sound = false;
                ssize_t n;
                // The descriptor does not block, so this reads until the queue is empty. One card
                // creates several nodes, and the single flag turns the batch into one Fire.
                while ((n = read(in, buf, sizeof buf)) > 0) {
                    for (char *p = buf; p < buf + n;) {
                        struct inotify_event *e = reinterpret_cast<struct inotify_event *>(p);
                        if (e->len > 0 && IsSoundDeviceName(e->name)) sound = true;
                        // Events vary in length: the header is followed by len bytes of name,
                        // padding included.
                        p += sizeof(struct inotify_event) + e->len;
                    }
                }
                if (sound) Fire();
            } else if (in < 0 && r == 0) {
                int now = CardMask();
                if (now != cards) {
                    cards = now;
                    Fire();
                }
            }
        }
        if (in >= 0) close(in);
    }

    std::string m_soundDir;
    const bool m_loaded;
    std::atomic<uint64_t> m_generation{1};
    std::atomic<bool> m_watching{false};
    std::mutex m_lock;
    std::vector<std::string> m_pcms[2];
    std::shared_ptr<WatcherList> m_watchers = std::make_shared<WatcherList>();
    std::thread m_watcher;
    int m_stopFd = -1;
};

}  // namespace

int CreateAlsaStream(Direction direction, const std::string &pcm, std::unique_ptr<BackendStream> &out) {
    // Usable without a back end: it loads the library itself and passes no watchers, so a lost
    // device is reported to the client alone.
    if (!LoadAlsa()) return -ENOSYS;
    return OpenStream(direction, pcm, nullptr, out);
}

// Expects a negative errno, as ALSA returns. A second call before a block takes the first replaces
// it, and 0 cancels it.
void InjectAlsaIoError(Direction direction, int err) { g_injectedError[direction] = err; }

std::unique_ptr<Backend> CreateAlsaBackend(const char *soundDir) {
    return std::unique_ptr<Backend>(new AlsaBackend(soundDir));
}

}  // namespace Hna
