// The live audio settings a voice engine acts on. A manager belongs to the
// real-time audio apartment: every call, and every event it raises, happens
// on that apartment's thread, and there is no lock. Other apartments change
// it through AudioConfManagerProxy. Managers form trees through their
// parent: capture mute and capture volume exist once per tree, at its root.
#pragma once

#include <cstdint>

#include "halyn.media/AudioConfiguration.h"
#include "halyn.media/DeviceId.h"
#include "halyn.system/Event.h"
#include "halyn.system/InvokableObject.h"
#include "halyn.system/MessageHandlerId.h"
#include "halyn.system/MethodResult.h"
#include "halyn.system/SmartPtr.h"

namespace HalynMedia {

class AudioConfManager;
typedef HalynSystem::SmartPtr<AudioConfManager> AudioConfManagerPtr;

class AudioConfManager : public HalynSystem::InvokableObject {
    HALYN_CLASS_NAME(AudioConfManager, HalynSystem::InvokableObject)

    typedef HalynSystem::Event<AudioConfManagerPtr, CaptureDeviceId> CaptureDeviceEvent;
    typedef HalynSystem::Event<AudioConfManagerPtr, RenderDeviceId> RenderDeviceEvent;
    typedef HalynSystem::Event<AudioConfManagerPtr, uint32_t> VolumeEvent;
    typedef HalynSystem::Event<AudioConfManagerPtr, bool> MutedEvent;

    // A root registered as handler id on the calling apartment (the proxy's
    // creation message).
    static AudioConfManagerPtr Create(const HalynSystem::MessageHandlerId &id);
    // A manager with a fresh handler id and the given devices. With a parent
    // it shares the tree's capture mute and volume and re-raises the
    // parent's capture volume and mute events as its own.
    static AudioConfManagerPtr Create(const AudioConfManagerPtr &parent, const CaptureDeviceId &capture,
                                      const RenderDeviceId &render);
    // Leaves the parent's events first.
    ~AudioConfManager() override;

    // Listeners of the before events release the old device, listeners of
    // the after events open the new one. Raised on every switch, also when
    // the id does not change.
    CaptureDeviceEvent &_EventBeforeCaptureDeviceChanged() { return m_eventBeforeCaptureDeviceChanged; }
    CaptureDeviceEvent &_EventAfterCaptureDeviceChanged() { return m_eventAfterCaptureDeviceChanged; }
    // Raised only by a child, relaying its parent's; the capture setters
    // store silently.
    VolumeEvent &_EventCaptureVolumeChanged() { return m_eventCaptureVolumeChanged; }
    MutedEvent &_EventCaptureMutedChanged() { return m_eventCaptureMutedChanged; }
    RenderDeviceEvent &_EventBeforeRenderDeviceChanged() { return m_eventBeforeRenderDeviceChanged; }
    RenderDeviceEvent &_EventAfterRenderDeviceChanged() { return m_eventAfterRenderDeviceChanged; }
    // Raised on a change only, after the new value is stored.
    VolumeEvent &_EventRenderVolumeChanged() { return m_eventRenderVolumeChanged; }
    MutedEvent &_EventRenderMutedChanged() { return m_eventRenderMutedChanged; }

