// The process-wide manager and the per-handle managers. A handle of the
// function interface points to one HNAAudioManagerImpl; its mutex serialises
// the SDK-side calls on that unit against its close.
#pragma once

#include <pthread.h>

#include "HNAAudioUnit.h"
#include "halyn/hn_audio.h"

namespace Hna {

class HNAAudioManagerImpl {
public:
    HNAAudioManagerImpl();
    ~HNAAudioManagerImpl();
    int initialize();
    int terminate();
    // Stops and destroys the unit under the mutex.
    void closeUnit();

    HNAAudioUnit *unit = nullptr;
    pthread_mutex_t mutex;

private:
    static void OnDeviceChange(void *context);
    bool m_mutexReady = false;
    bool m_watching = false;
};

class HNAAudioManager {
public:
    static HNAAudioManager &instance();
    int initialize();
    int terminate();
    // 0, or -1 for a null out-parameter, or a platform status.
    int GetDevices(hna_device_description_list_t **list, Direction direction);
    int audioUnitOpen(const char *captureUid, uint32_t captureMs, const char *renderUid, uint32_t renderMs,
                      int32_t rate, HNAAudioManagerImpl **out);

private:
    HNAAudioManagerImpl *m_impl = nullptr;
};

void FreeDeviceList(hna_device_description_list_t *list);
// 0 and the id (kNoDevice for a null or empty uid), or -1 when no listed
// device has that uid.
int GetAudioDeviceId(const hna_device_description_list_t *list, const char *uid, uint32_t &id);

}  // namespace Hna
