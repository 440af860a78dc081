// What libosip2 alone costs per unit of the rate benchmarks, whatever the
// layer above it does: each message of a subscription (SUBSCRIBE, 200,
// NOTIFY, 200) or of a call (INVITE, 100, 180, 200 with SDP, ACK, BYE, 200)
// parsed and freed, and the ones we send also written; the texts are those
// of sipp's reference scenarios. Nothing else is counted (no transaction,
// no building, no socket), so this is less than any agent over libosip2
// can spend: set beside the sipp reference's CPU per unit it shows how much
// of a CPU goal is left for everything else.
#include <benchmark/benchmark.h>

#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>
#include <osipparser2/osip_port.h>

#include <string>
#include <vector>

namespace {

struct Wire {
    std::string text;
    bool sent;  // ours: written as well as made
};

const char kVia[] = "Via: SIP/2.0/UDP 127.0.0.1:5061;branch=z9hG4bK-1234-1-0;rport\r\n";
const char kCallId[] = "Call-ID: 1-1234@127.0.0.1\r\n";

std::string WithLength(std::string head, const std::string &body) {
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::vector<Wire> Subscription() {
    const std::string from = "From: <sip:bench@halyn.test>;tag=1234SIPpTag001\r\n";
    const std::string to = "To: <sip:bob@127.0.0.1:5062>";
    const std::string notifier = "<sip:notifier@127.0.0.1:5062>";
    const std::string answered = std::string(kVia) + from + to + ";tag=1234SIPpTag011\r\n" + kCallId;
    const std::string notify =
        "NOTIFY sip:bench@127.0.0.1:5061 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK-1234-1-3\r\n"
        "From: " +
        notifier + ";tag=1234SIPpTag011\r\nTo: <sip:bench@halyn.test>;tag=1234SIPpTag001\r\n" + kCallId +
        "CSeq: 1 NOTIFY\r\n";
    const std::string doc =
        "<?xml version=\"1.0\"?><presence><presentity uri=\"sip:bob@halyn.test\"/><atom "
        "id=\"a1\"><address uri=\"sip:bob@halyn.test\"><status "
        "status=\"open\"/></address></atom></presence>";
    return {
        {WithLength("SUBSCRIBE sip:bob@127.0.0.1:5062 SIP/2.0\r\n" + std::string(kVia) + from + to + "\r\n" + kCallId +
                        "CSeq: 1 SUBSCRIBE\r\nContact: <sip:bench@127.0.0.1:5061>\r\nMax-Forwards: 70\r\n"
                        "Event: presence\r\nAccept: application/xpidf+xml\r\nExpires: 600\r\n",
                    ""),
         true},
        {WithLength(
             "SIP/2.0 200 OK\r\n" + answered + "CSeq: 1 SUBSCRIBE\r\nContact: " + notifier + "\r\nExpires: 600\r\n",
             ""),
         false},
        {WithLength(notify + "Contact: " + notifier +
                        "\r\nMax-Forwards: 70\r\nEvent: presence\r\nSubscription-State: active;expires=600\r\n"
                        "Content-Type: application/xpidf+xml\r\n",
                    doc),
         false},
        {WithLength("SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:5062;branch=z9hG4bK-1234-1-3\r\nFrom: " + notifier +
                        ";tag=1234SIPpTag011\r\nTo: <sip:bench@halyn.test>;tag=1234SIPpTag001\r\n" + kCallId +
                        "CSeq: 1 NOTIFY\r\n",
                    ""),
         true},
    };
}

std::vector<Wire> Call() {
    const std::string from = "From: \"Alice\" <sip:alice@halyn.test>;tag=1234SIPpTag001\r\n";
    const std::string to = "To: <sip:bench@127.0.0.1:5062>";
    const std::string tagged = to + ";tag=1234SIPpTag011\r\n";
    const std::string contact = "Contact: <sip:sipp@127.0.0.1:5062>\r\n";
    const std::string answer = std::string(kVia) + from;
    const std::string offer =
        "v=0\r\no=zored 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 40000 RTP/AVP 0 8 101\r\na=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
        "a=ptime:20\r\na=sendrecv\r\n";
    const std::string sdp =
        "v=0\r\no=sipp 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 6000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
    return {
        {WithLength("INVITE sip:bench@127.0.0.1:5062 SIP/2.0\r\n" + answer + to + "\r\n" + kCallId +
                        "CSeq: 1 INVITE\r\nContact: <sip:alice@127.0.0.1:5061>\r\nMax-Forwards: 70\r\n"
                        "Supported: path, 100rel\r\nContent-Type: application/sdp\r\n",
                    offer),
         true},
        {WithLength("SIP/2.0 100 Trying\r\n" + answer + to + "\r\n" + kCallId + "CSeq: 1 INVITE\r\n", ""), false},
        {WithLength("SIP/2.0 180 Ringing\r\n" + answer + tagged + kCallId + "CSeq: 1 INVITE\r\n" + contact, ""), false},
        {WithLength("SIP/2.0 200 OK\r\n" + answer + tagged + kCallId + "CSeq: 1 INVITE\r\n" + contact +
                        "Content-Type: application/sdp\r\n",
                    sdp),
         false},
        {WithLength("ACK sip:sipp@127.0.0.1:5062 SIP/2.0\r\n" + answer + tagged + kCallId +
                        "CSeq: 1 ACK\r\nMax-Forwards: 70\r\n",
                    ""),
         true},
        {WithLength("BYE sip:sipp@127.0.0.1:5062 SIP/2.0\r\n" + answer + tagged + kCallId +
                        "CSeq: 2 BYE\r\nMax-Forwards: 70\r\n",
                    ""),
         true},
        {WithLength("SIP/2.0 200 OK\r\n" + answer + tagged + kCallId + "CSeq: 2 BYE\r\n", ""), false},
    };
}

// range(0): 0 subscription, 1 call; range(1): units in flight, each
// message kept until all its batch is made, as transactions keep theirs
// (64 in flight make more than the core's cache holds, like the rate runs).
void BM_OsipFloorPerUnit(benchmark::State &state) {
    parser_init();
    const bool call = state.range(0) != 0;
    const size_t inFlight = static_cast<size_t>(state.range(1));
    const std::vector<Wire> unit = call ? Call() : Subscription();
    for (const Wire &w : unit) {  // once, outside the timed loop
        osip_message_t *m = nullptr;
        osip_message_init(&m);
        int rc = osip_message_parse(m, w.text.data(), w.text.size());
        osip_message_free(m);
        if (rc != 0) {
            state.SkipWithError("a fixture message does not parse");
            return;
        }
    }
    std::vector<osip_message_t *> kept;
    kept.reserve(unit.size() * inFlight);
    for (auto _ : state) {
        for (const Wire &w : unit) {
            for (size_t i = 0; i < inFlight; ++i) {
                osip_message_t *m = nullptr;
                osip_message_init(&m);
                osip_message_parse(m, w.text.data(), w.text.size());
                kept.push_back(m);
                if (w.sent) {
                    char *out = nullptr;
                    size_t len = 0;
                    osip_message_to_str(m, &out, &len);
                    benchmark::DoNotOptimize(out);
                    osip_free(out);
                }
            }
        }
        for (osip_message_t *m : kept) {
            osip_message_free(m);
        }
        kept.clear();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inFlight));
    state.counters["per_unit"] = benchmark::Counter(static_cast<double>(state.iterations() * inFlight),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(call ? "call: 7 messages, 3 written" : "subscription: 4 messages, 2 written");
}
BENCHMARK(BM_OsipFloorPerUnit)->ArgsProduct({{0, 1}, {1, 64}});

}  // namespace
