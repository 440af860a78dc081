// VoiceProcessor: the real-time audio engine of one session group.
//
// The process-wide part below exists before any voice processor does: five
// switches and the application's frame callback, written by the
// application's threads through the exported functions and read by the
// audio thread at any time (relaxed atomics: a change shows at the next
// read), and the hash that turns a SIP URI into the voice identity that
// voice packets carry.
#pragma once

#include <atomic>
#include <cstdint>

#include "halyn.core/SipUri.h"
#include "halyn.system/InvokableObject.h"
#include "halyn/hn_voiceprocessor.h"

namespace HalynClient {

class VoiceProcessor : public HalynSystem::InvokableObject {
public:
    // The frame callback and its handle, always read and written together.
    struct VPcallbackPair {
        hn_voiceprocessor_frame_callback callback = nullptr;
        void *handle = nullptr;
    };

    // Default off. The derumbler stage of the capture chain runs.
    static void setCaptureDerumblerEnabled(bool enabled);
    static bool getCaptureDerumblerEnabled();
    // Default on. Passed to the audio unit when it opens; gates the echo stage.
    static void setAecEnabled(bool enabled);
    static bool getAecEnabled();
    // Default on. Passed to the audio unit; gates the gain-control stage.
    static void setAgcEnabled(bool enabled);
    static bool getAgcEnabled();
    // Default on with energy 1. Discontinuous transmission follows the flag
    // (off while detection is off); energy is the smoothed energy a frame
    // reports while detection is off.
    static void setVadEnabled(bool enabled, unsigned int energy);
    static bool getVadEnabled();
    static unsigned int getVadEnergy();
    // Default off. The gain-control coefficient follows the capture volume
    // and 3D render contexts get the maximum gain 1.4.
    static void setAdvancedAgcEnabled(bool enabled);
    static bool getAdvancedAgcEnabled();

    // Replaces the frame callback pair; a null callback switches reports off.
    // The audio thread never sees one pair's callback with another's handle.
    static void SetVPcallback(hn_voiceprocessor_frame_callback callback, void *handle);
    // The current pair, read whole without a lock.
    static VPcallbackPair GetVPcallback();

    // hn_str_hash of the URI's full text without tag.
    static uint32_t ComputeHash(const HalynCore::SipUri &uri);

    // Gain-control coefficient for a capture volume: 30 at 30 or below,
    // 1515 at 50, 3000 at 70 or above, linear between.
    static unsigned int GetAGCCoefficient(unsigned int volume);

private:
    // The callback pair behind a sequence word: odd while a writer is
    // between its two stores, so a reader that saw it change reads again.
    struct CallbackSlot {
        std::atomic<uint32_t> sequence{0};
        std::atomic<hn_voiceprocessor_frame_callback> callback{nullptr};
        std::atomic<void *> handle{nullptr};
    };
    static CallbackSlot sVPcallback;

    static std::atomic<bool> s_captureDerumblerEnabled;
    static std::atomic<bool> s_aecEnabled;
    static std::atomic<bool> s_agcEnabled;
    static std::atomic<bool> s_vadEnabled;
    static std::atomic<unsigned int> s_vadEnergy;
    static std::atomic<bool> s_advancedAgcEnabled;
};

}  // namespace HalynClient
