// The process-wide state of the echo-cancellation and gain-control kit: it is
// initialised once, and lends out two channel ids of each kind. Used on the
// real-time audio thread only: no lock.
#pragma once

#include <cstdint>

namespace HalynMedia {

constexpr int16_t kUndefinedChannelId = -1;

class SolicallManager {
public:
    // The first call makes the only initialisation attempt; later calls
    // return its result.
    static bool PackageInited();
    // The first free id, or kUndefinedChannelId when none is free.
    static int16_t GetAecChannelIdFromPool();
    static int16_t GetAgcChannelIdFromPool();
    // Refused (with a failed check) for -1, a negative id or one already in
    // the pool.
    static void ReturnAecChannelIdToPool(int16_t channelId);
    static void ReturnAgcChannelIdToPool(int16_t channelId);
};

}  // namespace HalynMedia
