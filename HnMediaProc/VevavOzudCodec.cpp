// The voice packet encoder and decoder over the RTP library's message blocks.
#include "HnMediaProc/VevavOzudCodec.h"

#include <opus/opus.h>

#include <cstring>

#include "HnMediaProc/HnCodecAPI.h"
#include "HnMediaProc/HnMsOpenalHeader.h"
#include "HnMediaProc/VevavOzud.h"
#include "halyn.system/Errors.h"
#include "halyn/hn_memory.h"

extern "C" {
// Process-wide settings shared by all encoder and decoder instances. The Opus values take effect
// when an encoder sees that opus_parameters_id has changed.
int32_t opus_bit_rate = 40000;
int32_t opus_complexity = 9;
int32_t opus_vbr_mode = 0;
int32_t opus_bandwidth = 0;
uint32_t opus_parameters_id = 0;
int32_t vevavozud_disable_dtx = 0;
int32_t hn_var_decoder_limit = 16;
int32_t hn_var_max_inactive_decode_ticks = 3000;
}

namespace {

// Relaxed access gives whole, untorn words but sets no order between different settings.
template <typename T>
T Load(const T &word) {
    return __atomic_load_n(&word, __ATOMIC_RELAXED);
}

template <typename T>
void Store(T &word, T value) {
    __atomic_store_n(&word, value, __ATOMIC_RELAXED);
}

constexpr uint32_t kHeaderSize = sizeof(HnMsOpenalHeader_t);
// Also the capacity given to the packet writer, so a larger packet is dropped.
constexpr uint32_t kBlockSize = 364;
// Must hold the largest encoded frame: 80 bytes for Siren, 160 for PCMU and at most 320 for Opus.
constexpr uint32_t kScratchSize = 360;
// Added per frame whatever the subtype, so it does not follow samples_per_frame.
constexpr uint32_t kTimestampStep = 640;
constexpr uint32_t kSirenFrameBytes = 80;
constexpr int kMaxTasks = 3;

// Lives in the filter's data pointer between calls. The Opus encoder is a separate allocation
// owned by this state, whereas the Siren state is stored inline.
struct EncoderState {
    uint32_t samples_per_frame;
    uint32_t block_size;
    // Negative while the opening silent frames still go out, then counts silent frames up to the
    // next one to send.
    int32_t dtx_counter;
    uint32_t timestamp;
    uint32_t last_font_id;
    uint8_t payload_header[2];
    uint8_t sub_header[2];
    HnMediaV2Header_t media_header;
    uint32_t positional_session_hash;
    int32_t mouth[3];
    int32_t ears[3];
    // Place in a cycle of 15 sent frames: slot 3 carries the mouth position and slot 8 the ears
    // position.
    uint32_t position_slot;
    HnCodecAPISiren14EncoderState_t siren;
    OpusEncoder *opus;
    int32_t max_opus_bytes;
    uint32_t applied_id;
    // The applied values hold what the Opus encoder accepted, which can differ from the shared
    // settings.
    int32_t applied_bit_rate;
    int32_t applied_complexity;
    int32_t applied_vbr_mode;
    int32_t applied_bandwidth;
    uint32_t subtype;
};

// One talker on the receiving side: the latest coded bytes, the decoder built for them, the last
// PCM and the header sent downstream with it. It stays in the list across packets so that the
// decoder keeps its history.
struct CodecWrapper {
    int16_t pcm[960];
    // Zero means this talker has no audio to send on.
    uint32_t decoded_samples;
    uint8_t codec_bytes[kVevavOzudMaxCodecBytes];
    uint16_t codec_count;
    uint32_t block_subtype;
    // Set when a known talker's latest block came without a session hash.
    uint32_t no_session;
    HnMsOpenalHeader_t header;
    HnCodecAPISiren14DecoderState_t *siren;
    OpusDecoder *opus;
    uint32_t last_decode_tick;
    uint32_t codec_active;
    // The subtype the live decoder was built for, while block_subtype is that of the latest block.
    uint32_t active_subtype;
    CodecWrapper *next;
};

struct DecoderState {
    CodecWrapper *wrappers;
    uint32_t last_packet_tick;
    uint32_t last_block_injected;
    uint32_t concealed;
};

// Samples per frame, with 0 for an unknown subtype, which makes EncodeFrame drop its input. The
// largest value, 960, sets the size of the PCM buffers.
uint32_t SamplesFor(uint32_t subtype) {
    switch (subtype) {
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000:
        return 640;
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU:
        return 160;
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN7_16000:
        return 320;
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000:
        return 960;
    default:
        return 0;
    }
}

void reset_encoder(EncoderState *s) {
    s->subtype = 0;
    if (s->opus != nullptr) {
        opus_encoder_destroy(s->opus);
        s->opus = nullptr;
    }
}

void OpusEncoderUpdateParams(EncoderState *s) {
    // Taken before the values are read: a change that lands during this update leaves the ids
    // different, and the next Opus frame updates again.
    s->applied_id = Load(opus_parameters_id);
    const int32_t rate = Load(opus_bit_rate);
    if (opus_encoder_ctl(s->opus, OPUS_SET_BITRATE(rate)) == OPUS_OK) s->applied_bit_rate = rate;
    // Bytes for a 20 ms frame: rate * 0.02 / 8. At 40000 this is 100, and mode 2 raises it to 150.
    // The limit of 320 keeps the output within the scratch buffer.
    int32_t cap = rate / 400;
    const int32_t vbr = Load(opus_vbr_mode);
    if (opus_encoder_ctl(s->opus, OPUS_SET_VBR(vbr == 0 ? 0 : 1)) == OPUS_OK) s->applied_vbr_mode = vbr;
    if (vbr == 2) cap = cap * 3 / 2;
    s->max_opus_bytes = cap < 320 ? cap : 320;
    const int32_t complexity = Load(opus_complexity);
    if (opus_encoder_ctl(s->opus, OPUS_SET_COMPLEXITY(complexity)) == OPUS_OK) s->applied_complexity = complexity;
    static const int32_t kBandwidths[6] = {OPUS_AUTO,
                                           OPUS_BANDWIDTH_NARROWBAND,
                                           OPUS_BANDWIDTH_MEDIUMBAND,
                                           OPUS_BANDWIDTH_WIDEBAND,
                                           OPUS_BANDWIDTH_SUPERWIDEBAND,
                                           OPUS_BANDWIDTH_FULLBAND};
    const int32_t bw = Load(opus_bandwidth);
    // The setter lets negative values through, so the table index is checked here. Such a value
    // leaves the encoder's bandwidth as it was.
    if (bw >= 0 && bw <= 5 && opus_encoder_ctl(s->opus, OPUS_SET_BANDWIDTH(kBandwidths[bw])) == OPUS_OK)
        s->applied_bandwidth = bw;
}

// Encodes one frame into a packet, or drops it; false when it was dropped.
void EncodeFrame(EncoderState *s, mblk_t *m, queue_t *output, uint8_t *scratch) {
    // Joins a chained message into one piece, so the header and samples can be read from b_rptr.
    // The input message is consumed here and freed on every path.
    msgpullup(m, msgdsize(m));
    const uint32_t size = static_cast<uint32_t>(m->b_wptr - m->b_rptr);
    const uint32_t samples = s->samples_per_frame;
    // The input must be exactly one header and one frame. Until a known subtype is set, samples is
    // 0 and every message is dropped.
    if (samples == 0 || size != kHeaderSize + 2 * samples) {
        freemsg(m);
        return;
    }
    HnMsOpenalHeader_t hdr;
    std::memcpy(&hdr, m->b_rptr, kHeaderSize);
    const uint8_t *pcmBytes = m->b_rptr + kHeaderSize;

    // Positions are kept in wire form, because the slot that sends them may come several frames
    // later. Raising the counter to 50 lets the next silent frame out at once, and the sign test
    // leaves the opening run of silence alone.
    s->positional_session_hash = hdr.positional_session_hash;
    if (hdr.positional_session_hash != 0) {
        if (hdr.flags & HN_MS_OPENAL_FLAG_EARS_POSITION) {
            HnMediaPositionConvertToWire(hdr.ears_position, s->ears);
            if (s->dtx_counter >= 0) s->dtx_counter = 50;
        }
        if (hdr.flags & HN_MS_OPENAL_FLAG_MOUTH_POSITION) {
            HnMediaPositionConvertToWire(hdr.mouth_position, s->mouth);
            if (s->dtx_counter >= 0) s->dtx_counter = 50;
        }
    }

    mblk_t *out = allocb(s->block_size, 0);
    if (out == nullptr) {
        freemsg(m);
        return;
    }
    const bool dtxOff = Load(vevavozud_disable_dtx) != 0;
    // The counter starts at -50, and negative values look huge when unsigned, so 50 silent frames
    // pass. After that, old values 0 to 48 are dropped and 49 is sent, which is one silent frame
    // in 50.
    if (hdr.speaking == 0 && !dtxOff) {
        const int32_t old = s->dtx_counter++;
        // Unsigned on purpose: the first 50 silent frames all go out.
        if (static_cast<uint32_t>(old) < 49) {
            freeb(out);
            freemsg(m);
            // Time moves on for a suppressed frame too, so the next packet's timestamp shows the
            // gap.
            s->timestamp += kTimestampStep;
            return;
        }
    }
    if (s->dtx_counter > 0) {
        if (s->dtx_counter >= 50) {
            const uint32_t slot = s->position_slot;
            // Sparse frames would seldom meet slots 3 and 8, so the slot jumps ahead. Successive
            // jumps go to 3, 8 and 13, giving mouth, ears and then a frame without position.
            s->position_slot = (slot < 4 || slot > 13) ? 3 : (slot <= 8 ? 8 : 13);
        }
        const bool positions = (hdr.flags & (HN_MS_OPENAL_FLAG_MOUTH_POSITION | HN_MS_OPENAL_FLAG_EARS_POSITION)) &&
                               hdr.positional_session_hash != 0;
        // Without fresh positions the count to the next silent frame starts over. With them it
        // stays at 50 or more, and silent frames keep going out.
        if (!positions) s->dtx_counter = 0;
    }

    VevavOzudBlock block{};
    block.subType = s->subtype;
    HnMediaV2Header_t &mh = block.header;
    mh.user_hash = hdr.user_hash;
    mh.session_hash = hdr.session_hash;
    mh.flags = dtxOff ? uint32_t(VEVAVOZUD_FLAG_DTX_OFF) : 0u;
    if (hdr.speaking != 0) {
        // The word carries the energy here, but the font id when the font flag is set further
        // down.
        mh.word = hdr.smoothed_energy;
        if (hdr.speaking == 2) mh.flags |= VEVAVOZUD_FLAG_INJECTED;
    } else {
        mh.word = 0;
        mh.flags |= VEVAVOZUD_FLAG_SILENCE;
    }
    // A packet has room for one position, so mouth and ears take turns. The last stored position
    // is sent even if this frame brought none.
    if (hdr.positional_session_hash != 0 && s->position_slot == 3) {
        mh.flags |= VEVAVOZUD_FLAG_MOUTH_POSITION;
        std::memcpy(block.position, s->mouth, sizeof block.position);
    } else if (hdr.positional_session_hash != 0 && s->position_slot == 8) {
        mh.flags |= VEVAVOZUD_FLAG_EARS_POSITION;
        std::memcpy(block.position, s->ears, sizeof block.position);
    } else {
        // The font id takes the place of the energy, so while someone speaks a new font waits for
        // a frame whose energy is 0.
        if (hdr.speaking == 0 || (hdr.smoothed_energy == 0 && hdr.font_id != s->last_font_id)) {
            s->last_font_id = hdr.font_id;
            mh.flags |= VEVAVOZUD_FLAG_FONT_ID;
            mh.word = hdr.font_id;
        }
        // Keeps the flags from ever being zero on the wire.
        if (mh.flags == 0) mh.flags = VEVAVOZUD_FLAG_SPEECH;
    }
    // Runs 0 to 14 and back to 0, advancing only for frames that got past the silence check.
    s->position_slot = s->position_slot >= 14 ? 0 : s->position_slot + 1;
    s->media_header = mh;

    uint32_t codecBytes = 0;
    // A silent packet carries headers and perhaps a position, but no codec bytes.
    if (!(mh.flags & VEVAVOZUD_FLAG_SILENCE)) {
        int16_t pcm[960];
        // The message is a byte buffer, so the samples are copied to an array with proper
        // alignment; 960 covers the largest frame.
        std::memcpy(pcm, pcmBytes, 2 * samples);
        switch (s->subtype) {
        case VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000:
        case VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN7_16000:
            HnCodecAPISiren14Encode(&s->siren, pcm, scratch, samples);
            codecBytes = kSirenFrameBytes;
            break;
        case VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU:
            for (uint32_t i = 0; i < samples; ++i) scratch[i] = Snack_Lin2Mulaw(pcm[i]);
            codecBytes = samples;
            break;
        case VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000:
            if (s->opus != nullptr) {
                // Setting changes are picked up here, between frames, and not by the thread that
                // made them.
                if (Load(opus_parameters_id) != s->applied_id) OpusEncoderUpdateParams(s);
                const int n = opus_encode(s->opus, pcm, 960, scratch, s->max_opus_bytes);
                // An Opus error yields no codec bytes, and the packet still goes out.
                codecBytes = n > 0 ? static_cast<uint32_t>(n) : 0;
            }
            break;
        default:
            freeb(out);
            freemsg(m);
            return;
        }
    }
    block.codec = scratch;
    block.codecSize = codecBytes;
    const uint32_t written = VevavOzudWritePacket(block, out->b_wptr, s->block_size);
    if (written == 0) {
        freeb(out);
        freemsg(m);
        s->timestamp += kTimestampStep;
        return;
    }
    out->b_wptr += written;
    // The timestamp travels beside the packet in the message block and is the value before this
    // frame's step.
    out->reserved1 = s->timestamp;
    out->reserved2 = 0;
    s->timestamp += kTimestampStep;
    // The queue takes over the output message.
    putq(output, out);
    freemsg(m);
}

// A zero session on either side matches any session: a talker stored as user 7, session 0 is found
// for 7/5, while 7/6 does not find 7/5. User 0 matches nothing.
bool Matches(const CodecWrapper *w, uint32_t user, uint32_t session) {
    return user != 0 && w->header.user_hash == user &&
           (w->header.session_hash == session || w->header.session_hash == 0 || session == 0);
}

// Zeroed memory means no decoder and no samples yet; MakeCodec builds the decoder when the first
// block is decoded.
CodecWrapper *new_codec_wrapper(uint32_t user, uint32_t session) {
    auto *w = static_cast<CodecWrapper *>(ortp_malloc0(sizeof(CodecWrapper)));
    if (w == nullptr) return nullptr;
    w->header.user_hash = user;
    w->header.session_hash = session;
    return w;
}

// Frees the decoders only. The wrapper stays usable, and MakeCodec can build another decoder in
// it.
void stop_codec_wrapper(CodecWrapper *w) {
    if (w->siren != nullptr) {
        ortp_free(w->siren);
        w->siren = nullptr;
    }
    if (w->opus != nullptr) {
        opus_decoder_destroy(w->opus);
        w->opus = nullptr;
    }
    w->codec_active = 0;
    w->active_subtype = 0;
}

// Returns null only when a new wrapper cannot be allocated. A match through a zero session keeps
// the stored hashes as they are.
CodecWrapper *FindOrAdd(DecoderState *s, uint32_t user, uint32_t session, bool *found) {
    for (CodecWrapper *w = s->wrappers; w != nullptr; w = w->next)
        if (Matches(w, user, session)) {
            *found = true;
            return w;
        }
    *found = false;
    CodecWrapper *w = new_codec_wrapper(user, session);
    if (w != nullptr) {
        // New talkers go to the head of the list, which then owns them.
        w->next = s->wrappers;
        s->wrappers = w;
    }
    return w;
}

// Insertion sort, loudest first, with equal energies left in order: 5, 9, 5 becomes 9, 5, 5. The
// decoder limit then cuts the quietest.
void sort_decoder_tasks_by_energy(CodecWrapper **tasks, int count) {
    for (int i = 1; i < count; ++i) {
        CodecWrapper *t = tasks[i];
        int j = i;
        while (j > 0 && tasks[j - 1]->header.smoothed_energy < t->header.smoothed_energy) {
            tasks[j] = tasks[j - 1];
            --j;
        }
        tasks[j] = t;
    }
}

// Reuses the live decoder while the subtype stays the same, since its history is needed from frame
// to frame. A new subtype replaces it, and on failure the wrapper is left inactive.
bool MakeCodec(CodecWrapper *w, uint32_t subtype) {
    if (w->codec_active && w->active_subtype != subtype) stop_codec_wrapper(w);
    if (w->codec_active) return true;
    switch (subtype) {
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000:
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN7_16000:
        w->siren =
            static_cast<HnCodecAPISiren14DecoderState_t *>(ortp_malloc0(sizeof(HnCodecAPISiren14DecoderState_t)));
        if (w->siren == nullptr) return false;
        if (subtype == VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000)
            HnCodecAPISiren14DecoderInitialize(w->siren, 32000, 0.02f);
        else
            HnCodecAPISiren7DecoderInitialize(w->siren, 32000, 0.02f);
        break;
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000: {
        int err = 0;
        w->opus = opus_decoder_create(48000, 1, &err);
        if (w->opus == nullptr || err != OPUS_OK) {
            w->opus = nullptr;
            return false;
        }
        break;
    }
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU:
        break;
    default:
        return false;
    }
    w->codec_active = 1;
    w->active_subtype = subtype;
    return true;
}

void Decode(CodecWrapper *w, uint32_t tick) {
    const uint32_t subtype = w->header.encoding_type;
    // Stamped before the decoder is built, so a talker whose decoder fails still counts as recent
    // for ApplyLimits.
    w->last_decode_tick = tick;
    if (!MakeCodec(w, subtype)) return;
    switch (subtype) {
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000:
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN7_16000: {
        const uint32_t n = subtype == VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000 ? 640 : 320;
        // A block that is not one whole frame is concealed, never over-read.
        const bool whole = w->codec_count == kSirenFrameBytes;
        HnCodecAPISiren14Decode(w->siren, whole ? w->codec_bytes : nullptr, w->pcm, n, whole ? 0 : 1);
        w->decoded_samples = n;
        break;
    }
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU: {
        const uint32_t n = w->codec_count < 160 ? w->codec_count : 160;
        // A short block is filled up with zero samples: 100 bytes give 100 samples and 60 zeros.
        for (uint32_t i = 0; i < 160; ++i) w->pcm[i] = i < n ? Snack_Mulaw2Lin(w->codec_bytes[i]) : 0;
        w->decoded_samples = 160;
        break;
    }
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000: {
        int got = -1;
        // Packets that are unreadable or longer than 960 samples are not decoded, as pcm holds one
        // such frame; they fall through to concealment.
        const int frames = opus_packet_get_nb_samples(w->codec_bytes, w->codec_count, 48000);
        if (w->codec_count > 0 && frames > 0 && frames <= 960)
            got = opus_decode(w->opus, w->codec_bytes, w->codec_count, w->pcm, 960, 0);
        // A null packet asks Opus to conceal the loss from its own history.
        if (got < 0) got = opus_decode(w->opus, nullptr, 0, w->pcm, 960, 0);
        if (got < 0) {
            w->decoded_samples = 0;
            break;
        }
        // A 10 ms packet yields 480 samples, and the other 480 are zeroed so that downstream still
        // gets a full frame.
        for (int i = got; i < 960; ++i) w->pcm[i] = 0;
        w->decoded_samples = 960;
        break;
    }
    default:
        break;
    }
}

// Sends each talker's result as its own message, the header followed by the PCM. A talker without
// samples is still sent if it has a roster update, and then as a bare header.
void enqueue_decodes(HnMsFilter *f, CodecWrapper *first) {
    for (CodecWrapper *w = first; w != nullptr; w = w->next) {
        const bool roster = w->header.roster_update != 0;
        if (w->decoded_samples == 0 && !roster) continue;
        // 640 samples add 1280 bytes to the header size.
        const uint32_t bytes = kHeaderSize + 2 * w->decoded_samples;
        mblk_t *m = allocb(bytes, 0);
        if (m == nullptr) continue;
        HnMsOpenalHeader_t h = w->header;
        h.bytes_including_header = bytes;
        h.decoded_data_size_bytes = 2 * w->decoded_samples;
        // Cleared only in the outgoing copy; the wrapper keeps its session hash for later
        // matching.
        if (w->no_session) h.session_hash = 0;
        std::memcpy(m->b_wptr, &h, kHeaderSize);
        std::memcpy(m->b_wptr + kHeaderSize, w->pcm, 2 * w->decoded_samples);
        m->b_wptr += bytes;
        putq(f->output, m);
    }
}

void RemoveWrapper(DecoderState *s, CodecWrapper *victim) {
    // Walking the links instead of the nodes lets the head be unlinked like any other entry.
    for (CodecWrapper **p = &s->wrappers; *p != nullptr; p = &(*p)->next)
        if (*p == victim) {
            *p = victim->next;
            stop_codec_wrapper(victim);
            ortp_free(victim);
            return;
        }
}

// Runs after the results are queued, so whatever it removes has already delivered its audio and
// roster data.
void ApplyLimits(DecoderState *s, uint32_t tick) {
    const uint32_t hangover = static_cast<uint32_t>(Load(hn_var_max_inactive_decode_ticks));
    for (CodecWrapper **p = &s->wrappers; *p != nullptr;) {
        CodecWrapper *w = *p;
        // Unsigned subtraction stays right when the tick counter wraps. A wrapper that has never
        // been decoded has tick 0 and so counts as old once the counter passes the hangover.
        const bool stale = tick != 0 && tick - w->last_decode_tick > hangover;
        // A roster update removes only a talker without a live decoder.
        const bool rosterOnly = w->header.roster_update != 0 && !w->codec_active;
        if (stale || rosterOnly) {
            *p = w->next;
            stop_codec_wrapper(w);
            ortp_free(w);
        } else {
            p = &w->next;
        }
    }
    const int32_t limit = Load(hn_var_decoder_limit);
    int count = 0;
    for (CodecWrapper *w = s->wrappers; w != nullptr; w = w->next) ++count;
    // Evicts the least recently decoded talker until the list fits: 18 talkers under a limit of 16
    // lose two. A negative limit counts as 0.
    for (; count > (limit < 0 ? 0 : limit); --count) {
        CodecWrapper *oldest = nullptr;
        for (CodecWrapper *w = s->wrappers; w != nullptr; w = w->next)
            if (oldest == nullptr || w->last_decode_tick < oldest->last_decode_tick) oldest = w;
        if (oldest == nullptr) break;
        RemoveWrapper(s, oldest);
    }
}

void HandlePacket(HnMsFilter *f, DecoderState *s, mblk_t *m) {
    // Clears the per-packet fields first, before the packet is checked, so even a rejected packet
    // leaves no old samples or roster data to be sent again. Position flags and hashes are kept.
    for (CodecWrapper *w = s->wrappers; w != nullptr; w = w->next) {
        w->decoded_samples = 0;
        w->header.bytes_including_header = 0;
        w->header.encoding_type = 0;
        w->header.encoded_data_size_bytes = 0;
        // The energy of a talker who is absent falls to a quarter per packet: 400, 100, 25.
        w->header.smoothed_energy >>= 2;
        w->header.roster_update = 0;
        w->header.roster_flags = 0;
        w->header.roster_session_hash = 0;
        w->header.roster_user_hash = 0;
        w->header.roster_state = 0;
        w->header.roster_available_codecs = 0;
        std::memset(w->header.roster_uri, 0, sizeof w->header.roster_uri);
        std::memset(w->header.roster_tag_name, 0, sizeof w->header.roster_tag_name);
        std::memset(w->header.display_name, 0, sizeof w->header.display_name);
        std::memset(w->header.roster_alias_name, 0, sizeof w->header.roster_alias_name);
    }
    msgpullup(m, msgdsize(m));
    const uint32_t size = static_cast<uint32_t>(m->b_wptr - m->b_rptr);
    VevavOzudPair ph{};
    // The walker checks the header as well, but rejecting here skips decoding and leaves
    // last_packet_tick alone.
    if (size < 2 || size > kVevavOzudMaxDecodePayload || VevavOzudDecodeHeader(m->b_rptr, size, &ph) == 0 ||
        ph.first != kVevavOzudVersion || (ph.second != 1 && ph.second != 3)) {
        freemsg(m);
        return;
    }
    const uint32_t tick = f->ticks;
    CodecWrapper *tasks[kMaxTasks];
    int taskCount = 0;
    // The walk's final status is not read, so blocks found before a malformed tail are still
    // played.
    VevavOzudPayloadWalker walker(m->b_rptr, size);
    VevavOzudBlock block;
    VevavOzudRosterRecord record;
    // Each talker costs a walk of the wrappers, so a packet reaches only so many.
    for (uint32_t talkers = 0; talkers < kVevavOzudMaxTalkersPerPacket; ++talkers) {
        const VevavOzudItem item = walker.Next(&block, &record);
        if (item == VevavOzudItemEnd) break;
        if (item == VevavOzudItemBlock) {
            bool found = false;
            CodecWrapper *w = FindOrAdd(s, block.header.user_hash, block.header.session_hash, &found);
            if (w == nullptr) continue;
            // The flag follows the talker's latest block, not its first lapse.
            if (found) w->no_session = block.header.session_hash == 0 ? 1 : 0;
            if (block.header.flags & VEVAVOZUD_FLAG_INJECTED_LEGACY) w->header.flags |= HN_MS_OPENAL_FLAG_INJECTED;
            const uint32_t n = block.codecSize < kVevavOzudMaxCodecBytes ? block.codecSize : kVevavOzudMaxCodecBytes;
            // Copied because block.codec points into the message, which is freed at the end.
            if (n) std::memcpy(w->codec_bytes, block.codec, n);
            w->codec_count = static_cast<uint16_t>(n);
            w->block_subtype = block.subType;
            if (block.hasPosition) {
                if (block.header.flags & VEVAVOZUD_FLAG_MOUTH_POSITION) {
                    HnMediaPositionConvertToFloat(block.position, w->header.mouth_position);
                    w->header.flags |= HN_MS_OPENAL_FLAG_MOUTH_POSITION;
                } else {
                    HnMediaPositionConvertToFloat(block.position, w->header.ears_position);
                    w->header.flags |= HN_MS_OPENAL_FLAG_EARS_POSITION;
                }
            }
            // The packet's last block decides, and Conceal stays quiet after an injected one.
            s->last_block_injected = (block.header.flags & VEVAVOZUD_FLAG_INJECTED) ? 1 : 0;
            // Only the first three blocks are decoded. Later ones still update their talker's
            // stored bytes and position, but get no encoding type.
            if (taskCount < kMaxTasks) {
                w->header.smoothed_energy = block.header.word;
                w->header.encoded_data_size_bytes = n;
                w->header.encoding_type = block.subType;
                tasks[taskCount++] = w;
            }
        } else if (record.head.user_hash != 0) {
            bool found = false;
            CodecWrapper *w = FindOrAdd(s, record.head.user_hash, record.head.session_hash, &found);
            if (w == nullptr) continue;
            VevavOzudApplyRoster(record, &w->header);
            w->header.session_hash = record.head.session_hash;
        }
    }
    sort_decoder_tasks_by_energy(tasks, taskCount);
    const int32_t limit = Load(hn_var_decoder_limit);
    // The tasks are sorted by now, so a limit below three drops the quietest.
    for (int i = 0; i < taskCount && i < limit; ++i) Decode(tasks[i], tick);
    s->last_packet_tick = tick;
    // Must come before ApplyLimits, which frees talkers that only had a roster update.
    enqueue_decodes(f, s->wrappers);
    ApplyLimits(s, tick);
    freemsg(m);
}

// Fills in for a missing packet, for two ticks at most: after a packet at tick 100, ticks 101 and
// 102 can be concealed and 103 cannot.
void Conceal(HnMsFilter *f, DecoderState *s) {
    const uint32_t tick = f->ticks;
    if (tick - s->last_packet_tick > 2 || s->last_block_injected) return;
    CodecWrapper *tasks[kMaxTasks];
    int taskCount = 0;
    // last_decode_tick is not renewed here, so concealment does not prolong itself.
    for (CodecWrapper *w = s->wrappers; w != nullptr && taskCount < kMaxTasks; w = w->next)
        if (tick - w->last_decode_tick <= 2) tasks[taskCount++] = w;
    if (taskCount == 0) return;
    sort_decoder_tasks_by_energy(tasks, taskCount);
    const int32_t limit = Load(hn_var_decoder_limit);
    for (int i = 0; limit > 0 && i < taskCount && i < limit; ++i) {
        CodecWrapper *w = tasks[i];
        if (!w->codec_active) continue;
        switch (w->active_subtype) {
        case VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000:
        case VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN7_16000: {
            const uint32_t n = w->active_subtype == VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000 ? 640 : 320;
            // No input and a final argument of 1 request concealment, as Decode does for a block
            // of the wrong size.
            HnCodecAPISiren14Decode(w->siren, nullptr, w->pcm, n, 1);
            w->decoded_samples = n;
            break;
        }
        case VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000:
            w->decoded_samples = opus_decode(w->opus, nullptr, 0, w->pcm, 960, 0) < 0 ? 0 : 960;
            break;
        default:
            break;
        }
    }
    enqueue_decodes(f, s->wrappers);
    // Counts concealment rounds, not talkers.
    s->concealed++;
}

}  // namespace

