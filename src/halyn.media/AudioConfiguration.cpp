/*
 * Holds a full set of audio settings in one class and a set of changes to them in another. An
 * AudioConfiguration has a plain value for each setting, while an AudioConfigurationUpdate wraps
 * its fields in holders that are filled through SetValue. Building an update from a configuration
 * fills the holders for devices, mute, volume and one gain control flag. Copying carries over all
 * the settings, but comparison and text output use only some of them, so a new field has to be
 * considered in each of these places separately.
 */
#include "halyn.media/AudioConfiguration.h"

#include "halyn.system/StringStream.h"

using HalynSystem::String;

namespace HalynMedia {

// The device ids are left default-constructed. Both volumes start at 50, nothing is muted, and
// gain control and echo cancellation are on.
AudioConfiguration::AudioConfiguration()
    : m_renderMuted(false),
      m_renderAutomaticGainControlEnabled(true),
      m_renderVolume(50),
      m_captureMuted(false),
      m_captureAutomaticGainControlEnabled(true),
      m_acousticEchoCancellationEnabled(true),
      m_captureVolume(50),
      m_vadHangoverFrames(100),
      m_vadSensitivity(43),
      m_vadAuto(0) {}

// Echo cancellation has no parameter here and starts as true, whatever the other arguments are.
// Volumes and the other numbers are stored without a range check.
AudioConfiguration::AudioConfiguration(const CaptureDeviceId &captureDeviceId, bool captureMuted,
                                       uint32_t captureVolume, const RenderDeviceId &renderDeviceId, bool renderMuted,
                                       uint32_t renderVolume, uint32_t vadHangoverFrames, uint32_t vadSensitivity,
                                       uint32_t vadAuto, bool renderAutomaticGainControlEnabled,
                                       bool captureAutomaticGainControlEnabled)
    : m_captureDeviceId(captureDeviceId),
      m_renderDeviceId(renderDeviceId),
      m_renderMuted(renderMuted),
      m_renderAutomaticGainControlEnabled(renderAutomaticGainControlEnabled),
      m_renderVolume(renderVolume),
      m_captureMuted(captureMuted),
      m_captureAutomaticGainControlEnabled(captureAutomaticGainControlEnabled),
      m_acousticEchoCancellationEnabled(true),
      m_captureVolume(captureVolume),
      m_vadHangoverFrames(vadHangoverFrames),
      m_vadSensitivity(vadSensitivity),
      m_vadAuto(vadAuto) {}

// The base is built afresh with Object() instead of being copied from the other object, so only
// the settings are shared between the two. The list is written by hand: a new field must be added
// here and in operator=.
AudioConfiguration::AudioConfiguration(const AudioConfiguration &other)
    : Object(),
      m_captureDeviceId(other.m_captureDeviceId),
      m_renderDeviceId(other.m_renderDeviceId),
      m_renderMuted(other.m_renderMuted),
      m_renderAutomaticGainControlEnabled(other.m_renderAutomaticGainControlEnabled),
      m_renderVolume(other.m_renderVolume),
      m_captureMuted(other.m_captureMuted),
      m_captureAutomaticGainControlEnabled(other.m_captureAutomaticGainControlEnabled),
      m_acousticEchoCancellationEnabled(other.m_acousticEchoCancellationEnabled),
      m_captureVolume(other.m_captureVolume),
      m_vadHangoverFrames(other.m_vadHangoverFrames),
      m_vadSensitivity(other.m_vadSensitivity),
      m_vadAuto(other.m_vadAuto) {}

// Assigns the settings only; the Object base of the target is left alone.
AudioConfiguration &AudioConfiguration::operator=(const AudioConfiguration &other) {
    if (this == &other) return *this;
    m_captureDeviceId = other.m_captureDeviceId;
    m_renderDeviceId = other.m_renderDeviceId;
    m_renderMuted = other.m_renderMuted;
    m_renderAutomaticGainControlEnabled = other.m_renderAutomaticGainControlEnabled;
    m_renderVolume = other.m_renderVolume;
    m_captureMuted = other.m_captureMuted;
    m_captureAutomaticGainControlEnabled = other.m_captureAutomaticGainControlEnabled;
    m_acousticEchoCancellationEnabled = other.m_acousticEchoCancellationEnabled;
    m_captureVolume = other.m_captureVolume;
    m_vadHangoverFrames = other.m_vadHangoverFrames;
    m_vadSensitivity = other.m_vadSensitivity;
    m_vadAuto = other.m_vadAuto;
    return *this;
}

// The gain control and echo cancellation flags take no part, so two configurations that differ
// only in those compare equal.
bool AudioConfiguration::operator==(const AudioConfiguration &other) const {
    return m_captureDeviceId == other.m_captureDeviceId && m_captureMuted == other.m_captureMuted &&
           m_captureVolume == other.m_captureVolume && m_renderDeviceId == other.m_renderDeviceId &&
           m_renderMuted == other.m_renderMuted && m_renderVolume == other.m_renderVolume &&
           m_vadHangoverFrames == other.m_vadHangoverFrames && m_vadSensitivity == other.m_vadSensitivity &&
           m_vadAuto == other.m_vadAuto;
}

String AudioConfiguration::ToString() const {
    HalynSystem::StringStream s;
    // Prints devices, mute and volume only; the gain control, echo cancellation and m_vad values
    // do not appear.
    s << GetNameOfClass() << " m_captureDeviceId=" << m_captureDeviceId.ToString()
      << " m_renderDeviceId=" << m_renderDeviceId.ToString() << " m_renderMuted=" << m_renderMuted
      << " m_renderVolume=" << m_renderVolume << " m_captureMuted=" << m_captureMuted
      << " m_captureVolume=" << m_captureVolume;
    return s.str();
}

// Sets a value in each holder even when it equals a default, so the result describes a complete
// change and not a difference. The m_vad values and the echo cancellation flag are not carried
// over.
AudioConfigurationUpdate::AudioConfigurationUpdate(const AudioConfiguration &configuration) {
    m_captureDeviceId.SetValue(configuration.GetCaptureDeviceId());
    m_captureMuted.SetValue(configuration.GetCaptureMuted());
    m_captureVolume.SetValue(configuration.GetCaptureVolume());
    m_renderDeviceId.SetValue(configuration.GetRenderDeviceId());
    m_renderMuted.SetValue(configuration.GetRenderMuted());
    m_renderVolume.SetValue(configuration.GetRenderVolume());
    // The update's gain control flag comes from the render side; the capture flag is not
    // consulted.
    m_automaticGainControlEnabled.SetValue(configuration.GetRenderAutomaticGainControlEnabled());
}

// Compares the holders themselves, so how an unset field compares with a set one is decided by the
// holder type.
bool AudioConfigurationUpdate::operator==(const AudioConfigurationUpdate &other) const {
    return m_captureDeviceId == other.m_captureDeviceId && m_renderDeviceId == other.m_renderDeviceId &&
           m_renderMuted == other.m_renderMuted && m_renderVolume == other.m_renderVolume &&
           m_captureMuted == other.m_captureMuted && m_captureVolume == other.m_captureVolume &&
           m_automaticGainControlEnabled == other.m_automaticGainControlEnabled;
}

String AudioConfigurationUpdate::ToString() const {
    HalynSystem::StringStream s;
    // The holders are streamed directly after their labels, with no equals sign, so any separator
    // has to come from their own output operator.
    s << " m_captureDeviceId" << m_captureDeviceId << " m_renderDeviceId" << m_renderDeviceId << " m_renderMuted"
      << m_renderMuted << " m_renderVolume" << m_renderVolume << " m_captureMuted" << m_captureMuted
      << " m_captureVolume" << m_captureVolume << " m_automaticGainControlEnabled" << m_automaticGainControlEnabled;
    return s.str();
}

}  // namespace HalynMedia
