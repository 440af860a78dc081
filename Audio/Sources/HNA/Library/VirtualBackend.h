// A scripted back end: a device table, hot-plug, capture sources pushed in
// chosen block sizes, a recording sink for rendered audio and a refusal per
// open step. Tests install it with SetBackend before hna_initialize and drive
// the I/O with AdvanceCapture / AdvanceRender on their own thread (the
// callbacks then run there, as they would on an I/O thread) or from the
// paced thread. The table, the stream list and the recording are locked;
// one thread at a time advances.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "HnaBackend.h"

namespace Hna {

class VirtualBackend : public Backend {
public:
    struct Device {
        uint32_t id = 0;
        std::string name;
        bool hasUid = true;
        std::string uid;
        uint32_t streams = 1;
        double nativeRate = 48000;
        bool refuseStereo = false;
    };
    enum Step {
        kComponent,
        kCreate,
        kEnableIo,
        kNativeRate,
        kSetFormat,
        kSetClient,
        kResampler,
        kPrepare,
        kStart,
        kStop
    };
    // Samples for the capture stream: block n samples starting at sample offset.
    typedef std::function<void(float *out, uint32_t n, uint64_t offset)> Source;

    VirtualBackend();
    ~VirtualBackend() override;

    void AddDevice(Direction direction, const Device &device);
    void RemoveDevice(Direction direction, uint32_t id);
    void SetDefaultDevice(Direction direction, uint32_t id);
    // The default communication device; 0 (the start) follows the system
    // default.
    void SetCommunicationDefaultDevice(Direction direction, uint32_t id);
    // Every default query takes this long (a slow platform).
    void SetDefaultQueryDelay(uint32_t ms) { m_defaultDelayMs = ms; }
    void FailEnumerate(Direction direction, int status) {
        m_enumerateStatus[direction] = status;
        ++m_generation;
    }
    void FailDefault(Direction direction, int status) {
        m_defaultStatus[direction] = status;
        ++m_generation;
    }
    // A non-zero status makes that step refuse for streams of direction.
    void InjectFault(Direction direction, Step step, int status);
    void ClearFaults();
    // The next count capture blocks are delivered as platform failures.
    void FailNextInputs(uint32_t count, int status);
    // Calls every watcher, as a device plugged in or out would.
    void FireChange();
    size_t WatcherCount() const;

    // The source of every capture device without one of its own.
    void SetCaptureSource(Source source) { m_source = std::move(source); }
    // One device's own source; its offset is the pacer's sample position, so
    // the sources and recordings of all devices share one sample clock.
    void SetCaptureSource(uint32_t deviceId, Source source);
    // frames of capture at each running capture stream's native rate, in
    // blocks of block frames.
    void AdvanceCapture(uint32_t frames, uint32_t block);
    // frames of output pulled from each running render stream, block at a time.
    void AdvanceRender(uint32_t frames, uint32_t block);
    // A thread that runs AdvanceCapture and AdvanceRender for periodFrames
    // every periodMs of real time, as a device's clock would, until
    // StopPaced (or destruction). The test thread then only reads and writes.
    void StartPaced(uint32_t periodFrames, uint32_t periodMs);
    // As StartPaced, but each running stream moves by its own rate's worth
    // of frames every periodMs (a 16 kHz render stream beside a 48 kHz
    // capture stream), with a sample clock of its own.
    void StartPacedAtRates(uint32_t periodMs);
    void StopPaced();
    // Where rendered blocks go instead of the recording: the device, frames
    // interleaved samples channels wide at rate. Called on the advancing
    // thread under the recording lock (it must not call back in).
    typedef std::function<void(uint32_t deviceId, const float *data, uint32_t frames, uint32_t channels,
                               uint32_t rate)>
        RenderSink;
    void SetRenderSink(RenderSink sink);
    // Everything rendered so far (interleaved, RenderChannels() wide).
    std::vector<float> TakeRendered();
    // What one render device played so far, and the pacer's sample position
    // of its first sample (startPosition may be null).
    std::vector<float> TakeRendered(uint32_t deviceId, uint64_t *startPosition);
    // Capture and render positions: frames advanced so far.
    uint64_t CapturePosition() const { return m_sourceOffset; }
    uint64_t RenderPosition() const { return m_renderPosition; }
    uint32_t RenderChannels() const;
    size_t OpenStreamCount() const;

    int Enumerate(Direction direction, std::vector<BackendDevice> &out) override;
    int GetDefault(Direction direction, uint32_t *id) override;
    int GetCommunicationDefault(Direction direction, uint32_t *id) override;
    uint64_t GetDeviceGeneration() override { return m_generation; }
    int Watch(ChangeCallback callback, void *context) override;
    int Unwatch(ChangeCallback callback, void *context) override;
    bool Available() override;
    int InjectedFault(int code) override;
    int CreateStream(Direction direction, uint32_t deviceId, std::unique_ptr<BackendStream> &out) override;

    // Internal to the streams.
    class Stream;
    int Fault(Direction direction, Step step) const;
    void Register(Stream *s);
    void Unregister(Stream *s);
    void Rendered(uint32_t deviceId, const float *data, size_t n, uint32_t channels, uint64_t position);

private:
    mutable std::mutex m_lock;
    // Held for a whole advance and by a stream's removal.
    std::mutex m_advanceLock;
    std::vector<Device> m_devices[2];
    uint32_t m_default[2];
    uint32_t m_communicationDefault[2] = {0, 0};
    std::atomic<uint32_t> m_defaultDelayMs{0};
    std::atomic<uint64_t> m_generation{1};
    int m_enumerateStatus[2];
    int m_defaultStatus[2];
    std::map<std::pair<int, int>, int> m_faults;
    std::vector<std::pair<ChangeCallback, void *>> m_watchers;
    std::vector<Stream *> m_streams;
    Source m_source;
    std::map<uint32_t, Source> m_sources;
    std::atomic<uint64_t> m_sourceOffset;
    std::atomic<uint64_t> m_renderPosition{0};
    uint32_t m_failInputs;
    int m_failInputStatus;
    mutable std::mutex m_renderedLock;
    std::vector<float> m_rendered;
    struct Recording {
        uint64_t start = 0;
        std::vector<float> samples;
    };
    std::map<uint32_t, Recording> m_recordings;
    void AdvanceAtRates(uint32_t periodMs);
    // Under m_advanceLock: what AdvanceAtRates reuses each tick; the sources
    // are copied again only after SetCaptureSource changed them.
    std::vector<Stream *> m_pacedStreams;
    std::map<uint32_t, Source> m_pacedSources;
    uint64_t m_sourcesGeneration = 0, m_pacedSourcesGeneration = 0;
    std::vector<float> m_pacedBuffer;
    RenderSink m_renderSink;
    std::thread m_pacer;
    std::atomic<bool> m_pacing{false};
    uint32_t m_renderChannels;
};

}  // namespace Hna