// Ties the encoder's life cycle together: init creates the state in f->data, process uses it and
// uninit frees it.
const HnMsFilterDesc ms_vevavozud_enc_desc = {
    "MSVevavOzudEnc",         "VevavOzud encoder",   "VEVAVOZUD",         1, 1, vevavozud_enc_init,
    vevavozud_enc_preprocess, vevavozud_enc_process, vevavozud_enc_uninit};
const HnMsFilterDesc ms_vevavozud_dec_desc = {
    "MSVevavozudDec",         "VevavOzud decoder",   "VEVAVOZUD",         1, 1, vevavozud_dec_init,
    vevavozud_dec_preprocess, vevavozud_dec_process, vevavozud_dec_uninit};

// On failure f->data stays null, which the other encoder entry points check. No subtype is chosen
// yet, so frames are dropped until vevavozud_set_send_subtype is called.
void vevavozud_enc_init(HnMsFilter *f) {
    auto *s = static_cast<EncoderState *>(ortp_malloc0(sizeof(EncoderState)));
    f->data = s;
    if (s == nullptr) return;
    // No srand here: nothing on this path draws from rand().
    VevavOzudSetPayloadHeaderVersion(s->payload_header, kVevavOzudVersion);
    VevavOzudSetPayloadHeaderMode(s->payload_header, kVevavOzudMode);
    // Lets the first 50 silent frames through before suppression begins.
    s->dtx_counter = -50;
    s->block_size = kBlockSize;
    s->max_opus_bytes = -1;
    // -1 marks a value that no Opus encoder has accepted yet.
    s->applied_bit_rate = s->applied_complexity = s->applied_vbr_mode = s->applied_bandwidth = -1;
}

