/*
 * Cancels echo with the SoliCall library, feeding it played frames through Far and microphone
 * frames through Near. Far does the setup: Init borrows a channel from SolicallManager's pool for
 * the frame's rate and starts the library on it. Near never sets anything up, so capture passes
 * through unchanged until a render frame of the same rate has arrived. The first library error
 * sets m_failed, which stops both directions for the life of the object. Terminate gives the
 * channel back to the pool.
 */
#include "halyn.media/AcousticEchoCancellation.h"

#include <cstring>

#include "SolicallKit.h"
#include "halyn.core/MediaFormat.h"
#include "halyn.media/SolicallManager.h"
#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"

using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynSystem::SmartPtr;
using HalynSystem::String;
using HalynSystem::StringStream;

namespace HalynMedia {

namespace {

// Builds the complete settings record for one sample rate. Rate 0 gives the idle record held while
// no channel is in use.
sSoliCallInit EchoRecord(int32_t rate) {
    sSoliCallInit r;
    // Fields that are not assigned below reach the library as zero instead of stack contents.
    std::memset(&r, 0, sizeof r);
    r.uiRecordKind = kSoliCallEchoRecord;
    r.sBitsPerSample = 16;
    r.iFrequency = rate;
    r.sFrameSize = 5;
    r.sLookAheadSize = 0;
    r.ucParam21 = 1;
    r.sParam22 = 15;
    r.sParam24 = 5;
    r.sParam26 = 0;
    r.sParam28 = 20;
    r.sParam30 = 1;
    r.sParam32 = 20;
    r.sParam34 = 0;
    r.sDelaySize = 2;
    r.sParam38 = 4;
    r.sParam40 = 12;
    r.ucParam42 = 1;
    r.bDoNotChangeTheOutput = 0;
    r.ucParam45 = 1;
    r.iParam48 = 32000;
    r.iMinimumLevel = 30;
    r.iMaximumLevel = 300;
    r.sAECTypeParam = 8;
    r.sMaxAsyncSpeakerDelayAECParam = 1;
    r.sMaxAsyncMicDelayAECParam = 1;
    r.sSensitivityLevelAECParam = 6;
    r.sAggressiveLevelAECParam = 10;
    r.sAECHowlingLevelTreatment = 10;
    r.sMaxCoefInAECParam = 100;
    r.sMinCoefInAECParam = 1;
    r.sAECTailType = 0;
    r.sAECMinTailType = 0;
    r.iNumberOfSamplesInAECBurst = 2000;
    r.iNumberOfSamplesInHighConfidenceAECBurst = 2000;
    r.sAECMinOutputPercentageDuringEcho = 0;
    return r;
}

}  // namespace

// State behind the public class. A defined m_channel means both library initialisations succeeded
// at the rate kept in m_format.
class AcousticEchoCancellationSolicallImpl : public HalynSystem::Object {
public:
    AcousticEchoCancellationSolicallImpl() : m_record(EchoRecord(0)) {}

    // True when the canceller runs at rate (initialising it there first).
    bool Init(uint32_t rate) {
        // A failed object is not retried on each frame. Terminate leaves m_failed set, so a new
        // object is needed to try again.
        if (m_failed || !SolicallManager::PackageInited()) return false;
        // A repeated rate costs nothing. A change, say 16000 to 48000, falls through: the old
        // channel is terminated and returned before another is requested.
        if (m_channel != kUndefinedChannelId && m_format.GetSamplesPerSecond() == rate) return true;
        Terminate();
        const int16_t channel = SolicallManager::GetAecChannelIdFromPool();
        if (channel == kUndefinedChannelId) return false;  // asks again on the next frame
        m_record = EchoRecord(int32_t(rate));
        // The echo part is initialised first, and the general part only if that gave 0. m_channel
        // is set after both, so RunningAt cannot see a half-started channel.
        if (SoliCallAECInit(channel, &m_record) == 0 && SoliCallInit(channel, &m_record) == 0) {
            m_channel = channel;
            HN_LOG_INFO("Using Solicall on channel " << channel << ", rate " << rate);
            m_format.SetSamplesPerSecond(rate);
            return true;
        }
        // m_channel is still undefined here, so a later Terminate would not return this channel;
        // it has to go back now.
        SolicallManager::ReturnAecChannelIdToPool(channel);
        m_failed = true;
        return false;
    }

