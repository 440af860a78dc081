// The older Siren14-only encoder and decoder filters. Kept for their
// descriptors; nothing registers them.
#include "HnMediaProc/Siren14Filters.h"

#include <cstring>
#include <utility>

#include "HnMediaProc/HnCodecAPI.h"
#include "HnMediaProc/HnMedia.h"
#include "HnMediaProc/HnMsOpenalHeader.h"
#include "HnMediaProc/VevavOzud.h"
#include "halyn.system/SdkConfig.h"

namespace {

constexpr uint32_t kHeaderSize = sizeof(HnMsOpenalHeader_t);
constexpr uint32_t kSirenSamples = 640;
// One 20 ms frame at 32000 bit/s: 640 bits.
constexpr uint32_t kSirenBytes = 80;
constexpr uint32_t kLumoBlockSize = 364;
constexpr uint32_t kSirenBlockSize = 120;

struct LegacyEncoder {
    uint32_t lumo;
    uint32_t header_type;
    uint32_t block_size;
    int32_t dtx_counter;
    uint32_t timestamp;
    uint32_t last_font_id;
    int32_t mouth[3];
    int32_t ears[3];
    uint32_t position_slot;
    HnCodecAPISiren14EncoderState_t siren;
};

// One remote speaker: the latest header, the codec bytes waiting to be decoded and the last PCM.
// The entry owns its siren state, which must be kept between frames because the decoder builds on
// earlier ones.
struct LegacyEntry {
    HnMsOpenalHeader_t header;
    HnCodecAPISiren14DecoderState_t *siren;
    uint8_t codec[kSirenBytes];
    uint32_t codec_count;
    int16_t pcm[kSirenSamples];
    uint32_t samples;
    uint32_t last_decode_tick;
    uint32_t roster;
    LegacyEntry *next;
};

struct LegacyDecoder {
    uint32_t lumo;
    uint32_t header_type;
    LegacyEntry *entries;
};

void EncoderInit(HnMsFilter *f, bool lumo) {
    auto *s = static_cast<LegacyEncoder *>(ortp_malloc0(sizeof(LegacyEncoder)));
    f->data = s;
    if (s == nullptr) return;
    s->lumo = lumo ? 1 : 0;
    s->header_type = 2;
    s->block_size = lumo ? kLumoBlockSize : kSirenBlockSize;
    // Counts silent packets when dropping is enabled. From -50 the first 50 pass; after that
    // values 0 to 48 are dropped and 49 passes, so about one packet in 50 is sent while no
    // positions arrive.
    s->dtx_counter = -50;
    HnCodecAPISiren14EncoderInitialize(&s->siren, 32000, 0.02f);
}

// Turns one message into at most one packet, and frees the input on every path.
void EncodeLegacy(LegacyEncoder *s, mblk_t *m, queue_t *output) {
    // Joins a chained message into one block, so the header and PCM can be read straight through.
    msgpullup(m, msgdsize(m));
    const uint32_t size = static_cast<uint32_t>(m->b_wptr - m->b_rptr);
    if (size < kHeaderSize) {
        freemsg(m);
        return;
    }
    HnMsOpenalHeader_t hdr;
    std::memcpy(&hdr, m->b_rptr, kHeaderSize);
    if (hdr.positional_session_hash != 0) {
        if (hdr.flags & HN_MS_OPENAL_FLAG_EARS_POSITION) {
            // The converted position stays in the state, so it can be sent later, when the packet
            // slot for it comes round.
            HnMediaPositionConvertToWire(hdr.ears_position, s->ears);
            // A new position lifts the counter past the drop range, so packets with positions keep
            // flowing during silence.
            if (s->dtx_counter >= 0) s->dtx_counter = 50;
        }
        if (hdr.flags & HN_MS_OPENAL_FLAG_MOUTH_POSITION) {
            HnMediaPositionConvertToWire(hdr.mouth_position, s->mouth);
            if (s->dtx_counter >= 0) s->dtx_counter = 50;
        }
    }
    const bool silent = hdr.speaking != 1;
    if (silent && g_hn_sdk_config.siren14_voiceless_drop != 0) {
        const int32_t old = s->dtx_counter++;
        // The unsigned comparison makes negative counts huge, so the starting run from -50 to -1
        // is not dropped.
        if (static_cast<uint32_t>(old) < 49) {
            freemsg(m);
            // Time moves on for a dropped packet too, so the receiver sees the gap.
            s->timestamp += kSirenSamples;
            return;
        }
    }
    if (s->dtx_counter > 0) {
        if (s->dtx_counter >= 50) {
            const uint32_t slot = s->position_slot;
            // Sparse packets jump to the next useful slot instead of waiting for it. Starting from
            // 0, successive ones use slots 3, 8 and 13: mouth, ears, then neither.
            s->position_slot = (slot < 4 || slot > 13) ? 3 : (slot <= 8 ? 8 : 13);
        }
        if (!((hdr.flags & (HN_MS_OPENAL_FLAG_MOUTH_POSITION | HN_MS_OPENAL_FLAG_EARS_POSITION)) &&
              hdr.positional_session_hash != 0))
            s->dtx_counter = 0;
    }

    // Codec bytes: coded here, carried by the frame, or zeros for type 3.
    uint8_t codec[kVevavOzudMaxCodecBytes];
    uint32_t codecBytes = 0;
    if (hdr.encoding_type == 3) {
        std::memset(codec, 0, kSirenBytes);
        codecBytes = kSirenBytes;
    } else if (hdr.encoded_data_size_bytes > 0) {
        codecBytes = hdr.encoded_data_size_bytes < kHnMsOpenalEncodedDataSize ? hdr.encoded_data_size_bytes
                                                                              : kHnMsOpenalEncodedDataSize;
        std::memcpy(codec, hdr.encoded_data, codecBytes);
    } else if (size == kHeaderSize + 2 * kSirenSamples) {
        // Raw PCM is accepted only as exactly one frame, the header plus 1280 bytes; other sizes
        // are discarded.
        int16_t pcm[kSirenSamples];
        std::memcpy(pcm, m->b_rptr + kHeaderSize, sizeof pcm);
        HnCodecAPISiren14Encode(&s->siren, pcm, codec, kSirenSamples);
        codecBytes = kSirenBytes;
    } else {
        freemsg(m);
        return;
    }

    VevavOzudBlock block{};
    block.subType = hdr.encoding_type;
    HnMediaV2Header_t &mh = block.header;
    mh.user_hash = hdr.user_hash;
    mh.session_hash = hdr.session_hash;
    if (!silent) {
        mh.word = hdr.smoothed_energy;
    } else {
        mh.flags |= VEVAVOZUD_FLAG_SILENCE;
    }
    // Slots run from 0 to 14, so in steady flow each position goes out once in 15 packets. A
    // position and a font id never share a packet, because they sit in separate branches.
    if (hdr.positional_session_hash != 0 && s->position_slot == 3) {
        mh.flags |= VEVAVOZUD_FLAG_MOUTH_POSITION;
        std::memcpy(block.position, s->mouth, sizeof block.position);
    } else if (hdr.positional_session_hash != 0 && s->position_slot == 8) {
        mh.flags |= VEVAVOZUD_FLAG_EARS_POSITION;
        std::memcpy(block.position, s->ears, sizeof block.position);
    } else {
        // The header's single word holds either energy or the font id. The id replaces the energy
        // in silence, or when the energy is 0 and the font has changed; the flag tells the reader
        // which one it is.
        if (silent || (hdr.smoothed_energy == 0 && hdr.font_id != s->last_font_id)) {
            s->last_font_id = hdr.font_id;
            mh.flags |= VEVAVOZUD_FLAG_FONT_ID;
            mh.word = hdr.font_id;
        }
        if (mh.flags == 0) mh.flags = VEVAVOZUD_FLAG_SPEECH;
    }
    s->position_slot = s->position_slot >= 14 ? 0 : s->position_slot + 1;

    mblk_t *out = allocb(s->block_size, 0);
    if (out == nullptr) {
        freemsg(m);
        return;
    }
    uint32_t written = 0;
    if (s->lumo) {
        block.codec = codec;
        block.codecSize = codecBytes;
        written = VevavOzudWritePacket(block, out->b_wptr, s->block_size);
    } else {
        uint8_t *p = out->b_wptr;
        if (s->header_type == 2) {
            p += HnMediaEncodeV2Header(&mh, p);
            if (mh.flags & (VEVAVOZUD_FLAG_MOUTH_POSITION | VEVAVOZUD_FLAG_EARS_POSITION))
                p += HnMediaEncodePosition(block.position, p);
        }
        // Codec bytes are cut to what the header and position leave free in the block.
        const uint32_t room = s->block_size - static_cast<uint32_t>(p - out->b_wptr);
        const uint32_t n = codecBytes < room ? codecBytes : room;
        std::memcpy(p, codec, n);
        written = static_cast<uint32_t>(p - out->b_wptr) + n;
    }
    // A writer that produced nothing sends no packet, but the timestamp below still advances.
    if (written == 0) {
        freeb(out);
    } else {
        out->b_wptr += written;
        // The timestamp counts samples, 640 for each packet.
        out->reserved1 = s->timestamp;
        out->reserved2 = 0;
        putq(output, out);
    }
    s->timestamp += kSirenSamples;
    freemsg(m);
}

void DecoderInit(HnMsFilter *f, bool lumo) {
    auto *s = static_cast<LegacyDecoder *>(ortp_malloc0(sizeof(LegacyDecoder)));
    f->data = s;
    if (s != nullptr) {
        s->lumo = lumo ? 1 : 0;
        s->header_type = 2;
    }
}

// Adds a zeroed entry at the head of the list. Its samples field stays 0 until a first decode,
// which siren14_dec_process uses to tell roster-only entries apart.
LegacyEntry *start_codec_wrapper(LegacyDecoder *s, uint32_t user, uint32_t session) {
    auto *e = static_cast<LegacyEntry *>(ortp_malloc0(sizeof(LegacyEntry)));
    if (e == nullptr) return nullptr;
    e->siren = static_cast<HnCodecAPISiren14DecoderState_t *>(ortp_malloc0(sizeof(HnCodecAPISiren14DecoderState_t)));
    if (e->siren == nullptr) {
        ortp_free(e);
        return nullptr;
    }
    HnCodecAPISiren14DecoderInitialize(e->siren, 32000, 0.02f);
    e->header.user_hash = user;
    e->header.session_hash = session;
    e->next = s->entries;
    s->entries = e;
    return e;
}

void delete_codec_wrapper(LegacyDecoder *s, LegacyEntry *victim) {
    // Walking the links rather than the entries lets the head be removed like any other entry.
    for (LegacyEntry **p = &s->entries; *p != nullptr; p = &(*p)->next)
        if (*p == victim) {
            *p = victim->next;
            ortp_free(victim->siren);
            ortp_free(victim);
            return;
        }
}

// A session hash of 0 on either side matches any session of the same user. User 0 never matches,
// so it gets a new entry each time. Null comes back only when allocation fails.
LegacyEntry *Find(LegacyDecoder *s, uint32_t user, uint32_t session) {
    for (LegacyEntry *e = s->entries; e != nullptr; e = e->next)
        if (user != 0 && e->header.user_hash == user &&
            (e->header.session_hash == session || e->header.session_hash == 0 || session == 0))
            return e;
    return start_codec_wrapper(s, user, session);
}

// Walks one packet into the entries; returns the decode tasks (at most three).
int update_codec_from_frame(LegacyDecoder *s, mblk_t *m, LegacyEntry **tasks) {
    msgpullup(m, msgdsize(m));
    const uint8_t *d = m->b_rptr;
    const uint32_t size = static_cast<uint32_t>(m->b_wptr - m->b_rptr);
    int count = 0;
    if (!s->lumo) {
        HnMediaV2Header_t mh{};
        uint32_t off = 0;
        if (s->header_type == 2) {
            off = HnMediaDecodeV2Header(d, size, &mh);
            if (off == 0) return 0;
        }
        int32_t position[3];
        const bool hasPosition = (mh.flags & (VEVAVOZUD_FLAG_MOUTH_POSITION | VEVAVOZUD_FLAG_EARS_POSITION)) != 0;
        if (hasPosition) {
            // A cut-off position rejects the packet before Find runs, so no entry is created for
            // it.
            if (size - off < kHnMediaPositionSize) return 0;
            off += HnMediaDecodePosition(d + off, position);
        }
        LegacyEntry *e = Find(s, mh.user_hash, mh.session_hash);
        if (e == nullptr) return 0;
        // Extra bytes are ignored. A count below 80 is kept as it is, and the decode step treats
        // it as a lost frame.
        e->codec_count = size - off < kSirenBytes ? size - off : kSirenBytes;
        std::memcpy(e->codec, d + off, e->codec_count);
        e->header.smoothed_energy = mh.word;
        e->header.encoding_type = VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000;
        e->header.encoded_data_size_bytes = e->codec_count;
        if (hasPosition) {
            const bool mouth = mh.flags & VEVAVOZUD_FLAG_MOUTH_POSITION;
            HnMediaPositionConvertToFloat(position, mouth ? e->header.mouth_position : e->header.ears_position);
            e->header.flags |= mouth ? HN_MS_OPENAL_FLAG_MOUTH_POSITION : HN_MS_OPENAL_FLAG_EARS_POSITION;
        }
        tasks[count++] = e;
        return count;
    }
    VevavOzudPayloadWalker walker(d, size);
    VevavOzudBlock block;
    VevavOzudRosterRecord record;
    for (VevavOzudItem item; (item = walker.Next(&block, &record)) != VevavOzudItemEnd;) {
        if (item == VevavOzudItemBlock) {
            LegacyEntry *e = Find(s, block.header.user_hash, block.header.session_hash);
            if (e == nullptr) continue;
            e->codec_count = block.codecSize < kSirenBytes ? block.codecSize : kSirenBytes;
            if (e->codec_count) std::memcpy(e->codec, block.codec, e->codec_count);
            if (block.hasPosition) {
                const bool mouth = block.header.flags & VEVAVOZUD_FLAG_MOUTH_POSITION;
                HnMediaPositionConvertToFloat(block.position,
                                              mouth ? e->header.mouth_position : e->header.ears_position);
                e->header.flags |= mouth ? HN_MS_OPENAL_FLAG_MOUTH_POSITION : HN_MS_OPENAL_FLAG_EARS_POSITION;
            }
            // The caller's array holds three tasks. Later blocks still update their entry's bytes
            // and position but are not queued for decoding.
            if (count < 3) {
                e->header.smoothed_energy = block.header.word;
                e->header.encoding_type = block.subType;
                e->header.encoded_data_size_bytes = e->codec_count;
                tasks[count++] = e;
            }
        } else if (record.head.user_hash != 0) {
            LegacyEntry *e = Find(s, record.head.user_hash, record.head.session_hash);
            if (e == nullptr) continue;
            VevavOzudApplyRoster(record, &e->header);
            e->roster = 1;
        }
    }
    return count;
}

// With samples at 0 the frame is a bare header. The lengths are set on a copy, leaving the entry's
// own header unchanged.
void SendFrame(HnMsFilter *f, LegacyEntry *e) {
    const uint32_t bytes = kHeaderSize + 2 * e->samples;
    mblk_t *m = allocb(bytes, 0);
    if (m == nullptr) return;
    HnMsOpenalHeader_t h = e->header;
    h.bytes_including_header = bytes;
    h.decoded_data_size_bytes = 2 * e->samples;
    std::memcpy(m->b_wptr, &h, kHeaderSize);
    std::memcpy(m->b_wptr + kHeaderSize, e->pcm, 2 * e->samples);
    m->b_wptr += bytes;
    putq(f->output, m);
}

int SetPayloadHeaderType(HnMsFilter *f, uint32_t type, bool send) {
    if (f == nullptr || f->data == nullptr) return 0;
    if (send) {
        auto *s = static_cast<LegacyEncoder *>(f->data);
        s->header_type = type;
        if (type == 2) s->block_size = kSirenBlockSize;
    } else {
        static_cast<LegacyDecoder *>(f->data)->header_type = type;
    }
    return 0;
}

}  // namespace