// Returns 0 on success and 1 for missing state or an unknown subtype. An unknown subtype is stored
// all the same with 0 samples per frame, so encoding stops until a known one is set.
int vevavozud_set_send_subtype(HnMsFilter *f, uint32_t subtype) {
    auto *s = static_cast<EncoderState *>(f->data);
    if (s == nullptr) return 1;
    // Leaves a running encoder and its history alone when nothing changes.
    if (subtype == s->subtype) return 0;
    reset_encoder(s);
    s->subtype = subtype;
    VevavOzudSetPayloadSubHeaderSubType(s->sub_header, static_cast<uint16_t>(subtype));
    s->samples_per_frame = SamplesFor(subtype);
    switch (subtype) {
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000:
        HnCodecAPISiren14EncoderInitialize(&s->siren, 32000, 0.02f);
        return 0;
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU:
        return 0;
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN7_16000:
        HnCodecAPISiren7EncoderInitialize(&s->siren, 32000, 0.02f);
        return 0;
    case VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000: {
        int err = 0;
        s->opus = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
        if (s->opus != nullptr && err == OPUS_OK)
            OpusEncoderUpdateParams(s);
        else
            s->opus = nullptr;
        return 0;
    }
    default:
        return 1;
    }
}

uint32_t vevavozud_get_send_audio_codec(HnMsFilter *f) {
    auto *s = static_cast<EncoderState *>(f->data);
    return s ? s->subtype : 0;
}

