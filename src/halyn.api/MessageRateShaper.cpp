#include "halyn.api/MessageRateShaper.h"

#include <chrono>
#include <cmath>

namespace HalynApi {

int64_t MessageRateShaper::getTick() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 1000000;
}

MessageRateShaper::MessageRateShaper(TickFunction tick) : m_tick(tick ? tick : &MessageRateShaper::getTick) {}

void MessageRateShaper::setBucketSize(unsigned int size) {
    m_bucketSize = size;
    if (m_tokens > size) m_tokens = size;
}

bool MessageRateShaper::setMessageSpeed(float perSecond) {
    // The float-to-integer conversion is undefined outside int64's range, and
    // a zero or negative speed has no interval at all.
    if (!(perSecond > 0.0f) || std::isnan(perSecond)) return false;
    float interval = 1000.0f / perSecond;
    if (std::isinf(interval)) return false;
    // A huge interval never earns a token; keep it representable.
    if (interval >= 9.2233715e18f) {
        m_interval = INT64_MAX;
        return true;
    }
    m_interval = static_cast<int64_t>(interval);
    return true;
}

void MessageRateShaper::fillBucket() {
    m_tokens = m_bucketSize;
    m_lastRefill = m_tick();
}

void MessageRateShaper::step() {
    int64_t now = m_tick();
    if (now < m_lastRefill) now = m_lastRefill;
    if (m_interval == 0) {
        m_tokens = m_bucketSize;
        return;
    }
    int64_t elapsed = now - m_lastRefill;
    int64_t earned = elapsed / m_interval;
    if (earned <= 0) return;
    uint64_t room = m_bucketSize - m_tokens;
    m_tokens += static_cast<unsigned int>(static_cast<uint64_t>(earned) < room ? earned : room);
    m_lastRefill += earned * m_interval;
}

bool MessageRateShaper::tryPopMessage() {
    step();
    if (m_tokens > 0) {
        m_overloaded = false;
        --m_tokens;
        return true;
    }
    if (!m_overloaded) {
        m_overloaded = true;
        ++m_overloadCount;
        if (m_overloadUpdater) m_overloadUpdater(m_overloadCount);
    }
    return false;
}

int64_t MessageRateShaper::getTimeout() {
    step();
    if (m_tokens > 0) return 0;
    if (m_interval == INT64_MAX) return INT64_MAX;
    return m_lastRefill + m_interval - m_tick();
}

}  // namespace HalynApi
