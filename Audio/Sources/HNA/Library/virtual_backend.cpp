/*
 * Simulates an audio device layer in memory, so capture and render streams run without hardware.
 * The caller sets devices, defaults and faults, and CreateStream hands out a Stream that registers
 * itself with the backend. Audio moves only when an Advance call runs, made directly or by the
 * pacer thread: sources fill a buffer for OnInput, and what OnOutput leaves in its buffer is
 * recorded or given to the sink. m_advanceLock serialises advances and stream closing, m_lock
 * guards the device, fault, watcher and stream lists, and m_renderedLock guards recordings and the
 * sink. Where two are needed, m_advanceLock comes first.
 */
#include "VirtualBackend.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace Hna {

class VirtualBackend::Stream : public BackendStream {
public:
    // The device is copied, so a stream keeps its id, native rate and stereo refusal even after
    // RemoveDevice takes the device off the list.
    Stream(VirtualBackend &owner, Direction direction, const Device &device)
        : m_owner(owner), m_direction(direction), m_device(device) {
        // Registration comes last, when the members are set: an advance on another thread may see
        // the stream at once, and skips it because m_running is still false.
        m_owner.Register(this);
    }
    ~Stream() override { m_owner.Unregister(this); }

    int EnableIo() override { return m_owner.Fault(m_direction, kEnableIo); }
    int GetNativeRate(double *rate) override {
        *rate = m_device.nativeRate;
        return m_owner.Fault(m_direction, kNativeRate);
    }
    // A fault or a refused stereo format returns before the assignments, so the previous rate and
    // channel count stay in force.
    int SetFormat(uint32_t rate, uint32_t channels) override {
        if (int f = m_owner.Fault(m_direction, kSetFormat)) return f;
        if (m_direction == kDirectionRender && channels == 2 && m_device.refuseStereo) return 0x666d743f;  // 'fmt?'
        m_rate = rate;
        m_channels = channels;
        return 0;
    }
    // The client is stored even when an injected fault is returned.
    int SetClient(StreamClient *client) override {
        m_client = client;
        return m_owner.Fault(m_direction, kSetClient);
    }
    int Prepare() override { return m_owner.Fault(m_direction, kPrepare); }
    int Start() override {
        if (int f = m_owner.Fault(m_direction, kStart)) return f;
        m_running = true;
        return 0;
    }
    // Clearing m_running first means the stream stops even when a fault is reported. It does not
    // wait for an advance already past its m_running check, so one more callback can still arrive;
    // only destroying the stream waits.
    int Stop() override {
        m_running = false;
        return m_owner.Fault(m_direction, kStop);
    }

    VirtualBackend &m_owner;
    Direction m_direction;
    Device m_device;
    StreamClient *m_client = nullptr;
    // Atomic because Start and Stop write it while the advancing thread reads it without m_lock.
    std::atomic<bool> m_running{false};
    // Zero means SetFormat has not succeeded yet; AdvanceAtRates then falls back to the native
    // rate, and to one channel for render.
    uint32_t m_rate = 0;
    uint32_t m_channels = 0;
    // This stream's own sample clock when paced at its rate.
    uint64_t m_position = 0;
};

VirtualBackend::VirtualBackend()
    : m_default{0, 0},
      m_enumerateStatus{0, 0},
      m_defaultStatus{0, 0},
      m_sourceOffset(0),
      m_failInputs(0),
      m_failInputStatus(0),
      m_renderChannels(2) {}

// The pacer thread uses this object, and destroying a std::thread that is still joinable ends the
// process, so it is joined first.
VirtualBackend::~VirtualBackend() { StopPaced(); }

void VirtualBackend::StartPaced(uint32_t periodFrames, uint32_t periodMs) {
    // Any earlier pacer must be joined before m_pacer is assigned, because assigning over a
    // joinable std::thread terminates.
    StopPaced();
    m_pacing = true;
    m_pacer = std::thread([this, periodFrames, periodMs] {
        pthread_setname_np(pthread_self(), "hna-virtual");
        auto next = std::chrono::steady_clock::now();
        while (m_pacing) {
            // The deadline moves on from the previous deadline, not from the current time, so
            // delays do not add up. After a slow tick sleep_until returns at once and the loop
            // catches up.
            next += std::chrono::milliseconds(periodMs);
            AdvanceCapture(periodFrames, periodFrames);
            AdvanceRender(periodFrames, periodFrames);
            std::this_thread::sleep_until(next);
        }
    });
}