// Drains the whole input queue with one scratch buffer, which each frame overwrites. If the buffer
// cannot be had, the input stays queued for the next call.
void vevavozud_enc_process(HnMsFilter *f) {
    auto *s = static_cast<EncoderState *>(f->data);
    if (s == nullptr) return;
    auto *scratch = static_cast<uint8_t *>(hn_malloc_internal(kScratchSize));
    if (scratch == nullptr) return;
    while (mblk_t *m = getq(f->input)) EncodeFrame(s, m, f->output, scratch);
    hn_free_internal(scratch);
}

void vevavozud_enc_preprocess(HnMsFilter *) {}

void vevavozud_enc_uninit(HnMsFilter *f) {
    auto *s = static_cast<EncoderState *>(f->data);
    if (s == nullptr) return;
    // The Opus encoder is a separate allocation, so it has to go before the state that points to
    // it.
    reset_encoder(s);
    ortp_free(s);
    f->data = nullptr;
}

// Reports what the encoder accepted, not what the setters asked for. Each output pointer may be
// null.
int32_t vevavozud_get_current_opus_params(HnMsFilter *f, int32_t *bitRate, int32_t *complexity, int32_t *vbrMode,
                                          int32_t *bandwidth, int32_t *maxPacketBytes) {
    auto *s = f ? static_cast<EncoderState *>(f->data) : nullptr;
    if (s == nullptr) return -1;
    if (bitRate) *bitRate = s->applied_bit_rate;
    if (complexity) *complexity = s->applied_complexity;
    if (vbrMode) *vbrMode = s->applied_vbr_mode;
    if (bandwidth) *bandwidth = s->applied_bandwidth;
    if (maxPacketBytes) *maxPacketBytes = s->max_opus_bytes;
    return 0;
}

