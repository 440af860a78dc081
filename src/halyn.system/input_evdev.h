// The Linux input source of the input device monitor.
#pragma once

#include "halyn.system/InputDeviceMonitor.h"

namespace HalynSystem {
namespace InputEvdev {

// The worker's body: reads the devices of the folder (and the seam's pipe)
// and feeds the monitor until stopEvent becomes readable.
void RunWorker(InputDeviceMonitorImpl &monitor, int stopEvent, const InputSourceForTesting &source);

}  // namespace InputEvdev
}  // namespace HalynSystem
