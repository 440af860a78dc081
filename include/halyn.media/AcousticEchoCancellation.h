// Echo cancellation of the captured frame against the rendered one, over the
// kit's echo-cancellation channels (at most two cancellers at a time; a
// third does nothing). Lives on the real-time audio apartment.
#pragma once

#include <cstdint>

#include "halyn.core/MediaPayload.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/Time.h"

namespace HalynMedia {

class AcousticEchoCancellationSolicallImpl;
class AcousticEchoCancellation;
typedef HalynSystem::SmartPtr<AcousticEchoCancellation> AcousticEchoCancellationPtr;

class AcousticEchoCancellation : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(AcousticEchoCancellation, HalynSystem::SharedStaObject)

    // The durations take no part.
    static AcousticEchoCancellationPtr Create(const HalynSystem::TimeSpan &, const HalynSystem::TimeSpan &);
    ~AcousticEchoCancellation() override;

    // The far-end reference: initialises at the frame's rate; a stereo frame
    // of whole 4-byte sample frames is taken as mono, others are ignored.
    void rInProcess(const HalynCore::MediaPayloadPtr &frame);
    // The near end, cancelled in place when the canceller runs at its rate;
    // otherwise left as it is, with the echo flag false.
    void sInProcess(HalynCore::MediaPayloadPtr &frame);
    // Whether the last near-end frame was judged to be echo.
    bool GetIsEcho() const;
    void Process(const HalynCore::MediaPayloadPtr &render, HalynCore::MediaPayloadPtr &capture);
    void Terminate();
    // The kit's version and the named fields of its init record, a line each.
    HalynSystem::String ToString() const override;

    // The sum of the squares of the samples.
    static double ComputeFrameEnergy(const short *samples, uint32_t count);

    // The kit channel in use, or -1.
    int16_t GetChannelId() const;

private:
    AcousticEchoCancellation();
    AcousticEchoCancellationSolicallImpl *m_impl;
};

}  // namespace HalynMedia