namespace {
int SetSetting(int32_t &word, int32_t value, bool ok) {
    if (!ok) return HalynSystem::kResultInvalidArgument;
    // The value is stored before the id is bumped, as the id is what makes encoders reload. A
    // rejected value changes neither.
    Store(word, value);
    __atomic_fetch_add(&opus_parameters_id, 1u, __ATOMIC_RELAXED);
    return 0;
}
int GetSetting(const int32_t &word, uint32_t *out) {
    if (out == nullptr) return HalynSystem::kResultInvalidArgument;
    *out = static_cast<uint32_t>(Load(word));
    return 0;
}
}  // namespace

// At the lower bound, 500 / 400 still leaves a packet limit of 1 byte.
int vevavozud_opus_set_bit_rate(int32_t v) { return SetSetting(opus_bit_rate, v, v >= 500 && v <= 128000); }
// Unsigned, so a negative argument turns into a large number and is refused.
int vevavozud_opus_set_complexity(uint32_t v) { return SetSetting(opus_complexity, static_cast<int32_t>(v), v <= 10); }
int vevavozud_opus_set_vbr_mode(int32_t v) { return SetSetting(opus_vbr_mode, v, v <= 2); }
int vevavozud_opus_set_bandwidth(int32_t v) { return SetSetting(opus_bandwidth, v, v <= 5); }
int vevavozud_opus_get_bit_rate(uint32_t *out) { return GetSetting(opus_bit_rate, out); }
int vevavozud_opus_get_complexity(uint32_t *out) { return GetSetting(opus_complexity, out); }
int vevavozud_opus_get_vbr_mode(uint32_t *out) { return GetSetting(opus_vbr_mode, out); }
int vevavozud_opus_get_bandwidth(uint32_t *out) { return GetSetting(opus_bandwidth, out); }

