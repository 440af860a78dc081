// Automatic gain control of the captured frame, over the kit's gain-control
// channels (at most two at a time; a third does nothing). Lives on the
// real-time audio apartment; the per-frame path allocates nothing.
#pragma once

#include <cstdint>

#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/Time.h"

namespace HalynMedia {

class AutomaticGainControlSolicallImpl;
class AutomaticGainControl;
typedef HalynSystem::SmartPtr<AutomaticGainControl> AutomaticGainControlPtr;

class AutomaticGainControl : public HalynSystem::SharedStaObject {
    HALYN_CLASS_NAME(AutomaticGainControl, HalynSystem::SharedStaObject)

    // The arguments take no part.
    static AutomaticGainControlPtr Create(const HalynSystem::TimeSpan &, bool);
    ~AutomaticGainControl() override;

    // Levels 16-bit samples in place at 8000, 16000, 32000 or 48000 Hz (any
    // other rate is a failed check, and the frame is left as it is). The
    // engines pass levels 30 and 300 and a third parameter of 0; equal
    // arguments keep the kit's channel, a change initialises a new one.
    // bytes must not exceed one second of the rate.
    void ApplyAutomaticGainControl(uint8_t *data, int bytes, int rate, int minimumLevel, int maximumLevel, int third);
    void Terminate();

    // The kit channel in use, or -1.
    int16_t GetChannelId() const;

    // The maximum level that follows the capture volume v under advanced
    // gain control: 30 at v <= 30 up to 3000 at v >= 70 (1515 at 50).
    static int MaximumLevelForCaptureVolume(int v);

private:
    AutomaticGainControl();
    AutomaticGainControlSolicallImpl *m_impl;
};

}  // namespace HalynMedia
