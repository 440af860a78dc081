/*
 * Applies automatic gain control to 16-bit audio frames in place, using the SoliCall library. Each
 * frame first goes through Init, which keeps the current library channel if the settings are
 * unchanged and otherwise swaps it for a newly set up one. Channels come from a pool in
 * SolicallManager and must go back there, which Terminate and the failure path of Init take care
 * of. ProcessFrame then runs the library into a scratch buffer and copies the result over the
 * input.
 */
#include "halyn.media/AutomaticGainControl.h"

#include <cstring>

#include "SolicallKit.h"
#include "halyn.media/SolicallManager.h"
#include "halyn.system/Log.h"

namespace HalynMedia {

namespace {

const char kRateCheck[] = "rate == 48000 || rate == 32000 || rate == 16000 || rate == 8000";

bool KnownRate(int rate) { return rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000; }

sSoliCallInit GainRecord(int rate, int minimumLevel, int maximumLevel, int third) {
    sSoliCallInit r;
    // Clears the whole record first, so fields not set below reach the library as zero.
    std::memset(&r, 0, sizeof r);
    r.uiRecordKind = kSoliCallGainRecord;
    r.sBitsPerSample = 16;
    r.iFrequency = rate;
    r.sFrameSize = 5;
    r.ucParam21 = 1;
    r.sParam22 = 100;
    r.sParam24 = 100;
    r.sParam26 = 100;
    r.sParam28 = 40;
    r.sParam30 = 1;
    r.sParam32 = 15;
    r.sParam34 = int16_t(third);
    r.sDelaySize = 6;
    r.sParam40 = 10;
    r.ucParam45 = 1;
    r.iParam48 = 32000;
    r.iMinimumLevel = minimumLevel;
    r.iMaximumLevel = maximumLevel;
    return r;
}

// One variant per rate: the scratch output holds one second at that rate
// and lives on the stack, so the frame path allocates nothing. Only its
// first `bytes` can reach the frame, so only those start zeroed (not the
// whole second, 48 KB at 48 kHz, every 20 ms).
template <int Bytes>
void ProcessFrame(int16_t channel, uint8_t *data, int bytes) {
    // Raw bytes have no alignment of their own, and the library gets this buffer as int16_t.
    alignas(int16_t) uint8_t scratch[Bytes];
    if (!HN_CHECK(bytes > 0 && bytes <= Bytes, "bytes <= sizeof(scratch)")) return;
    std::memset(scratch, 0, size_t(bytes));
    int outBytes = 0, a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    // On an error the frame is left exactly as it came in.
    if (SoliCallProcessFrame(channel, reinterpret_cast<const int16_t *>(data), bytes,
                             reinterpret_cast<int16_t *>(scratch), &outBytes, &a, &b, &c, &d, &e, &f) != 0)
        return;
    if (outBytes < 0) outBytes = 0;
    if (outBytes > Bytes) outBytes = Bytes;
    // Short output is placed at the end of the frame with silence before it. With bytes = 320 and
    // outBytes = 300, the first 20 bytes become zero and the 300 follow; with outBytes = 0 the
    // whole frame is silent.
    if (outBytes < bytes) {
        std::memset(data, 0, size_t(bytes - outBytes));
        std::memcpy(data + (bytes - outBytes), scratch, size_t(outBytes));
    } else {
        std::memcpy(data, scratch, size_t(bytes));
    }
}

}  // namespace

class AutomaticGainControlSolicallImpl : public HalynSystem::Object {
public:
    bool Init(int rate, int minimumLevel, int maximumLevel, int third) {
        if (!HN_CHECK(KnownRate(rate), kRateCheck)) return false;
        if (!SolicallManager::PackageInited()) return false;
        // The usual case for a running stream: same settings, so the channel and what the library
        // has learned on it are kept. A change in any one of them leads to a new channel.
        if (m_channel != kUndefinedChannelId && rate == m_rate && minimumLevel == m_minimum &&
            maximumLevel == m_maximum && third == m_third)
            return true;
        // Gives the old channel back before asking for another, and resets the fields so that a
        // failure below leaves the object without a channel.
        Terminate();
        const int16_t channel = SolicallManager::GetAgcChannelIdFromPool();
        if (channel == kUndefinedChannelId) return false;
        m_record = GainRecord(rate, minimumLevel, maximumLevel, third);
        if (SoliCallInit(channel, &m_record) != 0) {
            SolicallManager::ReturnAgcChannelIdToPool(channel);
            return false;
        }
        // Recorded only after the library accepted the channel, so a failed attempt is tried again
        // on the next frame.
        m_rate = rate;
        m_minimum = minimumLevel;
        m_maximum = maximumLevel;
        m_third = third;
        m_channel = channel;
        return true;
    }

    // Can be called repeatedly: without a channel it only resets the fields. A library error is
    // logged, but the channel still returns to the pool.
    void Terminate() {
        if (m_channel != kUndefinedChannelId) {
            if (SoliCallTerminate(m_channel) != 0) HN_LOG_ERROR("error in terminate");
            SolicallManager::ReturnAgcChannelIdToPool(m_channel);
        }
        m_channel = kUndefinedChannelId;
        m_rate = 0;
        m_minimum = 30;
        m_maximum = 300;
        m_third = 0;
    }

    sSoliCallInit m_record{};
    int16_t m_channel = kUndefinedChannelId;
    int m_rate = 0;
    int m_minimum = 30;
    int m_maximum = 300;
    int m_third = 0;
};

AutomaticGainControl::AutomaticGainControl() : m_impl(new AutomaticGainControlSolicallImpl) {}

AutomaticGainControl::~AutomaticGainControl() {
    m_impl->Terminate();
    delete m_impl;
}

// Both arguments are ignored. No channel is taken until the first frame arrives.
AutomaticGainControlPtr AutomaticGainControl::Create(const HalynSystem::TimeSpan &, bool) {
    return AutomaticGainControlPtr::FromNew(new AutomaticGainControl);
}

void AutomaticGainControl::ApplyAutomaticGainControl(uint8_t *data, int bytes, int rate, int minimumLevel,
                                                     int maximumLevel, int third) {
    if (!HN_CHECK(KnownRate(rate), "rate == 48000 || rate == 32000|| rate == 16000 || rate == 8000")) return;
    if (!data || !m_impl->Init(rate, minimumLevel, maximumLevel, third)) return;
    switch (rate) {
    case 8000:
        ProcessFrame<8000>(m_impl->m_channel, data, bytes);
        break;
    case 16000:
        ProcessFrame<16000>(m_impl->m_channel, data, bytes);
        break;
    case 32000:
        ProcessFrame<32000>(m_impl->m_channel, data, bytes);
        break;
    // Only 48000 can get here, since KnownRate has ruled out other rates.
    default:
        ProcessFrame<48000>(m_impl->m_channel, data, bytes);
        break;
    }
}

void AutomaticGainControl::Terminate() { m_impl->Terminate(); }
int16_t AutomaticGainControl::GetChannelId() const { return m_impl->m_channel; }

int AutomaticGainControl::MaximumLevelForCaptureVolume(int v) {
    const int clamped = v < 30 ? 30 : v > 70 ? 70 : v;
    // Maps 30..70 linearly onto 30..3000. For 50: 50 * 2970 - 89100 = 59400, divided by 40 is
    // 1485, giving 1515. Inputs outside the range act like 30 or 70.
    return 30 + (clamped * 2970 - 89100) / 40;
}

}  // namespace HalynMedia
