// The media library's module singleton (its class table) and the library's
// frame interval. The module is made on first use during SDK initialisation
// and deleted by the Janitor at shutdown; no lock.
#pragma once

#include <cstdint>

#include "halyn.system/Module.h"
#include "halyn.system/Time.h"

namespace HalynMedia {

// Class ids 1..68 in table order; 0 and 69..72 stay empty.
#define HALYN_MEDIA_CLASSES(X)                                                                                         \
    X(MediaReader)                                                                                                     \
    X(CaptureDeviceBase) X(RenderDeviceBase) X(RenderDeviceSourceBase) X(DeviceId) X(DeviceFactoryBase)                \
        X(MediaFrameRecordedEvent) X(ParticipantStateChangedEvent) X(ParticipantAudioStateChangedEvent) X(             \
            ParticipantStateChangedEventItem) X(CaptureDeviceId) X(RenderDeviceId) X(AudioConfiguration)               \
            X(VoiceFontTransform) X(SoundBufferPlayer) X(SoundBufferRecorder) X(AudioProcessedEvent) X(SoundBuffer) X( \
                LocalMediaApartmentPool) X(RenderBufferHandle) X(RenderContextBase) X(AudioPayloadReadyEvent)          \
                X(CircularMediaBuffer) X(FileCaptureDeviceFactory) X(BufferCaptureDeviceFactory) X(                    \
                    BufferRenderDeviceFactory) X(SoundBufferRecorderContext) X(SoundBufferRecorderSource)              \
                    X(VoiceFontTransformer) X(VoiceActivityDetector) X(VolumeTransformer) X(BufferedMediaPayloadQueue) \
                        X(MtiOutboundPayload) X(MtiInboundPayload) X(MtiInboundAudioPayload)                           \
                            X(MtiInboundRosterListUpdate) X(MtiInboundPayloadItem) X(MediaServerSimulator)             \
                                X(MediaProbe) X(MediaProbeEntry) X(MediaPlaneRecorder) X(RecordingMediaFrame)          \
                                    X(RecordingRosterUpdateFrame) X(MediaPlaneRecordingFrame) X(Siren14Encoder)        \
                                        X(RecordingFrame) X(ControlPlaneFrame) X(ControlPlaneFrameDirective)           \
                                            X(SessionUpdatedDirective) X(SessionDeletedDirective)                      \
                                                X(ParticipantUpdatedDirective) X(FullUpdateDirective)                  \
                                                    X(PlaybackReader) X(PlaybackEngine) X(PlaybackProcessor)           \
                                                        X(RecordingFrameQueue) X(RecordingFrameFile)                   \
                                                            X(MediaFramePlayedEvent) X(Siren14Decoder)                 \
                                                                X(PlaybackEngineParticipant) X(PlaybackEngineSession)  \
                                                                    X(RecordingFrameFileWriter) X(AudioConfManager)    \
                                                                        X(AudioConfManagerProxy) X(VadConfiguration)   \
                                                                            X(AutomaticGainControl)                    \
                                                                                X(PlaybackExporter)                    \
                                                                                    X(PlaybackExportQueue)

enum ClassId : uint32_t {
    ClassIdNone = 0,
#define HALYN_MEDIA_CLASS_ID(name) ClassId##name,
    HALYN_MEDIA_CLASSES(HALYN_MEDIA_CLASS_ID)
#undef HALYN_MEDIA_CLASS_ID
        ClassIdCount
};

class Module : public HalynSystem::ModuleCommon<ClassId, 73> {
public:
    static Module *Instance();

    Module();
    ~Module() override {}

private:
    static Module *s_instance;
};

// Every media frame lasts this long: 20 ms.
extern const HalynSystem::TimeSpan HalynVoiceFrameInterval;

}  // namespace HalynMedia
