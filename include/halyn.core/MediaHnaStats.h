// The audio device layer's statistics list: sample rate and error counts of
// the capture and the render device. Slot numbers are given to other
// libraries and must not drift.
#pragma once

#include <cstdint>

#include "halyn.system/Stats.h"

namespace HalynMediaHna {

enum MediaHnaStat : uint32_t {
    StatCaptureDeviceSampleRate = 0,        // "CaptureDeviceSampleRate"
    StatCaptureDeviceBufferUnderflows = 1,  // "CaptureDeviceBufferUnderflows"
    StatCaptureDeviceBufferOverflows = 2,   // "CaptureDeviceBufferOverflows"
    StatCaptureDeviceOtherErrors = 3,       // "CaptureDeviceOtherErrors"
    StatRenderDeviceSampleRate = 4,         // "RenderDeviceSampleRate"
    StatRenderDeviceBufferUnderflows = 5,   // "RenderDeviceBufferUnderflows"
    StatRenderDeviceBufferOverflows = 6,    // "RenderDeviceBufferOverflows"
    StatRenderDeviceOtherErrors = 7,        // "RenderDeviceOtherErrors"
    MediaHnaStatCount = 8,
};

extern HalynSystem::StatsList g_stats;

}  // namespace HalynMediaHna
