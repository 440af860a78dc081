#include "halyn.media/WavFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "halyn.media/Module.h"
#include "halyn/hn_memory.h"
#include "halyn.system/Log.h"
#include "halyn.system/MachineInfo.h"
#include "halyn.system/Time.h"
#include "halyn.system/Version.h"

using HalynCore::MediaFormat;
using HalynCore::MediaPayload;
using HalynCore::MediaPayloadPtr;
using HalynSystem::String;

namespace HalynMedia {

namespace {

const uint64_t kMaxDataBytes = 0x80000000ULL;
const int32_t kMaxChannels = 32767;
const uint32_t kMaxRate = 384000;
const uint16_t kPcmFormatTag = 1;

bool ReadBytes(FILE *f, void *out, size_t n) { return std::fread(out, 1, n, f) == n; }

bool ReadU32(FILE *f, uint32_t *v) {
    uint8_t b[4];
    if (!ReadBytes(f, b, 4)) return false;
    *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool ReadU16(FILE *f, uint16_t *v) {
    uint8_t b[2];
    if (!ReadBytes(f, b, 2)) return false;
    *v = uint16_t(b[0] | b[1] << 8);
    return true;
}

bool ReadTag(FILE *f, const char *expected) {
    char b[4];
    return ReadBytes(f, b, 4) && std::memcmp(b, expected, 4) == 0;
}

uint32_t Le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t Be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

bool WriteBytes(FILE *f, const void *p, size_t n) { return std::fwrite(p, 1, n, f) == n; }
bool WriteU32(FILE *f, uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return WriteBytes(f, b, 4);
}
bool WriteU16(FILE *f, uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return WriteBytes(f, b, 2);
}
void PutLe32(String &s, uint32_t v) {
    char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    s += String(b, 4);
}
void PutBe32(String &s, uint32_t v) {
    char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    s += String(b, 4);
}
// Four characters, padded with spaces or cut.
String FourCc(const String &id) {
    char b[4] = {' ', ' ', ' ', ' '};
    for (size_t i = 0; i < 4 && i < id.size(); ++i) b[i] = id.c_str()[i];
    return String(b, 4);
}

}  // namespace

// ---- reader ----

WavFileReader::WavFileReader() : m_sndFile(nullptr), m_frameCount(0), m_framesRead(0), m_error(0), m_fileSize(0) {}

WavFileReader::WavFileReader(const char *path) : WavFileReader() { Open(path); }

WavFileReader::~WavFileReader() { Close(); }

uint64_t WavFileReader::BytesLeft() const {
    off_t at = ftello(m_sndFile);
    if (at < 0 || uint64_t(at) > m_fileSize) return 0;
    return m_fileSize - uint64_t(at);
}

bool WavFileReader::Open(const char *path) {
    if (m_sndFile != nullptr || path == nullptr) return false;
    errno = 0;
    m_sndFile = std::fopen(path, "rbe");
    m_error = errno;
    if (m_sndFile == nullptr) return false;
    struct stat st;
    if (fstat(fileno(m_sndFile), &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    m_fileSize = uint64_t(st.st_size);

    uint32_t riffSize = 0, fmtSize = 0, rate = 0, byteRate = 0, dataSize = 0;
    uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
    bool ok = ReadTag(m_sndFile, "RIFF") && ReadU32(m_sndFile, &riffSize) && ReadTag(m_sndFile, "WAVE") &&
              ReadTag(m_sndFile, "fmt ") && ReadU32(m_sndFile, &fmtSize) && ReadU16(m_sndFile, &tag) &&
              ReadU16(m_sndFile, &channels) && ReadU32(m_sndFile, &rate) && ReadU32(m_sndFile, &byteRate) &&
              ReadU16(m_sndFile, &blockAlign) && ReadU16(m_sndFile, &bits);
    // Samples of another width or coding would read as noise: refuse them.
    if (ok && (tag != kPcmFormatTag || bits != 16)) {
        HN_LOG_WARNING("WAV file " << path << " holds format " << tag << " with " << bits
                                   << " bits per sample; only 16-bit PCM can be read");
        Close();
        m_error = ENOTSUP;
        return false;
    }
    // Chunks before "data" (most tools write a LIST there, some a "fact")
    // are read or stepped over; RIFF pads a chunk of odd size.
    while (ok) {
        char id[4];
        uint32_t size = 0;
        ok = ReadBytes(m_sndFile, id, 4) && ReadU32(m_sndFile, &size);
        if (!ok || std::memcmp(id, "data", 4) == 0) {
            dataSize = size;
            break;
        }
        const uint64_t padded = uint64_t(size) + (size & 1);
        ok =
            padded <= BytesLeft() && ReadChunkBody(id, size) && (padded == size || fseeko(m_sndFile, 1, SEEK_CUR) == 0);
    }
    int16_t signedChannels = int16_t(channels);
    if (!ok || signedChannels < 1 || signedChannels > kMaxChannels || rate < 1 || rate > kMaxRate ||
        dataSize >= kMaxDataBytes) {
        Close();
        return false;
    }
    off_t start = ftello(m_sndFile);
    // A size that claims more than the file holds stops at the file's end.
    uint64_t data = dataSize;
    if (start < 0 || data > BytesLeft()) data = BytesLeft();
    if (start < 0 || fseeko(m_sndFile, off_t(data), SEEK_CUR) != 0) {
        Close();
        return false;
    }
    while (ReadChunkAfterData(BytesLeft())) {
    }
    if (fseeko(m_sndFile, start, SEEK_SET) != 0) {
        Close();
        return false;
    }
    m_mediaFormat = MediaFormat(HalynCore::CodecTypeNone, rate, 16, uint32_t(signedChannels));
    m_frameCount = data / (uint64_t(signedChannels) * 2);
    m_framesRead = 0;
    return true;
}

bool WavFileReader::ReadChunkAfterData(uint64_t bytesLeft) {
    char id[4];
    uint32_t size = 0;
    if (!ReadBytes(m_sndFile, id, 4) || !ReadU32(m_sndFile, &size) || size == 0) return false;
    if (size > bytesLeft - 8) return false;  // bytesLeft >= 8 after the two reads succeeded
    return ReadChunkBody(id, size);
}

// The caller checked that size bytes are left.
bool WavFileReader::ReadChunkBody(const char *id, uint32_t size) {
    bool tags = std::memcmp(id, "LIST", 4) == 0 || std::memcmp(id, "id3 ", 4) == 0;
    if (!tags || size == 0) return fseeko(m_sndFile, off_t(size), SEEK_CUR) == 0;
    uint8_t *data = static_cast<uint8_t *>(hn_malloc_internal(size));
    if (data == nullptr) return false;
    bool ok = ReadBytes(m_sndFile, data, size);
    if (ok && id[0] == 'L') ReadInfo(data, size);
    if (ok && id[0] == 'i') ReadId3(data, size);
    hn_free_internal(data);
    return ok;
}

void WavFileReader::ReadInfo(const uint8_t *data, uint32_t size) {
    if (size < 4 || std::memcmp(data, "INFO", 4) != 0) return;
    uint32_t at = 4;
    while (size - at >= 8) {
        uint32_t n = Le32(data + at + 4);
        if (n > size - at - 8) return;
        String id(reinterpret_cast<const char *>(data + at), 4);
        String value(reinterpret_cast<const char *>(data + at + 8), n > 0 ? n - 1 : 0);
        m_infoTags.push_back(WavFileTag(id, value));
        at += 8 + n;
    }
}

void WavFileReader::ReadId3(const uint8_t *data, uint32_t size) {
    if (size < 10 || std::memcmp(data, "ID3", 3) != 0) return;
    uint32_t at = 10;
    while (size - at >= 10) {
        uint32_t n = Be32(data + at + 4);
        if (n > size - at - 10) return;
        String id(reinterpret_cast<const char *>(data + at), 4);
        // The first value byte is the text encoding.
        String value(reinterpret_cast<const char *>(data + at + 11), n > 0 ? n - 1 : 0);
        if (n > 0)
            m_id3Tags.push_back(WavFileTag(id, value));
        else
            m_id3Tags.push_back(WavFileTag(id, String()));
        at += 10 + n;
    }
}

MediaFormat WavFileReader::GetMediaFormat() const {
    if (!HN_CHECK(m_sndFile != nullptr, "m_sndFile != 0")) return MediaFormat();
    return m_mediaFormat;
}

uint64_t WavFileReader::GetFrameCount() const {
    if (!HN_CHECK(m_sndFile != nullptr, "m_sndFile != 0")) return 0;
    return m_frameCount;
}

uint64_t WavFileReader::read(short *buffer, uint64_t frames) {
    if (!HN_CHECK(frames != 0, "frameCount != 0")) return 0;
    if (!HN_CHECK(m_sndFile != nullptr, "m_sndFile != 0")) return 0;
    uint64_t left = m_frameCount - m_framesRead;
    if (frames > left) frames = left;
    if (frames == 0) return 0;
    size_t frameBytes = size_t(m_mediaFormat.GetChannelsPerSample()) * 2;
    size_t got = std::fread(buffer, frameBytes, size_t(frames), m_sndFile);
    m_framesRead += got;
    return got;
}

MediaPayloadPtr WavFileReader::Read(uint64_t frames) {
    if (!HN_CHECK(frames != 0, "frameCount != 0")) return MediaPayloadPtr();
    if (!HN_CHECK(m_sndFile != nullptr, "m_sndFile != 0")) return MediaPayloadPtr();
    uint64_t bytes = frames * m_mediaFormat.GetChannelsPerSample() * 2;
    // Checked before allocating: the request cannot exceed what the file holds.
    if (!HN_CHECK(frames <= BytesLeft() && bytes <= BytesLeft(), "read == 1")) return MediaPayloadPtr();
    MediaPayloadPtr p(new MediaPayload(m_mediaFormat, uint32_t(bytes)));
    if (!HN_CHECK(ReadBytes(m_sndFile, p->GetPayloadData(), size_t(bytes)), "read == 1")) return MediaPayloadPtr();
    return p;
}

MediaPayloadPtr WavFileReader::Read() {
    uint32_t frameBytes = m_mediaFormat.GetFrameSizeBytes(HalynVoiceFrameInterval);
    uint32_t channels = m_mediaFormat.GetChannelsPerSample();
    return Read(channels == 0 ? 0 : frameBytes / (channels * 2));
}

void WavFileReader::Close() {
    if (m_sndFile != nullptr) std::fclose(m_sndFile);
    m_sndFile = nullptr;
    m_frameCount = 0;
    m_framesRead = 0;
    m_fileSize = 0;
    m_mediaFormat = MediaFormat();
    m_error = 0;
}

// ---- writer ----

WavFileWriter::WavFileWriter() : m_sndFile(nullptr), m_dataBytes(0), m_error(0), m_trailingBytes(0) {}

WavFileWriter::WavFileWriter(const char *path, const MediaFormat &format) : WavFileWriter() { Open(path, format); }

WavFileWriter::WavFileWriter(const char *path, const WavFileReader &reader) : WavFileWriter() { Open(path, reader); }

WavFileWriter::~WavFileWriter() { Close(); }

bool WavFileWriter::WriteHeader(uint32_t trailingBytes) {
    uint32_t channels = m_mediaFormat.GetChannelsPerSample();
    uint32_t rate = m_mediaFormat.GetSamplesPerSecond();
    uint32_t data = uint32_t(m_dataBytes);
    return WriteBytes(m_sndFile, "RIFF", 4) && WriteU32(m_sndFile, 36 + data + trailingBytes) &&
           WriteBytes(m_sndFile, "WAVE", 4) && WriteBytes(m_sndFile, "fmt ", 4) && WriteU32(m_sndFile, 16) &&
           WriteU16(m_sndFile, 1) && WriteU16(m_sndFile, uint16_t(channels)) && WriteU32(m_sndFile, rate) &&
           WriteU32(m_sndFile, channels * 2 * rate) && WriteU16(m_sndFile, uint16_t(channels * 2)) &&
           WriteU16(m_sndFile, 16) && WriteBytes(m_sndFile, "data", 4) && WriteU32(m_sndFile, data);
}

bool WavFileWriter::Open(const char *path, const MediaFormat &format) {
    if (!HN_CHECK(m_sndFile == nullptr, "m_sndFile == 0")) return false;
    if (path == nullptr) return false;
    errno = 0;
    m_sndFile = std::fopen(path, "wbe");
    m_error = errno;
    if (m_sndFile == nullptr) return false;
    m_mediaFormat = format;
    m_dataBytes = 0;
    if (!WriteHeader(0)) {
        std::fclose(m_sndFile);
        m_sndFile = nullptr;
        return false;
    }
    return true;
}

bool WavFileWriter::Open(const char *path, const WavFileReader &reader) { return Open(path, reader.GetMediaFormat()); }

uint64_t WavFileWriter::write(const short *samples, uint64_t frames) {
    if (!HN_CHECK(m_sndFile != nullptr, "m_sndFile != 0")) return 0;
    size_t frameBytes = size_t(m_mediaFormat.GetChannelsPerSample()) * 2;
    if (frameBytes == 0) return 0;
    size_t bytes = std::fwrite(samples, 1, size_t(frames) * frameBytes, m_sndFile);
    m_dataBytes += bytes;
    return bytes / frameBytes;
}

uint64_t WavFileWriter::Write(const MediaPayloadPtr &payload) {
    if (!HN_CHECK(m_sndFile != nullptr, "m_sndFile != 0")) return 0;
    if (!HN_CHECK(payload.Get() != nullptr && payload->GetMediaFormat() == m_mediaFormat,
                  "payload->GetMediaFormat() == m_mediaFormat"))
        return 0;
    uint32_t size = payload->GetPayloadDataSize();
    size_t bytes = size == 0 ? 0 : std::fwrite(payload->GetPayloadData(), 1, size, m_sndFile);
    HN_CHECK(bytes == size, "bytes == swapped->GetPayloadDataSize()");
    m_dataBytes += bytes;
    uint32_t frameBytes = m_mediaFormat.GetChannelsPerSample() * 2;
    return frameBytes == 0 ? 0 : bytes / frameBytes;
}

void WavFileWriter::AddTag(const String &id, const String &value) { m_infoTags.push_back(WavFileTag(id, value)); }

void WavFileWriter::AddID3Tag(const String &id, const String &value) { m_id3Tags.push_back(WavFileTag(id, value)); }

void WavFileWriter::AddStandardTags(const char *text) {
    HalynSystem::MachineInfo *info = HalynSystem::MachineInfo::GetInstance();
    String machine = HalynSystem::get_network_address();
    machine += " ";
    machine += info->GetMachineName();
    String xml = info->ToXml();
    String label = text != nullptr ? text : "";
    AddID3Tag("TALB", machine);
    AddID3Tag("TCOM", xml);
    AddID3Tag("TIT1", label);
    AddID3Tag("TIT2", HALYN_VERSION_TEXT);
    AddTag("INAM", HalynSystem::DateTime::GetNow().ToString());
    AddTag("IPRD", machine);
    String artist = label;
    artist += " ";
    artist += HALYN_VERSION_TEXT;
    AddTag("IART", artist);
    AddTag("ICMT", xml);
}

bool WavFileWriter::Close() {
    if (m_sndFile == nullptr) return true;
    bool ok = std::fflush(m_sndFile) == 0;
    m_trailingBytes = 0;
    if (ok && !m_infoTags.empty()) {
        String entries;
        for (const WavFileTag &t : m_infoTags) {
            uint32_t s = uint32_t(t.GetValue().size()) + 1;
            if (s % 2 != 0) ++s;
            entries += FourCc(t.GetId());
            PutLe32(entries, s);
            entries += t.GetValue();
            entries += String("\0\0", s - uint32_t(t.GetValue().size()));
        }
        String chunk("LIST");
        PutLe32(chunk, 4 + uint32_t(entries.size()));
        chunk += "INFO";
        chunk += entries;
        ok = WriteBytes(m_sndFile, chunk.c_str(), chunk.size());
        m_trailingBytes += uint32_t(chunk.size());
    }
    if (ok && !m_id3Tags.empty()) {
        String frames;
        for (const WavFileTag &t : m_id3Tags) {
            frames += FourCc(t.GetId());
            PutBe32(frames, uint32_t(t.GetValue().size()) + 1);
            frames += String("\0\0\0", 3);  // flags, ISO-8859-1
            frames += t.GetValue();
        }
        if (frames.size() % 2 != 0) frames += String("\0", 1);
        uint32_t n = uint32_t(frames.size());
        String chunk("id3 ");
        PutLe32(chunk, 10 + n);
        chunk += "ID3";
        char header[7] = {
            3, 0, 0, char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
        chunk += String(header, 7);
        chunk += frames;
        ok = WriteBytes(m_sndFile, chunk.c_str(), chunk.size());
        m_trailingBytes += uint32_t(chunk.size());
    }
    ok = ok && std::fseek(m_sndFile, 0, SEEK_SET) == 0 && WriteHeader(m_trailingBytes);
    // Buffered data reaches the file only here: a full disk shows at fclose.
    ok = std::fclose(m_sndFile) == 0 && ok;
    m_sndFile = nullptr;
    m_dataBytes = 0;
    m_mediaFormat = MediaFormat();
    m_error = ok ? 0 : EIO;
    return ok;
}

}  // namespace HalynMedia
