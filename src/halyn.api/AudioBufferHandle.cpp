/*
 * Hands audio buffers to callers as opaque handles. Each handle is a small heap block holding one
 * buffer pointer, built with placement new on the internal allocator and therefore destroyed and
 * freed in two separate steps. The other functions read the pointer out of the handle, treating a
 * null handle as a null buffer, and then copy, measure or export what it points to.
 */
#include "halyn.api/AudioBufferHandle.h"

#include <new>

#include "halyn.media/WavFile.h"
#include "hnintercept/HncMemoryallocator.h"
#include "sdk/ApiMessages/Common/ApmAudioBuffer.h"

using HalynMedia::CircularMediaBufferPtr;

namespace HalynApi {
namespace {

struct Holder {
    CircularMediaBufferPtr buffer;
};

// Adapts the free function, which wants the address of the handle, to a callback that receives the
// handle itself; only the local copy is cleared.
void Release(void *handle) {
    void *h = handle;
    FreeAudioBufferHandle(&h);
}

}  // namespace

void *CreateAudioBufferHandle(const CircularMediaBufferPtr &buffer) {
    if (buffer.IsNull()) return nullptr;
    // Registered on each creation, ahead of the allocation, so the release function is set before
    // the first handle exists.
    ApmSetAudioBufferRelease(&Release);
    void *memory = hn_malloc_internal(sizeof(Holder));
    if (!memory) return nullptr;
    return new (memory) Holder{buffer};
}

CircularMediaBufferPtr GetAudioBuffer(void *handle) {
    return handle ? static_cast<Holder *>(handle)->buffer : CircularMediaBufferPtr();
}

void *CopyAudioBufferHandle(void *handle) {
    CircularMediaBufferPtr b = GetAudioBuffer(handle);
    if (b.IsNull()) return nullptr;
    return CreateAudioBufferHandle(b->Clone());
}

double GetAudioBufferDurationSeconds(void *handle) {
    CircularMediaBufferPtr b = GetAudioBuffer(handle);
    if (b.IsNull()) return 0.0;
    return static_cast<double>(b->GetDuration().GetTotalMilliseconds()) / 1000.0;
}

void FreeAudioBufferHandle(void **handle) {
    if (!handle) return;
    auto *h = static_cast<Holder *>(*handle);
    *handle = nullptr;
    // The caller's variable is already null by now, so a second call through it stops here instead
    // of freeing twice.
    if (!h) return;
    h->~Holder();
    hn_free_internal(h);
}

// Returns 0 on success and 1 on failure. The format checks come before the writer is made, so a
// buffer that is not uncompressed 16-bit mono opens no file.
int ExportAudioBufferToWavFile(void *handle, const char *path) {
    CircularMediaBufferPtr b = GetAudioBuffer(handle);
    if (b.IsNull() || !path || b->GetDuration().GetTotalMilliseconds() == 0) return 1;
    b->Rewind();
    const HalynCore::MediaFormat format = b->GetMediaFormat();
    if (format.GetCodecType() != HalynCore::CodecTypeNone || format.GetBitsPerChannel() != 16 ||
        format.GetChannelsPerSample() != 1)
        return 1;
    HalynMedia::WavFileWriter writer(path, format);
    if (!writer.IsOpen()) return 1;
    bool ok = true;
    for (HalynCore::MediaPayloadPtr p = b->Read(); !p.IsNull(); p = b->Read()) {
        // The samples the payload's duration holds, never past its data.
        uint64_t frames = format.GetFrameSizeSamples(p->GetDuration());
        // Two bytes make one mono sample, so 641 bytes hold 320 whole frames.
        const uint64_t inData = p->GetPayloadDataSize() / 2;
        if (frames > inData) frames = inData;
        // A short write fails the export as a whole, but later payloads are still written and the
        // file is still closed.
        if (frames && writer.write(reinterpret_cast<const short *>(p->GetPayloadData()), frames) != frames) ok = false;
    }
    if (!writer.Close()) ok = false;
    return ok ? 0 : 1;
}

}  // namespace HalynApi
