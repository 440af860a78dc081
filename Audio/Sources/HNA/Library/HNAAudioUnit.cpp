/*
 * Runs one capture and one render stream of the back end and passes audio between their I/O
 * callbacks and the caller through ring queues. reopenVoiceUnit builds the streams, queues and
 * resampler, and startAudioUnit sets them going. OnInput puts captured floats into m_captureQueue
 * as 16-bit samples, and read takes them out, by way of the resampler and m_resampledQueue when
 * the rates differ. In the other direction releaseBuffer fills m_renderQueue and OnOutput turns
 * its frames into floats. Atomic counters and m_captureGone carry the callbacks' results to the
 * caller's thread.
 */
#include "HNAAudioUnit.h"

#include <speex/speex_resampler.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "TWLogger.h"
#include "halyn.system/Log.h"

namespace Hna {

namespace {

const uint32_t kInitialQueue = 7680;

// Writes a refused format to stdout, one value per line. The channel count comes apart from f
// because reopenVoiceUnit has not yet stored the halved count in its format when the second try
// fails.
void PrintFormat(const ClientFormat &f, uint32_t channels) {
    std::printf("%f\n%u\n%u\nlpcm\n0x%x\n1\n%u\n%u\n", f.sampleRate, f.bitsPerChannel, channels, 9u, f.bytesPerFrame,
                f.bytesPerPacket);
}

// Clamps and then cuts towards zero: 0.5 gives 16383 and -1.0 gives -32767, so -32768 is never
// made.
int16_t FloatToPcm(float v) {
    if (!(v <= 1.0f)) v = 1.0f;  // NaN counts as full scale
    if (v < -1.0f) v = -1.0f;
    return int16_t(v * 32767.0f);
}

char Byte(int status, int i) { return char((uint32_t(status) >> (8 * i)) & 0xFF); }

}  // namespace

// The highest byte is the first character: 0x6E6F7065 becomes "nope", while -19 is 0xFFFFFFED, has
// unprintable bytes and becomes "-19".
StatusText fourcc(int status) {
    StatusText t;
    uint32_t v = uint32_t(status);
    char c[4] = {Byte(status, 3), Byte(status, 2), Byte(status, 1), Byte(status, 0)};
    bool printable = true;
    for (char ch : c) printable = printable && ch >= 0x20 && ch < 0x7F;
    if (printable)
        std::snprintf(t.text, sizeof t.text, "%c%c%c%c", c[0], c[1], c[2], c[3]);
    else
        std::snprintf(t.text, sizeof t.text, "%d", int(v));
    return t;
}

HNAAudioUnitImplHal::HNAAudioUnitImplHal()
    : m_hasInput(false),
      m_hasOutput(false),
      m_running(false),
      m_captureQueue(kInitialQueue),
      m_resampledQueue(kInitialQueue),
      m_cUnderrun(0),
      m_cOverrun(0),
      m_cErrors(0),
      m_cRead(0),
      m_cEnqueued(0),
      m_renderRate(0),
      m_deviceCaptureRate(0),
      m_resampler(nullptr),
      m_renderChannels(2),
      m_captureChannels(1),
      m_captureBytesPerFrame(4),
      m_inputRenderErrors(0),
      m_renderQueue(kInitialQueue),
      m_rUnderrun(0),
      m_rOverrun(0),
      m_rErrors(0),
      m_rWritten(0),
      m_rEnqueued(0) {}

HNAAudioUnitImplHal::~HNAAudioUnitImplHal() {
    // The streams hold a pointer to this object, and they are declared before the queues and so
    // destroyed after them; without this call a running stream could use a queue that is already
    // gone.
    closeVoiceUnit();
    if (m_resampler != nullptr) speex_resampler_destroy(m_resampler);
}

void HNAAudioUnitImplHal::ZeroCaptureStats() {
    // A new opening must not inherit the mark of a lost device, or read would report the device
    // gone on its first short read.
    m_captureGone.store(false, std::memory_order_relaxed);
    m_cUnderrun = 0;
    m_cOverrun = 0;
    m_cErrors = 0;
    m_cRead = 0;
    m_cEnqueued = 0;
}

void HNAAudioUnitImplHal::ZeroRenderStats() {
    m_rUnderrun = 0;
    m_rOverrun = 0;
    m_rErrors = 0;
    m_rWritten = 0;
    m_rEnqueued = 0;
}

// Closes what is open, then builds both directions step by step. The negative return code tells
// which step failed; -2 and -10 are shared by both directions. kNoDevice leaves a direction out,
// and with both left out the result is 0 with nothing open. The streams are not started here.
int HNAAudioUnitImplHal::reopenVoiceUnit(uint32_t captureId, ClientFormat captureFormat, uint32_t captureMs,
                                         uint32_t renderId, uint32_t renderMs, ClientFormat renderFormat) {
    static const char *fn = "reopenVoiceUnit";
    HN_CHECK(captureMs > 0, "msOfCaptureBuffer > 0");
    HN_CHECK(renderMs > 0, "msOfRenderBuffer > 0");
    closeVoiceUnit();
    if (captureId == kNoDevice && renderId == kNoDevice) return 0;

    Backend &backend = GetBackend();
    int status = 0;
    // Every failure goes through here, so that no half-built unit is left behind: if the output's
    // format is refused, the input stream and resampler made earlier go too.
    auto fail = [this](int code) {
        closeVoiceUnit();
        return code;
    };
    if (!backend.Available()) {
        HNA_LOG("%s: AudioComponentFindNext(kAudioUnitSubType_HALOutput) failed.", fn);
        return fail(-1);
    }
    if (captureId != kNoDevice) {
        if ((status = backend.CreateStream(kDirectionCapture, captureId, m_inputUnit)) != 0 || !m_inputUnit) {
            HNA_LOG("%s: AudioComponentInstanceNew(inputUnit) failed: %d", fn, status);
            return fail(-2);
        }
        if ((status = m_inputUnit->EnableIo()) != 0) {
            HNA_LOG("%s: Failed to enable inputUnit input: %d", fn, status);
            return fail(-3);
        }
    }
    if (renderId != kNoDevice) {
        if ((status = backend.CreateStream(kDirectionRender, renderId, m_outputUnit)) != 0 || !m_outputUnit) {
            HNA_LOG("%s: AudioComponentInstanceNew(outputUnit) failed: %d", fn, status);
            return fail(-2);
        }
    }
    m_captureQueue.reset(uint32_t(std::trunc(captureMs * captureFormat.sampleRate / 1000.0)));
    // The ring holds one item less than its capacity: one slot more, so that
    // a 20 ms buffer takes a whole 20 ms frame.
    m_renderQueue.reset(uint32_t(std::trunc(renderMs * renderFormat.sampleRate / 1000.0)) + 1);
    ZeroCaptureStats();

    if (m_inputUnit) {
        double deviceRate = 0;
        if ((status = m_inputUnit->GetNativeRate(&deviceRate)) != 0 || deviceRate < 1) {
            HNA_LOG("%s: Failed to get client inputBus stream format: %d", fn, status);
            return fail(-11);
        }
        ClientFormat client = captureFormat;
        client.sampleRate = deviceRate;
        m_deviceCaptureRate = uint32_t(std::trunc(deviceRate));
        if ((status = m_inputUnit->SetFormat(m_deviceCaptureRate, client.channels)) != 0) {
            HNA_LOG("%s: Failed to set client inputBus stream format: %d", fn, status);
            PrintFormat(client, client.channels);
            return fail(-5);
        }
        // The queue holds device-rate samples: size it for the device's rate,
        // plus one 10 ms period of slack.
        m_captureQueue.reset(uint32_t(std::trunc(captureMs * deviceRate / 1000.0)) + m_deviceCaptureRate / 100);
        uint32_t requested = uint32_t(std::trunc(captureFormat.sampleRate));
        if (requested != m_deviceCaptureRate) {
            int err = 0;
            m_resampler = speex_resampler_init(1, m_deviceCaptureRate, requested, 3, &err);
            if (m_resampler == nullptr || backend.InjectedFault(-12) != 0) {
                HNA_LOG("%s: Failed to create capture resampler", fn);
                return fail(-12);
            }
        }
        if ((status = m_inputUnit->SetClient(this)) != 0) {
            HNA_LOG("%s: Failed to set input callback: %d", fn, status);
            return fail(-6);
        }
        // Room for one read's worth of resampling without allocating later.
        m_readIn.assign(m_captureQueue.capacity(), 0);
        m_readOut.assign(size_t(m_captureQueue.capacity()) * 8, 0);
        // Reserves 100 ms, 4800 samples at 48000 Hz, so that the resize in OnInput does not
        // allocate for blocks up to that length.
        m_scratch.reserve(m_deviceCaptureRate / 10);
    }
    ZeroRenderStats();
    if (m_outputUnit) {
        uint32_t channels = renderFormat.channels;
        if ((status = m_outputUnit->SetFormat(uint32_t(renderFormat.sampleRate), channels)) != 0) {
            // A device that refuses stereo is tried again with half the channels: 2 channels in
            // 8-byte frames become 1 in 4-byte frames, and OnOutput mixes down. From 1 channel the
            // half is 0, which fails without a second try.
            channels /= 2;
            renderFormat.bytesPerFrame /= 2;
            renderFormat.bytesPerPacket /= 2;
            if (channels == 0 || (status = m_outputUnit->SetFormat(uint32_t(renderFormat.sampleRate), channels)) != 0) {
                HNA_LOG("%s: Failed to set client outputBus stream format: %d", fn, status);
                PrintFormat(renderFormat, channels);
                return fail(-8);
            }
        }
        renderFormat.channels = channels;
        if ((status = m_outputUnit->SetClient(this)) != 0) {
            HNA_LOG("%s: Failed to set outputBus render callback: %d", fn, status);
            return fail(-9);
        }
        m_renderScratch.assign(m_renderQueue.capacity() + 1, Stereo{0, 0});
    }
    if (m_inputUnit && (status = m_inputUnit->Prepare()) != 0) {
        HNA_LOG("%s: Failed to initialize input unit: %d %c%c%c%c", fn, status, Byte(status, 3), Byte(status, 2),
                Byte(status, 1), Byte(status, 0));
        return fail(-10);
    }
    if (m_outputUnit && (status = m_outputUnit->Prepare()) != 0) {
        HNA_LOG("%s: Failed to initialize output unit: %d %c%c%c%c", fn, status, Byte(status, 3), Byte(status, 2),
                Byte(status, 1), Byte(status, 0));
        return fail(-10);
    }
    m_renderRate = uint32_t(std::trunc(renderFormat.sampleRate));
    m_renderChannels = renderFormat.channels;
    m_captureChannels = captureFormat.channels;
    m_captureBytesPerFrame = captureFormat.bytesPerFrame;
    m_hasInput = bool(m_inputUnit);
    // OnOutput plays silence until this is set, so it comes after m_renderChannels has its value.
    m_hasOutput = bool(m_outputUnit);
    return 0;
}

void HNAAudioUnitImplHal::closeVoiceUnit() {
    if (!m_inputUnit && !m_outputUnit) return;
    stopAudioUnit();
    m_inputUnit.reset();
    m_outputUnit.reset();
    if (m_resampler != nullptr) speex_resampler_destroy(m_resampler);
    m_resampler = nullptr;
    ZeroCaptureStats();
    ZeroRenderStats();
    m_hasInput = false;
    m_hasOutput = false;
}

int HNAAudioUnitImplHal::startAudioUnit() {
    static const char *fn = "startAudioUnit";
    if (m_running) return 0;
    int status;
    if (m_inputUnit && (status = m_inputUnit->Start()) != 0) {
        ++m_cErrors;
        HNA_LOG("%s: Failed to start Input Unit!", fn);
        return status;
    }
    if (m_outputUnit && (status = m_outputUnit->Start()) != 0) {
        // Either both streams run or neither does: m_running stays false on this path, so a later
        // stopAudioUnit would not stop the input.
        if (m_inputUnit) m_inputUnit->Stop();
        ++m_rErrors;
        HNA_LOG("%s: Failed to start Output Unit!", fn);
        return status;
    }
    m_running = true;
    return 0;
}

void HNAAudioUnitImplHal::stopAudioUnit() {
    static const char *fn = "stopAudioUnit";
    if (!m_running) return;
    int status;
    if (m_inputUnit && (status = m_inputUnit->Stop()) != 0) {
        ++m_cErrors;
        HNA_LOG("%s: AudioOutputUnitStop(inputUnit) returned %d", fn, status);
    }
    if (m_outputUnit && (status = m_outputUnit->Stop()) != 0) {
        ++m_rErrors;
        HNA_LOG("%s: AudioOutputUnitStop(outputUnit) returned %d", fn, status);
    }
    m_running = false;
}

int HNAAudioUnitImplHal::OnInput(const float *samples, uint32_t n, int status) {
    static const char *fn = "inputCallback";
    if (status != 0) {
        // The release pairs with the acquire in read: a reader that sees the mark also sees the
        // samples queued before it.
        if (status == -ENODEV) m_captureGone.store(true, std::memory_order_release);
        ++m_inputRenderErrors;
        // The limit of nine holds for the life of the object, since ZeroCaptureStats does not
        // reset m_inputRenderErrors; m_cErrors goes on counting past it.
        if (m_inputRenderErrors <= 9) HNA_LOG("%s: AudioUnitRender error: %d", fn, status);
        if (m_inputRenderErrors == 9)
            HNA_LOG("%s: Maximum AudioUnitRender errors reached, more errors will not be logged.", fn);
        ++m_cErrors;
        return -1;
    }
    if (m_scratch.size() < n) m_scratch.resize(n);
    for (uint32_t i = 0; i < n; ++i) m_scratch[i] = FloatToPcm(samples[i]);
    // The answer is the number of samples that did not fit: with 480 offered and 100 dropped,
    // m_cOverrun grows by 100 and m_cEnqueued by 380.
    uint32_t dropped = m_captureQueue.addItems(m_scratch.data(), n);
    m_cOverrun += dropped;
    m_cEnqueued += n - dropped;
    return 0;
}

void HNAAudioUnitImplHal::OnOutputError(int) { ++m_rErrors; }

int HNAAudioUnitImplHal::OnOutput(float *out, uint32_t bytes) {
    if (!m_hasOutput) {
        std::memset(out, 0, bytes);
        return 0;
    }
    // Each sample is a 4-byte float, so 3840 bytes are 480 stereo frames, and 1920 bytes are 480
    // mono ones.
    uint32_t n = bytes / (m_renderChannels * 4);
    if (m_renderScratch.size() < n) m_renderScratch.resize(n);  // only when the platform asks for more than a queue
    uint32_t missing = m_renderQueue.getItems(m_renderScratch.data(), n);
    m_rUnderrun += missing;
    m_rWritten += n - missing;
    for (uint32_t i = 0; i < n; ++i) {
        const Stereo &s = m_renderScratch[i];
        if (m_renderChannels == 2) {
            out[2 * i] = float(s.left / 32767.0);
            out[2 * i + 1] = float(s.right / 32767.0);
        } else {
            // Added as int, since two samples of 32767 do not fit in 16 bits; left 1000 and right
            // 2000 play as 1500.
            out[i] = float(((int(s.left) + int(s.right)) / 2) / 32767.0);
        }
    }
    return 0;
}

// Gives n samples or none, so after a short read the caller can ask again for the same amount. The
// mark is loaded before the queue is counted: if it is seen, no sample queued before it is missed,
// and if it is set just afterwards, the next short read reports it.
int HNAAudioUnitImplHal::read(int16_t *buffer, uint32_t n) {
    // What was captured before the device went is still read; after that
    // the reader learns the device is gone instead of waiting for audio.
    const int shortRead =
        m_captureGone.load(std::memory_order_acquire) ? HNA_STATUS_UNKNOWN_DEVICE : HNA_STATUS_NOT_ENOUGH_AUDIO;
    if (m_resampler == nullptr) {
        if (m_captureQueue.elementCount() < n) return shortRead;
        m_captureQueue.getItems(buffer, n);
        m_cRead += n;
        return 0;
    }
    uint32_t c;
    // All that was captured is resampled, whatever n is, and what is not read now waits in
    // m_resampledQueue. From 48000 to 16000 Hz, 480 samples come out as about 160.
    while ((c = m_captureQueue.elementCount()) != 0) {
        if (c > m_readIn.size()) c = uint32_t(m_readIn.size());
        m_captureQueue.getItems(m_readIn.data(), c);
        spx_uint32_t inLen = c,
                     outLen = spx_uint32_t(m_readOut.size() < size_t(8) * c ? m_readOut.size() : size_t(8) * c);
        speex_resampler_process_int(m_resampler, 0, m_readIn.data(), &inLen, m_readOut.data(), &outLen);
        m_resampledQueue.addItems(m_readOut.data(), outLen);
    }
    if (m_resampledQueue.elementCount() < n) return shortRead;
    m_resampledQueue.getItems(buffer, n);
    m_cRead += n;
    return 0;
}

// No buffer is lent: out is set to null, and releaseBuffer copies from the caller's own data.
// While the streams play, OnOutput only takes frames away, so the room found here does not shrink
// before the next releaseBuffer.
int HNAAudioUnitImplHal::getBuffer(uint32_t frames, void **out) {
    if (m_renderQueue.freeElementCount() < frames) return HNA_STATUS_NO_ROOM;
    *out = nullptr;
    return 0;
}

int HNAAudioUnitImplHal::releaseBuffer(uint32_t frames, void *, const void *data) {
    uint32_t dropped = m_renderQueue.addItems(static_cast<const Stereo *>(data), frames);
    m_rOverrun += dropped;
    m_rEnqueued += frames - dropped;
    return 0;
}

// The counters are loaded one by one while the I/O thread may be raising them, so the values need
// not belong to the same moment.
void HNAAudioUnitImplHal::GetCaptureStats(hna_capture_device_stats_t &out) const {
    out.frames_underrun = m_cUnderrun;
    out.frames_overrun = m_cOverrun;
    out.errors = m_cErrors;
    out.frames_read = m_cRead;
    out.frames_enqueued_for_read = m_cEnqueued;
}

void HNAAudioUnitImplHal::GetRenderStats(hna_render_device_stats_t &out) const {
    // Makes any member that is not set below read as zero.
    std::memset(&out, 0, sizeof out);
    out.frames_underrun = m_rUnderrun;
    out.frames_overrun = m_rOverrun;
    out.errors = m_rErrors;
    out.frames_written = m_rWritten;
    out.frames_enqueued_for_write = m_rEnqueued;
}

}  // namespace Hna