// Unlike StartPaced, which gives each stream the same frame count, this lets a stream advance by
// as many frames as its own rate yields in the period.
void VirtualBackend::StartPacedAtRates(uint32_t periodMs) {
    StopPaced();
    m_pacing = true;
    m_pacer = std::thread([this, periodMs] {
        pthread_setname_np(pthread_self(), "hna-virtual");
        auto next = std::chrono::steady_clock::now();
        while (m_pacing) {
            next += std::chrono::milliseconds(periodMs);
            AdvanceAtRates(periodMs);
            std::this_thread::sleep_until(next);
        }
    });
}

// The sink is called with m_renderedLock held, so replacing it waits for a call in progress, and a
// sink must not call back into TakeRendered, RenderChannels or SetRenderSink.
void VirtualBackend::SetRenderSink(RenderSink sink) {
    std::lock_guard<std::mutex> hold(m_renderedLock);
    m_renderSink = std::move(sink);
}

void VirtualBackend::AdvanceAtRates(uint32_t periodMs) {
    std::lock_guard<std::mutex> advancing(m_advanceLock);
    // The pacer's own copies, kept from tick to tick: a tick allocates
    // nothing once the streams and sources are set.
    std::vector<Stream *> &streams = m_pacedStreams;
    const std::map<uint32_t, Source> &sources = m_pacedSources;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        streams.assign(m_streams.begin(), m_streams.end());
        // The map of sources is copied only when SetCaptureSource has changed it since the last
        // tick; otherwise the earlier copy is still right.
        if (m_pacedSourcesGeneration != m_sourcesGeneration) {
            m_pacedSources = m_sources;
            m_pacedSourcesGeneration = m_sourcesGeneration;
        }
    }
    std::vector<float> &buf = m_pacedBuffer;
    for (Stream *s : streams) {
        if (!s->m_running || !s->m_client) continue;
        const double rate = s->m_rate ? double(s->m_rate) : s->m_device.nativeRate;
        // At 48000 Hz a 10 ms period gives 480 frames. Fractions are dropped: 11025 Hz gives 110,
        // not 110.25.
        const uint32_t n = uint32_t(rate * periodMs / 1000);
        if (n == 0) continue;
        if (s->m_direction == kDirectionCapture) {
            buf.assign(n, 0.0f);
            // A source set for the device wins over the shared m_source; with neither, the zeros
            // from assign go out as silence. Each gets the stream's own position, since streams at
            // different rates move apart.
            auto it = sources.find(s->m_device.id);
            if (it != sources.end())
                it->second(buf.data(), n, s->m_position);
            else if (m_source)
                m_source(buf.data(), n, s->m_position);
            s->m_client->OnInput(buf.data(), n, 0);
        } else {
            const uint32_t channels = s->m_channels ? s->m_channels : 1;
            buf.assign(size_t(n) * channels, 0.0f);
            // The size is in bytes, four for each float sample: 480 stereo frames make 3840.
            s->m_client->OnOutput(buf.data(), n * channels * 4);
            std::unique_lock<std::mutex> hold(m_renderedLock);
            if (m_renderSink) {
                m_renderSink(s->m_device.id, buf.data(), n, channels, uint32_t(rate));
            } else {
                // Rendered takes m_renderedLock itself, so it must be released here or the thread
                // would block on itself.
                hold.unlock();
                Rendered(s->m_device.id, buf.data(), size_t(n) * channels, channels, s->m_position);
            }
        }
        s->m_position += n;
    }
}

// The loop tests the flag after its sleep, so the join can last about one period. It must not be
// called from the pacer thread, for example inside a client callback, as that thread would be
// joining itself.
void VirtualBackend::StopPaced() {
    m_pacing = false;
    if (m_pacer.joinable()) m_pacer.join();
}

// Enumerate shows the new device at once, but watchers are not told until FireChange is called.
void VirtualBackend::AddDevice(Direction direction, const Device &device) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_devices[direction].push_back(device);
    ++m_generation;
}

void VirtualBackend::RemoveDevice(Direction direction, uint32_t id) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto &v = m_devices[direction];
    v.erase(std::remove_if(v.begin(), v.end(), [id](const Device &d) { return d.id == id; }), v.end());
    ++m_generation;
}

void VirtualBackend::SetDefaultDevice(Direction direction, uint32_t id) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_default[direction] = id;
    ++m_generation;
}

void VirtualBackend::SetCommunicationDefaultDevice(Direction direction, uint32_t id) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_communicationDefault[direction] = id;
    ++m_generation;
}

