/*
 * Writes an AudioEventFrequency to a stream as its enumerator name, or as a number when no name
 * matches.
 */
#include "halyn.media/AudioEventFrequency.h"

namespace HalynMedia {

HalynSystem::OStream &operator<<(HalynSystem::OStream &stream, AudioEventFrequency frequency) {
    switch (frequency) {
    case AudioEventFrequencyNever:
        return stream << "AudioEventFrequencyNever";
    case AudioEventFrequencyTenHz:
        return stream << "AudioEventFrequencyTenHz";
    case AudioEventFrequencyFiveHz:
        return stream << "AudioEventFrequencyFiveHz";
    case AudioEventFrequencyOneHz:
        return stream << "AudioEventFrequencyOneHz";
    case AudioEventFrequencyOnSpeakingStateChange:
        return stream << "AudioEventFrequencyOnSpeakingStateChange";
    }
    // Reached only for values outside the cases above. The cast prints the number and avoids
    // calling this operator again.
    return stream << static_cast<uint32_t>(frequency);
}

}  // namespace HalynMedia
