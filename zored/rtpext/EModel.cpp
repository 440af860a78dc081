// E-model side table: oRTP 5 has no estimator field in its session, so the
// counts live here, keyed by the session's address. Entries are made at
// attach or init and dropped by emodel_erase (or when the session's
// transport is destroyed), so a session reusing an address starts from zero.
#include <time.h>

#include <mutex>
#include <unordered_map>

#include "EModelTable.h"
#include "zored.rtpext/rtpext.h"

namespace {

struct EModel {
    int payload = -1;
    bool started = false;
    uint64_t base = 0;        // extended sequence number of the first packet
    uint64_t highest = 0;     // highest extended sequence number seen
    uint64_t window = 0;      // bit i: highest - i was received
    uint32_t received = 0;    // distinct packets
    uint64_t lastRecvUs = 0;  // CLOCK_MONOTONIC of the last packet; 0: none yet

    void Count(uint16_t seq) {
        if (!started) {
            started = true;
            // Room below the first number for late packets before it.
            base = highest = (uint64_t{1} << 32) + seq;
            window = 1;
            received = 1;
            return;
        }
        const int16_t delta = static_cast<int16_t>(static_cast<uint16_t>(seq - static_cast<uint16_t>(highest)));
        if (delta > 0) {
            highest += static_cast<uint64_t>(delta);
            window = delta >= 64 ? 1 : (window << delta) | 1;
            ++received;
        } else if (delta < 0) {
            const uint64_t back = static_cast<uint64_t>(-static_cast<int>(delta));
            if (back < 64) {
                const uint64_t bit = uint64_t{1} << back;
                if (window & bit) return;  // duplicate
                window |= bit;
            }
            const uint64_t ext = highest - back;
            if (ext < base) base = ext;  // late packet from before the first one
            ++received;
        }
        // delta == 0: the newest packet again, a duplicate.
    }

    uint32_t Lost() const {
        if (!started) return 0;
        const uint64_t expected = highest - base + 1;
        return expected > received ? static_cast<uint32_t>(expected - received) : 0;
    }
};

std::mutex g_lock;
std::unordered_map<const RtpSession *, EModel> g_table;

uint64_t MonotonicUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

}  // namespace

namespace RtpExt {

void EModelReset(const RtpSession *session, int payload) {
    std::lock_guard<std::mutex> hold(g_lock);
    EModel fresh;
    fresh.payload = payload;
    g_table[session] = fresh;
}

void EModelErase(const RtpSession *session) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_table.erase(session);
}

}  // namespace RtpExt

extern "C" {

void emodel_init(RtpSession *session, int payload) {
    if (session == nullptr) return;
    RtpExt::EModelReset(session, payload);
}

void emodel_recvd_packet(RtpSession *session, uint16_t sequence) {
    if (session == nullptr) return;
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_table.find(session);
    if (it == g_table.end()) return;
    it->second.Count(sequence);
    it->second.lastRecvUs = MonotonicUs();
}

int emodel_get_last_recv_us(RtpSession *session, uint64_t *us) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_table.find(session);
    if (it == g_table.end()) return -1;
    if (us != nullptr) *us = it->second.lastRecvUs;
    return 0;
}

int emodel_get_counts(RtpSession *session, uint32_t *received, uint32_t *lost) {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_table.find(session);
    if (it == g_table.end()) return -1;
    if (received != nullptr) *received = it->second.received;
    if (lost != nullptr) *lost = it->second.Lost();
    return 0;
}

void emodel_erase(RtpSession *session) {
    if (session == nullptr) return;
    RtpExt::EModelErase(session);
}

}  // extern "C"