    // The check without side effects that Near uses: unlike Init it never takes a channel.
    bool RunningAt(uint32_t rate) const {
        return m_channel != kUndefinedChannelId && !m_failed && SolicallManager::PackageInited() &&
               m_format.GetSamplesPerSecond() == rate;
    }

    // Also drives the setup: the rate of the render frame decides the rate the canceller runs at.
    void Far(const MediaPayloadPtr &frame) {
        if (!frame || !Init(frame->GetMediaFormat().GetSamplesPerSecond())) return;
        const uint32_t channels = frame->GetMediaFormat().GetChannelsPerSample();
        const uint32_t size = frame->GetPayloadDataSize();
        int result = 0;
        // Mono goes in as it is. Otherwise the size must fit 16-bit stereo: 640 bytes with 2
        // channels gives 2 * 160 * 2 = 640 and is mixed down, while 640 bytes with 4 channels
        // gives 1280 and is skipped.
        if (channels <= 1) {
            result = SoliCallAECProcessSpkFrame(m_channel, reinterpret_cast<const int16_t *>(frame->GetPayloadData()),
                                                int(size));
        } else if (size == channels * (size / 4) * 2) {
            MediaPayloadPtr mono = frame->ConvertToMono();
            if (!mono) return;
            result = SoliCallAECProcessSpkFrame(m_channel, reinterpret_cast<const int16_t *>(mono->GetPayloadData()),
                                                int(mono->GetPayloadDataSize()));
        } else {
            // A skipped layout is not a library error, so m_failed stays clear and the next frame
            // is tried normally.
            return;
        }
        // From here Init and RunningAt both refuse, so capture passes through unprocessed; the
        // channel stays held until Terminate.
        if (result != 0) m_failed = true;
    }

    // Clears the echo flag when the canceller is not running at this rate, so that GetIsEcho does
    // not keep an answer from an earlier frame.
    void Near(MediaPayloadPtr &frame) {
        if (!frame || !RunningAt(frame->GetMediaFormat().GetSamplesPerSecond())) {
            m_isEcho = false;
            return;
        }
        // The library gets the same buffer as input and output, so it works on a copy and the
        // caller's original payload is not overwritten.
        MediaPayloadPtr copy = frame->DeepCopy();
        int16_t *samples = reinterpret_cast<int16_t *>(copy->GetPayloadData());
        int ignored = 0, echo = 0;
        const int result =
            SoliCallAECProcessMicFrame(m_channel, samples, int(copy->GetPayloadDataSize()), samples, &ignored, &echo);
        if (result != 0) m_failed = true;
        // The echo value counts only when the call itself succeeded.
        m_isEcho = result == 0 && echo > 0;
        frame = copy->DeepCopy();
    }

    // May be called repeatedly: once m_channel is undefined, only the resets below run.
    void Terminate() {
        if (m_channel != kUndefinedChannelId) {
            if (SoliCallAECTerminate(m_channel) != 0)
                HN_LOG_ERROR("Error Terminating Channel " << m_channel);
            else
                HN_LOG_INFO("Terminated Channel " << m_channel);
            // Returned after the library has been told to stop, since the pool may hand the
            // channel to another user at once. It goes back even if stopping reported an error.
            SolicallManager::ReturnAecChannelIdToPool(m_channel);
        }
        m_channel = kUndefinedChannelId;
        m_isEcho = false;
        // Rate 0 and the idle record match the undefined channel, so Dump shows iFrequency=0 after
        // Terminate.
        m_format.SetSamplesPerSecond(0);
        m_record = EchoRecord(0);
    }

