// The voice packet encoder and decoder over real RTP-library queues, Siren,
// G.711 and libopus.
// ctest-labels: asan
#include <gtest/gtest.h>

#include <opus/opus.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "HnMediaProc/AudioSignals.h"
#include "HnMediaProc/HnCodecAPI.h"
#include "halyn.core/ZoRedStats.h"
#include "HnMediaProc/HnMedia.h"
#include "HnMediaProc/HnMsOpenalHeader.h"
#include "HnMediaProc/VevavOzud.h"
#include "HnMediaProc/VevavOzudCodec.h"

namespace {

// Runs the voice encoder and decoder filters without a media graph: a test puts messages on the
// input queue, calls process once and empties the output queue. On the sending side PCM frames go
// through Encoder and come back as parsed Packets; on the receiving side MakePacket builds wire
// bytes from WireBlocks and Decoder returns OutFrames. Filter state lives as long as its Encoder
// or Decoder, so successive calls continue one stream. Codec settings and limits are global, so
// tests that change them hold a SettingsGuard.
struct Queues {
    queue_t in, out;
    HnMsFilter f{};
    Queues() {
        qinit(&in);
        qinit(&out);
        // The filter points at queues inside this same object, so a Queues must not be copied or
        // moved.
        f.input = &in;
        f.output = &out;
    }
    ~Queues() {
        // Frees messages a test left behind, for example after a failed assertion. Encoder and
        // Decoder uninitialise the filter in their own destructors, which run before this one.
        flushq(&in, 0);
        flushq(&out, 0);
    }
};

// One packet as the encoder sent it. The codec bytes are copied, so they outlive the message they
// came from.
struct Packet {
    uint32_t subtype = 0;
    HnMediaV2Header_t header{};
    bool hasPosition = false;
    int32_t position[3] = {};
    std::vector<uint8_t> codec;
    uint32_t timestamp = 0;
};

// Reads one client packet (payload header and one block) as the wire has it.
Packet ParsePacket(mblk_t *m) {
    // Offsets: payload header at 0, sub-header at 2, block header at 4, and at 20 an optional
    // position followed by the codec bytes. With 80 codec bytes n is 100 and the sub-header must
    // say 98. EXPECT is used because ASSERT cannot return from a function that has a result.
    Packet p;
    const uint8_t *d = m->b_rptr;
    const uint32_t n = static_cast<uint32_t>(m->b_wptr - m->b_rptr);
    VevavOzudPair ph{}, sh{};
    EXPECT_EQ(VevavOzudDecodeHeader(d, n, &ph), 2u);
    EXPECT_EQ(ph.first, 3);
    EXPECT_EQ(ph.second, 1);
    EXPECT_EQ(VevavOzudDecodeSubHeader(d + 2, n - 2, &sh), 2u);
    EXPECT_EQ(sh.first + 2u, n) << "octets are the body and the sub-header";
    p.subtype = sh.second;
    EXPECT_EQ(HnMediaDecodeV2Header(d + 4, n - 4, &p.header), 16u);
    uint32_t off = 20;
    // Mouth and ears share one position slot, so either flag moves the codec bytes on by the same
    // amount.
    if (p.header.flags & (VEVAVOZUD_FLAG_MOUTH_POSITION | VEVAVOZUD_FLAG_EARS_POSITION)) {
        p.hasPosition = true;
        off += HnMediaDecodePosition(d + off, p.position);
    }
    p.codec.assign(d + off, d + n);
    // The timestamp travels in the message structure, not in the wire bytes.
    p.timestamp = m->reserved1;
    return p;
}

std::vector<Packet> Drain(queue_t *q) {
    std::vector<Packet> out;
    while (mblk_t *m = getq(q)) {
        out.push_back(ParsePacket(m));
        freemsg(m);
    }
    return out;
}

// Builds the encoder's input: the frame header with the samples straight after it. With samples at
// 0 the message is the header alone and pcm is not read.
mblk_t *MakeFrame(const HnMsOpenalHeader_t &h, const int16_t *pcm, uint32_t samples) {
    mblk_t *m = allocb(sizeof h + 2 * samples, 0);
    std::memcpy(m->b_wptr, &h, sizeof h);
    if (samples) std::memcpy(m->b_wptr + sizeof h, pcm, 2 * samples);
    m->b_wptr += sizeof h + 2 * samples;
    return m;
}

HnMsOpenalHeader_t FrameHeader(int32_t speaking, uint32_t energy = 0, uint32_t font = 0) {
    HnMsOpenalHeader_t h{};
    h.user_hash = 0x1111;
    h.session_hash = 0x2222;
    h.speaking = speaking;
    h.smoothed_energy = energy;
    h.font_id = font;
    return h;
}

// Selects the subtype once the filter is initialised and expects it to be accepted. A test for a
// subtype without a codec therefore starts with a valid one and changes it afterwards.
struct Encoder {
    Queues q;
    explicit Encoder(uint32_t subtype) {
        vevavozud_enc_init(&q.f);
        EXPECT_EQ(vevavozud_set_send_subtype(&q.f, subtype), 0);
    }
    ~Encoder() { vevavozud_enc_uninit(&q.f); }
    std::vector<Packet> Run(const HnMsOpenalHeader_t &h, const int16_t *pcm, uint32_t samples, int frames = 1) {
        // Each frame gets its own message, since the queue takes it over. All are queued before
        // the single process call, which has to work through the whole input.
        for (int i = 0; i < frames; ++i) putq(&q.in, MakeFrame(h, pcm, samples));
        vevavozud_enc_process(&q.f);
        return Drain(&q.out);
    }
};

// One block of a received packet.
struct WireBlock {
    uint32_t user;
    uint32_t energy;
    uint32_t subtype;
    std::vector<uint8_t> codec;
    uint32_t flags = VEVAVOZUD_FLAG_SPEECH;
    uint32_t session = 0x2222;
};

// Joins several blocks into one payload. Each is first written as a complete packet with its own
// payload header, and only the first keeps that header: two blocks of 80 codec bytes give 100 + 98
// = 198 bytes.
mblk_t *MakePacket(const std::vector<WireBlock> &blocks) {
    std::vector<uint8_t> bytes;
    for (const WireBlock &b : blocks) {
        VevavOzudBlock vb{};
        vb.subType = b.subtype;
        vb.header = {b.user, b.session, b.energy, b.flags};
        vb.codec = b.codec.data();
        vb.codecSize = static_cast<uint32_t>(b.codec.size());
        uint8_t one[400];
        const uint32_t n = VevavOzudWritePacket(vb, one, sizeof one);
        EXPECT_GT(n, 0u);
        bytes.insert(bytes.end(), one + (bytes.empty() ? 0 : 2), one + n);
    }
    mblk_t *m = allocb(bytes.size(), 0);
    std::memcpy(m->b_wptr, bytes.data(), bytes.size());
    m->b_wptr += bytes.size();
    return m;
}

// pcm is empty when the decoder sends a header without audio, as it does for a roster update.
struct OutFrame {
    HnMsOpenalHeader_t header;
    std::vector<int16_t> pcm;
};

struct Decoder {
    Queues q;
    Decoder() { vevavozud_dec_init(&q.f); }
    ~Decoder() { vevavozud_dec_uninit(&q.f); }
    // One tick: at most one packet, then the frames that came out.
    std::vector<OutFrame> Tick(mblk_t *packet) {
        if (packet) putq(&q.in, packet);
        // No ticker runs here, so the tick count is moved by hand. The decoder measures how long a
        // talker has been silent with it.
        q.f.ticks++;
        vevavozud_dec_process(&q.f);
        std::vector<OutFrame> out;
        while (mblk_t *m = getq(&q.out)) {
            OutFrame o;
            std::memcpy(&o.header, m->b_rptr, sizeof o.header);
            // The sample count comes from the message length and is then checked against the size
            // the header states.
            const size_t n = (m->b_wptr - m->b_rptr - sizeof o.header) / 2;
            o.pcm.resize(n);
            if (n) std::memcpy(o.pcm.data(), m->b_rptr + sizeof o.header, n * 2);
            EXPECT_EQ(o.header.bytes_including_header, sizeof o.header + 2 * n);
            out.push_back(o);
            freemsg(m);
        }
        return out;
    }
};

// Gives one valid Siren frame of a sine, 640 samples for Siren14 or 320 for Siren7.
std::vector<uint8_t> SirenFrame(bool wide, int16_t level) {
    HnCodecAPISiren14EncoderState_t st;
    (wide ? HnCodecAPISiren14EncoderInitialize : HnCodecAPISiren7EncoderInitialize)(&st, 32000, 0.02f);
    std::vector<int16_t> pcm(wide ? 640 : 320);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(level * std::sin(i * 0.2));
    // 32000 bit/s over 0.02 s is 640 bits, or 80 bytes, for both widths.
    std::vector<uint8_t> out(80);
    // The same block is encoded twice and the second result overwrites the first, so the frame
    // returned comes from an encoder that already holds a block of history.
    HnCodecAPISiren14Encode(&st, pcm.data(), out.data(), static_cast<uint32_t>(pcm.size()));
    HnCodecAPISiren14Encode(&st, pcm.data(), out.data(), static_cast<uint32_t>(pcm.size()));
    return out;
}

// Takes the values when it is constructed and puts them back at the end of the scope, also when an
// assertion leaves the test early. Declare it before changing a setting. Complexity and bandwidth
// are not covered, so a test that sets a valid value for either needs a new field here.
struct SettingsGuard {
    int32_t limit = hn_var_decoder_limit, hang = hn_var_max_inactive_decode_ticks, rate = opus_bit_rate,
            vbr = opus_vbr_mode, dtx = vevavozud_disable_dtx;
    ~SettingsGuard() {
        hn_var_decoder_limit = limit;
        hn_var_max_inactive_decode_ticks = hang;
        // Goes through the setters rather than the variables, so the Opus parameter id moves on
        // with the values.
        vevavozud_opus_set_bit_rate(rate);
        vevavozud_opus_set_vbr_mode(vbr);
        vevavozud_disable_dtx = dtx;
    }
};

}  // namespace

