// REGISTER paths of the SIP user agent: building and writing a REGISTER
// (plain and compact), the digest answer to a challenge, and whole
// challenged registrations (REGISTER, 401, retry, 200) per second against
// kamailio on loopback.
#include <benchmark/benchmark.h>

#include "UaAuth.h"
#include "UaText.h"
#include "ua_bench_support.h"

#include <sys/stat.h>

#include <chrono>
#include <string>

namespace {

// Times building a REGISTER and turning it into text, with nothing sent. Arg 0 writes full header
// names and 1 the compact ones. The agent lock is taken once around the whole loop, so locking is
// not part of the per-iteration cost.
void BM_RegisterBuildWrite(benchmark::State &state) {
    bool compact = state.range(0) != 0;
    AgentScope agent;
    eXosip_lock();
    for (auto _ : state) {
        osip_message_t *reg = nullptr;
        int rid =
            eXosip_register_build_initial_register("<sip:alice@halyn.test>", "sip:127.0.0.1:5999", nullptr, 3600, &reg);
        size_t len = 0;
        char *text = HalynZoRed::Ua::WriteMessage(reg, compact, &len);
        benchmark::DoNotOptimize(text);
        osip_free(text);
        osip_message_free(reg);
        // Building also records a registration in the agent. Without this removal the records
        // would pile up over the iterations and later ones would run against a longer list.
        eXosip_register_remove(rid);
    }
    eXosip_unlock();
    state.SetLabel(compact ? "compact" : "plain");
}
BENCHMARK(BM_RegisterBuildWrite)->Arg(0)->Arg(1);

// Measures answering a 401 from fixed texts, without a socket. Both messages are parsed once
// before the loop, so the timing covers filling the store, cloning the request, the answer and the
// free.
void BM_RegisterDigestAnswer(benchmark::State &state) {
    AgentScope agent;  // the parser's tables
    osip_message_t *reg = nullptr;
    osip_message_t *challenge = nullptr;
    osip_message_init(&reg);
    const char req[] =
        "REGISTER sip:halyn.test SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n"
        "From: <sip:alice@halyn.test>;tag=1\r\nTo: <sip:alice@halyn.test>\r\nCall-ID: c1\r\n"
        "CSeq: 2 REGISTER\r\nContent-Length: 0\r\n\r\n";
    // The minus one leaves the array's terminating NUL out of the parsed length.
    osip_message_parse(reg, req, sizeof req - 1);
    osip_message_init(&challenge);
    const char ans[] =
        "SIP/2.0 401 Unauthorized\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n"
        "From: <sip:alice@halyn.test>;tag=1\r\nTo: <sip:alice@halyn.test>;tag=2\r\nCall-ID: c1\r\n"
        "CSeq: 2 REGISTER\r\nWWW-Authenticate: Digest realm=\"halyn.test\", nonce=\"abc\", qop=\"auth\"\r\n"
        "Content-Length: 0\r\n\r\n";
    osip_message_parse(challenge, ans, sizeof ans - 1);
    for (auto _ : state) {
        // A fresh store each time: the retry bound would stop a reused one.
        HalynZoRed::Ua::Authenticator auth;
        auth.Add("alice", "", "secret", nullptr, "halyn.test");
        osip_message_t *m = nullptr;
        // The answer is written into a copy, so reg stays without credentials and each iteration
        // starts from the same request.
        osip_message_clone(reg, &m);
        benchmark::DoNotOptimize(auth.AnswerChallenge(m, challenge));
        osip_message_free(m);
    }
    osip_message_free(reg);
    osip_message_free(challenge);
}
BENCHMARK(BM_RegisterDigestAnswer);

// Returns the next event of registration rid, which the caller must free, or null once timeoutMs
// has passed. Waiting in 50 ms slices lets the deadline be checked between them, so a call can
// overrun by about one slice.
eXosip_event_t *WaitRid(int rid, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        eXosip_event_t *e = eXosip_event_wait(0, 50);
        if (e != nullptr && e->rid == rid) {
            return e;
        }
        // Events of other registrations are discarded here, not kept for a later call.
        eXosip_event_free(e);
    }
    return nullptr;
}

void BM_ChallengedRegistrationsKamailio(benchmark::State &state) {
    int port = HalynTest::FreePort();
    std::string dir = HalynTest::TempPath("ua_bench_registrar");
    mkdir(dir.c_str(), 0700);
    HalynTest::PeerProcess kam;
    // The control socket, runtime and working directories all sit in dir, and -DD keeps the main
    // process in the foreground, where kam can stop it.
    if (!kam.Start(
            {"kamailio", "-f", SipFixture("kamailio/registrar.cfg"), "-l", "udp:127.0.0.1:" + std::to_string(port),
             "-A", "CTL_SOCKET=\"unix:" + dir + "/ctl\"", "-DD", "-E", "-Y", dir, "-w", dir},
            HalynTest::TempPath("ua_bench_registrar.log")) ||
        !HalynTest::WaitListening(port, false)) {
        state.SkipWithError("kamailio did not start");
        return;
    }
    AgentScope agent;
    eXosip_lock();
    eXosip_add_authentication_info("alice", "", "secret", nullptr, "halyn.test");
    eXosip_unlock();
    std::string proxy = "sip:127.0.0.1:" + std::to_string(port);
    for (auto _ : state) {
        eXosip_lock();
        osip_message_t *reg = nullptr;
        int rid = eXosip_register_build_initial_register("<sip:alice@halyn.test>", proxy.c_str(), nullptr, 3600, &reg);
        eXosip_register_send_register(rid, reg);
        // Released before waiting, so that the agent can process the answer meanwhile.
        eXosip_unlock();
        eXosip_event_t *e = WaitRid(rid, 5000);
        eXosip_event_free(e);
        eXosip_lock();
        // This sends the REGISTER again with the credentials added above; the second wait then
        // takes its result.
        eXosip_automatic_action();
        eXosip_unlock();
        e = WaitRid(rid, 5000);
        if (e == nullptr || e->type != EXOSIP_REGISTRATION_SUCCESS) {
            eXosip_event_free(e);
            state.SkipWithError("registration failed");
            // Leaves the loop instead of returning, so kam.Stop() still runs.
            break;
        }
        eXosip_event_free(e);
        eXosip_lock();
        eXosip_register_remove(rid);
        eXosip_unlock();
    }
    state.SetItemsProcessed(state.iterations());
    kam.Stop();
}
// Wall time is used because a registration is mostly spent waiting for kamailio, which this
// process's CPU time would not show.
BENCHMARK(BM_ChallengedRegistrationsKamailio)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace
