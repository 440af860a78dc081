// Payload descriptors, allocation, thread naming and the log bridge.
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "zored.rtpext/rtpext.h"

namespace {

char g_siren14Mime[] = "SIREN14-3D";
char g_vevavozudMime[] = "VEVAVOZUD";

PayloadType Packetized32k(char *mime) {
    PayloadType pt;
    std::memset(&pt, 0, sizeof pt);
    pt.type = PAYLOAD_AUDIO_PACKETIZED;
    pt.clock_rate = 32000;
    pt.channels = 1;
    pt.mime_type = mime;
    return pt;
}

// oRTP keeps the pointer it is given.
OrtpMemoryFunctions g_memory;

std::atomic<OrtpLogFunc> g_logHandler{nullptr};

}  // namespace

extern "C" {

void get_payload_type_pcmu8000(PayloadType *out) {
    if (out != nullptr) *out = payload_type_pcmu8000;
}
void get_payload_type_telephone_event(PayloadType *out) {
    if (out != nullptr) *out = payload_type_telephone_event;
}
void get_payload_type_speex_nb(PayloadType *out) {
    if (out != nullptr) *out = payload_type_speex_nb;
}
void get_payload_type_speex_wb(PayloadType *out) {
    if (out != nullptr) *out = payload_type_speex_wb;
}
void get_payload_type_ilbc(PayloadType *out) {
    if (out != nullptr) *out = payload_type_ilbc;
}
void get_payload_type_siren14_3d(PayloadType *out) {
    if (out != nullptr) *out = Packetized32k(g_siren14Mime);
}
void get_payload_type_vevavozud(PayloadType *out) {
    if (out != nullptr) *out = Packetized32k(g_vevavozudMime);
}

int ortp_use_malloc(void *(*alloc_fn)(size_t), void (*free_fn)(void *), void *(*realloc_fn)(void *, size_t)) {
    if (alloc_fn == nullptr || free_fn == nullptr || realloc_fn == nullptr) return -1;
    g_memory.malloc_fun = alloc_fn;
    g_memory.realloc_fun = realloc_fn;
    g_memory.free_fun = free_fn;
    ortp_set_memory_functions(&g_memory);
    return 0;
}

int ortp_set_thread_name(const char *name) {
    if (name == nullptr) return EINVAL;
    char cut[16];
    std::strncpy(cut, name, sizeof cut - 1);
    cut[sizeof cut - 1] = '\0';
    return pthread_setname_np(pthread_self(), cut);
}

void rtpext_set_log_handler(OrtpLogFunc handler) {
    g_logHandler.store(handler, std::memory_order_release);
    bctbx_set_log_handler(handler != nullptr ? handler : bctbx_logv_out);
}

OrtpLogFunc ortp_get_logv_out(void) { return g_logHandler.load(std::memory_order_acquire); }

unsigned int rtpext_translate_log_mask(int classic_mask) {
    // Classic debug 1, message 2, warning 4, error 8, fatal 16 become
    // bctoolbox's debug 1, message 4, warning 8, error 16, fatal 32.
    static const struct {
        int classic;
        unsigned int now;
    } bits[] = {{1, BCTBX_LOG_DEBUG},
                {2, BCTBX_LOG_MESSAGE},
                {4, BCTBX_LOG_WARNING},
                {8, BCTBX_LOG_ERROR},
                {16, BCTBX_LOG_FATAL}};
    unsigned int mask = 0;
    for (const auto &b : bits) {
        if (classic_mask & b.classic) mask |= b.now;
    }
    return mask;
}

void rtpext_set_log_level_mask(int classic_mask) {
    const unsigned int mask = rtpext_translate_log_mask(classic_mask);
    // ORTP_LOG_DOMAIN expands to "bctbx"; oRTP's own lines use "ortp".
    bctbx_set_log_level_mask("ortp", static_cast<int>(mask));
    bctbx_set_log_level_mask("bctbx", static_cast<int>(mask));
}

unsigned int ortp_get_log_level_mask(void) { return bctbx_get_log_level_mask("ortp"); }

}  // extern "C"
