// The exported switches and tuning values of the media path, the statistics
// record and the environment report. Each value is one word that the audio
// threads read without a lock; these functions only check and store.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "HnMediaProc/VevavOzudCodec.h"
#include "halyn.api/CommandHandler.h"
#include "halyn.client/voice/VoiceProcessor.h"
#include "halyn.system/Errors.h"
#include "halyn.system/RtpEncryptionSwitch.h"
#include "halyn/hn_tuning.h"
#include "HnSdkState.h"

using HalynSystem::kResultInvalidArgument;
using HalynSystem::kResultNotImplemented;
using HalynSystem::kResultNotInitialized;
using HalynSystem::kResultTargetNotFound;

static_assert(sizeof(hn_system_stats) == 216, "hn_system_stats is 216 bytes");

// The application's crash text; kept as given, never copied.
const char *gAppCrashData = "";

namespace {

int32_t Load(const int32_t &word) { return __atomic_load_n(&word, __ATOMIC_RELAXED); }
void Store(int32_t &word, int32_t value) { __atomic_store_n(&word, value, __ATOMIC_RELAXED); }

// The named variables; "RTPEncryption" reads and writes the inverted flag.
enum class IntVar { DecoderLimit, DecoderHangoverLimit, RtpEncryption, Unknown };

IntVar Find(const char *name) {
    if (std::strcmp(name, "DecoderLimit") == 0) return IntVar::DecoderLimit;
    if (std::strcmp(name, "DecoderHangoverLimit") == 0) return IntVar::DecoderHangoverLimit;
    if (std::strcmp(name, "RTPEncryption") == 0) return IntVar::RtpEncryption;
    return IntVar::Unknown;
}

bool Initialized() { return HalynSdk::IsInitialized(); }

int OpusGet(int (*getter)(uint32_t *), int *out) {
    if (!Initialized()) return kResultNotInitialized;
    if (!out) return kResultInvalidArgument;
    uint32_t v = 0;
    int r = getter(&v);
    if (r == 0) *out = static_cast<int>(v);
    return r;
}

const char *const kEnvironmentNames[] = {
    "HALYN_BLOCK_OUTBOUND_SIP",
    "HALYN_PLC_DYE",
    "HALYN_BLOCK_RTP_OUT",
    "HALYN_BLOCK_RTP_IN",
    "HALYN_FORCE_CAPTURE_SILENCE",
    "HALYN_SIP_LOG_LEVEL",
    "HALYN_RTP_LOG_LEVEL",
    "HALYN_STUN_TIMEOUT",
    "HALYN_FORCE_TCP",
    "HALYN_DISABLE_MEDIAPROBES",
    "HALYN_HANDLE_TYPE_LEGACY",
    "HALYN_CRASH_FLAGS",
    "HALYN_RUNNING_QA",
    "HALYN_ONE_LINE",
    "HALYN_CAPTURE_BUFFERS",
    "HALYN_RENDER_BUFFERS",
    "HALYN_EMULATE_WIN_XP",
    "HALYN_ENABLE_ADVANCED_AUTO_LEVELS",
    "HALYN_IGNORE_SSL_ERRORS",
    "HALYN_MACHINE_ID",
    "HALYN_FORCE_AUDIO_UNIT_FAILURE",
    "HALYN_LOOPBACK_VOLUME",
    "HALYN_CLEVEL",
    "HALYN_VOICE_SERVICE_HOST",
    "HALYN_VOICE_SERVICE_PORT",
    "HALYN_RENDER_SILENCE_DYE",
    "HALYN_FORCE_NO_AEC",
    "HALYN_FORCE_NO_AGC",
    "HALYN_FORCE_NO_VAD",
    "HALYN_FORCE_NO_AUTOVAD",
    "HALYN_USE_ACCESS_TOKENS",
};
static_assert(sizeof kEnvironmentNames / sizeof kEnvironmentNames[0] == 31, "31 reported variables");

}  // namespace

