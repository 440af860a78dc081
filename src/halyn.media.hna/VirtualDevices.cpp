#include "halyn.media.hna/VirtualDevices.h"

#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Audio/Sources/HNA/Library/VirtualBackend.h"
#include "halyn.media/Resampler.h"
#include "halyn.media/WavFile.h"
#include "halyn.system/Log.h"

namespace HalynMediaHna {

namespace {

const uint32_t kCaptureId = 1;
const uint32_t kRenderId = 2;
const uint32_t kPeriodMs = 20;
const double kToneHzMin = 20, kToneHzMax = 20000;
// -10 dBFS: loud enough to be heard through the chain, far from clipping.
const double kToneAmplitude = 0.316;
const uint32_t kWavRateMin = 8000, kWavRateMax = 192000;
const uint64_t kCaptureSecondsMax = 600;

// What the pacer thread writes into; closed at removal.
struct RenderFile {
    std::string path;
    HalynMedia::WavFileWriter writer;
    uint32_t rate = 0, channels = 0;
    bool opened = false;
    bool warned = false;
    std::vector<short> pcm, converted;
    // For blocks of another rate than the file's (the unit reopened after
    // a codec switch): made for the rate they come at.
    std::unique_ptr<HalynMedia::Resampler> resampler;
    uint32_t resampledFrom = 0;
};

Hna::VirtualBackend *g_backend = nullptr;
std::shared_ptr<RenderFile> g_render;

// CLOCK_MONOTONIC in seconds, the same clock in every process: the start
// lines below let a reader of two clients' logs line up one's capture with
// the other's recording.
double MonotonicSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Microseconds shown: the log's own number format keeps six digits only.
std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", s);
    return text;
}

short ToPcm(float v) {
    if (v > 1.0f) v = 1.0f;
    if (v < -1.0f) v = -1.0f;
    return short(std::lrint(v * 32767.0f));
}

struct Capture {
    double rate = 48000;
    Hna::VirtualBackend::Source source;  // null: silence
};

bool ParseTone(const std::string &text, Capture &out) {
    const char *digits = text.c_str() + 5;
    char *end = nullptr;
    errno = 0;
    double hz = std::strtod(digits, &end);
    if (*digits == '\0' || end == digits || *end != '\0' || errno != 0 || !(hz >= kToneHzMin && hz <= kToneHzMax)) {
        HN_LOG_WARNING("HALYN_VIRTUAL_CAPTURE: \"" << text.c_str() << "\" is not tone:HZ with HZ in 20..20000; using ALSA");
        return false;
    }
    const double rate = out.rate, step = 2 * M_PI * hz / rate;
    const double stepCos = std::cos(step), stepSin = std::sin(step);
    // A sine per sample was a visible share of a talking client's CPU: the
    // block's first phase is exact and the rest of the block is rotated
    // from it, so rounding cannot build up past one block.
    out.source = [hz, rate, stepCos, stepSin](float *samples, uint32_t n, uint64_t offset) {
        const double phase = 2 * M_PI * hz * double(offset) / rate;
        double s = std::sin(phase), c = std::cos(phase);
        for (uint32_t i = 0; i < n; ++i) {
            samples[i] = float(kToneAmplitude * s);
            const double next = s * stepCos + c * stepSin;
            c = c * stepCos - s * stepSin;
            s = next;
        }
    };
    return true;
}

bool ReadCaptureWav(const std::string &path, Capture &out) {
    HalynMedia::WavFileReader reader;
    if (!reader.Open(path.c_str())) {
        // A file that opens but is no WAV leaves no errno: "Success" said nothing.
        HN_LOG_WARNING("HALYN_VIRTUAL_CAPTURE: cannot read \""
                       << path.c_str() << "\" as 16-bit PCM WAV ("
                       << (reader.error() ? std::strerror(reader.error()) : "not a WAV file of that kind")
                       << "); using ALSA");
        return false;
    }
    const HalynCore::MediaFormat format = reader.GetMediaFormat();
    const uint32_t rate = format.GetSamplesPerSecond(), channels = format.GetChannelsPerSample();
    if (rate < kWavRateMin || rate > kWavRateMax || channels == 0) {
        HN_LOG_WARNING("HALYN_VIRTUAL_CAPTURE: \"" << path.c_str() << "\" has rate " << rate
                                                   << " (8000..192000 taken); using ALSA");
        return false;
    }
    uint64_t frames = reader.GetFrameCount();
    if (frames > kCaptureSecondsMax * rate) frames = kCaptureSecondsMax * rate;
    if (frames == 0) {
        HN_LOG_WARNING("HALYN_VIRTUAL_CAPTURE: \"" << path.c_str() << "\" holds no audio; using ALSA");
        return false;
    }
    std::vector<short> interleaved(size_t(frames) * channels);
    frames = reader.read(interleaved.data(), frames);
    auto mono = std::make_shared<std::vector<float>>(size_t(frames));
    for (uint64_t f = 0; f < frames; ++f) {
        int sum = 0;
        for (uint32_t c = 0; c < channels; ++c) sum += interleaved[size_t(f) * channels + c];
        (*mono)[size_t(f)] = float(sum) / float(channels) / 32768.0f;
    }
    if (mono->empty()) return false;
    out.rate = rate;
    out.source = [mono](float *samples, uint32_t n, uint64_t offset) {
        const size_t size = mono->size();
        for (uint32_t i = 0; i < n; ++i) samples[i] = (*mono)[size_t((offset + i) % size)];
    };
    return true;
}

// Pacer thread: the file takes the first block's format; a block of another
// format (a stream opened again at another rate or channel count) is
// converted to it, so that the file keeps all that was played.
void WriteRendered(RenderFile &file, const float *data, uint32_t frames, uint32_t channels, uint32_t rate) {
    if (!file.opened) {
        file.writer.Close();
        if (!file.writer.Open(file.path.c_str(), HalynCore::MediaFormat(0, rate, 16, channels))) {
            if (!file.warned) HN_LOG_WARNING("HALYN_VIRTUAL_RENDER: cannot write \"" << file.path.c_str() << "\"");
            file.warned = true;
            return;
        }
        file.opened = true;
        file.rate = rate;
        file.channels = channels;
        HN_LOG_INFO("HALYN_VIRTUAL_RENDER: first block of " << rate << " Hz x" << channels << " at monotonic "
                                                            << Seconds(MonotonicSeconds()).c_str());
    }
    if (channels == 0 || rate == 0) return;
    // The file's channels: a mono file takes the mean, more channels repeat
    // the block's in turn.
    file.pcm.resize(size_t(frames) * file.channels);
    for (uint32_t f = 0; f < frames; ++f) {
        const float *in = data + size_t(f) * channels;
        for (uint32_t c = 0; c < file.channels; ++c) {
            float v = in[c % channels];
            if (file.channels == 1 && channels > 1) {
                v = 0;
                for (uint32_t k = 0; k < channels; ++k) v += in[k];
                v /= float(channels);
            }
            file.pcm[size_t(f) * file.channels + c] = ToPcm(v);
        }
    }
    if (rate == file.rate) {
        file.writer.write(file.pcm.data(), frames);
        return;
    }
    if (!file.resampler || file.resampledFrom != rate) {
        file.resampler.reset(new HalynMedia::Resampler(rate, file.rate, file.channels, 3));
        file.resampledFrom = rate;
        HN_LOG_INFO("HALYN_VIRTUAL_RENDER: blocks of " << rate << " Hz from monotonic "
                                                      << Seconds(MonotonicSeconds()).c_str() << " are resampled to "
                                                      << file.rate << " Hz");
    }
    if (!file.resampler->HasState()) return;
    uint32_t inCount = frames * file.channels;
    uint32_t outCount = uint32_t((uint64_t(frames) * file.rate / rate + 2) * file.channels);
    file.converted.resize(outCount);
    file.resampler->process(file.pcm.data(), inCount, file.converted.data(), outCount);
    file.writer.write(file.converted.data(), outCount / file.channels);
}

}  // namespace

