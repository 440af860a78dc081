// The start-up and shutdown slots the entry layer fills for the layers
// below it, which must not see one another (see HnStartupSteps.cpp).
#pragma once

namespace HalynSdk {

// Fills every slot of its table; called by hn_initialize3 before the
// start-up steps run. Idempotent.
void InstallLifecycleSteps();

}  // namespace HalynSdk