TEST(VevavOzudEncoder, SilenceGoesOutAsFiftyPacketsThenOneKeepAliveInFifty) {
    Encoder enc(VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000);
    std::vector<int16_t> pcm(640, 0);
    std::vector<Packet> p = enc.Run(FrameHeader(0, 0, 77), pcm.data(), 640, 60);
    // Frames 0 to 49 go out and frames 50 to 59 are dropped.
    ASSERT_EQ(p.size(), 50u);
    EXPECT_EQ(p[49].timestamp, 49u * 640);
    // A keep-alive: silence and the font id, no codec bytes.
    EXPECT_EQ(p[0].header.flags, 0x120u);
    EXPECT_EQ(p[0].header.word, 77u);
    EXPECT_TRUE(p[0].codec.empty());
    // With the 10 dropped before, these 39 make 49 silent frames without a packet. The next one,
    // frame 99, is the 50th and goes out.
    EXPECT_EQ(enc.Run(FrameHeader(0, 0, 77), pcm.data(), 640, 39).size(), 0u);
    std::vector<Packet> keep = enc.Run(FrameHeader(0, 0, 77), pcm.data(), 640, 1);
    ASSERT_EQ(keep.size(), 1u) << "the 50th silent frame";
    EXPECT_EQ(keep[0].timestamp, 99u * 640) << "the timestamp runs on over dropped frames";
    // Speaking frames always go out, with their energy and codec bytes.
    std::vector<Packet> talk = enc.Run(FrameHeader(1, 12345), pcm.data(), 640, 3);
    ASSERT_EQ(talk.size(), 3u);
    EXPECT_EQ(talk[0].header.flags, VEVAVOZUD_FLAG_SPEECH);
    EXPECT_EQ(talk[0].header.word, 12345u);
    EXPECT_EQ(talk[0].codec.size(), 80u);
    // Energy 0 with a new font id announces the font instead.
    std::vector<Packet> font = enc.Run(FrameHeader(1, 0, 99), pcm.data(), 640, 1);
    // The header word has one meaning at a time: energy when the speech flag is set, the font id
    // when the font flag is set. Here the speech flag is absent although the frame is marked as
    // speaking.
    ASSERT_EQ(font.size(), 1u);
    EXPECT_EQ(font[0].header.flags, VEVAVOZUD_FLAG_FONT_ID);
    EXPECT_EQ(font[0].header.word, 99u);
    // A frame of the wrong size is dropped.
    EXPECT_EQ(enc.Run(FrameHeader(1, 5), pcm.data(), 320).size(), 0u);
}

TEST(VevavOzudEncoder, CodecBytesPerSubtype) {
    SettingsGuard guard;
    vevavozud_opus_set_bit_rate(40000);
    // Mode 0 gives a constant packet size, so Opus at 40000 bit/s makes 40000 * 0.02 / 8 = 100
    // bytes every time.
    vevavozud_opus_set_vbr_mode(0);
    // Each sample count is 20 ms at that codec's own rate, for example 320 at 16000 or 960 at
    // 48000. PCMU keeps one byte per sample, hence 160.
    struct Case {
        uint32_t subtype;
        uint32_t samples;
        size_t bytes;
    } cases[] = {{VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000, 640, 80},
                 {VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN7_16000, 320, 80},
                 {VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU, 160, 160},
                 {VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000, 960, 100}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.subtype);
        Encoder enc(k.subtype);
        EXPECT_EQ(vevavozud_get_send_audio_codec(&enc.q.f), k.subtype);
        std::vector<int16_t> pcm(k.samples);
        for (uint32_t i = 0; i < k.samples; ++i) pcm[i] = static_cast<int16_t>(5000 * std::sin(i * 0.3));
        std::vector<Packet> p = enc.Run(FrameHeader(1, 500), pcm.data(), k.samples, 2);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[1].subtype, k.subtype);
        EXPECT_EQ(p[1].codec.size(), k.bytes);
    }
    // A subtype without a codec is kept, and its frames are lost.
    Encoder none(VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU);
    // The setter reports failure with 1 and still stores the subtype: the getter returns 4, and no
    // packet comes out, although the PCMU codec was in use before.
    EXPECT_EQ(vevavozud_set_send_subtype(&none.q.f, 4), 1);
    EXPECT_EQ(vevavozud_get_send_audio_codec(&none.q.f), 4u);
    std::vector<int16_t> pcm(160);
    EXPECT_TRUE(none.Run(FrameHeader(1, 500), pcm.data(), 160).empty());
}

