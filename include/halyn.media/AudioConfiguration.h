// The audio settings of one voice engine (AudioConfiguration) and a partial
// change of them (AudioConfigurationUpdate). Plain values: never shared
// between threads, copied by value into cross-apartment calls. No range
// checks here; the request handlers that build them do those.
#pragma once

#include <cstdint>

#include "halyn.media/DeviceId.h"
#include "halyn.system/Nullable.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"

namespace HalynMedia {

class AudioConfiguration : public HalynSystem::Object {
    HALYN_CLASS_NAME(AudioConfiguration, HalynSystem::Object)

    // Empty ids, nothing muted, volumes 50, AGC and echo cancellation on,
    // VAD hangover 100, sensitivity 43, auto 0.
    AudioConfiguration();
    // Echo cancellation always starts enabled.
    AudioConfiguration(const CaptureDeviceId &captureDeviceId, bool captureMuted, uint32_t captureVolume,
                       const RenderDeviceId &renderDeviceId, bool renderMuted, uint32_t renderVolume,
                       uint32_t vadHangoverFrames, uint32_t vadSensitivity, uint32_t vadAuto,
                       bool renderAutomaticGainControlEnabled, bool captureAutomaticGainControlEnabled);
    AudioConfiguration(const AudioConfiguration &other);
    AudioConfiguration &operator=(const AudioConfiguration &other);
    ~AudioConfiguration() override {}

    const CaptureDeviceId &GetCaptureDeviceId() const { return m_captureDeviceId; }
    void SetCaptureDeviceId(const CaptureDeviceId &value) { m_captureDeviceId = value; }
    const RenderDeviceId &GetRenderDeviceId() const { return m_renderDeviceId; }
    void SetRenderDeviceId(const RenderDeviceId &value) { m_renderDeviceId = value; }
    bool GetRenderMuted() const { return m_renderMuted; }
    void SetRenderMuted(bool value) { m_renderMuted = value; }
    bool GetRenderAutomaticGainControlEnabled() const { return m_renderAutomaticGainControlEnabled; }
    void SetRenderAutomaticGainControlEnabled(bool value) { m_renderAutomaticGainControlEnabled = value; }
    uint32_t GetRenderVolume() const { return m_renderVolume; }
    void SetRenderVolume(uint32_t value) { m_renderVolume = value; }
    bool GetCaptureMuted() const { return m_captureMuted; }
    void SetCaptureMuted(bool value) { m_captureMuted = value; }
    bool GetCaptureAutomaticGainControlEnabled() const { return m_captureAutomaticGainControlEnabled; }
    void SetCaptureAutomaticGainControlEnabled(bool value) { m_captureAutomaticGainControlEnabled = value; }
    bool GetAcousticEchoCancellationEnabled() const { return m_acousticEchoCancellationEnabled; }
    void SetAcousticEchoCancellationEnabled(bool value) { m_acousticEchoCancellationEnabled = value; }
    uint32_t GetCaptureVolume() const { return m_captureVolume; }
    void SetCaptureVolume(uint32_t value) { m_captureVolume = value; }
    uint32_t GetVadHangoverFrames() const { return m_vadHangoverFrames; }
    void SetVadHangoverFrames(uint32_t value) { m_vadHangoverFrames = value; }
    uint32_t GetVadSensitivity() const { return m_vadSensitivity; }
    void SetVadSensitivity(uint32_t value) { m_vadSensitivity = value; }
    // The stored value: unlike VadConfiguration, no environment override.
    uint32_t GetVadAuto() const { return m_vadAuto; }
    void SetVadAuto(uint32_t value) { m_vadAuto = value; }

    // Devices, mutes, volumes and the three VAD fields; the AGC and echo
    // flags take no part.
    bool operator==(const AudioConfiguration &other) const;
    bool operator!=(const AudioConfiguration &other) const { return !(*this == other); }

