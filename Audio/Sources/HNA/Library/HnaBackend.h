// What a platform supplies to the unit library: device enumeration, the
// default device, change notification, and per-direction streams that push
// captured float blocks and pull float blocks to play. The ALSA back end is
// the default; tests install the virtual one before hna_initialize.
// Enumeration and watching may be called from any thread; a stream's
// callbacks run on that stream's I/O thread (or the caller of the virtual
// back end's Advance).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Hna {

enum Direction { kDirectionCapture = 0, kDirectionRender = 1 };

struct BackendDevice {
    uint32_t id = 0;
    std::string name;  // UTF-8, at most 255 bytes
    bool hasUid = false;
    std::string uid;
    uint32_t streams = 0;  // 0: the device has no stream of the direction
};

// Called by a stream on its I/O thread.
class StreamClient {
public:
    virtual ~StreamClient() {}
    // n mono float samples, or status != 0 when the platform failed to
    // deliver this block; -ENODEV: the device is gone, no more blocks come.
    virtual int OnInput(const float *samples, uint32_t n, int status) = 0;
    // Fill bytes of interleaved float output.
    virtual int OnOutput(float *out, uint32_t bytes) = 0;
    // The platform failed to play a block (status != 0).
    virtual void OnOutputError(int status) { (void)status; }
};

// The steps of opening one direction, each answering 0 or a platform status.
class BackendStream {
public:
    virtual ~BackendStream() {}  // closes
    virtual int EnableIo() = 0;
    // The device's own rate (capture).
    virtual int GetNativeRate(double *rate) = 0;
    // Client format: float samples at rate with channels; a render device
    // may refuse stereo.
    virtual int SetFormat(uint32_t rate, uint32_t channels) = 0;
    virtual int SetClient(StreamClient *client) = 0;
    virtual int Prepare() = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;
};

typedef void (*ChangeCallback)(void *context);

class Backend {
public:
    virtual ~Backend() {}
    // 0 and the devices, or a platform status.
    virtual int Enumerate(Direction direction, std::vector<BackendDevice> &out) = 0;
    // 0 and the default's id (0 when there is none), or a status.
    virtual int GetDefault(Direction direction, uint32_t *id) = 0;
    // The default for voice communication; platforms without one of their
    // own answer the system default.
    virtual int GetCommunicationDefault(Direction direction, uint32_t *id) { return GetDefault(direction, id); }
    // Changes whenever the device table or a default may have changed, so
    // enumerations can be kept between changes; 0 when nothing tells (then
    // every query enumerates afresh).
    virtual uint64_t GetDeviceGeneration() { return 0; }
    virtual int Watch(ChangeCallback callback, void *context) = 0;
    virtual int Unwatch(ChangeCallback callback, void *context) = 0;
    // False when the back end cannot make streams at all (step 4's refusal).
    virtual bool Available() = 0;
    // Test back ends refuse a library-side step here (code -12: making the
    // capture resampler); platforms answer 0.
    virtual int InjectedFault(int) { return 0; }
    // 0 and a stream bound to the device, or a status.
    virtual int CreateStream(Direction direction, uint32_t deviceId, std::unique_ptr<BackendStream> &out) = 0;
};

// The back end in use (made on first use: ALSA unless one was installed).
Backend &GetBackend();
// Installs a back end for the process, replacing any (tests, before
// hna_initialize). Null goes back to the default.
void SetBackend(std::unique_ptr<Backend> backend);

// soundDir is the folder of device nodes watched for hot-plug.
std::unique_ptr<Backend> CreateAlsaBackend(const char *soundDir = "/dev/snd");
// A stream on a named ALSA PCM ("null", "default"), outside the device list.
int CreateAlsaStream(Direction direction, const std::string &pcm, std::unique_ptr<BackendStream> &out);
// Tests: the next read (capture) or write (render) of an ALSA stream fails
// with err (a negative errno) instead of reaching the device.
void InjectAlsaIoError(Direction direction, int err);

// Where device-set changes go: by default DeviceRemoved then DeviceAdded to
// every apartment through the message router, when it is active. Tests
// count them here; null restores the default.
typedef void (*DeviceChangeNotifier)(bool added);
void SetDeviceChangeNotifier(DeviceChangeNotifier notifier);

}  // namespace Hna