TEST(VevavOzudEncoder, PositionalFramesCycleMouthEarsNone) {
    Encoder enc(VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU);
    std::vector<int16_t> pcm(160, 100);
    HnMsOpenalHeader_t h = FrameHeader(0);
    // Past the first 50 frames the counter is no longer negative.
    enc.Run(h, pcm.data(), 160, 50);
    h.positional_session_hash = 0x3333;
    // Each frame offers both positions, but a packet has room for one, so the encoder has to take
    // turns.
    h.flags = HN_MS_OPENAL_FLAG_MOUTH_POSITION | HN_MS_OPENAL_FLAG_EARS_POSITION;
    h.mouth_position[0] = 1.5f;
    h.ears_position[2] = -2.0f;
    // Nine frames cover the cycle of three kinds three times.
    std::vector<Packet> p = enc.Run(h, pcm.data(), 160, 9);
    ASSERT_EQ(p.size(), 9u) << "silent positional frames are never dropped";
    // The cycle mouth, ears, none (font id), from wherever the slot stood.
    const uint32_t cycle[] = {VEVAVOZUD_FLAG_MOUTH_POSITION, VEVAVOZUD_FLAG_EARS_POSITION, VEVAVOZUD_FLAG_FONT_ID};
    // Finds where in the cycle the first packet stands, so the test does not depend on the
    // encoder's starting point. The mask 0x26 keeps just the three flags of the cycle; a phase of
    // 3 means the first packet matched none of them.
    size_t phase = 0;
    while (phase < 3 && cycle[phase] != (p[0].header.flags & 0x26u)) ++phase;
    ASSERT_LT(phase, 3u);
    for (size_t i = 0; i < p.size(); ++i) {
        SCOPED_TRACE(i);
        // If the first packet carries the ears, phase is 1, and the packets after it must carry
        // the font id, then the mouth, then the ears again.
        EXPECT_EQ(p[i].header.flags & 0x26u, cycle[(phase + i) % 3]);
        EXPECT_TRUE(p[i].header.flags & VEVAVOZUD_FLAG_SILENCE);
        if (p[i].header.flags & VEVAVOZUD_FLAG_MOUTH_POSITION) {
            // Positions go out as whole eighths: 1.5 * 8 = 12, and -2.0 * 8 = -16 for the ears.
            EXPECT_EQ(p[i].position[0], 12);
        }
        if (p[i].header.flags & VEVAVOZUD_FLAG_EARS_POSITION) {
            EXPECT_EQ(p[i].position[2], -16);
        }
    }
}

TEST(VevavOzudEncoder, OpusSettersAndPacketCaps) {
    SettingsGuard guard;
    // The setters run while this table is being built. 499 and 128001 lie one step outside the
    // accepted range, whose ends 500 and 128000 are tried below.
    struct Case {
        const char *what;
        int result;
    } cases[] = {
        {"rate 499", vevavozud_opus_set_bit_rate(499)},       {"rate 128001", vevavozud_opus_set_bit_rate(128001)},
        {"complexity 11", vevavozud_opus_set_complexity(11)}, {"vbr 3", vevavozud_opus_set_vbr_mode(3)},
        {"bandwidth 6", vevavozud_opus_set_bandwidth(6)},     {"get null", vevavozud_opus_get_bit_rate(nullptr)},
    };
    for (const Case &k : cases) EXPECT_EQ(k.result, 1008) << k.what;
    // Read after the refused calls, so the difference counts accepted changes only: one step for
    // each of the two sets.
    const uint32_t id = opus_parameters_id;
    EXPECT_EQ(vevavozud_opus_set_bit_rate(500), 0);
    EXPECT_EQ(vevavozud_opus_set_bit_rate(128000), 0);
    EXPECT_EQ(opus_parameters_id, id + 2);
    uint32_t v = 0;
    EXPECT_EQ(vevavozud_opus_get_bit_rate(&v), 0);
    EXPECT_EQ(v, 128000u);
    {
        // Never applied without Opus; no state gives -1.
        Encoder siren(VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000);
        int32_t rate = 0, maxBytes = 0;
        EXPECT_EQ(vevavozud_get_current_opus_params(&siren.q.f, &rate, nullptr, nullptr, nullptr, &maxBytes), 0);
        EXPECT_EQ(rate, -1);
        EXPECT_EQ(maxBytes, -1);
        HnMsFilter empty{};
        EXPECT_EQ(vevavozud_get_current_opus_params(&empty, &rate, nullptr, nullptr, nullptr, nullptr), -1);
    }

    const AudioTest::Pcm voiced = AudioTest::Sox(
        48000, {"synth", "1", "sawtooth", "140", "vol", "-6dB", "lowpass", "3400", "tremolo", "4", "60"});
    // An empty signal would make the frame loops below run zero times and pass.
    ASSERT_EQ(voiced.size(), 48000u);
    // Each cap is the rate over 20 ms: 40000 gives 100 bytes, 128000 gives 320 and 64000 gives
    // 160. Only mode 0 must hit it exactly; the two variable modes may stay below it.
    struct Cap {
        int32_t rate, vbr;
        int32_t cap;
        bool exact;
    } caps[] = {{40000, 0, 100, true}, {128000, 2, 320, false}, {64000, 1, 160, false}};
    for (const Cap &c : caps) {
        SCOPED_TRACE(c.rate);
        vevavozud_opus_set_bit_rate(c.rate);
        vevavozud_opus_set_vbr_mode(c.vbr);
        // Made after the settings are changed, and its parameters are read before any frame has
        // run, so the encoder must take up the settings when its subtype is chosen.
        Encoder enc(VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000);
        int32_t maxBytes = 0, rate = 0;
        vevavozud_get_current_opus_params(&enc.q.f, &rate, nullptr, nullptr, nullptr, &maxBytes);
        EXPECT_EQ(maxBytes, c.cap);
        EXPECT_EQ(rate, c.rate);
        for (size_t f = 0; f + 960 <= voiced.size(); f += 960) {
            std::vector<Packet> p = enc.Run(FrameHeader(1, 1000), &voiced[f], 960);
            ASSERT_EQ(p.size(), 1u);
            if (c.exact) {
                EXPECT_EQ(p[0].codec.size(), static_cast<size_t>(c.cap));
            } else {
                EXPECT_LE(p[0].codec.size(), static_cast<size_t>(c.cap));
            }
        }
    }
}