const HnMsFilterDesc ms_siren14_enc_desc = {
    "MSSiren14Enc",         "Siren14 encoder",   "SIREN14-3D",      1, 1, siren14_enc_init,
    siren14_enc_preprocess, siren14_enc_process, siren14_enc_uninit};
const HnMsFilterDesc ms_siren14_dec_desc = {
    "MSSiren14Dec",         "Siren14 decoder",   "SIREN14-3D",      1, 1, siren14_dec_init,
    siren14_dec_preprocess, siren14_dec_process, siren14_dec_uninit};
// Shares preprocess, process and uninit with the Siren14 descriptor; only the init function
// differs, by setting the lumo field that selects the packet format.
const HnMsFilterDesc ms_lumo_enc_desc = {
    "MSVevavOzudEnc",       "Halyn Lumo encoder", "VEVAVOZUD",       1, 1, lumo_enc_init,
    siren14_enc_preprocess, siren14_enc_process,  siren14_enc_uninit};
const HnMsFilterDesc ms_lumo_dec_desc = {
    "MSVevavOzudDec",       "Halyn Lumo decoder", "VEVAVOZUD",       1, 1, lumo_dec_init,
    siren14_dec_preprocess, siren14_dec_process,  siren14_dec_uninit};

void siren14_enc_init(HnMsFilter *f) { EncoderInit(f, false); }
void lumo_enc_init(HnMsFilter *f) { EncoderInit(f, true); }
void siren14_enc_preprocess(HnMsFilter *) {}

