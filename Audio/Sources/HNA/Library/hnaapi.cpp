// The hna_* function interface: argument checks and status mapping over the
// managers.
#include <cstring>

#include "HNAAudioManager.h"
#include "halyn.system/SdkConfig.h"
#include "halyn/hn_audio.h"

using Hna::HNAAudioManager;
using Hna::HNAAudioManagerImpl;

namespace {

// The status pointer is optional throughout this interface. Calls refused for a bad argument
// return before reaching this, so they leave *status unwritten.
void SetStatus(int *status, int value) {
    if (status != nullptr) *status = value;
}

// Audio unit, render device and capture device handles all point to this one type, which is why
// the helpers below take untyped handles.
HNAAudioManagerImpl *Impl(const void *handle) { return static_cast<HNAAudioManagerImpl *>(const_cast<void *>(handle)); }

int ListDevices(hna_device_description_list_t **out, int *status, Hna::Direction direction) {
    if (out == nullptr) return HNA_STATUS_BAD_ARGUMENT;
    *out = nullptr;
    // The manager's only sign of failure used here is a list that stays null. The return value
    // reports it, while *status is 0 either way.
    HNAAudioManager::instance().GetDevices(out, direction);
    SetStatus(status, 0);
    return *out == nullptr ? HNA_STATUS_LIBRARY_FAILURE : 0;
}

int CloseHandle(void *handle, int *status) {
    if (handle == nullptr) return HNA_STATUS_BAD_ARGUMENT;
    HNAAudioManagerImpl *impl = Impl(handle);
    // Terminated before the delete; the handle is invalid once this returns.
    impl->terminate();
    delete impl;
    SetStatus(status, 0);
    return 0;
}

int GetBuffer(void *handle, int frames, void **out, int *status) {
    if (handle == nullptr || out == nullptr) return HNA_STATUS_BAD_ARGUMENT;
    HNAAudioManagerImpl *impl = Impl(handle);
    pthread_mutex_lock(&impl->mutex);
    // The unit is tested and used under one hold of the mutex, so a close that takes it cannot
    // come between. A negative frame count becomes 0; cast directly, -1 would ask for 4294967295
    // frames.
    int r = impl->unit == nullptr ? HNA_STATUS_NO_UNIT
                                  : impl->unit->impl().getBuffer(uint32_t(frames < 0 ? 0 : frames), out);
    pthread_mutex_unlock(&impl->mutex);
    SetStatus(status, r);
    return r;
}

int ReleaseBuffer(void *handle, int frames, void *buffer, void *data, int *status) {
    if (handle == nullptr) return HNA_STATUS_BAD_ARGUMENT;
    HNAAudioManagerImpl *impl = Impl(handle);
    pthread_mutex_lock(&impl->mutex);
    // Neither buffer nor data is checked here; both go to the unit as given.
    int r = impl->unit == nullptr ? HNA_STATUS_NO_UNIT
                                  : impl->unit->impl().releaseBuffer(uint32_t(frames < 0 ? 0 : frames), buffer, data);
    pthread_mutex_unlock(&impl->mutex);
    SetStatus(status, r);
    return r;
}

int Read(void *handle, short *buffer, int bytes, int *status) {
    if (handle == nullptr || buffer == nullptr) return HNA_STATUS_BAD_ARGUMENT;
    HNAAudioManagerImpl *impl = Impl(handle);
    // Bytes become 16-bit samples, rounded down: 7 bytes read 3 samples and leave the last byte
    // untouched. A negative size reads none.
    uint32_t n = uint32_t(bytes < 0 ? 0 : bytes) / 2;
    pthread_mutex_lock(&impl->mutex);
    // A missing unit is HNA_STATUS_CLOSED for reads, but HNA_STATUS_NO_UNIT for the buffer calls.
    int r = impl->unit == nullptr ? HNA_STATUS_CLOSED : impl->unit->impl().read(buffer, n);
    pthread_mutex_unlock(&impl->mutex);
    // The samples are still read from the unit and only then overwritten, so silent capture keeps
    // the pace of real capture. A failed read leaves the buffer as the unit left it.
    if (r == 0 && g_hn_sdk_config.silent_capture) std::memset(buffer, 0, size_t(n) * 2);
    SetStatus(status, r);
    return r;
}

}  // namespace

