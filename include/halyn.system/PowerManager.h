// The power manager: one thread, "Halyn Power Manager", that hears system
// sleep and wake and changes of the audio device list and hands them to the
// message router, which tells every apartment. The router owns the thread
// (SetPowerMonitoringEnabled); Start and Stop may be called from any thread,
// but not both at once for the same monitor. Only one monitor runs at a time.
//
// On Linux sleep and wake come from logind's PrepareForSleep signal on the
// system bus, with a delay inhibitor standing in for the acknowledgement;
// without a reachable bus a suspend is seen as a jump of CLOCK_BOOTTIME against
// CLOCK_MONOTONIC. Device-list changes come from inotify on /dev/snd.
#pragma once

#include <cstdint>

#include "halyn.system/SmartPtr.h"
#include "halyn.system/String.h"
#include "halyn.system/Thread.h"

namespace HalynSystem {

class Object;

// Receives the monitor's notices on the monitor thread. The default is the
// message router: SetPowerState(0) before sleep, SetPowerState(1) after wake,
// DeviceAdded() for any change of the device list.
class IPowerNoticeSink {
public:
    virtual void SetPowerState(int state) = 0;
    virtual void DeviceAdded() = 0;
    virtual ~IPowerNoticeSink() {}
};

// Test seam. Every field has the production default when left at its
// initial value; the seam is read by Start, so set it before.
struct PowerManagerSeam {
    // Folder whose controlC*/pcmC* entries make up the device list.
    // Default: "/dev/snd". A missing folder gives no notices and no error.
    const char *soundDevicePath = nullptr;
    // Skips the system bus, so the clock fallback runs.
    bool noBus = false;
    // CLOCK_BOOTTIME - CLOCK_MONOTONIC in microseconds: the time spent
    // suspended. Default: the two system clocks.
    int64_t (*suspendedTime)() = nullptr;
    // Period of the clock check. Default: 1000 ms.
    int tickMs = 0;
    // Quiet time that ends a burst of device notices. Default: 250 ms.
    int quietMs = 0;
    // Where notices go. Default: the message router.
    IPowerNoticeSink *sink = nullptr;
};

class PowerManager {
public:
    // Starts the monitor thread; null when it cannot be started.
    static SmartPtr<Thread> Start();
    // Tears the monitor down and joins its thread, waiting at most 1 s.
    // Nothing for a null thread. Must not be called under the router lock:
    // the monitor's notices take it.
    static void Stop(const SmartPtr<Thread> &thread);
    // The thread's procedure.
    static void MonitorPower(Object *context);
    // The four bytes of code in memory order: 'dev#' gives "#ved".
    static String xxx(unsigned int code);

    // A growth of the suspended time above this between two clock checks is
    // taken as a sleep followed by a wake. 2 s.
    static constexpr int64_t kSuspendJumpMicroseconds = 2000000;

    // Seam: null restores the defaults.
    static void SetSeamForTesting(const PowerManagerSeam *seam);
    // Seam: has the running monitor thread hand on a notice as if the system
    // had sent it: 's' sleep (then the inhibitor is released), 'w' wake,
    // 'd' device-list change (coalesced like inotify's). False when no
    // monitor is running or the notice is unknown.
    static bool InjectForTesting(char notice);
    // Seam: true once the running monitor has opened the system bus and
    // subscribed to PrepareForSleep.
    static bool IsUsingBusForTesting();
};

}  // namespace HalynSystem