void siren14_enc_process(HnMsFilter *f) {
    auto *s = static_cast<LegacyEncoder *>(f->data);
    if (s == nullptr) return;
    while (mblk_t *m = getq(f->input)) EncodeLegacy(s, m, f->output);
}

void siren14_enc_uninit(HnMsFilter *f) {
    ortp_free(f->data);
    // Null tells a later process or header type call that the state is gone.
    f->data = nullptr;
}

void siren14_dec_init(HnMsFilter *f) { DecoderInit(f, false); }
void lumo_dec_init(HnMsFilter *f) { DecoderInit(f, true); }
void siren14_dec_preprocess(HnMsFilter *) {}

void siren14_dec_process(HnMsFilter *f) {
    auto *s = static_cast<LegacyDecoder *>(f->data);
    if (s == nullptr) return;
    // Takes one packet per call, whereas the encoder empties its whole queue.
    mblk_t *m = getq(f->input);
    if (m == nullptr) return;
    LegacyEntry *tasks[3];
    int count = update_codec_from_frame(s, m, tasks);
    freemsg(m);
    // Insertion sort by falling energy, so the loudest speakers are decoded first when the limit
    // is below the task count: 5, 9, 7 becomes 9, 7, 5. Equal energies keep packet order.
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && tasks[j - 1]->header.smoothed_energy < tasks[j]->header.smoothed_energy; --j)
            std::swap(tasks[j], tasks[j - 1]);
    // Read once, so decoding and trimming use the same limit even if another thread changes it
    // meanwhile.
    const int32_t limit = __atomic_load_n(&hn_var_decoder_limit, __ATOMIC_RELAXED);
    for (int i = 0; i < count && i < limit; ++i) {
        LegacyEntry *e = tasks[i];
        const uint32_t type = e->header.encoding_type;
        e->samples = (type == 3 || type == 4) ? 320 : ((type == 5 || type == 6) ? 160 : kSirenSamples);
        // Only Siren14 is decoded; the other lengths carry silence.
        std::memset(e->pcm, 0, sizeof e->pcm);
        if (e->samples == kSirenSamples)
            HnCodecAPISiren14Decode(e->siren, e->codec_count == kSirenBytes ? e->codec : nullptr, e->pcm, kSirenSamples,
                                    e->codec_count == kSirenBytes ? 0 : 1);
        e->last_decode_tick = f->ticks;
        e->roster = 0;
    }
    // Roster-only entries go out once, then go.
    for (LegacyEntry *e = s->entries; e != nullptr;) {
        // Fetched before the entry may be freed.
        LegacyEntry *next = e->next;
        // An entry that has ever been decoded has non-zero samples and stays listed.
        if (e->roster && e->samples == 0) {
            SendFrame(f, e);
            delete_codec_wrapper(s, e);
        }
        e = next;
    }
    // Drops the entry with the oldest decode tick until the count fits, with a negative limit
    // taken as 0. With a limit of 2 and ticks 40, 10 and 30, the entry at 10 goes.
    for (;;) {
        int n = 0;
        LegacyEntry *oldest = nullptr;
        for (LegacyEntry *e = s->entries; e != nullptr; e = e->next, ++n)
            if (oldest == nullptr || e->last_decode_tick < oldest->last_decode_tick) oldest = e;
        if (n <= (limit < 0 ? 0 : limit) || oldest == nullptr) break;
        delete_codec_wrapper(s, oldest);
    }
    for (LegacyEntry *e = s->entries; e != nullptr; e = e->next) SendFrame(f, e);
}

// The entries and their decoder states are freed before the list head that leads to them.
void siren14_dec_uninit(HnMsFilter *f) {
    auto *s = static_cast<LegacyDecoder *>(f->data);
    if (s == nullptr) return;
    while (s->entries != nullptr) delete_codec_wrapper(s, s->entries);
    ortp_free(s);
    f->data = nullptr;
}

int set_send_payload_header_type(HnMsFilter *f, uint32_t type) { return SetPayloadHeaderType(f, type, true); }
int set_recv_payload_header_type(HnMsFilter *f, uint32_t type) { return SetPayloadHeaderType(f, type, false); }