extern "C" {

int hna_initialize(int *status) {
    int s = HNAAudioManager::instance().initialize();
    SetStatus(status, s);
    // The manager's own code goes to *status; the caller gets one general failure value.
    // hna_terminate does the same.
    return s != 0 ? HNA_STATUS_LIBRARY_FAILURE : 0;
}

int hna_terminate(int *status) {
    int s = HNAAudioManager::instance().terminate();
    SetStatus(status, s);
    return s != 0 ? HNA_STATUS_LIBRARY_FAILURE : 0;
}

int hna_list_render_devices(hna_device_description_list_t **out, int *status) {
    return ListDevices(out, status, Hna::kDirectionRender);
}

int hna_list_capture_devices(hna_device_description_list_t **out, int *status) {
    return ListDevices(out, status, Hna::kDirectionCapture);
}

void hna_device_description_list_free(hna_device_description_list_t *list) { Hna::FreeDeviceList(list); }

int hna_audio_unit_open(const char *capture_uid, uint32_t flags, uint32_t capture_ms, const char *render_uid,
                        uint32_t render_ms, int32_t rate, hna_audio_unit_t **out, int *status) {
    (void)flags;  // echo cancellation and gain control: the platform units do neither
    // Checked before anything opens, so a refused call leaves both *out and *status as they were.
    if (capture_uid == nullptr || render_uid == nullptr || out == nullptr || rate < 1) return HNA_STATUS_BAD_ARGUMENT;
    HNAAudioManagerImpl *impl = nullptr;
    int r = HNAAudioManager::instance().audioUnitOpen(capture_uid, capture_ms, render_uid, render_ms, rate, &impl);
    // Written only on success; after a failed open the caller's handle keeps its old value. Unlike
    // hna_initialize, the manager's code is returned unchanged.
    if (r == 0) *out = reinterpret_cast<hna_audio_unit_t *>(impl);
    SetStatus(status, r);
    return r;
}

int hna_audio_unit_close(hna_audio_unit_t *unit, int *status) { return CloseHandle(unit, status); }

int hna_audio_unit_get_buffer(hna_audio_unit_t *unit, int frames, void **out, int *status) {
    return GetBuffer(unit, frames, out, status);
}

int hna_audio_unit_release_buffer(hna_audio_unit_t *unit, int frames, void *buffer, void *data, int *status) {
    return ReleaseBuffer(unit, frames, buffer, data, status);
}

int hna_audio_unit_read(hna_audio_unit_t *unit, short *buffer, int bytes, int *status) {
    return Read(unit, buffer, bytes, status);
}

int hna_audio_unit_get_stats(hna_audio_unit_t *unit, hna_capture_device_stats_t *capture,
                             hna_render_device_stats_t *render) {
    if (unit == nullptr) return HNA_STATUS_BAD_ARGUMENT;
    HNAAudioManagerImpl *impl = Impl(unit);
    // Under the mutex: a close may run beside it on another thread.
    pthread_mutex_lock(&impl->mutex);
    // Without a unit the structures are left unfilled and the result is still 0. Either pointer
    // may be null to skip that half.
    if (impl->unit != nullptr) {
        if (capture != nullptr) impl->unit->impl().GetCaptureStats(*capture);
        if (render != nullptr) impl->unit->impl().GetRenderStats(*render);
    }
    pthread_mutex_unlock(&impl->mutex);
    return 0;
}

int hna_render_device_open(const char *uid, uint32_t rate, uint32_t buffer_ms, hna_render_device_t **out, int *status) {
    // A render device is an audio unit behind another handle type, with a fixed 40 ms for the
    // capture side. A rate above 2147483647 turns negative in the cast and is refused by the rate
    // check.
    return hna_audio_unit_open("", 0, 40, uid, buffer_ms, int32_t(rate), reinterpret_cast<hna_audio_unit_t **>(out),
                               status);
}

int hna_render_device_close(hna_render_device_t *device, int *status) { return CloseHandle(device, status); }

// Touches none of its arguments, *status included. Output goes through the get_buffer and
// release_buffer pair below.
int hna_render_device_write(hna_render_device_t *, void *, int, int *) { return HNA_STATUS_NOT_IMPLEMENTED; }

int hna_render_device_get_buffer(hna_render_device_t *device, int frames, void **out, int *status) {
    return GetBuffer(device, frames, out, status);
}

int hna_render_device_release_buffer(hna_render_device_t *device, int frames, void *buffer, void *data, int *status) {
    return ReleaseBuffer(device, frames, buffer, data, status);
}

int hna_render_device_get_stats(hna_render_device_t *device, hna_render_device_stats_t *stats, int *status) {
    if (device == nullptr || stats == nullptr) return HNA_STATUS_BAD_ARGUMENT;
    HNAAudioManagerImpl *impl = Impl(device);
    pthread_mutex_lock(&impl->mutex);
    bool have = impl->unit != nullptr;
    if (have) impl->unit->impl().GetRenderStats(*stats);
    pthread_mutex_unlock(&impl->mutex);
    // A missing unit shows as HNA_STATUS_NO_UNIT in *status but as HNA_STATUS_LIBRARY_FAILURE in
    // the return value, and *stats is not written. The capture version follows the same rule.
    SetStatus(status, have ? 0 : HNA_STATUS_NO_UNIT);
    return have ? 0 : HNA_STATUS_LIBRARY_FAILURE;
}

int hna_capture_device_open(const char *uid, uint32_t rate, uint32_t flags, uint32_t buffer_ms,
                            hna_capture_device_t **out, int *status) {
    // The mirror of hna_render_device_open: the caller's buffer length applies to capture, and the
    // render side gets a fixed 60 ms.
    return hna_audio_unit_open(uid, flags, buffer_ms, "", 60, int32_t(rate), reinterpret_cast<hna_audio_unit_t **>(out),
                               status);
}

int hna_capture_device_close(hna_capture_device_t *device, int *status) { return CloseHandle(device, status); }

int hna_capture_device_read(hna_capture_device_t *device, short *buffer, int bytes, int *status) {
    return Read(device, buffer, bytes, status);
}

int hna_capture_device_get_stats(hna_capture_device_t *device, hna_capture_device_stats_t *stats, int *status) {
    if (device == nullptr || stats == nullptr) return HNA_STATUS_BAD_ARGUMENT;
    HNAAudioManagerImpl *impl = Impl(device);
    pthread_mutex_lock(&impl->mutex);
    bool have = impl->unit != nullptr;
    // Filled while the mutex is held, so the unit cannot be taken away by a close that holds it.
    if (have) impl->unit->impl().GetCaptureStats(*stats);
    pthread_mutex_unlock(&impl->mutex);
    SetStatus(status, have ? 0 : HNA_STATUS_NO_UNIT);
    return have ? 0 : HNA_STATUS_LIBRARY_FAILURE;
}

// The answer is the same for every device and does not depend on initialization.
int hna_may_need_echo_cancellation(void) { return 1; }

}  // extern "C"
