// The exported audio hooks: the frame report, the application's render
// thread, the audio buffer handles and the virtual-device entry points.
#include "halyn.api/AudioBufferHandle.h"
#include "halyn.api/RenderLoop.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.system/Errors.h"
#include "halyn/hn_api_aux.h"
#include "halyn/hn_audio_hooks.h"
#include "hnintercept/HncMemoryallocator.h"

using HalynSystem::kResultNotImplemented;

extern "C" {

HN_EXPORT void hn_set_vp_callback(hn_voiceprocessor_frame_callback callback, void *handle) {
    HalynClient::VoiceProcessor::SetVPcallback(callback, handle);
}

HN_EXPORT void hn_free_voiceprocessor_frame(char *frame) { hn_free_internal(frame); }

HN_EXPORT int hn_render_audio_from_this_thread(hn_render_audio_callback callback, void *handle) {
    try {
        return HalynApi::RenderAudioFromThisThread(callback, handle);
    } catch (...) {
        return HalynSystem::kResultOperationFailed;
    }
}

HN_EXPORT void hn_stop_render_audio_from_this_thread(void) {
    try {
        HalynApi::StopRenderAudioFromThisThread();
    } catch (...) {
    }
}

HN_EXPORT void *hn_copy_audioBuffer(void *audio_buffer) {
    try {
        return HalynApi::CopyAudioBufferHandle(audio_buffer);
    } catch (...) {
        return nullptr;
    }
}
HN_EXPORT double hn_get_audioBuffer_duration(void *audio_buffer) {
    return HalynApi::GetAudioBufferDurationSeconds(audio_buffer);
}
HN_EXPORT void hn_free_audioBuffer(void **audio_buffer) { HalynApi::FreeAudioBufferHandle(audio_buffer); }
HN_EXPORT int hn_export_audioBuffer_to_wav_file(void *audio_buffer, const char *file_path) {
    try {
        return HalynApi::ExportAudioBufferToWavFile(audio_buffer, file_path);
    } catch (...) {
        return 1;
    }
}

HN_EXPORT int hn_virtual_capture_device_create(int, int, int, int *, char **) { return kResultNotImplemented; }
HN_EXPORT int hn_virtual_capture_device_create2(int, int, int, int *, char **, hn_virtual_device_callback, void *) {
    return kResultNotImplemented;
}
HN_EXPORT int hn_virtual_capture_device_destroy(int) { return kResultNotImplemented; }
HN_EXPORT int hn_virtual_render_device_create(int, int, int, hn_virtual_device_callback, void *, int, int *, char **) {
    return kResultNotImplemented;
}
HN_EXPORT int hn_virtual_render_device_destroy(int) { return kResultNotImplemented; }
HN_EXPORT int hn_virtual_capture_device_get_active_media(int, int *, int *, int *) { return kResultNotImplemented; }
HN_EXPORT int hn_virtual_capture_device_queue_frame(int, void *, int, int, int, double, unsigned int) {
    return kResultNotImplemented;
}
HN_EXPORT int hn_virtual_render_device_dequeue_frame_2(int, void *, int) { return kResultNotImplemented; }
HN_EXPORT int hn_get_current_interval_count(int *) { return kResultNotImplemented; }
HN_EXPORT int hna_apcd_create(void **) { return kResultNotImplemented; }
HN_EXPORT int hna_apcd_destroy(void *) { return kResultNotImplemented; }
HN_EXPORT int hna_aprd_create(void **) { return kResultNotImplemented; }
HN_EXPORT int hna_aprd_destroy(void *) { return kResultNotImplemented; }
HN_EXPORT void hn_audio_frame_free(void *) {}
HN_EXPORT void hn_replace_audio_data(void *, void *, int) {}

}  // extern "C"
