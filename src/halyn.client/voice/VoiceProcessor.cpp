#include "halyn.client/voice/VoiceProcessor.h"

#include <mutex>

#include "HnMediaProc/VevavOzudCodec.h"
#include "halyn/hn_util.h"

using HalynCore::SipUri;

namespace HalynClient {

VoiceProcessor::CallbackSlot VoiceProcessor::sVPcallback;
std::atomic<bool> VoiceProcessor::s_captureDerumblerEnabled{false};
std::atomic<bool> VoiceProcessor::s_aecEnabled{true};
std::atomic<bool> VoiceProcessor::s_agcEnabled{true};
std::atomic<bool> VoiceProcessor::s_vadEnabled{true};
std::atomic<unsigned int> VoiceProcessor::s_vadEnergy{1};
std::atomic<bool> VoiceProcessor::s_advancedAgcEnabled{false};

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Writers of the callback pair take turns; the audio thread never takes it.
std::mutex &CallbackWriters() {
    static std::mutex m;
    return m;
}

}  // namespace

void VoiceProcessor::setCaptureDerumblerEnabled(bool enabled) { s_captureDerumblerEnabled.store(enabled, kRelaxed); }
bool VoiceProcessor::getCaptureDerumblerEnabled() { return s_captureDerumblerEnabled.load(kRelaxed); }
void VoiceProcessor::setAecEnabled(bool enabled) { s_aecEnabled.store(enabled, kRelaxed); }
bool VoiceProcessor::getAecEnabled() { return s_aecEnabled.load(kRelaxed); }
void VoiceProcessor::setAgcEnabled(bool enabled) { s_agcEnabled.store(enabled, kRelaxed); }
bool VoiceProcessor::getAgcEnabled() { return s_agcEnabled.load(kRelaxed); }

void VoiceProcessor::setVadEnabled(bool enabled, unsigned int energy) {
    s_vadEnabled.store(enabled, kRelaxed);
    s_vadEnergy.store(energy, kRelaxed);
    __atomic_store_n(&vevavozud_disable_dtx, enabled ? 0 : 1, __ATOMIC_RELAXED);
}
bool VoiceProcessor::getVadEnabled() { return s_vadEnabled.load(kRelaxed); }
unsigned int VoiceProcessor::getVadEnergy() { return s_vadEnergy.load(kRelaxed); }

void VoiceProcessor::setAdvancedAgcEnabled(bool enabled) { s_advancedAgcEnabled.store(enabled, kRelaxed); }
bool VoiceProcessor::getAdvancedAgcEnabled() { return s_advancedAgcEnabled.load(kRelaxed); }

void VoiceProcessor::SetVPcallback(hn_voiceprocessor_frame_callback callback, void *handle) {
    std::lock_guard<std::mutex> writers(CallbackWriters());
    const uint32_t s = sVPcallback.sequence.load(kRelaxed);
    sVPcallback.sequence.store(s + 1, kRelaxed);
    std::atomic_thread_fence(std::memory_order_release);
    sVPcallback.callback.store(callback, kRelaxed);
    sVPcallback.handle.store(handle, kRelaxed);
    sVPcallback.sequence.store(s + 2, std::memory_order_release);
}

VoiceProcessor::VPcallbackPair VoiceProcessor::GetVPcallback() {
    VPcallbackPair pair;
    for (;;) {
        const uint32_t before = sVPcallback.sequence.load(std::memory_order_acquire);
        pair.callback = sVPcallback.callback.load(kRelaxed);
        pair.handle = sVPcallback.handle.load(kRelaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if ((before & 1) == 0 && sVPcallback.sequence.load(kRelaxed) == before) return pair;
    }
}

uint32_t VoiceProcessor::ComputeHash(const SipUri &uri) {
    return static_cast<uint32_t>(hn_str_hash(uri.GetFullUri(false).c_str()));
}

unsigned int VoiceProcessor::GetAGCCoefficient(unsigned int volume) {
    const unsigned int v = volume < 30 ? 30 : (volume > 70 ? 70 : volume);
    return (v * 2970 - 89100) / 40 + 30;
}

}  // namespace HalynClient