// The fault stays until it is overwritten or ClearFaults runs. A status of 0 acts as no fault,
// because callers of Fault test for non-zero.
void VirtualBackend::InjectFault(Direction direction, Step step, int status) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_faults[{direction, step}] = status;
}

void VirtualBackend::ClearFaults() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_faults.clear();
}

int VirtualBackend::Fault(Direction direction, Step step) const {
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_faults.find({direction, step});
    return it == m_faults.end() ? 0 : it->second;
}

// The count is in AdvanceCapture blocks, not callbacks: one block uses up one count however many
// streams receive it. AdvanceAtRates ignores it.
void VirtualBackend::FailNextInputs(uint32_t count, int status) {
    m_failInputs = count;
    m_failInputStatus = status;
}

void VirtualBackend::FireChange() {
    ++m_generation;
    // Callbacks run on a copy, outside m_lock, so they may call Watch, Unwatch or Enumerate
    // without blocking. A watcher removed meanwhile can still be called once from the copy.
    std::vector<std::pair<ChangeCallback, void *>> watchers;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        watchers = m_watchers;
    }
    for (auto &w : watchers) w.first(w.second);
}

size_t VirtualBackend::WatcherCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_watchers.size();
}

size_t VirtualBackend::OpenStreamCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_streams.size();
}

void VirtualBackend::Register(Stream *s) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_streams.push_back(s);
}

// Because of this wait, a client must not destroy a stream from inside OnInput or OnOutput: the
// advancing thread already holds m_advanceLock.
void VirtualBackend::Unregister(Stream *s) {
    // A stream closed while the pacer advances waits for that advance,
    // which holds a copy of the stream list.
    std::lock_guard<std::mutex> advancing(m_advanceLock);
    std::lock_guard<std::mutex> hold(m_lock);
    m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), s), m_streams.end());
}

// n counts samples over all channels, not frames. The data goes both to the common m_rendered
// buffer and to the device's own recording, which are emptied separately.
void VirtualBackend::Rendered(uint32_t deviceId, const float *data, size_t n, uint32_t channels, uint64_t position) {
    std::lock_guard<std::mutex> hold(m_renderedLock);
    m_renderChannels = channels;
    m_rendered.insert(m_rendered.end(), data, data + n);
    Recording &r = m_recordings[deviceId];
    // The start is noted only for the first block after the recording was empty, so it names the
    // position of the first sample that the next TakeRendered returns.
    if (r.samples.empty()) r.start = position;
    r.samples.insert(r.samples.end(), data, data + n);
}

void VirtualBackend::SetCaptureSource(uint32_t deviceId, Source source) {
    std::lock_guard<std::mutex> hold(m_lock);
    // An empty function removes the entry, which sends the device back to the shared source.
    if (source)
        m_sources[deviceId] = std::move(source);
    else
        m_sources.erase(deviceId);
    ++m_sourcesGeneration;
}

std::vector<float> VirtualBackend::TakeRendered(uint32_t deviceId, uint64_t *startPosition) {
    std::lock_guard<std::mutex> hold(m_renderedLock);
    Recording &r = m_recordings[deviceId];
    if (startPosition) *startPosition = r.start;
    std::vector<float> out;
    out.swap(r.samples);
    return out;
}

uint32_t VirtualBackend::RenderChannels() const {
    std::lock_guard<std::mutex> hold(m_renderedLock);
    return m_renderChannels;
}

std::vector<float> VirtualBackend::TakeRendered() {
    std::lock_guard<std::mutex> hold(m_renderedLock);
    std::vector<float> out;
    out.swap(m_rendered);
    return out;
}

// Delivers the frames in blocks, the last one shorter if needed: 1000 frames in blocks of 480 go
// out as 480, 480 and 40. block must be above zero, since the loop moves forward by it.
void VirtualBackend::AdvanceCapture(uint32_t frames, uint32_t block) {
    std::lock_guard<std::mutex> advancing(m_advanceLock);
    std::vector<Stream *> streams;
    std::map<uint32_t, Source> sources;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        streams = m_streams;
        sources = m_sources;
    }
    std::vector<float> shared(block), own(block);
    for (uint32_t done = 0; done < frames; done += block) {
        uint32_t n = std::min(block, frames - done);
        const uint64_t offset = m_sourceOffset;
        // The shared source runs once for each block, even when no stream is listening, so its
        // offset keeps moving and streams fed from it in the same block get identical samples.
        if (m_source)
            m_source(shared.data(), n, offset);
        else
            std::fill(shared.begin(), shared.begin() + n, 0.0f);
        m_sourceOffset += n;
        int status = 0;
        if (m_failInputs > 0) {
            --m_failInputs;
            status = m_failInputStatus;
        }
        for (Stream *s : streams) {
            if (s->m_direction != kDirectionCapture || !s->m_running || !s->m_client) continue;
            auto it = sources.find(s->m_device.id);
            if (it == sources.end()) {
                s->m_client->OnInput(shared.data(), n, status);
            } else {
                // A device's own source is given the same shared offset, not the stream's
                // m_position.
                it->second(own.data(), n, offset);
                s->m_client->OnInput(own.data(), n, status);
            }
        }
    }
}