TEST(VevavOzudCodec, OpusRoundTripAtFortyKilobits) {
    SettingsGuard guard;
    vevavozud_opus_set_bit_rate(40000);
    vevavozud_opus_set_vbr_mode(0);
    for (const AudioTest::Signal &s : AudioTest::StandardSignals(48000)) {
        const std::string name = s.name;
        if (name != "tone" && name != "voiced") continue;
        SCOPED_TRACE(name);
        const AudioTest::Pcm &voiced = s.pcm;
        // One encoder and one decoder serve the whole signal, because Opus predicts from earlier
        // frames. A new pair for each frame would break the waveform at every boundary.
        Encoder enc(VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000);
        Decoder dec;
        AudioTest::Pcm out;
        for (size_t f = 0; f + 960 <= voiced.size(); f += 960) {
            std::vector<Packet> p = enc.Run(FrameHeader(1, 1000), &voiced[f], 960);
            ASSERT_EQ(p.size(), 1u);
            std::vector<OutFrame> o =
                dec.Tick(MakePacket({{0x1111, 1000, VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000, p[0].codec}}));
            ASSERT_EQ(o.size(), 1u);
            ASSERT_EQ(o[0].pcm.size(), 960u);
            out.insert(out.end(), o[0].pcm.begin(), o[0].pcm.end());
        }
        // The codec delays its output, so the two signals are lined up before they are compared.
        // Without the lag even a perfect copy would correlate badly.
        const size_t lag = AudioTest::BestLag(voiced, out, 960, 4800);
        const double corr = AudioTest::Correlation(voiced, out, lag, 4800);
        const double gain = AudioTest::GainDb(voiced, out, lag, 4800);
        std::printf("Opus 40000 %s: delay %zu samples, correlation %.3f, energy %+.2f dB\n", s.name, lag, corr, gain);
        // A perceptual coder keeps the tone's waveform; on the buzzy "voiced"
        // signal it keeps the energy, and its correlation is printed.
        if (name == "tone") {
            EXPECT_GE(corr, 0.9);
        }
        EXPECT_NEAR(gain, 0.0, 1.0);
    }
}

