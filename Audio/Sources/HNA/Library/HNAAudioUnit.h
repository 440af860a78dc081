// One duplex audio unit: a capture stream into a queue of 16-bit samples at
// the device rate (resampled to the requested rate on read) and a queue of
// 16-bit stereo frames played by the render stream. The I/O callbacks touch
// only the queues and the counters; read, getBuffer and releaseBuffer run on
// the SDK's thread under the owning handle's mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "HnaBackend.h"
#include "RingQueue.h"
#include "halyn/hn_audio.h"

struct SpeexResamplerState_;

namespace Hna {

const uint32_t kNoDevice = 0xFFFFFFFF;

// A platform status as text: its four characters when all are printable,
// else the decimal number. By value, so concurrent callers share nothing.
struct StatusText {
    char text[16];
};
StatusText fourcc(int status);

struct ClientFormat {
    double sampleRate;
    uint32_t bytesPerPacket;
    uint32_t bytesPerFrame;
    uint32_t channels;
    uint32_t bitsPerChannel;
};

class HNAAudioUnitImplHal : public StreamClient {
public:
    HNAAudioUnitImplHal();
    ~HNAAudioUnitImplHal() override;

    int reopenVoiceUnit(uint32_t captureId, ClientFormat captureFormat, uint32_t captureMs, uint32_t renderId,
                        uint32_t renderMs, ClientFormat renderFormat);
    void closeVoiceUnit();
    int startAudioUnit();
    void stopAudioUnit();

    int read(int16_t *buffer, uint32_t n);
    int getBuffer(uint32_t frames, void **out);
    int releaseBuffer(uint32_t frames, void *buffer, const void *data);

    void GetCaptureStats(hna_capture_device_stats_t &out) const;
    void GetRenderStats(hna_render_device_stats_t &out) const;

    int OnInput(const float *samples, uint32_t n, int status) override;
    int OnOutput(float *out, uint32_t bytes) override;
    void OnOutputError(int status) override;

    // For tests.
    uint32_t CaptureQueueCapacity() const { return m_captureQueue.capacity(); }
    uint32_t RenderQueueCapacity() const { return m_renderQueue.capacity(); }
    uint32_t RenderChannels() const { return m_renderChannels; }
    bool HasResampler() const { return m_resampler != nullptr; }

private:
    void ZeroCaptureStats();
    void ZeroRenderStats();

    std::unique_ptr<BackendStream> m_inputUnit;
    std::unique_ptr<BackendStream> m_outputUnit;
    bool m_hasInput;
    bool m_hasOutput;
    bool m_running;
    RingQueue<int16_t> m_captureQueue;
    RingQueue<int16_t> m_resampledQueue;
    std::vector<int16_t> m_scratch;
    std::vector<Stereo> m_renderScratch;
    std::vector<int16_t> m_readIn;
    std::vector<int16_t> m_readOut;
    // Capture counters, in the order of hna_capture_device_stats_t.
    std::atomic<uint32_t> m_cUnderrun, m_cOverrun, m_cErrors, m_cRead, m_cEnqueued;
    uint32_t m_renderRate;
    uint32_t m_deviceCaptureRate;
    SpeexResamplerState_ *m_resampler;
    uint32_t m_renderChannels;
    uint32_t m_captureChannels;
    uint32_t m_captureBytesPerFrame;
    uint32_t m_inputRenderErrors;
    // The platform said the capture device is gone (set on the I/O thread).
    std::atomic<bool> m_captureGone{false};
    RingQueue<Stereo> m_renderQueue;
    std::atomic<uint32_t> m_rUnderrun, m_rOverrun, m_rErrors, m_rWritten, m_rEnqueued;
};

// The thin owner the per-handle manager holds.
class HNAAudioUnit {
public:
    int open(uint32_t captureId, ClientFormat captureFormat, uint32_t captureMs, uint32_t renderId, uint32_t renderMs,
             ClientFormat renderFormat) {
        return m_impl.reopenVoiceUnit(captureId, captureFormat, captureMs, renderId, renderMs, renderFormat);
    }
    HNAAudioUnitImplHal &impl() { return m_impl; }

private:
    HNAAudioUnitImplHal m_impl;
};

}  // namespace Hna
