/*
 * Keeps audio settings for objects that can be chained through a parent. Device ids, render
 * settings, gain control and echo settings belong to each object, while capture volume and mute
 * are written to the root of the chain. A child listens to its parent's two capture events and
 * raises them again as its own. Device changes are announced before and after the new id is
 * stored, so listeners can act on both sides of the switch.
 */
#include "halyn.media/AudioConfManager.h"

using HalynSystem::MessageHandlerId;
using HalynSystem::VoidMethodResult;

namespace HalynMedia {

// Only stores the values; subscribing to the parent is left to Create.
AudioConfManager::AudioConfManager(const MessageHandlerId &id, const AudioConfManagerPtr &parent,
                                   const CaptureDeviceId &capture, const RenderDeviceId &render)
    : InvokableObject(id),
      m_captureDeviceId(capture),
      m_captureMuted(false),
      m_captureAutomaticGainControlEnabled(true),
      m_acousticEchoCancellationEnabled(true),
      m_aecPccThreshold(0.7),
      m_aecMerThreshold(0.5),
      m_captureVolume(50),
      m_parent(parent),
      m_renderDeviceId(render),
      m_renderMuted(false),
      m_renderAutomaticGainControlEnabled(true),
      m_renderVolume(50) {}

// Makes a root: with no parent there is nothing to listen to, and Root() returns the object
// itself.
AudioConfManagerPtr AudioConfManager::Create(const MessageHandlerId &id) {
    return AudioConfManagerPtr::FromNew(
        new AudioConfManager(id, AudioConfManagerPtr(), CaptureDeviceId(), RenderDeviceId()));
}

// Takes the next free message handler id. A null parent is accepted and gives a root that has
// devices chosen.
AudioConfManagerPtr AudioConfManager::Create(const AudioConfManagerPtr &parent, const CaptureDeviceId &capture,
                                             const RenderDeviceId &render) {
    AudioConfManagerPtr created =
        AudioConfManagerPtr::FromNew(new AudioConfManager(MessageHandlerId::GetNextId(), parent, capture, render));
    // Bound only once created holds the object, as the handlers make an AudioConfManagerPtr from
    // this.
    if (!parent.IsNull()) created->BindNonDeviceSettings(true);
    return created;
}

AudioConfManager::~AudioConfManager() {
    // Undoes the binding made in Create; otherwise the parent's events would still refer to a
    // destroyed listener.
    if (!m_parent.IsNull()) BindNonDeviceSettings(false);
}

// Climbs until an object has no parent, so a grandchild reaches the top in two steps.
const AudioConfManager *AudioConfManager::Root() const {
    const AudioConfManager *at = this;
    while (!at->m_parent.IsNull()) at = at->m_parent.Get();
    return at;
}

AudioConfManager *AudioConfManager::Root() {
    AudioConfManager *at = this;
    while (!at->m_parent.IsNull()) at = at->m_parent.Get();
    return at;
}

// Adds both listeners for true and removes the same two for false, which keeps the pairs matched.
// It uses m_parent unchecked, so callers test it for null first.
void AudioConfManager::BindNonDeviceSettings(bool bind) {
    m_parent->_EventCaptureVolumeChanged().UpdateEventListener(
        &AudioConfManager::OnNonDeviceSettingsCaptureVolumeChanged, this, bind);
    m_parent->_EventCaptureMutedChanged().UpdateEventListener(&AudioConfManager::OnNonDeviceSettingsCaptureMutedChanged,
                                                              this, bind);
}

// Raised again with this object as the sender, so listeners need to know only their own manager.
// In a longer chain the event moves down one level at a time.
void AudioConfManager::OnNonDeviceSettingsCaptureVolumeChanged(const VolumeEvent::args_t &args) {
    m_eventCaptureVolumeChanged.RaiseEvent(AudioConfManagerPtr(this), args.GetArgs());
}

void AudioConfManager::OnNonDeviceSettingsCaptureMutedChanged(const MutedEvent::args_t &args) {
    m_eventCaptureMutedChanged.RaiseEvent(AudioConfManagerPtr(this), args.GetArgs());
}

// Setting the current value raises nothing: from the initial 50, a call with 50 is silent and one
// with 70 raises a single event. The value is stored first, so handlers already find the new one.
VoidMethodResult AudioConfManager::SetRenderVolume(uint32_t volume) {
    if (volume == m_renderVolume) return VoidMethodResult();
    m_renderVolume = volume;
    m_eventRenderVolumeChanged.RaiseEvent(AudioConfManagerPtr(this), volume);
    return VoidMethodResult();
}

VoidMethodResult AudioConfManager::SetRenderMuted(bool muted) {
    if (muted == m_renderMuted) return VoidMethodResult();
    m_renderMuted = muted;
    m_eventRenderMutedChanged.RaiseEvent(AudioConfManagerPtr(this), muted);
    return VoidMethodResult();
}

VoidMethodResult AudioConfManager::SetRenderAutomaticGainControlEnabled(bool enabled) {
    m_renderAutomaticGainControlEnabled = enabled;
    return VoidMethodResult();
}

// The first event carries the old id and the second the new one. There is no check for an equal
// id, so choosing the same device again still raises both.
VoidMethodResult AudioConfManager::SetRenderDeviceId(const RenderDeviceId &id) {
    AudioConfManagerPtr self(this);
    m_eventBeforeRenderDeviceChanged.RaiseEvent(self, m_renderDeviceId);
    m_renderDeviceId = id;
    m_eventAfterRenderDeviceChanged.RaiseEvent(self, m_renderDeviceId);
    return VoidMethodResult();
}

VoidMethodResult AudioConfManager::SetCaptureMuted(bool muted) {
    // Written at the top of the chain, so a call on a child changes the setting shared by all
    // managers under that root, and the child's own field is left alone.
    Root()->m_captureMuted = muted;
    return VoidMethodResult();
}

VoidMethodResult AudioConfManager::SetCaptureVolume(uint32_t volume) {
    Root()->m_captureVolume = volume;
    return VoidMethodResult();
}

// Follows the same old id, store, new id sequence as SetRenderDeviceId.
VoidMethodResult AudioConfManager::SetCaptureDeviceId(const CaptureDeviceId &id) {
    AudioConfManagerPtr self(this);
    m_eventBeforeCaptureDeviceChanged.RaiseEvent(self, m_captureDeviceId);
    m_captureDeviceId = id;
    m_eventAfterCaptureDeviceChanged.RaiseEvent(self, m_captureDeviceId);
    return VoidMethodResult();
}

VoidMethodResult AudioConfManager::SetCaptureAutomaticGainControlEnabled(bool enabled) {
    m_captureAutomaticGainControlEnabled = enabled;
    return VoidMethodResult();
}

// Both ids change between the two pairs of events, so no handler sees one new device beside one
// old one, as it could with two separate calls. Render is announced ahead of capture in each pair.
VoidMethodResult AudioConfManager::SetRenderAndCaptureDeviceIds(const RenderDeviceId &render,
                                                                const CaptureDeviceId &capture) {
    AudioConfManagerPtr self(this);
    m_eventBeforeRenderDeviceChanged.RaiseEvent(self, m_renderDeviceId);
    m_eventBeforeCaptureDeviceChanged.RaiseEvent(self, m_captureDeviceId);
    m_renderDeviceId = render;
    m_captureDeviceId = capture;
    m_eventAfterRenderDeviceChanged.RaiseEvent(self, m_renderDeviceId);
    m_eventAfterCaptureDeviceChanged.RaiseEvent(self, m_captureDeviceId);
    return VoidMethodResult();
}

// Applies only the fields that have a value and leaves the rest as they were. The order matters to
// handlers: settings further down are not yet applied when an event is raised.
void AudioConfManager::Update(const AudioConfigurationUpdate &update) {
    if (update.GetRenderVolume().HasValue()) SetRenderVolume(update.GetRenderVolume().GetValue());
    if (update.GetRenderMuted().HasValue()) SetRenderMuted(update.GetRenderMuted().GetValue());
    // One optional value drives both gain control flags: the render flag here and the capture flag
    // after the device changes.
    if (update.GetAutomaticGainControlEnabled().HasValue())
        m_renderAutomaticGainControlEnabled = update.GetAutomaticGainControlEnabled().GetValue();
    // The devices go through their separate setters here, so the render events are finished before
    // the capture id changes.
    if (update.GetRenderDeviceId().HasValue()) SetRenderDeviceId(update.GetRenderDeviceId().GetValue());
    // Capture mute and volume go to the root even when a child is updated, unlike the echo
    // settings below, which stay on this object.
    if (update.GetCaptureMuted().HasValue()) Root()->m_captureMuted = update.GetCaptureMuted().GetValue();
    if (update.GetCaptureVolume().HasValue()) Root()->m_captureVolume = update.GetCaptureVolume().GetValue();
    if (update.GetCaptureDeviceId().HasValue()) SetCaptureDeviceId(update.GetCaptureDeviceId().GetValue());
    if (update.GetAutomaticGainControlEnabled().HasValue())
        m_captureAutomaticGainControlEnabled = update.GetAutomaticGainControlEnabled().GetValue();
    if (update.GetAcousticEchoCancellationEnabled().HasValue())
        m_acousticEchoCancellationEnabled = update.GetAcousticEchoCancellationEnabled().GetValue();
    if (update.GetAEC_PCCThreshold().HasValue()) m_aecPccThreshold = update.GetAEC_PCCThreshold().GetValue();
    if (update.GetAEC_MERThreshold().HasValue()) m_aecMerThreshold = update.GetAEC_MERThreshold().GetValue();
}

}  // namespace HalynMedia