// Sends five talkers in one packet and checks which of them are decoded, first with the decoder
// limit as it stands and then with limits of 1 and 0.
TEST(VevavOzudDecoder, FiveTalkersThreeDecodedLoudestFirst) {
    SettingsGuard guard;
    const std::vector<uint8_t> frame = SirenFrame(true, 8000);
    Decoder dec;
    std::vector<WireBlock> blocks;
    // In packet order, for users 0x100 to 0x104. The two loudest, 90 and 70, sit in the fourth and
    // fifth blocks, so a choice by energy over the whole packet would give a different result from
    // the one expected.
    const uint32_t energies[] = {10, 50, 30, 90, 70};
    for (uint32_t i = 0; i < 5; ++i)
        blocks.push_back({0x100 + i, energies[i], VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000, frame});
    std::vector<OutFrame> out = dec.Tick(MakePacket(blocks));
    // Wrappers are newest first: 0x104 … 0x100; only the first three blocks decode.
    std::vector<uint32_t> decoded;
    for (const OutFrame &o : out)
        if (!o.pcm.empty()) decoded.push_back(o.header.user_hash);
    // The order is newest wrapper first, not by energy: these three have 30, 50 and 10.
    EXPECT_EQ(decoded, (std::vector<uint32_t>{0x102, 0x101, 0x100}));
    for (const OutFrame &o : out) EXPECT_EQ(o.pcm.size(), 640u);

    // With a limit of 1 the frame comes from 0x101, whose 50 is the highest among the first three
    // blocks (10, 50, 30). 0x103 with 90 is not in the running. A limit of 0 gives no frames at
    // all.
    struct Case {
        int32_t limit;
        size_t frames;
        uint32_t loudest;
    } cases[] = {{1, 1, 0x101}, {0, 0, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.limit);
        hn_var_decoder_limit = k.limit;
        // A new decoder for each limit, so no wrapper kept under the previous limit is counted.
        Decoder d;
        std::vector<OutFrame> o = d.Tick(MakePacket(blocks));
        ASSERT_EQ(o.size(), k.frames);
        if (k.frames) {
            EXPECT_EQ(o[0].header.user_hash, k.loudest);
        }
        // The limit also bounds the wrappers kept: the next tick conceals at most that many.
        EXPECT_EQ(d.Tick(nullptr).size(), k.frames);
    }
}

TEST(VevavOzudDecoder, ConcealmentHangoverAndInjectedAudio) {
    SettingsGuard guard;
    const std::vector<uint8_t> siren = SirenFrame(true, 8000);
    {
        Decoder dec;
        // The counter is global and other tests raise it too, so only its growth is compared.
        const uint32_t bad = g_mssiren14_stats.badFrames;
        ASSERT_EQ(dec.Tick(MakePacket({{0x1, 100, VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000, siren}})).size(), 1u);
        EXPECT_EQ(dec.Tick(nullptr).size(), 1u);
        EXPECT_EQ(dec.Tick(nullptr).size(), 1u);
        EXPECT_EQ(dec.Tick(nullptr).size(), 0u) << "the third tick without packets";
        EXPECT_EQ(vevavozud_get_concealed_packets(&dec.q.f, 1), 2u);
        EXPECT_EQ(vevavozud_get_concealed_packets(&dec.q.f, 0), 0u);
        // Each of the two concealed frames counts as a bad frame; the third tick, which gives
        // nothing, adds none.
        EXPECT_EQ(g_mssiren14_stats.badFrames, bad + 2);
    }
    {
        // G.711 repeats its last frame.
        Decoder dec;
        std::vector<uint8_t> mu(160);
        // A ramp, so a shifted or partly repeated frame would not compare equal.
        for (int i = 0; i < 160; ++i) mu[i] = Snack_Lin2Mulaw(static_cast<int16_t>(i * 100));
        std::vector<OutFrame> first = dec.Tick(MakePacket({{0x1, 100, VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU, mu}}));
        ASSERT_EQ(first.size(), 1u);
        for (int t = 0; t < 2; ++t) {
            std::vector<OutFrame> again = dec.Tick(nullptr);
            ASSERT_EQ(again.size(), 1u);
            // Both repeats must match the first frame sample for sample, so the level does not
            // fade between them.
            EXPECT_EQ(again[0].pcm, first[0].pcm);
        }
    }
    {
        // After injected audio a missing packet gives nothing.
        Decoder dec;
        // The flags given here replace the default, so this block is marked as injected and not as
        // speech.
        WireBlock b{0x1, 100, VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000, siren, VEVAVOZUD_FLAG_INJECTED};
        ASSERT_EQ(dec.Tick(MakePacket({b})).size(), 1u);
        EXPECT_EQ(dec.Tick(nullptr).size(), 0u);
    }
    // A talker silent for more than 3000 ticks loses its decoder state: its
    // next frame decodes as from a fresh decoder, without the old overlap.
    const std::vector<uint8_t> frame7 = SirenFrame(false, 8000);
    struct Gap {
        uint32_t ticks;
        bool fresh;
    } gaps[] = {{3001, true}, {2990, false}};
    for (const Gap &g : gaps) {
        SCOPED_TRACE(g.ticks);
        Decoder dec;
        const std::vector<OutFrame> first =
            dec.Tick(MakePacket({{0x7, 100, VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN7_16000, frame7}}));
        ASSERT_EQ(first.size(), 1u);
        // Tick itself adds the last one, so the other talker's packet arrives exactly g.ticks
        // after the first frame: 3001 is past the 3000 limit, 2990 is not.
        dec.q.f.ticks += g.ticks - 1;
        // Another talker's packet runs the removal rules.
        dec.Tick(MakePacket({{0x8, 100, VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU, std::vector<uint8_t>(160, 0xFF)}}));
        const std::vector<OutFrame> back =
            dec.Tick(MakePacket({{0x7, 100, VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN7_16000, frame7}}));
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].header.user_hash, 0x7u);
        // Both calls decode the same bytes. Equal output means the decoder began anew; if the old
        // state survived, its overlap is mixed into the start of the frame and the samples differ.
        EXPECT_EQ(back[0].pcm == first[0].pcm, g.fresh);
    }
}

