// The SDP of a call: the offer writer and the answer to a dialog's offer
// (sdp_complete_200ok, which also reads the offer back from the dialog),
// beside libosip2 parsing and writing the same offer as the yardstick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "support/Net.h"
#include "support/SipPeers.h"
#include "zored.ua/eXosip.h"
#include "zored/src/zored.h"

namespace {

// The glue started and listening, with one incoming call whose offer the
// answer reads; a raw peer registers us first so that it may call.
struct Glue {
    HalynTest::RawUdpPeer peer;
    int did = 0;
    int tid = 0;
    am_call_t call{};
    std::string offer;

    Glue() {
        am_init("Bench", 4, nullptr, 0, 0, malloc, free, realloc);
        am_option_set_ipv4_for_gateway("127.0.0.1");
        call.stun_candidates[0].port = 30250;
        char text[4096];
        int n = am_sdp_write_offer(&call, "sip:confctl-1@halyn.test", "a=x-halyn-join:1\r\n", text, sizeof text);
        offer.assign(text, n > 0 ? static_cast<size_t>(n) : 0);
        int port = HalynTest::FreePort();
        am_network_start("udp", port, time(nullptr) + 10);
        eXosip_lock();
        osip_message_t *reg = nullptr;
        std::string proxy = "sip:127.0.0.1:" + std::to_string(peer.Port());
        int rid = eXosip_register_build_initial_register("<sip:alice@halyn.test>", proxy.c_str(), nullptr, 300, &reg);
        eXosip_register_send_register(rid, reg);
        eXosip_unlock();
        peer.Reply(peer.Recv(3000), 200, "OK", "Expires: 300\r\n");
        std::string invite = "INVITE sip:alice@127.0.0.1:" + std::to_string(port) +
                             " SIP/2.0\r\n"
                             "Via: SIP/2.0/UDP 127.0.0.1:" +
                             std::to_string(peer.Port()) +
                             ";branch=z9hG4bKbench\r\n"
                             "From: <sip:ms@127.0.0.1>;tag=ms\r\nTo: <sip:alice@halyn.test>\r\n"
                             "Call-ID: bench@127.0.0.1\r\nCSeq: 1 INVITE\r\n"
                             "Contact: <sip:ms@127.0.0.1:" +
                             std::to_string(peer.Port()) +
                             ">\r\nMax-Forwards: 70\r\n"
                             "Content-Type: application/sdp\r\nContent-Length: " +
                             std::to_string(offer.size()) + "\r\n\r\n" + offer;
        peer.SendTo(port, invite);
        for (int i = 0; i < 300 && did == 0; ++i) {
            eXosip_event_t *e = eXosip_event_wait(0, 10);
            if (e != nullptr && e->type == EXOSIP_CALL_INVITE) {
                did = e->did;
                tid = e->tid;
            }
            if (e != nullptr) eXosip_event_free(e);
        }
        call.did = did;
    }
    ~Glue() { am_quit(); }
};

Glue &TheGlue() {
    static Glue glue;
    return glue;
}

void BM_SdpOfferWriter(benchmark::State &state) {
    Glue &g = TheGlue();
    char text[4096];
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            am_sdp_write_offer(&g.call, "sip:confctl-1@halyn.test", "a=x-halyn-join:1\r\n", text, sizeof text));
    }
}

void BM_SdpComplete200ok(benchmark::State &state) {
    Glue &g = TheGlue();
    if (g.did <= 0) {
        state.SkipWithError("no incoming call");
        return;
    }
    eXosip_lock();
    for (auto _ : state) {
        osip_message_t *answer = nullptr;
        osip_message_init(&answer);
        benchmark::DoNotOptimize(sdp_complete_200ok(&g.call, answer));
        osip_message_free(answer);
    }
    eXosip_unlock();
}

// libosip2's parser and writer over the same offer.
void BM_OsipSdpParseAndWrite(benchmark::State &state) {
    Glue &g = TheGlue();
    for (auto _ : state) {
        sdp_message_t *sdp = nullptr;
        sdp_message_init(&sdp);
        sdp_message_parse(sdp, g.offer.c_str());
        char *text = nullptr;
        sdp_message_to_str(sdp, &text);
        benchmark::DoNotOptimize(text);
        osip_free(text);
        sdp_message_free(sdp);
    }
}

}  // namespace

BENCHMARK(BM_OsipSdpParseAndWrite);
BENCHMARK(BM_SdpOfferWriter);
BENCHMARK(BM_SdpComplete200ok);