bool InstallVirtualDevicesFromSettings() {
    const char *backendSetting = std::getenv("HALYN_AUDIO_BACKEND");
    if (backendSetting == nullptr || *backendSetting == '\0' || std::strcmp(backendSetting, "alsa") == 0) return false;
    if (std::strcmp(backendSetting, "virtual") != 0) {
        HN_LOG_WARNING("HALYN_AUDIO_BACKEND: \"" << backendSetting << "\" is neither virtual nor alsa; using ALSA");
        return false;
    }
    Capture capture;
    const char *captureSetting = std::getenv("HALYN_VIRTUAL_CAPTURE");
    if (captureSetting != nullptr && *captureSetting != '\0') {
        const std::string text(captureSetting);
        if (text.compare(0, 5, "tone:") == 0 ? !ParseTone(text, capture) : !ReadCaptureWav(text, capture)) return false;
    }
    std::shared_ptr<RenderFile> render;
    const char *renderSetting = std::getenv("HALYN_VIRTUAL_RENDER");
    if (renderSetting != nullptr && *renderSetting != '\0') {
        render = std::make_shared<RenderFile>();
        render->path = renderSetting;
        // Opened now so that a path that cannot be written is told at once;
        // the first block played gives the file its format.
        if (!render->writer.Open(renderSetting, HalynCore::MediaFormat(0, 48000, 16, 2))) {
            HN_LOG_WARNING("HALYN_VIRTUAL_RENDER: cannot write \"" << renderSetting << "\" ("
                                                                   << std::strerror(render->writer.error())
                                                                   << "); using ALSA");
            return false;
        }
    }

    std::unique_ptr<Hna::VirtualBackend> backend(new Hna::VirtualBackend());
    Hna::VirtualBackend::Device mic;
    mic.id = kCaptureId;
    mic.name = "Virtual capture";
    mic.uid = "virtual-capture";
    mic.nativeRate = capture.rate;
    backend->AddDevice(Hna::kDirectionCapture, mic);
    Hna::VirtualBackend::Device speaker;
    speaker.id = kRenderId;
    speaker.name = "Virtual render";
    speaker.uid = "virtual-render";
    backend->AddDevice(Hna::kDirectionRender, speaker);
    backend->SetDefaultDevice(Hna::kDirectionCapture, kCaptureId);
    backend->SetDefaultDevice(Hna::kDirectionRender, kRenderId);
    if (capture.source) {
        // Sample n of a capture stream is the source's sample at that
        // stream's start + n / rate.
        const Hna::VirtualBackend::Source source = capture.source;
        const uint32_t rate = uint32_t(capture.rate);
        backend->SetCaptureSource(kCaptureId, [source, rate](float *samples, uint32_t n, uint64_t offset) {
            if (offset == 0)
                HN_LOG_INFO("HALYN_VIRTUAL_CAPTURE: stream of " << rate << " Hz started at monotonic "
                                                                << Seconds(MonotonicSeconds()).c_str());
            source(samples, n, offset);
        });
    }
    if (render) {
        RenderFile *file = render.get();
        backend->SetRenderSink([file](uint32_t, const float *data, uint32_t frames, uint32_t channels, uint32_t rate) {
            WriteRendered(*file, data, frames, channels, rate);
        });
    } else {
        // Without a file what is played goes nowhere: the back end's own
        // recording (for tests) would keep every block for the life of
        // the process.
        backend->SetRenderSink([](uint32_t, const float *, uint32_t, uint32_t, uint32_t) {});
    }
    backend->StartPacedAtRates(kPeriodMs);
    g_backend = backend.get();
    g_render = render;
    Hna::SetBackend(std::move(backend));
    HN_LOG_INFO("audio: virtual devices (capture " << (captureSetting ? captureSetting : "silence") << ", render "
                                                   << (renderSetting ? renderSetting : "not kept") << ")");
    return true;
}

void RemoveVirtualDevices() {
    if (g_backend == nullptr) return;
    g_backend->StopPaced();
    g_backend->SetRenderSink(nullptr);
    // A device still open refers to the back end: it stays installed then.
    if (g_backend->OpenStreamCount() == 0)
        Hna::SetBackend(nullptr);
    else
        HN_LOG_WARNING("audio: virtual devices still open at shutdown; their back end is kept");
    g_backend = nullptr;
    if (g_render && !g_render->writer.Close())
        HN_LOG_WARNING("HALYN_VIRTUAL_RENDER: \"" << g_render->path.c_str() << "\" could not be finished");
    g_render.reset();
}

}  // namespace HalynMediaHna