// Each stream plays its whole span before the next one starts, and all of them use the same
// starting position, so their recordings line up. As in AdvanceCapture, block must be above zero.
void VirtualBackend::AdvanceRender(uint32_t frames, uint32_t block) {
    std::lock_guard<std::mutex> advancing(m_advanceLock);
    std::vector<Stream *> streams;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        streams = m_streams;
    }
    const uint64_t position = m_renderPosition;
    for (Stream *s : streams) {
        if (s->m_direction != kDirectionRender || !s->m_running || !s->m_client) continue;
        // Zeroed once for the stream and not between blocks, so a client that writes nothing
        // leaves the previous block's samples in place.
        std::vector<float> buf(size_t(block) * s->m_channels);
        for (uint32_t done = 0; done < frames; done += block) {
            uint32_t n = std::min(block, frames - done);
            s->m_client->OnOutput(buf.data(), n * s->m_channels * 4);
            Rendered(s->m_device.id, buf.data(), size_t(n) * s->m_channels, s->m_channels, position + done);
        }
    }
    m_renderPosition += frames;
}

int VirtualBackend::Enumerate(Direction direction, std::vector<BackendDevice> &out) {
    std::lock_guard<std::mutex> hold(m_lock);
    // A set failure returns before clear, leaving the caller's list untouched.
    if (m_enumerateStatus[direction] != 0) return m_enumerateStatus[direction];
    out.clear();
    for (const Device &d : m_devices[direction]) {
        BackendDevice b;
        b.id = d.id;
        b.name = d.name;
        b.hasUid = d.hasUid;
        b.uid = d.uid;
        b.streams = d.streams;
        out.push_back(b);
    }
    return 0;
}

int VirtualBackend::GetDefault(Direction direction, uint32_t *id) {
    // The delay comes before the lock, so a slow query does not hold up other calls.
    if (m_defaultDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(m_defaultDelayMs.load()));
    std::lock_guard<std::mutex> hold(m_lock);
    *id = m_default[direction];
    return m_defaultStatus[direction];
}

// An id of 0 means that no communication device is set, and the ordinary default is returned
// instead. The id is written even when the status is a failure.
int VirtualBackend::GetCommunicationDefault(Direction direction, uint32_t *id) {
    if (m_defaultDelayMs) std::this_thread::sleep_for(std::chrono::milliseconds(m_defaultDelayMs.load()));
    std::lock_guard<std::mutex> hold(m_lock);
    *id = m_communicationDefault[direction] ? m_communicationDefault[direction] : m_default[direction];
    return m_defaultStatus[direction];
}

int VirtualBackend::Watch(ChangeCallback callback, void *context) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_watchers.push_back({callback, context});
    return 0;
}

int VirtualBackend::Unwatch(ChangeCallback callback, void *context) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Callback and context must both match. Only one entry is removed, so a pair watched twice
    // needs two calls; an unknown pair still returns 0.
    auto it = std::find(m_watchers.begin(), m_watchers.end(), std::make_pair(callback, context));
    if (it != m_watchers.end()) m_watchers.erase(it);
    return 0;
}

bool VirtualBackend::Available() { return Fault(kDirectionCapture, kComponent) == 0; }

int VirtualBackend::InjectedFault(int code) { return code == -12 ? Fault(kDirectionCapture, kResampler) : 0; }

int VirtualBackend::CreateStream(Direction direction, uint32_t deviceId, std::unique_ptr<BackendStream> &out) {
    if (int f = Fault(direction, kCreate)) return f;
    Device device;
    bool found = false;
    {
        // The lock covers only the lookup. It must be free again before the Stream is built,
        // because its constructor takes m_lock in Register.
        std::lock_guard<std::mutex> hold(m_lock);
        for (const Device &d : m_devices[direction])
            if (d.id == deviceId) {
                device = d;
                found = true;
            }
    }
    if (!found) return -1;
    out.reset(new Stream(*this, direction, device));
    return 0;
}

}  // namespace Hna
