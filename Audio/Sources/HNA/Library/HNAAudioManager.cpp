/*
 * Lists the back end's devices for callers and opens audio units on them by uid. GetDevices builds
 * its list from a snapshot per direction, which TakeSnapshot renews when the back end or its
 * generation changes. audioUnitOpen looks both uids up in such lists and gives back an
 * HNAAudioManagerImpl with an opened unit. An impl begins with initialize, which makes its unit
 * and mutex and starts the device watch, and has to be ended with terminate before it is deleted.
 */
#include "HNAAudioManager.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "TWLogger.h"
#include "halyn.system/Log.h"
#include "halyn.system/MessageRouter.h"
#include "halyn/hn_memory.h"

namespace Hna {

namespace {

std::mutex g_backendLock;
std::unique_ptr<Backend> g_backend;
std::atomic<DeviceChangeNotifier> g_notifier(nullptr);
// Which back end a kept device snapshot came from.
std::atomic<uint64_t> g_backendSerial(1);

void DefaultNotifier(bool added) {
    if (!HalynSystem::MessageRouter::IsActive()) return;
    if (added)
        HalynSystem::MessageRouter::Get()->DeviceAdded();
    else
        HalynSystem::MessageRouter::Get()->DeviceRemoved();
}

// Priority inheritance lifts a low-priority holder to the level of the highest thread waiting, so
// that an audio thread blocked on this mutex is not held up by threads of middling priority.
void InitMutex(pthread_mutex_t &m) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&m, &attr);
    pthread_mutexattr_destroy(&attr);
}

}  // namespace

// Makes the ALSA back end on first use, under the lock so that two first callers share one. The
// reference is used after the lock is let go and holds only until the next SetBackend.
Backend &GetBackend() {
    std::lock_guard<std::mutex> hold(g_backendLock);
    if (!g_backend) g_backend = CreateAlsaBackend();
    return *g_backend;
}

void SetBackend(std::unique_ptr<Backend> backend) {
    std::lock_guard<std::mutex> hold(g_backendLock);
    g_backend = std::move(backend);
    // Two back ends can both report generation 5; the new serial keeps a snapshot of the old one
    // from being taken for the new one's.
    ++g_backendSerial;
}

void SetDeviceChangeNotifier(DeviceChangeNotifier notifier) { g_notifier = notifier; }

HNAAudioManagerImpl::HNAAudioManagerImpl() {}

HNAAudioManagerImpl::~HNAAudioManagerImpl() {
    closeUnit();
    if (m_mutexReady) pthread_mutex_destroy(&mutex);
}

void HNAAudioManagerImpl::OnDeviceChange(void *) {
    DeviceChangeNotifier n = g_notifier.load();
    if (n == nullptr) n = DefaultNotifier;
    n(false);
    n(true);
}

// Can be called again: the unit is made only when missing, and the mutex only once. The mutex then
// lives until the destructor, so that a call after closeUnit can still lock it and find unit null.
int HNAAudioManagerImpl::initialize() {
    int status = GetBackend().Watch(&OnDeviceChange, this);
    m_watching = true;
    if (unit == nullptr) {
        unit = new HNAAudioUnit();
        if (!m_mutexReady) InitMutex(mutex);
        m_mutexReady = true;
    }
    return status;
}

int HNAAudioManagerImpl::terminate() {
    int status = 0;
    // The back end was given this object as callback context and the destructor does not withdraw
    // it, so the watch has to end here.
    if (m_watching) status = GetBackend().Unwatch(&OnDeviceChange, this);
    m_watching = false;
    closeUnit();
    return status;
}

void HNAAudioManagerImpl::closeUnit() {
    if (!m_mutexReady) return;
    pthread_mutex_lock(&mutex);
    HNAAudioUnit *u = unit;
    // Cleared under the mutex, so that a thread that waited for it finds null and not a unit about
    // to be deleted; the delete can then run outside the lock.
    unit = nullptr;
    if (u != nullptr) u->impl().stopAudioUnit();
    pthread_mutex_unlock(&mutex);
    delete u;
}

