// Uncompressed 16-bit PCM in RIFF/WAVE files: a 16-byte "fmt " chunk, then
// "data" (the reader also takes chunks between the two, as other tools write
// them), then optional LIST/INFO and "id3 " (ID3 2.3) chunks.
// One file per object, used by one thread at a time; no lock. Precondition
// failures are logged checks with a neutral result; nothing throws.
#pragma once

#include <cstdint>
#include <cstdio>

#include "halyn.core/MediaFormat.h"
#include "halyn.core/MediaPayload.h"
#include "halyn.system/Object.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"

namespace HalynMedia {

class WavFileTag : public HalynSystem::Object {
    HALYN_CLASS_NAME(WavFileTag, HalynSystem::Object)

    WavFileTag() {}
    WavFileTag(const HalynSystem::String &id, const HalynSystem::String &value) : m_id(id), m_value(value) {}
    const HalynSystem::String &GetId() const { return m_id; }
    const HalynSystem::String &GetValue() const { return m_value; }
    bool operator<(const WavFileTag &other) const { return m_id < other.m_id; }

private:
    HalynSystem::String m_id;
    HalynSystem::String m_value;
};

class WavFileChunk : public HalynSystem::Object {
    HALYN_CLASS_NAME(WavFileChunk, HalynSystem::Object)

    WavFileChunk() {}
    WavFileChunk(const HalynSystem::String &id, const HalynSystem::String &data) : m_id(id), m_data(data) {}
    const HalynSystem::String &GetId() const { return m_id; }
    const HalynSystem::String &GetData() const { return m_data; }

private:
    HalynSystem::String m_id;
    HalynSystem::String m_data;
};

typedef HalynSystem::Vector<WavFileTag> WavFileTagList;

class WavFileReader : public HalynSystem::Object {
    HALYN_CLASS_NAME(WavFileReader, HalynSystem::Object)

    WavFileReader();
    explicit WavFileReader(const char *path);
    ~WavFileReader() override;
    WavFileReader(const WavFileReader &) = delete;
    WavFileReader &operator=(const WavFileReader &) = delete;

    // False when a file is open already, when it cannot be opened (error()
    // keeps errno) or when its layout is not the one above; chunks between
    // "fmt " and "data" are read or skipped. Sizes are bounded by the file's
    // length; channels must be 1..32767, the rate 1..384000. A format other
    // than 16-bit PCM is refused with a warning and error() ENOTSUP.
    bool Open(const char *path);
    bool IsOpen() const { return m_sndFile != nullptr; }
    int error() const { return m_error; }
    const char *strError() const { return "undefined error"; }

    // Codec none, 16 bits, the file's rate and channels.
    HalynCore::MediaFormat GetMediaFormat() const;
    uint64_t GetFrameCount() const;
    // Up to frames frames (channels x 2 bytes each) into buffer, never past
    // the data; the count of whole frames read.
    uint64_t read(short *buffer, uint64_t frames);
    // Exactly frames frames from the current position, or null.
    HalynCore::MediaPayloadPtr Read(uint64_t frames);
    // One 20 ms frame.
    HalynCore::MediaPayloadPtr Read();
    void Close();

    const WavFileTagList &GetInfoTags() const { return m_infoTags; }
    const WavFileTagList &GetId3Tags() const { return m_id3Tags; }

private:
    bool ReadChunkAfterData(uint64_t bytesLeft);
    bool ReadChunkBody(const char *id, uint32_t size);
    void ReadInfo(const uint8_t *data, uint32_t size);
    void ReadId3(const uint8_t *data, uint32_t size);
    uint64_t BytesLeft() const;

    HalynCore::MediaFormat m_mediaFormat;
    FILE *m_sndFile;
    uint64_t m_frameCount;
    uint64_t m_framesRead;
    WavFileTagList m_infoTags;
    WavFileTagList m_id3Tags;
    int m_error;
    uint64_t m_fileSize;
};

class WavFileWriter : public HalynSystem::Object {
    HALYN_CLASS_NAME(WavFileWriter, HalynSystem::Object)

    WavFileWriter();
    WavFileWriter(const char *path, const HalynCore::MediaFormat &format);
    WavFileWriter(const char *path, const WavFileReader &reader);
    ~WavFileWriter() override;
    WavFileWriter(const WavFileWriter &) = delete;
    WavFileWriter &operator=(const WavFileWriter &) = delete;

    // Creates or truncates path and writes a header with no data.
    bool Open(const char *path, const HalynCore::MediaFormat &format);
    bool Open(const char *path, const WavFileReader &reader);
    uint64_t write(const short *samples, uint64_t frames);
    // The payload's format must be the writer's.
    uint64_t Write(const HalynCore::MediaPayloadPtr &payload);
    // Written at Close: INFO entries in a LIST chunk, ID3 frames in "id3 ".
    void AddTag(const HalynSystem::String &id, const HalynSystem::String &value);
    void AddID3Tag(const HalynSystem::String &id, const HalynSystem::String &value);
    // Machine, product and time tags for a file this library made.
    void AddStandardTags(const char *text);
    bool IsOpen() const { return m_sndFile != nullptr; }
    int error() const { return m_error; }
    const char *strError() const { return "undefined error"; }
    // Writes the tags and the final sizes, then closes. False (error() EIO)
    // when a write, the header or the close failed; true when not open.
    bool Close();

private:
    bool WriteHeader(uint32_t trailingBytes);

    HalynCore::MediaFormat m_mediaFormat;
    FILE *m_sndFile;
    uint64_t m_dataBytes;
    int m_error;
    WavFileTagList m_infoTags;
    WavFileTagList m_id3Tags;
    uint32_t m_trailingBytes;
};

}  // namespace HalynMedia