extern "C" {

HN_EXPORT int hn_get_int_var(const char *name, int *value) {
    if (!name || !value) return kResultInvalidArgument;
    switch (Find(name)) {
    case IntVar::DecoderLimit:
        *value = Load(hn_var_decoder_limit);
        return 0;
    case IntVar::DecoderHangoverLimit:
        *value = Load(hn_var_max_inactive_decode_ticks);
        return 0;
    case IntVar::RtpEncryption:
        *value = HalynSystem::IsRtpEncryptionForcedOff() ? 0 : 1;
        return 0;
    case IntVar::Unknown:
        break;
    }
    return kResultTargetNotFound;
}

HN_EXPORT int hn_set_int_var(const char *name, int value) {
    if (!name) return kResultInvalidArgument;
    switch (Find(name)) {
    case IntVar::DecoderLimit:
        Store(hn_var_decoder_limit, value);
        return 0;
    case IntVar::DecoderHangoverLimit:
        Store(hn_var_max_inactive_decode_ticks, value);
        return 0;
    case IntVar::RtpEncryption:
        HalynSystem::SetRtpEncryptionForcedOff(value == 0);
        return 0;
    case IntVar::Unknown:
        break;
    }
    return kResultTargetNotFound;
}

HN_EXPORT int hn_opus_set_bit_rate(int v) {
    return Initialized() ? vevavozud_opus_set_bit_rate(v) : kResultNotInitialized;
}
// Taken as unsigned: -1 is out of range.
HN_EXPORT int hn_opus_set_complexity(int v) {
    return Initialized() ? vevavozud_opus_set_complexity(static_cast<uint32_t>(v)) : kResultNotInitialized;
}
// Signed: -1 is accepted and means variable bit rate.
HN_EXPORT int hn_opus_set_vbr_mode(int v) {
    return Initialized() ? vevavozud_opus_set_vbr_mode(v) : kResultNotInitialized;
}
HN_EXPORT int hn_opus_set_bandwidth(int v) {
    return Initialized() ? vevavozud_opus_set_bandwidth(v) : kResultNotInitialized;
}
HN_EXPORT int hn_opus_get_bit_rate(int *v) { return OpusGet(&vevavozud_opus_get_bit_rate, v); }
HN_EXPORT int hn_opus_get_complexity(int *v) { return OpusGet(&vevavozud_opus_get_complexity, v); }
HN_EXPORT int hn_opus_get_vbr_mode(int *v) { return OpusGet(&vevavozud_opus_get_vbr_mode, v); }
HN_EXPORT int hn_opus_get_bandwidth(int *v) { return OpusGet(&vevavozud_opus_get_bandwidth, v); }

HN_EXPORT void hn_set_aec_enabled(int enabled) { HalynClient::VoiceProcessor::setAecEnabled(enabled != 0); }
HN_EXPORT void hn_set_agc_enabled(int enabled) { HalynClient::VoiceProcessor::setAgcEnabled(enabled != 0); }
HN_EXPORT void hn_set_vad_enabled(int enabled) { HalynClient::VoiceProcessor::setVadEnabled(enabled != 0, 1); }
HN_EXPORT void hn_set_advanced_agc_enabled(int enabled) {
    HalynClient::VoiceProcessor::setAdvancedAgcEnabled(enabled != 0);
}
HN_EXPORT void hn_set_capture_derumbler_enabled(int enabled) {
    HalynClient::VoiceProcessor::setCaptureDerumblerEnabled(enabled != 0);
}

HN_EXPORT int hn_get_stats(void **stats) {
    if (stats) *stats = nullptr;
    return kResultNotImplemented;
}
HN_EXPORT int hn_clear_stats(void) { return kResultNotImplemented; }

HN_EXPORT int hn_get_system_stats(hn_system_stats *stats) {
    if (!stats || stats->record_size != sizeof(hn_system_stats)) return kResultInvalidArgument;
    std::memset(stats, 0, sizeof *stats);
    stats->record_size = sizeof(hn_system_stats);
    stats->message_overload_count = HalynApi::CommandHandler::getMessageOverloadCount();
    return 0;
}

HN_EXPORT void hn_print_env(const char *prefix) {
    if (!prefix) prefix = "";
    for (const char *name : kEnvironmentNames) {
        if (const char *value = std::getenv(name)) std::printf("%s%s: %s\n", prefix, name, value);
    }
}

HN_EXPORT void hn_set_application_crash_data(const char *data) {
    __atomic_store_n(&gAppCrashData, data ? data : "", __ATOMIC_RELAXED);
}

}  // extern "C"