    // The class name, then " m_captureDeviceId=", " m_renderDeviceId=",
    // " m_renderMuted=", " m_renderVolume=", " m_captureMuted=" and
    // " m_captureVolume=" each with its value.
    HalynSystem::String ToString() const override;

private:
    CaptureDeviceId m_captureDeviceId;
    RenderDeviceId m_renderDeviceId;
    bool m_renderMuted;                         // default false
    bool m_renderAutomaticGainControlEnabled;   // default true
    uint32_t m_renderVolume;                    // the API's level 0..100, default 50
    bool m_captureMuted;                        // default false
    bool m_captureAutomaticGainControlEnabled;  // default true
    bool m_acousticEchoCancellationEnabled;     // default true
    uint32_t m_captureVolume;                   // the API's level 0..100, default 50
    // In the detector's 5 ms segments (as VadConfiguration): default 100 = 0.5 s.
    uint32_t m_vadHangoverFrames;
    uint32_t m_vadSensitivity;  // default 43
    uint32_t m_vadAuto;         // 0 or 1, default 0
};

// Every field optional; only the fields set are applied. One AGC field
// serves both directions. The echo thresholds are carried unchanged from
// the sign-in configuration.
class AudioConfigurationUpdate {
public:
    // Every field unset.
    AudioConfigurationUpdate() {}
    // Devices, mutes and volumes, and the AGC field from the render AGC flag;
    // echo cancellation and the thresholds stay unset.
    explicit AudioConfigurationUpdate(const AudioConfiguration &configuration);

    const HalynSystem::Nullable<CaptureDeviceId> &GetCaptureDeviceId() const { return m_captureDeviceId; }
    void SetCaptureDeviceId(const CaptureDeviceId &value) { m_captureDeviceId.SetValue(value); }
    const HalynSystem::Nullable<RenderDeviceId> &GetRenderDeviceId() const { return m_renderDeviceId; }
    void SetRenderDeviceId(const RenderDeviceId &value) { m_renderDeviceId.SetValue(value); }
    const HalynSystem::Nullable<bool> &GetRenderMuted() const { return m_renderMuted; }
    void SetRenderMuted(bool value) { m_renderMuted.SetValue(value); }
    const HalynSystem::Nullable<uint32_t> &GetRenderVolume() const { return m_renderVolume; }
    void SetRenderVolume(uint32_t value) { m_renderVolume.SetValue(value); }
    const HalynSystem::Nullable<bool> &GetAutomaticGainControlEnabled() const { return m_automaticGainControlEnabled; }
    void SetAutomaticGainControlEnabled(bool value) { m_automaticGainControlEnabled.SetValue(value); }
    const HalynSystem::Nullable<bool> &GetAcousticEchoCancellationEnabled() const {
        return m_acousticEchoCancellationEnabled;
    }
    void SetAcousticEchoCancellationEnabled(bool value) { m_acousticEchoCancellationEnabled.SetValue(value); }
    const HalynSystem::Nullable<bool> &GetCaptureMuted() const { return m_captureMuted; }
    void SetCaptureMuted(bool value) { m_captureMuted.SetValue(value); }
    const HalynSystem::Nullable<uint32_t> &GetCaptureVolume() const { return m_captureVolume; }
    void SetCaptureVolume(uint32_t value) { m_captureVolume.SetValue(value); }
    const HalynSystem::Nullable<double> &GetAEC_PCCThreshold() const { return m_aecPccThreshold; }
    void SetAEC_PCCThreshold(double value) { m_aecPccThreshold.SetValue(value); }
    const HalynSystem::Nullable<double> &GetAEC_MERThreshold() const { return m_aecMerThreshold; }
    void SetAEC_MERThreshold(double value) { m_aecMerThreshold.SetValue(value); }

    // Devices, mutes, volumes and the AGC field; echo cancellation and the
    // thresholds take no part. Unset equals only unset.
    bool operator==(const AudioConfigurationUpdate &other) const;
    bool operator!=(const AudioConfigurationUpdate &other) const { return !(*this == other); }

    // " m_captureDeviceId", " m_renderDeviceId", " m_renderMuted",
    // " m_renderVolume", " m_captureMuted", " m_captureVolume" and
    // " m_automaticGainControlEnabled", each directly followed by its value
    // or "(not set)".
    HalynSystem::String ToString() const;

private:
    HalynSystem::Nullable<CaptureDeviceId> m_captureDeviceId;
    HalynSystem::Nullable<RenderDeviceId> m_renderDeviceId;
    HalynSystem::Nullable<bool> m_renderMuted;
    HalynSystem::Nullable<uint32_t> m_renderVolume;
    HalynSystem::Nullable<bool> m_automaticGainControlEnabled;
    HalynSystem::Nullable<bool> m_acousticEchoCancellationEnabled;
    HalynSystem::Nullable<bool> m_captureMuted;
    HalynSystem::Nullable<uint32_t> m_captureVolume;
    HalynSystem::Nullable<double> m_aecPccThreshold;  // above -1 up to 1
    HalynSystem::Nullable<double> m_aecMerThreshold;  // 0 up to, not including, 1
};

}  // namespace HalynMedia
