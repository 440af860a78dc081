// SIP peers of the tests on 127.0.0.1: sipp scenarios, kamailio as registrar
// and presence server, baresip as a second user agent, and a raw UDP socket
// that plays the far end by hand. Configs and scenarios are those of
// tests/fixtures/sip/; every process is stopped when its object goes.
#pragma once

#include <netinet/in.h>

#include <string>
#include <vector>

#include "support/PeerProcess.h"

namespace HalynTest {

// tests/fixtures/sip/<name>.
std::string SipFixture(const std::string &name);

// sipp with scenario (a fixture name) on 127.0.0.1:port, one call, bounded
// by -timeout 20s; remote "host:port" or "" for a server scenario.
bool StartSipp(PeerProcess &child, const std::string &scenario, int port, bool tcp, const std::string &remote,
               const std::string &tag, const std::vector<std::string> &extra = {});

// kamailio with its presence modules, when installed.
bool HavePresenceServer();
// kamailio's presence server (kamailio/presence.cfg) on 127.0.0.1:port, with
// db_text tables of its own; defines: more "-A" definitions of the config.
bool StartPresenceServer(PeerProcess &kam, int port, const std::string &tag,
                         const std::vector<std::string> &defines = {});

// kamailio as registrar (kamailio/registrar.cfg) on a free port, UDP and TCP.
class KamailioRegistrar {
public:
    ~KamailioRegistrar() { process.Stop(); }
    // password: the test account's, or the config's default; defines: more
    // "-A" definitions of the config (MEDIA_SERVER, WITH_ACCOUNTS,
    // "PROXY_AUTH" for 407 challenges, "WITH_MESSAGES" for msilo with a
    // db_text silo table of its own, ...).
    bool Start(const char *password = nullptr, const std::vector<std::string> &defines = {});
    // The same listening on a second free port too (secondPort), where
    // every REGISTER gets 503 when refuseSecond is true.
    bool StartTwoPorts(bool refuseSecond, const char *password = nullptr, const std::vector<std::string> &defines = {});
    // With WITH_ACCOUNTS: user's own password, through the control socket.
    bool SetAccount(const std::string &user, const std::string &password);
    // kamcmd's view of user's bindings (text).
    std::string Lookup(const char *user);
    // Binds user to a peer on 127.0.0.1:port for an hour in place of any
    // binding it had, as if it had registered (a sipp server scenario
    // cannot).
    bool AddBinding(const std::string &user, int port);

    PeerProcess process;
    int port = 0;
    int secondPort = 0;
    std::string dir, ctl;

private:
    bool StartOn(const char *password, const std::vector<std::string> &defines);
};

// baresip, headless (tests/fixtures/sip/baresip/), its audio a WAV made by
// sox. Needs both programs (Available()).
class BaresipPeer {
public:
    BaresipPeer();
    ~BaresipPeer();
    static bool Available();
    // Listens on port (or, when its neighbour is taken, another: Port())
    // with a 440 Hz WAV of seconds and runs at most runS seconds; dial: a
    // URI to call at once, or "".
    bool Start(int port, double seconds, int runS, const std::string &dial = "");
    // The same as carol@halyn.test registered at registrar ("host:port"),
    // recording what it decodes (RecordedWav once the call is over).
    bool StartRegistered(int port, double seconds, int runS, const std::string &registrar,
                         const std::string &dial = "");
    // The first WAV the recording wrote of what it decoded, or "".
    std::string RecordedWav() const;
    void Stop() { process.Stop(); }
    std::string Log() const { return process.Log(); }
    // The SIP port of the last start.
    int Port() const { return m_port; }

    PeerProcess process;
    std::string dir;

private:
    int m_port = 0;
    bool StartWith(int port, double seconds, int runS, const std::string &dial, const std::string &registrar,
                   const std::string &extraConfig);
};

// A plain UDP socket on 127.0.0.1 that plays the far end by hand.
class RawUdpPeer {
public:
    RawUdpPeer();
    // Bound to that port of 127.0.0.1 (0: a free one), e.g. to take over
    // from a registrar that was stopped.
    explicit RawUdpPeer(int port);
    ~RawUdpPeer();
    RawUdpPeer(const RawUdpPeer &) = delete;
    RawUdpPeer &operator=(const RawUdpPeer &) = delete;
    int Port() const { return m_port; }

    // The next datagram, or "" after timeoutMs.
    std::string Recv(int timeoutMs);
    // Every datagram that arrives within timeoutMs.
    std::vector<std::string> RecvAll(int timeoutMs);
    void SendTo(int port, const std::string &text);
    // An answer to request (text) sent back to where it came from.
    void Reply(const std::string &request, int code, const std::string &reason, const std::string &extra = "");
    // The first line of text whose header name is name (exact case).
    static std::string HeaderLine(const std::string &text, const std::string &name);

private:
    int m_fd = -1;
    int m_port = 0;
    sockaddr_in m_last{};
};

}  // namespace HalynTest
