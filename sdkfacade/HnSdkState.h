// The initialised flag of the entry layer, for its other exported functions.
#pragma once

namespace HalynSdk {

// Read without the initialisation lock.
bool IsInitialized();

}  // namespace HalynSdk
