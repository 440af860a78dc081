// The older Siren14 filters: both forms round-trip a tone, and silent frames
// follow the configuration's voiceless-frame switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "HnMediaProc/HnMsOpenalHeader.h"
#include "HnMediaProc/Siren14Filters.h"
#include "halyn.system/SdkConfig.h"

namespace {

// An encoder and a decoder joined by the wire queue, so a test can put PCM in encIn, run each
// filter by hand and look at the messages between them.
struct Pair {
    queue_t encIn, wire, decOut;
    HnMsFilter enc{}, dec{};
    // The queues are set up and attached before either filter is initialised. The form is chosen
    // by the init call alone; processing and uninit use the same functions for both.
    explicit Pair(bool lumo) {
        qinit(&encIn);
        qinit(&wire);
        qinit(&decOut);
        enc.input = &encIn;
        enc.output = &wire;
        dec.input = &wire;
        dec.output = &decOut;
        (lumo ? lumo_enc_init : siren14_enc_init)(&enc);
        (lumo ? lumo_dec_init : siren14_dec_init)(&dec);
    }
    // The filters are shut down while their queues still exist, then the queues are flushed to
    // free whatever a test left unread.
    ~Pair() {
        siren14_enc_uninit(&enc);
        siren14_dec_uninit(&dec);
        flushq(&encIn, 0);
        flushq(&wire, 0);
        flushq(&decOut, 0);
    }
    // Queues a header followed by 640 samples, 1280 bytes. The tone's period is 32 samples, so a
    // frame holds 20 whole cycles and joins the next without a jump.
    void Put(int32_t speaking, int frame) {
        HnMsOpenalHeader_t h{};
        h.user_hash = 0x42;
        h.session_hash = 0x43;
        h.speaking = speaking;
        h.smoothed_energy = 1000;
        h.encoding_type = 1;
        mblk_t *m = allocb(sizeof h + 1280, 0);
        std::memcpy(m->b_wptr, &h, sizeof h);
        auto *pcm = reinterpret_cast<int16_t *>(m->b_wptr + sizeof h);
        for (int i = 0; i < 640; ++i)
            pcm[i] = speaking ? static_cast<int16_t>(8000 * std::sin((frame * 640 + i) * 2 * M_PI / 32)) : 0;
        // The write pointer moves past header and samples; a message's size is counted up to it.
        m->b_wptr += sizeof h + 1280;
        putq(&encIn, m);
    }
};

}  // namespace

TEST(Siren14Filters, BothFormsCarryATone) {
    for (const bool lumo : {false, true}) {
        SCOPED_TRACE(lumo ? "Lumo form" : "Siren14 form");
        Pair p(lumo);
        double energy = 0;
        for (int frame = 0; frame < 5; ++frame) {
            p.Put(1, frame);
            siren14_enc_process(&p.enc);
            ASSERT_EQ(p.wire.q_mcount, 1);
            if (!lumo) {
                EXPECT_EQ(msgdsize(peekq(&p.wire)), 96u) << "media header and codec bytes";
            }
            p.dec.ticks++;
            siren14_dec_process(&p.dec);
            mblk_t *out = getq(&p.decOut);
            ASSERT_NE(out, nullptr);
            HnMsOpenalHeader_t h;
            std::memcpy(&h, out->b_rptr, sizeof h);
            EXPECT_EQ(h.user_hash, 0x42u);
            ASSERT_EQ(h.decoded_data_size_bytes, 1280u);
            const auto *pcm = reinterpret_cast<const int16_t *>(out->b_rptr + sizeof h);
            // All five frames add to the sum. A sine of amplitude 8000 has a mean square of
            // 32,000,000, and the check allows 8,000,000 either way.
            for (int i = 0; i < 640; ++i) energy += double(pcm[i]) * pcm[i];
            freemsg(out);
        }
        // Four frames of a tone of amplitude 8000 after the one-frame delay.
        EXPECT_NEAR(energy / (4 * 640), 8000.0 * 8000.0 / 2, 8000.0 * 8000.0 / 8);
    }
}

TEST(Siren14Filters, SilentFramesFollowTheVoicelessSwitch) {
    // The configuration is global, so its value is kept and put back for tests that run later.
    const uint32_t saved = g_hn_sdk_config.siren14_voiceless_drop;
    struct Case {
        uint32_t drop;
        // Messages expected on the wire from 60 silent frames: all of them with the switch off,
        // ten fewer with it on.
        int sent;
    } cases[] = {{1, 50}, {0, 60}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.drop);
        g_hn_sdk_config.siren14_voiceless_drop = k.drop;
        // A new pair for each case starts the encoder without silence counted from the case
        // before.
        Pair p(true);
        for (int i = 0; i < 60; ++i) p.Put(0, i);
        // One call works through all 60 queued messages.
        siren14_enc_process(&p.enc);
        EXPECT_EQ(p.wire.q_mcount, k.sent);
    }
    g_hn_sdk_config.siren14_voiceless_drop = saved;
}
