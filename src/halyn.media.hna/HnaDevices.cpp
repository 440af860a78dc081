/*
 * Adapts the hna C audio library to the HalynMedia device interfaces. Module-level functions start
 * and stop the library and hand out one shared factory, which lists devices and opens capture
 * devices, render devices and combined audio units. An opened object holds a library handle until
 * Close, which its destructor also sees to. Captured audio comes out of Read as 16-bit mono; for
 * playback, Mix takes a block from the object's HnaRenderContext, and GetBuffer and ReleaseBuffer
 * exchange buffers with the library. Some library statuses are translated to HalynSystem errors
 * and others are passed on as they are.
 */
#include "halyn.media.hna/HnaDevices.h"

#include <mutex>

#include "halyn.media.hna/VirtualDevices.h"
#include "halyn.media/Module.h"
#include "halyn.system/Errors.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"

using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynMedia::DeviceId;
using HalynMedia::DeviceIdList;
using HalynSystem::MethodResult;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::VoidMethodResult;

namespace HalynMediaHna {

namespace {

// Guards g_initialized and g_factory. It is not recursive, so code that holds it must not call
// Initialize, Shutdown or GetDeviceFactory.
std::mutex g_moduleLock;
bool g_initialized = false;
SmartPtr<HnaDeviceFactory> g_factory;

// The library's render statuses in the device layer's words.
uint32_t RenderStatus(int status) {
    // No room in the device's buffer becomes kErrorNoDataNow, the same code the capture side gives
    // when too little audio has arrived; other values keep the library's number.
    return status == HNA_STATUS_NO_ROOM ? HalynSystem::kErrorNoDataNow : uint32_t(status);
}

// A capture device always asks for gain control, and for echo cancellation
// when told to.
uint32_t CaptureFlags(bool echoCancel) { return HNA_OPEN_GAIN_CONTROL | (echoCancel ? HNA_OPEN_ECHO_CANCELLATION : 0); }

void CopyCapture(const hna_capture_device_stats_t &s, HalynMedia::CaptureDeviceStats &out) {
    out.FramesUnderrun = s.frames_underrun;
    out.FramesOverRun = s.frames_overrun;
    out.FramesEnqueuedForRead = s.frames_enqueued_for_read;
    out.FramesRead = s.frames_read;
    out.Errors = s.errors;
}

void CopyRender(const hna_render_device_stats_t &s, HalynMedia::RenderDeviceStats &out) {
    out.FramesUnderrun = s.frames_underrun;
    out.FramesOverRun = s.frames_overrun;
    out.FramesEnqueuedForWrite = s.frames_enqueued_for_write;
    out.FramesWritten = s.frames_written;
    out.Errors = s.errors;
}

// The library allocates the list, and it is freed here once the DeviceId values are built. A
// failed call gives an empty result, which only the log tells apart from having no devices.
DeviceIdList ListDevices(bool capture) {
    DeviceIdList out;
    hna_device_description_list_t *list = nullptr;
    int status = 0;
    int r = capture ? hna_list_capture_devices(&list, &status) : hna_list_render_devices(&list, &status);
    if (r != 0 || list == nullptr) {
        HN_LOG_ERROR((capture ? "error from hna_list_capture_devices " : "error from hna_list_render_devices ")
                     << "status=" << status);
        return out;
    }
    for (int32_t i = 0; i < list->num_devices; ++i)
        out.push_back(DeviceId(list->devices[i].uid, list->devices[i].name));
    hna_device_description_list_free(list);
    return out;
}

// Picks the first device flagged as default, for the system or for communication as asked, and
// falls back to the first in the list: with three devices and only the last flagged, pick is 2;
// with none flagged it stays 0. An empty list or a failed call gives an empty DeviceId.
DeviceId DefaultDevice(bool capture, bool system) {
    hna_device_description_list_t *list = nullptr;
    int status = 0;
    int r = capture ? hna_list_capture_devices(&list, &status) : hna_list_render_devices(&list, &status);
    if (r != 0 || list == nullptr) {
        HN_LOG_ERROR((capture ? "error from hna_list_capture_devices " : "error from hna_list_render_devices ")
                     << "status=" << status);
        return DeviceId();
    }
    DeviceId result;
    if (list->num_devices == 0) {
        HN_LOG_ERROR(
            (capture ? "hna_list_capture_devices->num_devices == 0" : "hna_list_render_devices.num_devices == 0"));
    } else {
        int32_t pick = 0;
        for (int32_t i = 0; i < list->num_devices; ++i) {
            uint32_t flag = system ? list->devices[i].default_for_system : list->devices[i].default_for_communication;
            if (flag) {
                pick = i;
                break;
            }
        }
        result = DeviceId(list->devices[pick].uid, list->devices[pick].name);
    }
    hna_device_description_list_free(list);
    return result;
}

}  // namespace

// Once the flag is set, further calls return at once. The virtual devices are installed before the
// library starts. A failed start is logged and the flag is still set, so no new attempt is made
// until Shutdown has run.
void Initialize() {
    std::lock_guard<std::mutex> hold(g_moduleLock);
    if (g_initialized) return;
    InstallVirtualDevicesFromSettings();
    int status = 0;
    if (hna_initialize(&status) != 0) HN_LOG_ERROR("hna_initialize failed status=" << status);
    g_initialized = true;
}

void Shutdown() {
    // Declared before the lock so that it is destroyed after it: if this is the last reference,
    // the factory is deleted with g_moduleLock already released.
    SmartPtr<HnaDeviceFactory> drop;
    std::lock_guard<std::mutex> hold(g_moduleLock);
    if (!g_initialized) return;
    int status = 0;
    if (hna_terminate(&status) != 0) HN_LOG_ERROR("hna_terminate failed status=" << status);
    RemoveVirtualDevices();
    drop = g_factory;
    g_factory = nullptr;
    g_initialized = false;
}

HalynMedia::DeviceFactoryPtr GetDeviceFactory() {
    // Initialize takes g_moduleLock itself, so it has to run before the lock below; locking a
    // std::mutex twice on one thread is undefined behaviour.
    Initialize();
    std::lock_guard<std::mutex> hold(g_moduleLock);
    // The factory is made on the first request and shared until Shutdown drops it; a later request
    // makes a new one.
    if (g_factory.IsNull()) g_factory = HnaDeviceFactory::Create();
    return HalynMedia::DeviceFactoryPtr(g_factory);
}

void LogStats() {}

// ---- factory ----

SmartPtr<HnaDeviceFactory> HnaDeviceFactory::Create() {
    return SmartPtr<HnaDeviceFactory>::FromNew(new HnaDeviceFactory());
}

DeviceIdList HnaDeviceFactory::GetCaptureDeviceNames() const { return ListDevices(true); }
DeviceIdList HnaDeviceFactory::GetRenderDeviceNames() const { return ListDevices(false); }
DeviceId HnaDeviceFactory::GetDefaultCaptureDevice(bool system) const { return DefaultDevice(true, system); }
DeviceId HnaDeviceFactory::GetDefaultRenderDevice(bool system) const { return DefaultDevice(false, system); }

// Compares name with both the display name and the internal name, and the first device that fits
// wins, so of two devices with the same display name the second can be reached only by its
// internal name. An empty name succeeds with an empty DeviceId and lists nothing.
MethodResult<DeviceId> HnaDeviceFactory::GetDeviceId(bool capture, const String &name) const {
    if (name.empty()) return DeviceId();
    const uint32_t error = capture ? HalynSystem::kErrorNoSuchCaptureDevice : HalynSystem::kErrorNoSuchRenderDevice;
    DeviceIdList list = capture ? GetCaptureDeviceNames() : GetRenderDeviceNames();
    for (const DeviceId &d : list) {
        if (d.GetDisplayName() == name || d.GetInternalName() == name) return d;
    }
    return MethodResult<DeviceId>::FromError(error);
}

MethodResult<DeviceId> HnaDeviceFactory::GetCaptureDeviceId(const String &name) const {
    return GetDeviceId(true, name);
}
MethodResult<DeviceId> HnaDeviceFactory::GetRenderDeviceId(const String &name) const {
    return GetDeviceId(false, name);
}

MethodResult<HalynMedia::CaptureDevicePtr> HnaDeviceFactory::OpenCaptureDevice(const DeviceId &id, uint32_t rate,
                                                                               uint32_t bufferMs, bool echoCancel,
                                                                               bool) {
    SmartPtr<HnaCaptureDevice> d = HnaCaptureDevice::Create(id);
    // Open sets m_isOpen only on success, so when it fails, d goes out of scope and its destructor
    // has nothing to close.
    VoidMethodResult r = d->Open(rate, bufferMs, echoCancel);
    if (r.Failed()) return MethodResult<HalynMedia::CaptureDevicePtr>::FromError(r.GetError());
    return HalynMedia::CaptureDevicePtr(d);
}

MethodResult<HalynMedia::RenderDevicePtr> HnaDeviceFactory::OpenRenderDevice(const DeviceId &id, uint32_t rate,
                                                                             uint32_t bufferMs) {
    HalynSystem::AutoLock hold(ThisLock());
    SmartPtr<HnaRenderDevice> d = HnaRenderDevice::Create();
    int status = d->Open(id, rate, bufferMs);
    if (status != 0) return MethodResult<HalynMedia::RenderDevicePtr>::FromError(uint32_t(status));
    return HalynMedia::RenderDevicePtr(d);
}

MethodResult<HalynMedia::AudioUnitPtr> HnaDeviceFactory::OpenAudioUnit(const DeviceId &captureId,
                                                                       uint32_t captureBufferMs,
                                                                       const DeviceId &renderId,
                                                                       uint32_t renderBufferMs, uint32_t rate,
                                                                       bool echoCancel, bool gainControl) {
    SmartPtr<HnaAudioUnit> u = HnaAudioUnit::Create();
    uint32_t status = u->Open(captureId, captureBufferMs, renderId, renderBufferMs, rate, echoCancel, gainControl);
    if (status != 0) return MethodResult<HalynMedia::AudioUnitPtr>::FromError(status);
    return HalynMedia::AudioUnitPtr(u);
}

// ---- capture ----

SmartPtr<HnaCaptureDevice> HnaCaptureDevice::Create(const DeviceId &id) {
    return SmartPtr<HnaCaptureDevice>::FromNew(new HnaCaptureDevice(id));
}

HnaCaptureDevice::~HnaCaptureDevice() {
    if (m_isOpen) Close();
}

// Opens the device as 16-bit mono at the given rate. m_format is needed by Read, which takes its
// frame size from it. m_isOpen is set only after the library has accepted, so a failed open can be
// tried again on the same object.
VoidMethodResult HnaCaptureDevice::Open(uint32_t rate, uint32_t bufferMs, bool echoCancel) {
    if (!HN_CHECK(!m_isOpen, "!m_isOpen")) return HalynSystem::kErrorDeviceAlreadyOpen;
    m_format = MediaFormat(HalynCore::CodecTypeNone, rate, 16, 1);
    int status = 0;
    if (hna_capture_device_open(m_id.GetInternalName().c_str(), rate, CaptureFlags(echoCancel), bufferMs, &m_handle,
                                &status) != 0) {
        m_handle = nullptr;
        HN_LOG_ERROR("hna_capture_device_open failed: status=" << status);
        return HalynSystem::kErrorDeviceOpenFailed;
    }
    m_isOpen = true;
    HalynSystem::SetStat(g_stats, StatCaptureDeviceSampleRate, rate);
    return 0;
}

// The counters are fetched through the handle, so they are read before it is closed; if that
// fails, they are skipped and closing goes on. Closing a device that is not open returns success.
VoidMethodResult HnaCaptureDevice::Close() {
    if (!HN_CHECK(m_isOpen, "m_isOpen")) return 0;
    hna_capture_device_stats_t s;
    if (hna_capture_device_get_stats(m_handle, &s, nullptr) == 0) {
        HalynSystem::SetStat(g_stats, StatCaptureDeviceBufferUnderflows, s.frames_underrun);
        HalynSystem::SetStat(g_stats, StatCaptureDeviceBufferOverflows, s.frames_overrun);
        HalynSystem::SetStat(g_stats, StatCaptureDeviceOtherErrors, s.errors);
    }
    hna_capture_device_close(m_handle, nullptr);
    m_handle = nullptr;
    m_isOpen = false;
    return 0;
}

// Takes exactly one voice frame per call: samples must equal the frame size m_format gives for
// HalynVoiceFrameInterval. The payload is sized for that same frame and is freed with p if the raw
// Read fails.
MethodResult<MediaPayloadPtr> HnaCaptureDevice::Read(uint32_t samples) {
    if (!m_isOpen) return MethodResult<MediaPayloadPtr>::FromError(HalynSystem::kErrorInvalidState);
    uint32_t frame = m_format.GetFrameSizeSamples(HalynMedia::HalynVoiceFrameInterval);
    if (!HN_CHECK(samples == frame, "nFrames == frameSizeSamples"))
        return MethodResult<MediaPayloadPtr>::FromError(HalynSystem::kErrorInvalidArgument);
    MediaPayloadPtr p(new MediaPayload(m_format, m_format.GetFrameSizeBytes(HalynMedia::HalynVoiceFrameInterval)));
    VoidMethodResult r = Read(p->GetPayloadData(), samples);
    if (r.Failed()) return MethodResult<MediaPayloadPtr>::FromError(r.GetError());
    return p;
}

// buffer must hold samples * 2 bytes, as each mono sample takes 16 bits: for 320 samples the
// library is asked for 640 bytes.
VoidMethodResult HnaCaptureDevice::Read(void *buffer, uint32_t samples) {
    if (!m_isOpen) return HalynSystem::kErrorInvalidState;
    int status = hna_capture_device_read(m_handle, static_cast<short *>(buffer), int(samples * 2), nullptr);
    if (status == 0) return 0;
    // Too little audio is a matter of waiting, a vanished device is not, so each gets its own
    // code; other statuses go back unchanged.
    if (status == HNA_STATUS_NOT_ENOUGH_AUDIO) return HalynSystem::kErrorNoDataNow;
    if (status == HNA_STATUS_UNKNOWN_DEVICE) return HalynSystem::kErrorCaptureDeviceRemoved;
    return uint32_t(status);
}

void HnaCaptureDevice::GetStats(HalynMedia::CaptureDeviceStats &stats) const {
    // Reset first, so a failed query leaves default counters rather than the caller's old ones.
    stats = HalynMedia::CaptureDeviceStats();
    hna_capture_device_stats_t s;
    int status = hna_capture_device_get_stats(m_handle, &s, nullptr);
    if (HN_CHECK(status == 0, "status == 0")) CopyCapture(s, stats);
}

String HnaCaptureDevice::ToString() const {
    HalynSystem::StringStream s;
    s << SharedStaObject::ToString() << " m_id=" << m_id.ToString() << " m_format=" << m_format;
    return s.str();
}

// ---- render ----

SmartPtr<HnaRenderDevice> HnaRenderDevice::Create() {
    return SmartPtr<HnaRenderDevice>::FromNew(new HnaRenderDevice());
}

HnaRenderDevice::~HnaRenderDevice() { Close(); }

int HnaRenderDevice::Open(const DeviceId &id, uint32_t rate, uint32_t bufferMs) {
    m_id = id;
    m_rate = rate;
    int status = hna_render_device_open(id.GetInternalName().c_str(), rate, bufferMs, &m_handle, nullptr);
    if (status == 0) {
        m_isOpen = true;
        HalynSystem::SetStat(g_stats, StatRenderDeviceSampleRate, rate);
    } else {
        m_handle = nullptr;
    }
    // The context mixes to the rate the device was opened at, so blocks from Mix need no further
    // conversion.
    m_context = HnaRenderContext::Create(rate);
    return status;
}

// Repeated calls do nothing once m_isOpen is false, which lets the destructor call this
// unconditionally. The counters are read while the handle is still open, then the context is
// closed and dropped, and the handle is closed last.
void HnaRenderDevice::Close() {
    if (!m_isOpen) return;
    hna_render_device_stats_t s;
    if (m_handle != nullptr && hna_render_device_get_stats(m_handle, &s, nullptr) == 0) {
        HalynSystem::SetStat(g_stats, StatRenderDeviceBufferUnderflows, s.frames_underrun);
        HalynSystem::SetStat(g_stats, StatRenderDeviceBufferOverflows, s.frames_overrun);
        HalynSystem::SetStat(g_stats, StatRenderDeviceOtherErrors, s.errors);
    }
    LogStats();
    if (!m_context.IsNull()) m_context->Close();
    m_context = nullptr;
    hna_render_device_close(m_handle, nullptr);
    m_handle = nullptr;
    m_isOpen = false;
}

MethodResult<void *> HnaRenderDevice::GetBuffer(uint32_t frames) {
    void *p = nullptr;
    int status = hna_render_device_get_buffer(m_handle, int(frames), &p, nullptr);
    if (status != 0) return MethodResult<void *>::FromError(RenderStatus(status));
    return p;
}

// The library's status is returned as it is here, without the translation GetBuffer applies.
VoidMethodResult HnaRenderDevice::ReleaseBuffer(uint32_t frames, void *buffer, void *data) {
    return uint32_t(hna_render_device_release_buffer(m_handle, int(frames), buffer, data, nullptr));
}

MethodResult<MediaPayloadPtr> HnaRenderDevice::Mix() {
    if (!HN_CHECK(!m_context.IsNull(), "!m_context.IsNull()"))
        return MethodResult<MediaPayloadPtr>::FromError(HalynSystem::kErrorInvalidState);
    return m_context->Mix();
}

void HnaRenderDevice::GetStats(HalynMedia::RenderDeviceStats &stats) {
    stats = HalynMedia::RenderDeviceStats();
    hna_render_device_stats_t s;
    int status = hna_render_device_get_stats(m_handle, &s, nullptr);
    if (HN_CHECK(status == 0, "status == 0")) CopyRender(s, stats);
}

// ---- audio unit ----

SmartPtr<HnaAudioUnit> HnaAudioUnit::Create() { return SmartPtr<HnaAudioUnit>::FromNew(new HnaAudioUnit()); }

HnaAudioUnit::~HnaAudioUnit() { Close(); }

// A non-null m_audioUnit marks the unit as open, and a second Open without Close is refused. Rate,
// ids and context are stored only after the library has accepted, so a failed open leaves them as
// they were. Gain control is the caller's choice here, whereas a capture device always asks for
// it.
uint32_t HnaAudioUnit::Open(const DeviceId &captureId, uint32_t captureBufferMs, const DeviceId &renderId,
                            uint32_t renderBufferMs, uint32_t rate, bool echoCancel, bool gainControl) {
    if (m_audioUnit != nullptr) return HalynSystem::kErrorInvalidState;
    uint32_t flags = (echoCancel ? HNA_OPEN_ECHO_CANCELLATION : 0) | (gainControl ? HNA_OPEN_GAIN_CONTROL : 0);
    int status =
        hna_audio_unit_open(captureId.GetInternalName().c_str(), flags, captureBufferMs,
                            renderId.GetInternalName().c_str(), renderBufferMs, int32_t(rate), &m_audioUnit, nullptr);
    if (status != 0) {
        m_audioUnit = nullptr;
        return uint32_t(status);
    }
    m_rate = rate;
    m_captureId = captureId;
    m_renderId = renderId;
    m_context = HnaRenderContext::Create(rate);
    return 0;
}

// Resets what Open stored, so the same object can be opened again. A failing close is reported
// through HN_CHECK, but the handle is dropped all the same.
void HnaAudioUnit::Close() {
    if (m_audioUnit == nullptr) return;
    int status = hna_audio_unit_close(m_audioUnit, nullptr);
    HN_CHECK(status == 0, "status == 0");
    m_audioUnit = nullptr;
    m_rate = 0;
    m_captureId = DeviceId();
    m_renderId = DeviceId();
    m_context = nullptr;
}

MethodResult<void *> HnaAudioUnit::GetBuffer(uint32_t frames) {
    if (!HN_CHECK(m_audioUnit != nullptr, "m_audioUnit != NULL"))
        return MethodResult<void *>::FromError(HalynSystem::kErrorInvalidState);
    void *p = nullptr;
    int status = hna_audio_unit_get_buffer(m_audioUnit, int(frames), &p, nullptr);
    if (status != 0) return MethodResult<void *>::FromError(RenderStatus(status));
    return p;
}

VoidMethodResult HnaAudioUnit::ReleaseBuffer(uint32_t frames, void *buffer, void *data) {
    if (!HN_CHECK(m_audioUnit != nullptr, "m_audioUnit != NULL")) return HalynSystem::kErrorInvalidState;
    return uint32_t(hna_audio_unit_release_buffer(m_audioUnit, int(frames), buffer, data, nullptr));
}

MethodResult<MediaPayloadPtr> HnaAudioUnit::Mix() {
    // The context is set by a successful Open and cleared by Close, so a null one means the unit
    // is not open.
    if (m_context.IsNull()) return MethodResult<MediaPayloadPtr>::FromError(HalynSystem::kErrorInvalidState);
    return m_context->Mix();
}

// Does not insist on one voice frame as HnaCaptureDevice::Read does. The payload gets samples * 2
// bytes, the same number the library is told, so 160 samples make 320 bytes; on an error it is
// freed with p.
MethodResult<MediaPayloadPtr> HnaAudioUnit::Read(uint32_t samples) {
    MediaPayloadPtr p(new MediaPayload(MediaFormat(HalynCore::CodecTypeNone, m_rate, 16, 1), samples * 2));
    int status =
        hna_audio_unit_read(m_audioUnit, reinterpret_cast<short *>(p->GetPayloadData()), int(samples * 2), nullptr);
    if (status == 0) return p;
    if (status == HNA_STATUS_NOT_ENOUGH_AUDIO)
        return MethodResult<MediaPayloadPtr>::FromError(HalynSystem::kErrorNoDataNow);
    if (status == HNA_STATUS_UNKNOWN_DEVICE)
        return MethodResult<MediaPayloadPtr>::FromError(HalynSystem::kErrorCaptureDeviceRemoved);
    return MethodResult<MediaPayloadPtr>::FromError(uint32_t(status));
}

// The library is asked in general, not about this unit, and its answer is inverted: if echo
// cancellation may be needed, none counts as embedded.
bool HnaAudioUnit::HasEmbeddedAEC() const {
    if (!HN_CHECK(m_audioUnit != nullptr, "m_audioUnit != NULL")) return false;
    return !hna_may_need_echo_cancellation();
}

void HnaAudioUnit::GetStats(HalynMedia::CaptureDeviceStats &capture, HalynMedia::RenderDeviceStats &render) {
    if (!HN_CHECK(m_audioUnit != nullptr, "m_audioUnit")) return;
    // Zeroed because the status of the query is not looked at: counters the library does not fill
    // in reach the caller as 0 instead of stray memory.
    hna_capture_device_stats_t c = {};
    hna_render_device_stats_t r = {};
    hna_audio_unit_get_stats(m_audioUnit, &c, &r);
    CopyCapture(c, capture);
    CopyRender(r, render);
}

}  // namespace HalynMediaHna