    // Every setter succeeds (0).
    HalynSystem::VoidMethodResult SetRenderVolume(uint32_t volume);
    HalynSystem::VoidMethodResult SetRenderMuted(bool muted);
    HalynSystem::VoidMethodResult SetRenderAutomaticGainControlEnabled(bool enabled);
    HalynSystem::VoidMethodResult SetRenderDeviceId(const RenderDeviceId &id);
    // The root's, without an event.
    HalynSystem::VoidMethodResult SetCaptureMuted(bool muted);
    HalynSystem::VoidMethodResult SetCaptureVolume(uint32_t volume);
    HalynSystem::VoidMethodResult SetCaptureDeviceId(const CaptureDeviceId &id);
    HalynSystem::VoidMethodResult SetCaptureAutomaticGainControlEnabled(bool enabled);
    // Before-render, before-capture, store both, after-render, after-capture.
    HalynSystem::VoidMethodResult SetRenderAndCaptureDeviceIds(const RenderDeviceId &render,
                                                               const CaptureDeviceId &capture);
    void SetAcousticEchoCancellationEnabled(bool enabled) { m_acousticEchoCancellationEnabled = enabled; }
    void SetAEC_PCCThreshold(double threshold) { m_aecPccThreshold = threshold; }
    void SetAEC_MERThreshold(double threshold) { m_aecMerThreshold = threshold; }
    // Applies the set fields: render volume, mute, AGC and device first, then
    // capture mute, volume and device, then the AGC field again for capture,
    // echo cancellation and the thresholds. Render listeners thus see the
    // new volume and mute before the render device switches.
    void Update(const AudioConfigurationUpdate &update);

    const RenderDeviceId &GetRenderDeviceId() const { return m_renderDeviceId; }
    bool GetRenderMuted() const { return m_renderMuted; }
    uint32_t GetRenderVolume() const { return m_renderVolume; }
    bool GetRenderAutomaticGainControlEnabled() const { return m_renderAutomaticGainControlEnabled; }
    const CaptureDeviceId &GetCaptureDeviceId() const { return m_captureDeviceId; }
    bool GetCaptureAutomaticGainControlEnabled() const { return m_captureAutomaticGainControlEnabled; }
    bool GetAcousticEchoCancellationEnabled() const { return m_acousticEchoCancellationEnabled; }
    double GetAEC_PCCThreshold() const { return m_aecPccThreshold; }
    double GetAEC_MERThreshold() const { return m_aecMerThreshold; }
    // The root's.
    bool GetCaptureMuted() const { return Root()->m_captureMuted; }
    uint32_t GetCaptureVolume() const { return Root()->m_captureVolume; }

    const AudioConfManagerPtr &GetParent() const { return m_parent; }

private:
    AudioConfManager(const HalynSystem::MessageHandlerId &id, const AudioConfManagerPtr &parent,
                     const CaptureDeviceId &capture, const RenderDeviceId &render);

    const AudioConfManager *Root() const;
    AudioConfManager *Root();

    void BindNonDeviceSettings(bool bind);
    void OnNonDeviceSettingsCaptureVolumeChanged(const VolumeEvent::args_t &args);
    void OnNonDeviceSettingsCaptureMutedChanged(const MutedEvent::args_t &args);

    CaptureDeviceEvent m_eventBeforeCaptureDeviceChanged;
    CaptureDeviceEvent m_eventAfterCaptureDeviceChanged;
    VolumeEvent m_eventCaptureVolumeChanged;
    MutedEvent m_eventCaptureMutedChanged;
    CaptureDeviceId m_captureDeviceId;
    bool m_captureMuted;                        // root only; default false
    bool m_captureAutomaticGainControlEnabled;  // default true
    bool m_acousticEchoCancellationEnabled;     // default true
    double m_aecPccThreshold;                   // default 0.7
    double m_aecMerThreshold;                   // default 0.5
    uint32_t m_captureVolume;                   // root only; 0..100, default 50
    // Held strongly: a parent outlives its children.
    AudioConfManagerPtr m_parent;
    RenderDeviceEvent m_eventBeforeRenderDeviceChanged;
    RenderDeviceEvent m_eventAfterRenderDeviceChanged;
    VolumeEvent m_eventRenderVolumeChanged;
    MutedEvent m_eventRenderMutedChanged;
    RenderDeviceId m_renderDeviceId;
    bool m_renderMuted;                        // default false
    bool m_renderAutomaticGainControlEnabled;  // default true
    uint32_t m_renderVolume;                   // 0..100, default 50
};

}  // namespace HalynMedia
