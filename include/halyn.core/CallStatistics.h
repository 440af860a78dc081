// What a finished call reports: its SIP identity, direction, times and the
// audio devices it used, with the shared media statistics. MuteScope names
// what a mute command covers.
#pragma once

#include <cstdint>

#include "halyn.core/MediaStats.h"
#include "halyn.sip/SipFrom.h"
#include "halyn.sip/SipTo.h"
#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Time.h"
#include "halyn.system/Vector.h"

namespace HalynCore {

enum MuteScope : uint32_t {
    MuteScopeAudio = 0,
    MuteScopeText = 1,
    MuteScopeAll = 2,
};

struct SipStats {
    HalynSip::SipFrom From;
    HalynSip::SipTo To;
    HalynSystem::String CallId;
};

struct CallStatistics {
    HalynSystem::SmartPtr<MediaStats> Media;
    SipStats Sip;
    bool Outbound = false;
    HalynSystem::DateTime StartTime;
    HalynSystem::TimeSpan Duration;
    HalynSystem::String CurrentCaptureDevice;
    HalynSystem::Vector<HalynSystem::String> CaptureDevices;
    HalynSystem::String EffectiveCaptureDevice;
    HalynSystem::String CurrentRenderDevice;
    HalynSystem::Vector<HalynSystem::String> RenderDevices;
    HalynSystem::String EffectiveRenderDevice;
};

}  // namespace HalynCore