// Zeroed state is a valid start: no talkers and nothing concealed.
void vevavozud_dec_init(HnMsFilter *f) { f->data = ortp_malloc0(sizeof(DecoderState)); }

void vevavozud_dec_process(HnMsFilter *f) {
    auto *s = static_cast<DecoderState *>(f->data);
    if (s == nullptr) return;
    // Takes at most one packet per call; a call with an empty queue counts as a lost packet.
    if (mblk_t *m = getq(f->input))
        HandlePacket(f, s, m);
    else
        Conceal(f, s);
}

void vevavozud_dec_preprocess(HnMsFilter *) {}

void vevavozud_dec_uninit(HnMsFilter *f) {
    auto *s = static_cast<DecoderState *>(f->data);
    if (s == nullptr) return;
    while (CodecWrapper *w = s->wrappers) {
        // Unlink before freeing, because the next pointer lives in the wrapper.
        s->wrappers = w->next;
        stop_codec_wrapper(w);
        ortp_free(w);
    }
    ortp_free(s);
    f->data = nullptr;
}

uint32_t vevavozud_get_concealed_packets(HnMsFilter *f, int32_t reset) {
    auto *s = f ? static_cast<DecoderState *>(f->data) : nullptr;
    if (s == nullptr) return 0;
    const uint32_t n = s->concealed;
    // Reading with a nonzero `reset` starts a new count.
    if (reset) s->concealed = 0;
    return n;
}
