#include "halyn.api/VoiceFontFile.h"

#include "halyn.media/AcousticEchoCancellation.h"
#include "halyn.media/VoiceFontTransformer.h"
#include "halyn.media/WavFile.h"

namespace HalynApi {

int ApplyFontToFile(const char *fontDefinition, const char *inputPath, const char *outputPath, double *energyRatio) {
    if (!inputPath || !outputPath) return 1;
    HalynMedia::WavFileReader reader(inputPath);
    if (!reader.IsOpen()) return 1;
    const HalynCore::MediaFormat in = reader.GetMediaFormat();
    if (in.GetChannelsPerSample() != 1) return 1;
    const uint32_t rate = in.GetSamplesPerSecond();
    if (rate != 32000 && rate != 16000 && rate != 8000) return 1;
    HalynMedia::WavFileWriter writer(outputPath, reader);
    if (!writer.IsOpen()) return 1;
    const HalynCore::MediaFormat frameFormat(HalynCore::CodecTypeNone, rate, 16, 1);
    const HalynSystem::TimeSpan frame = HalynSystem::TimeSpan::FromMilliseconds(20);
    HalynMedia::VoiceFontTransform font(fontDefinition ? fontDefinition : "", "", 1);
    // Built in the call: no frame of the file may pass before the font is ready.
    HalynSystem::MethodResult<HalynMedia::VoiceFontTransformerPtr> transformer =
        HalynMedia::VoiceFontTransformer::Create(font, frameFormat, frame, false);
    if (transformer.Failed() || transformer.GetValue().IsNull()) return 1;

    const uint32_t samples = 20 * (rate / 1000);
    HalynCore::MediaPayload payload(frameFormat, samples * 2);
    short *pcm = reinterpret_cast<short *>(payload.GetPayloadData());
    double inEnergy = 0.0, outEnergy = 0.0;
    for (;;) {
        if (reader.read(pcm, samples) < samples) break;
        inEnergy += HalynMedia::AcousticEchoCancellation::ComputeFrameEnergy(pcm, samples);
        if (uint32_t error = transformer.GetValue()->Transform(payload)) return static_cast<int>(error);
        outEnergy += HalynMedia::AcousticEchoCancellation::ComputeFrameEnergy(pcm, samples);
        if (writer.write(pcm, samples) != samples) return 1;
    }
    if (!writer.Close()) return 1;
    // A silent input cannot have a ratio (and must not divide by zero).
    if (energyRatio) *energyRatio = outEnergy > 0.0 && inEnergy > 0.0 ? outEnergy / inEnergy : 0.0;
    return 0;
}

}  // namespace HalynApi
