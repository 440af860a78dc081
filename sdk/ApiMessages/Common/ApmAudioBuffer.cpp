#include "sdk/ApiMessages/Common/ApmAudioBuffer.h"

#include <cstdio>
#include <cstring>

#include "halyn/hn_memory.h"

namespace {

struct Holder {
    int16_t *samples;
    size_t count;
    int rate;
};

void PutLe(unsigned char *at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

void *ApmAudioBufferCreate(const int16_t *samples, size_t count, int rate) {
    auto *h = static_cast<Holder *>(hn_malloc_internal(sizeof(Holder)));
    if (!h) return nullptr;
    h->count = samples ? count : 0;
    h->rate = rate;
    h->samples = nullptr;
    if (h->count) {
        h->samples = static_cast<int16_t *>(hn_malloc_internal(h->count * sizeof(int16_t)));
        if (!h->samples) {
            hn_free_internal(h);
            return nullptr;
        }
        std::memcpy(h->samples, samples, h->count * sizeof(int16_t));
    }
    return h;
}

void *hn_copy_audioBuffer_internal(void *handle) {
    auto *h = static_cast<Holder *>(handle);
    if (!h || !h->samples) return nullptr;
    return ApmAudioBufferCreate(h->samples, h->count, h->rate);
}

double hn_get_audioBuffer_duration_internal(void *handle) {
    auto *h = static_cast<Holder *>(handle);
    if (!h || h->rate <= 0) return 0.0;
    return static_cast<double>(h->count) / h->rate;
}

void hn_free_audioBuffer_internal(void **handle) {
    if (!handle || !*handle) return;
    auto *h = static_cast<Holder *>(*handle);
    hn_free_internal(h->samples);
    hn_free_internal(h);
    *handle = nullptr;
}

int hn_export_audioBuffer_to_wav_file_internal(void *handle, const char *path) {
    auto *h = static_cast<Holder *>(handle);
    if (!h || !path || !*path || !h->samples || h->count == 0 || h->rate <= 0) return 1;
    const uint64_t dataBytes = static_cast<uint64_t>(h->count) * 2;
    if (dataBytes > 0xFFFFFFFFull - 36) return 1;
    unsigned char head[44];
    std::memcpy(head, "RIFF", 4);
    PutLe(head + 4, static_cast<uint32_t>(36 + dataBytes), 4);
    std::memcpy(head + 8, "WAVEfmt ", 8);
    PutLe(head + 16, 16, 4);
    PutLe(head + 20, 1, 2);  // PCM
    PutLe(head + 22, 1, 2);  // mono
    PutLe(head + 24, static_cast<uint32_t>(h->rate), 4);
    PutLe(head + 28, static_cast<uint32_t>(h->rate) * 2, 4);
    PutLe(head + 32, 2, 2);
    PutLe(head + 34, 16, 2);
    std::memcpy(head + 36, "data", 4);
    PutLe(head + 40, static_cast<uint32_t>(dataBytes), 4);
    FILE *f = std::fopen(path, "wb");
    if (!f) return 1;
    bool ok = std::fwrite(head, 1, sizeof head, f) == sizeof head;
    for (size_t i = 0; ok && i < h->count; ++i) {
        unsigned char s[2];
        PutLe(s, static_cast<uint16_t>(h->samples[i]), 2);
        ok = std::fwrite(s, 1, 2, f) == 2;
    }
    ok = (std::fclose(f) == 0) && ok;
    return ok ? 0 : 1;
}