// A codec block of the wrong length or with unreadable content must still give one frame of full
// length, so playback keeps its timing.
TEST(VevavOzudDecoder, MendedDecodeRules) {
    SettingsGuard guard;
    struct Case {
        const char *what;
        uint32_t subtype;
        std::vector<uint8_t> codec;
        size_t samples;
        // Tells whether the case must raise the Siren14 bad-frame count. The G.711 and Opus cases
        // must leave that count alone.
        bool concealed;
    } cases[] = {
        {"G.711 with 100 bytes", VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU, std::vector<uint8_t>(100, 0x80), 160, false},
        {"Siren14 with 79 bytes", VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000, std::vector<uint8_t>(79, 0x00), 640,
         true},
        {"Opus that does not parse", VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000, std::vector<uint8_t>{0xFF, 0xFF, 0xFF},
         960, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Decoder dec;
        const uint32_t bad = g_mssiren14_stats.badFrames;
        std::vector<OutFrame> o = dec.Tick(MakePacket({{0x1, 100, k.subtype, k.codec}}));
        ASSERT_EQ(o.size(), 1u);
        ASSERT_EQ(o[0].pcm.size(), k.samples);
        EXPECT_EQ(g_mssiren14_stats.badFrames, bad + (k.concealed ? 1 : 0));
        if (k.subtype == VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU) {
            // Byte 99 is the last that arrived and must decode normally; sample 100 is the first
            // without a byte.
            EXPECT_EQ(o[0].pcm[99], Snack_Mulaw2Lin(0x80));
            EXPECT_EQ(o[0].pcm[100], 0) << "bytes that never came decode to silence";
        }
        // The sample is widened to int before abs, so the one value this can refuse is -32768.
        for (int16_t s : o[0].pcm) ASSERT_LE(std::abs(s), 32767);
    }
}

// Decodes the same Opus stream twice with a different packet in the middle and compares the sound
// after it. A roster update that reset the decoder would change the samples that follow.
TEST(VevavOzudDecoder, ARosterUpdateKeepsALiveOpusDecoder) {
    SettingsGuard guard;
    std::ifstream in(std::string(HALYN_TEST_FIXTURES) + "/packets/server_roster.bin", std::ios::binary);
    const std::vector<uint8_t> roster((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(roster.empty());
    // The user must be the one named in the roster fixture, so that the update meets the talker
    // being decoded. With another number no frame would match and sawRoster would stay false.
    const uint32_t user = 439041101, session = 1582632977;
    // 0.2 s at 48000 is 9600 samples, which makes ten packets: four before the interruption and
    // six after it.
    const AudioTest::Pcm voiced = AudioTest::Sox(48000, {"synth", "0.2", "sawtooth", "140", "vol", "-6dB"});
    std::vector<std::vector<uint8_t>> packets;
    {
        OpusEncoder *e = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, nullptr);
        for (size_t f = 0; f + 960 <= voiced.size(); f += 960) {
            std::vector<uint8_t> p(100);
            // opus_encode returns the number of bytes it wrote, and the buffer is cut to that,
            // since the decoder takes all codec bytes as the Opus packet.
            p.resize(static_cast<size_t>(opus_encode(e, &voiced[f], 960, p.data(), 100)));
            packets.push_back(p);
        }
        opus_encoder_destroy(e);
    }
    auto audio = [&](size_t i) {
        WireBlock b{user, 100, VEVAVOZUD_V2_AUDIO_DATA_MONO_OPUS_48000, packets[i]};
        // Replaces the default session, so that the audio and the roster belong to the same one.
        b.session = session;
        return MakePacket({b});
    };
    auto bytes = [](const std::vector<uint8_t> &v) {
        mblk_t *m = allocb(v.size(), 0);
        std::memcpy(m->b_wptr, v.data(), v.size());
        m->b_wptr += v.size();
        return m;
    };
    // The same stream, with a roster update or another talker's packet in the middle.
    std::vector<int16_t> results[2];
    // In both runs the middle tick brings no audio for this user, so the gap in the stream is the
    // same. What differs is the roster update, and the second run serves as the reference.
    for (int run = 0; run < 2; ++run) {
        Decoder dec;
        for (size_t i = 0; i < 4; ++i) dec.Tick(audio(i));
        std::vector<OutFrame> mid = dec.Tick(
            run == 0 ? bytes(roster)
                     : MakePacket({{0x99, 1, VEVAVOZUD_V2_AUDIO_DATA_MONO_PCMU, std::vector<uint8_t>(160, 0xFF)}}));
        if (run == 0) {
            bool sawRoster = false;
            for (const OutFrame &o : mid)
                if (o.header.user_hash == user && o.header.roster_update) {
                    sawRoster = true;
                    EXPECT_TRUE(o.pcm.empty());
                    EXPECT_STREQ(o.header.display_name, "Alice Example");
                }
            EXPECT_TRUE(sawRoster);
        }
        for (size_t i = 4; i < packets.size(); ++i)
            for (const OutFrame &o : dec.Tick(audio(i)))
                if (o.header.user_hash == user) results[run].insert(results[run].end(), o.pcm.begin(), o.pcm.end());
    }
    ASSERT_FALSE(results[0].empty());
    EXPECT_EQ(results[0], results[1]) << "the decoder went on as if nothing had come";
}

TEST(VevavOzudDecoder, TheNoSessionFlagFollowsTheLatestBlock) {
    SettingsGuard guard;
    const std::vector<uint8_t> frame = SirenFrame(true, 8000);
    Decoder dec;
    std::vector<uint32_t> seen;
    // The values go from set to zero and back, with one repeat, through a single decoder and a
    // single user. A session kept from an earlier block would show up in the frame after each
    // change.
    for (const uint32_t session : {7u, 0u, 7u, 7u, 0u, 7u}) {
        WireBlock b{0x42, 100, VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000, frame};
        b.session = session;
        const std::vector<OutFrame> out = dec.Tick(MakePacket({b}));
        ASSERT_EQ(out.size(), 1u);
        seen.push_back(out[0].header.session_hash);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{7, 0, 7, 7, 0, 7}));
}

TEST(VevavOzudDecoder, WorkPerPacketIsBounded) {
    SettingsGuard guard;
    const std::vector<uint8_t> frame = SirenFrame(true, 8000);
    // Blocks of distinct talkers without codec bytes.
    auto many = [](uint32_t talkers, uint32_t first) {
        std::vector<WireBlock> blocks;
        for (uint32_t t = 0; t < talkers; ++t)
            blocks.push_back({first + t, 1000 + t, VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000, {}});
        return MakePacket(blocks);
    };
    struct Case {
        const char *what;
        uint32_t talkers;
        size_t frames;  // frames of the hostile packet
    } cases[] = {
        {"a full packet", 16, 3},
        {"past the talker bound", 300, 3},
        // 3640 blocks of 18 bytes: past the payload bound, dropped whole.
        {"a 64 KiB payload", 3640, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        Decoder dec;
        mblk_t *hostile = many(k.talkers, 0x1000);
        const size_t size = static_cast<size_t>(msgdsize(hostile));
        // Ties the table to the payload bound: only the case that expects no frames may exceed it.
        // If the bound changes, this line fails first and shows that the sizes need new values.
        EXPECT_EQ(size > kVevavOzudMaxDecodePayload, k.frames == 0) << size;
        const std::vector<OutFrame> out = dec.Tick(hostile);
        EXPECT_EQ(out.size(), k.frames);
        // The decoder limit holds the wrappers kept, and a good talker is heard at once.
        const std::vector<OutFrame> next =
            dec.Tick(MakePacket({{0x77, 5000, VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000, frame}}));
        ASSERT_FALSE(next.empty());
        // The new talker has to come first, ahead of the wrappers left from the large packet.
        EXPECT_EQ(next[0].header.user_hash, 0x77u);
        EXPECT_EQ(next[0].pcm.size(), 640u);
        // At most the limit's worth of kept wrappers, plus the one the new packet added.
        EXPECT_LE(next.size(), static_cast<size_t>(hn_var_decoder_limit) + 1);
    }
    // Talkers past the bound are not read. The 65th block carries injected
    // audio, which would stop the next tick's concealment had it been read.
    hn_var_decoder_limit = 1000;
    const uint32_t bound = kVevavOzudMaxTalkersPerPacket;
    for (const uint32_t talkers : {bound, bound + 1}) {
        SCOPED_TRACE(talkers);
        Decoder dec;
        std::vector<WireBlock> blocks;
        // These blocks carry real frames of 98 bytes each, so 65 of them make 6372 bytes. That
        // must stay within the payload bound, or the packet would be dropped before its talkers
        // are counted.
        for (uint32_t t = 0; t < talkers; ++t)
            blocks.push_back({0x2000 + t, 1, VEVAVOZUD_V2_AUDIO_DATA_MONO_SIREN14_32000, frame});
        blocks.back().flags |= VEVAVOZUD_FLAG_INJECTED;
        dec.Tick(MakePacket(blocks));
        // At the bound the injected block is the last one read, and the next tick gives nothing.
        // With one talker more it lies past the bound, and the talkers that were read are
        // concealed as usual.
        EXPECT_EQ(dec.Tick(nullptr).empty(), talkers <= kVevavOzudMaxTalkersPerPacket);
    }
}