HNAAudioManager &HNAAudioManager::instance() {
    static HNAAudioManager manager;
    return manager;
}

int HNAAudioManager::initialize() {
    if (m_impl == nullptr) m_impl = new HNAAudioManagerImpl();
    return m_impl->initialize();
}

int HNAAudioManager::terminate() {
    if (m_impl == nullptr) return 0;
    int status = m_impl->terminate();
    delete m_impl;
    m_impl = nullptr;
    return status;
}

void FreeDeviceList(hna_device_description_list_t *list) {
    if (list == nullptr) return;
    for (int32_t i = 0; i < list->num_devices; ++i) {
        hn_free_internal(list->devices[i].name);
        hn_free_internal(list->devices[i].uid);
    }
    hn_free_internal(list->devices);
    hn_free_internal(list);
}

namespace {

// One direction's devices and defaults as the back end last gave them.
// Kept until the back end's generation moves on: every default query of
// the layer above lists the devices, and platforms can be slow to answer.
struct DeviceSnapshot {
    uint64_t backend = 0;
    uint64_t generation = 0;
    int status = 0;
    uint32_t systemDefault = 0;
    uint32_t communicationDefault = 0;
    std::vector<BackendDevice> devices;
};

std::mutex g_snapshotLock;
DeviceSnapshot g_snapshots[2];

int TakeSnapshot(Backend &backend, Direction direction, DeviceSnapshot &out) {
    // Both numbers are read before the queries: if the generation moves while they run, the
    // snapshot carries the older one and the next call asks again. The lock is not held during the
    // queries, so two callers may both ask, and the later store stays.
    const uint64_t serial = g_backendSerial.load();
    const uint64_t generation = backend.GetDeviceGeneration();
    {
        std::lock_guard<std::mutex> hold(g_snapshotLock);
        const DeviceSnapshot &kept = g_snapshots[direction];
        if (generation != 0 && kept.generation == generation && kept.backend == serial) {
            out = g_snapshots[direction];
            return out.status;
        }
    }
    DeviceSnapshot s;
    s.backend = serial;
    s.generation = generation;
    int status = backend.GetDefault(direction, &s.systemDefault);
    if (status != 0) {
        HNA_LOG("AudioObjectGetPropertyData (kAudioHardwarePropertyDefault%sDevice) failed: %s",
                direction == kDirectionCapture ? "Input" : "Output", fourcc(status).text);
        // A failed default query costs only the default marks; the status returned is that of
        // Enumerate.
        s.systemDefault = 0;
    }
    if (backend.GetCommunicationDefault(direction, &s.communicationDefault) != 0)
        s.communicationDefault = s.systemDefault;
    s.status = backend.Enumerate(direction, s.devices);
    if (s.status != 0)
        HNA_LOG("AudioObjectGetPropertyData (kAudioHardwarePropertyDevices) failed: %s", fourcc(s.status).text);
    {
        std::lock_guard<std::mutex> hold(g_snapshotLock);
        g_snapshots[direction] = s;
    }
    out = std::move(s);
    return out.status;
}

}  // namespace