    // Prints the record last stored by Init or Terminate, and works without a running channel.
    String Dump() const {
        uint32_t version = 0;
        SoliCallVersion(&version);
        const sSoliCallInit &r = m_record;
        StringStream out;
        out << "Solicall Version=" << version << "\n"
            << "sBitsPerSample=" << r.sBitsPerSample << "\n"
            << "iFrequency=" << r.iFrequency << "\n"
            << "sFrameSize=" << r.sFrameSize << "\n"
            << "sLookAheadSize=" << r.sLookAheadSize << "\n"
            << "bDoNotChangeTheOutput=" << int(r.bDoNotChangeTheOutput) << "\n"
            << "sDelaySize=" << r.sDelaySize << "\n"
            << "sMaxAsyncSpeakerDelayAECParam=" << r.sMaxAsyncSpeakerDelayAECParam << "\n"
            << "sMaxAsyncMicDelayAECParam=" << r.sMaxAsyncMicDelayAECParam << "\n"
            << "sSensitivityLevelAECParam=" << r.sSensitivityLevelAECParam << "\n"
            << "sAggressiveLevelAECParam=" << r.sAggressiveLevelAECParam << "\n"
            << "sAECHowlingLevelTreatment=" << r.sAECHowlingLevelTreatment << "\n"
            << "sMaxCoefInAECParam=" << r.sMaxCoefInAECParam << "\n"
            << "sMinCoefInAECParam=" << r.sMinCoefInAECParam << "\n"
            << "sAECTypeParam=" << r.sAECTypeParam << "\n"
            << "sAECTailType=" << r.sAECTailType << "\n"
            << "iNumberOfSamplesInHighConfidenceAECBurst=" << r.iNumberOfSamplesInHighConfidenceAECBurst << "\n"
            << "sAECMinTailType=" << r.sAECMinTailType << "\n"
            << "iNumberOfSamplesInAECBurst=" << r.iNumberOfSamplesInAECBurst << "\n"
            << "sAECMinOutputPercentageDuringEcho=" << r.sAECMinOutputPercentageDuringEcho << "\n";
        return out.str();
    }

    // Only the sample rate is set here; it is the rate m_channel was initialised for.
    MediaFormat m_format;
    bool m_isEcho = false;
    sSoliCallInit m_record;
    // Set by a failed initialisation or frame call, but not by an empty channel pool.
    bool m_failed = false;
    int16_t m_channel = kUndefinedChannelId;
};

AcousticEchoCancellation::AcousticEchoCancellation() : m_impl(new AcousticEchoCancellationSolicallImpl) {}

// The implementation has no destructor of its own that returns the channel, so Terminate must come
// before the delete.
AcousticEchoCancellation::~AcousticEchoCancellation() {
    m_impl->Terminate();
    delete m_impl;
}

// Both time spans are ignored; the settings come from EchoRecord alone.
AcousticEchoCancellationPtr AcousticEchoCancellation::Create(const HalynSystem::TimeSpan &,
                                                             const HalynSystem::TimeSpan &) {
    return AcousticEchoCancellationPtr::FromNew(new AcousticEchoCancellation);
}

void AcousticEchoCancellation::rInProcess(const MediaPayloadPtr &frame) { m_impl->Far(frame); }
void AcousticEchoCancellation::sInProcess(MediaPayloadPtr &frame) { m_impl->Near(frame); }
bool AcousticEchoCancellation::GetIsEcho() const { return m_impl->m_isEcho; }

// Render goes first because Far may have to start the canceller before Near can use it. Callers of
// rInProcess and sInProcess need the same order.
void AcousticEchoCancellation::Process(const MediaPayloadPtr &render, MediaPayloadPtr &capture) {
    m_impl->Far(render);
    m_impl->Near(capture);
}

void AcousticEchoCancellation::Terminate() { m_impl->Terminate(); }
String AcousticEchoCancellation::ToString() const { return m_impl->Dump(); }
// Gives kUndefinedChannelId before the first successful Init and after Terminate.
int16_t AcousticEchoCancellation::GetChannelId() const { return m_impl->m_channel; }

// A sum of squares, not a mean, so it grows with count: samples 3 and -4 give 25, and a count of 0
// gives 0. The largest square, 32768 * 32768 = 1073741824, still fits int32_t.
double AcousticEchoCancellation::ComputeFrameEnergy(const short *samples, uint32_t count) {
    double sum = 0.0;
    for (uint32_t i = 0; i < count; ++i) sum += double(int32_t(samples[i]) * int32_t(samples[i]));
    return sum;
}

}  // namespace HalynMedia
