// One binding test against the scripted responder on loopback (no loss),
// beside its floor in the same run: one codec encode and decode plus one UDP
// round trip to the same responder on a socket kept open. Goal: the test
// costs at most 1.5 times the floor.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "halyn.client/Stun.h"
#include "support/StunPeers.h"

namespace {

using HalynTest::kLoopback1;

void BM_StunRunTestLoopback(benchmark::State &state) {
    HalynTest::StunResponder server(HalynTest::StunHonest);
    CSTUNMessage reply(0);
    for (auto _ : state) {
        unsigned int from = 0;
        unsigned short fromPort = 0;
        if (!STUN_RunTest(kLoopback1, nullptr, kLoopback1, server.Port(), false, false, &reply, &from, &fromPort)) {
            state.SkipWithError("no answer");
            break;
        }
    }
}
BENCHMARK(BM_StunRunTestLoopback)->UseRealTime();

void BM_StunCodecRoundTripBaseline(benchmark::State &state) {
    HalynTest::StunResponder server(HalynTest::StunHonest);
    int fd = HalynTest::BindUdp(kLoopback1, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(kLoopback1);
    to.sin_port = htons(server.Port());
    CSTUNMessage request(STUN_BINDING_REQUEST);
    CSTUNMessage reply(0);
    uint8_t out[64], in[1024];
    for (auto _ : state) {
        size_t n = request.Encode(out, sizeof out);
        sendto(fd, out, n, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) != 1) {
            state.SkipWithError("no answer");
            break;
        }
        ssize_t got = recv(fd, in, sizeof in, 0);
        benchmark::DoNotOptimize(reply.Decode(in, got > 0 ? static_cast<size_t>(got) : 0));
    }
    close(fd);
}
BENCHMARK(BM_StunCodecRoundTripBaseline)->UseRealTime();

}  // namespace
