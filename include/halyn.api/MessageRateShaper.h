// The token bucket that holds back requests in the queued processing mode.
// Lives on the command handler's apartment; no member is thread-safe.
#pragma once

#include <cstdint>

namespace HalynApi {

class MessageRateShaper {
public:
    typedef int64_t (*TickFunction)();
    typedef void (*OverloadUpdater)(unsigned int count);

    // The steady clock in whole milliseconds.
    static int64_t getTick();

    explicit MessageRateShaper(TickFunction tick = &MessageRateShaper::getTick);

    void setBucketSize(unsigned int size);
    // Refuses speeds that are not a number, not above 0, or so small that the
    // interval would not fit: false, and the previous speed stays. Speeds
    // above 1000 per second give interval 0, no limit.
    bool setMessageSpeed(float perSecond);
    void fillBucket();
    void step();
    bool tryPopMessage();
    int64_t getTimeout();
    void setOverloadUpdater(OverloadUpdater updater) { m_overloadUpdater = updater; }
    unsigned int getOverloadCount() const { return m_overloadCount; }

    unsigned int getBucketSize() const { return m_bucketSize; }
    unsigned int getTokens() const { return m_tokens; }
    int64_t getInterval() const { return m_interval; }
    int64_t getLastRefill() const { return m_lastRefill; }

private:
    TickFunction m_tick;
    bool m_overloaded = false;
    unsigned int m_overloadCount = 0;
    OverloadUpdater m_overloadUpdater = nullptr;
    unsigned int m_bucketSize = 0;
    unsigned int m_tokens = 0;
    int64_t m_interval = INT64_MAX;
    int64_t m_lastRefill = 0;
};

}  // namespace HalynApi