int HNAAudioManager::GetDevices(hna_device_description_list_t **dl, Direction direction) {
    if (!HN_CHECK(dl != nullptr, "dl != NULL")) return -1;
    // The caller's pointer must be null or a list from here, since an old list is freed before the
    // new one is made.
    if (*dl != nullptr) {
        std::fprintf(stderr, "FREEING*******\n");
        FreeDeviceList(*dl);
        *dl = nullptr;
    }
    DeviceSnapshot snapshot;
    int status = TakeSnapshot(GetBackend(), direction, snapshot);
    if (status != 0) return status;
    const uint32_t def = snapshot.systemDefault;
    const std::vector<BackendDevice> &devices = snapshot.devices;
    hna_device_description_list_t *list =
        static_cast<hna_device_description_list_t *>(hn_malloc_internal(sizeof(hna_device_description_list_t)));
    hna_device_description_t *array = static_cast<hna_device_description_t *>(
        hn_malloc_internal(sizeof(hna_device_description_t) * (devices.size() + 1)));
    if (list == nullptr || array == nullptr) {
        hn_free_internal(list);
        hn_free_internal(array);
        HNA_LOG("Unable to allocate memory");
        return 0;
    }
    std::memset(array, 0, sizeof(hna_device_description_t) * (devices.size() + 1));
    list->devices = array;
    list->num_devices = 0;
    for (const BackendDevice &d : devices) {
        if (d.streams == 0 || d.name.empty()) continue;
        if (d.name.find("-0x") != std::string::npos || d.name.compare(0, 4, "VPAU") == 0) continue;
        // num_devices counts only the entries kept: of three devices of which the second has no
        // stream, entries 0 and 1 are filled and the count is 2.
        hna_device_description_t &out = array[list->num_devices++];
        std::string name = d.name.substr(0, 255);
        out.name = hn_strdup_internal(name.c_str());
        out.uid = d.hasUid ? hn_strdup_internal(d.uid.substr(0, 255).c_str()) : nullptr;
        out.default_for_system = d.id == def ? 1 : 0;
        out.default_for_communication = d.id == snapshot.communicationDefault ? 1 : 0;
        out.device_id = d.id;
    }
    *dl = list;
    return 0;
}

int GetAudioDeviceId(const hna_device_description_list_t *list, const char *uid, uint32_t &id) {
    if (uid == nullptr || uid[0] == 0) {
        // Having no uid counts as success and not as a failed search: kNoDevice tells
        // reopenVoiceUnit to leave this direction closed.
        id = kNoDevice;
        return 0;
    }
    for (int32_t i = 0; list != nullptr && i < list->num_devices; ++i) {
        // A device without a uid can never be asked for by one.
        if (list->devices[i].uid != nullptr && std::strcmp(list->devices[i].uid, uid) == 0) {
            id = list->devices[i].device_id;
            return 0;
        }
    }
    return -1;
}

// Resolves both uids before it creates anything. Both directions are listed even for a null uid,
// so one that cannot be listed stops the open. out is written only on success.
int HNAAudioManager::audioUnitOpen(const char *captureUid, uint32_t captureMs, const char *renderUid, uint32_t renderMs,
                                   int32_t rate, HNAAudioManagerImpl **out) {
    uint32_t captureId = kNoDevice, renderId = kNoDevice;
    for (int dir = 0; dir < 2; ++dir) {
        hna_device_description_list_t *l = nullptr;
        if (m_impl != nullptr) pthread_mutex_lock(&m_impl->mutex);
        GetDevices(&l, dir == 0 ? kDirectionCapture : kDirectionRender);
        if (m_impl != nullptr) pthread_mutex_unlock(&m_impl->mutex);
        if (!HN_CHECK(l != nullptr, "l != NULL")) return HNA_STATUS_UNKNOWN_DEVICE;
        int found = GetAudioDeviceId(l, dir == 0 ? captureUid : renderUid, dir == 0 ? captureId : renderId);
        FreeDeviceList(l);
        if (found != 0) return HNA_STATUS_UNKNOWN_DEVICE;
    }
    HNAAudioManagerImpl *impl = new HNAAudioManagerImpl();
    impl->initialize();
    pthread_mutex_lock(&impl->mutex);
    ClientFormat capture{double(rate), 4, 4, 1, 32};
    ClientFormat render{double(rate), 8, 8, 2, 32};
    int status = impl->unit->open(captureId, capture, captureMs, renderId, renderMs, render);
    if (status == 0) impl->unit->impl().startAudioUnit();  // a failed start is counted, not fatal
    // Must come before terminate, whose closeUnit takes this mutex again; it is not a recursive
    // one, so holding it would lock the thread up.
    pthread_mutex_unlock(&impl->mutex);
    if (status != 0) {
        impl->terminate();
        delete impl;
        return status;
    }
    *out = impl;
    return 0;
}

}  // namespace Hna
