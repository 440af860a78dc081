// STUN peers of the tests: a classic STUN responder on 127.0.0.1 and
// 127.0.0.2 whose answers a script decides (NAT types, silence, stray
// replies), and coturn (turnserver --stun-only) on both addresses.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/PeerProcess.h"

namespace HalynTest {

constexpr uint32_t kLoopback1 = 0x7F000001;
constexpr uint32_t kLoopback2 = 0x7F000002;
constexpr uint32_t kNatAddress = 0xCB007105;  // 203.0.113.5: no local interface has it

// A UDP socket bound to addr:port (host order), or -1.
int BindUdp(uint32_t addr, int port);
// The local port of a socket.
int PortOf(int fd);

// What the responder saw: the socket (ip 0/1 for 127.0.0.1/2, port 0/1 for
// p/p+1), the sender and the CHANGE-REQUEST flags.
struct StunRequest {
    int ip, port;
    uint32_t fromAddr;
    uint16_t fromPort;
    bool changeIp, changePort;
    // RESPONSE-ADDRESS, when the request carried one (host order).
    bool hasResponseAddress = false;
    uint32_t responseAddr = 0;
    uint16_t responsePort = 0;
};

// What to answer: nothing, or a classic reply from the chosen socket.
struct StunAnswer {
    bool send = true;
    uint32_t mappedAddr = 0;
    uint16_t mappedPort = 0;
    bool withMapped = true;
    bool wrongIdFirst = false;
    bool honourChange = true;
    // Send the reply to the request's RESPONSE-ADDRESS instead of its sender.
    bool toResponseAddress = false;
    // Instead of the reply: only one with another transaction ID, or only a
    // header that does not decode.
    bool strayOnly = false;
    bool brokenOnly = false;
};

using StunScript = std::function<StunAnswer(const StunRequest &)>;

// The mapped address is the sender's own.
StunAnswer StunHonest(const StunRequest &r);
// A NAT in front of the client: another address, the same port.
StunAnswer StunTranslated(const StunRequest &r);
StunAnswer StunDropped();

// A classic STUN server on 127.0.0.1 and 127.0.0.2, ports p and p + 1, whose
// answers script decides. Runs until destroyed.
class StunResponder {
public:
    explicit StunResponder(StunScript script);
    ~StunResponder();
    StunResponder(const StunResponder &) = delete;
    StunResponder &operator=(const StunResponder &) = delete;

    uint16_t Port() const { return m_port; }
    // "127.0.0.1:p".
    std::string Name() const;
    // Requests from one client port (other test processes may probe ours).
    int RequestsFrom(uint16_t port) const { return m_perPort[port].load(); }

private:
    void Close();
    void Run();
    void Serve(int ip, int port);

    StunScript m_script;
    int m_fd[2][2] = {{-1, -1}, {-1, -1}};
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<std::atomic<int>[]> m_perPort { new std::atomic<int>[ 65536 ]() };
    std::thread m_thread;
};

// coturn, STUN only, on both loopback addresses with its alternate port.
class CoturnServer {
public:
    ~CoturnServer() { Stop(); }
    static bool Available();
    // False when no port pair was free on both addresses or it did not come up.
    // extra: further options (--no-stun-backward-compatibility).
    bool Start(const std::vector<std::string> &extra = {});
    void Stop();
    int Port() const { return m_port; }
    std::string Name() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string Log() const { return m_server.Log(); }

private:
    int m_port = 0;
    std::string m_pidFile = TempPath("turnserver.pid");
    PeerProcess m_server;
};

}  // namespace HalynTest
