// How often participant audio events (speaking, energy) are raised for a
// login: the number of 20 ms frames between two events, as the API gives it.
#pragma once

#include <cstdint>

#include "halyn.system/Stream.h"

namespace HalynMedia {

enum AudioEventFrequency : uint32_t {
    AudioEventFrequencyNever = 0,                    // no periodic events
    AudioEventFrequencyTenHz = 5,                    // every 100 ms
    AudioEventFrequencyFiveHz = 10,                  // every 200 ms
    AudioEventFrequencyOneHz = 50,                   // every second
    AudioEventFrequencyOnSpeakingStateChange = 100,  // only on a speaking change
};

// The enumerator's name, or the plain number for any other value.
HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, AudioEventFrequency frequency);

}  // namespace HalynMedia
