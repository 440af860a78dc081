// Malformed and torture-style messages thrown at a running agent over UDP
// and TCP. Shared by the test (in-process) and by the AddressSanitizer
// harness (torture_asan_main.cpp).
//
// Corpus files (tests/fixtures/sip/torture): LF line ends, written with CRLF;
// "PORT" becomes the agent's port. ok-*: must raise an event; bad-*: must
// raise none; any-*: must only be survived. Generated cases (truncations,
// byte flips, junk, NULs, oversize) must only be survived.
#pragma once

#include "ua_test_support.h"

#include <dirent.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

namespace UaTest {

inline std::string Crlf(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

inline void ReplaceAll(std::string &s, const std::string &from, const std::string &to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) {
        s.replace(p, from.size(), to);
    }
}

inline std::vector<std::pair<std::string, std::string>> LoadCorpus(const std::string &dir, int port) {
    std::vector<std::pair<std::string, std::string>> out;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        return out;
    }
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".sip") != 0) {
            continue;
        }
        std::ifstream f(dir + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        std::string text = Crlf(ss.str());
        ReplaceAll(text, "PORT", std::to_string(port));
        out.emplace_back(name.substr(0, name.size() - 4), text);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string SeedMessage(int port, const std::string &callId) {
    std::string p = std::to_string(port);
    return "MESSAGE sip:ua@127.0.0.1:" + p + " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5999;branch=z9hG4bK-" + callId +
           ";rport\r\nFrom: \"Svc\" <sip:svc@halyn.test>;tag=f1\r\nTo: <sip:ua@127.0.0.1:" + p +
           ">\r\nCall-ID: " + callId +
           "\r\nCSeq: 3 MESSAGE\r\nMax-Forwards: 70\r\nContent-Type: text/plain\r\n"
           "Content-Length: 4\r\n\r\nping";
}

// Survivable inputs made from a valid seed.
inline std::vector<std::string> GeneratedCases(int port) {
    std::vector<std::string> out;
    std::mt19937 rng(4475);
    std::string seed = SeedMessage(port, "gen-seed");
    for (size_t n = 1; n < seed.size(); n += 3) {
        out.push_back(seed.substr(0, n));  // cut anywhere
    }
    const char flips[] = {'\0', '\xff', ':', '\r', '\n', ' ', '<', '"', ';', '%'};
    for (size_t i = 0; i < seed.size(); i += 2) {
        std::string m = SeedMessage(port, "gen-flip-" + std::to_string(i));
        if (i < m.size()) {
            m[i] = flips[rng() % sizeof flips];
        }
        out.push_back(m);
    }
    for (int i = 0; i < 100; ++i) {
        std::string junk(1 + rng() % 1500, '\0');
        for (char &c : junk) {
            c = static_cast<char>(rng());
        }
        out.push_back(junk);
    }
    std::string big = SeedMessage(port, "gen-big");
    big.insert(big.find("Max-Forwards"), "X-Big: " + std::string(60000, 'b') + "\r\n");
    out.push_back(big);
    std::string nul = SeedMessage(port, "gen-nul");
    nul.insert(nul.find("Max-Forwards"), std::string("X-Nul: a\0b\r\n", 11));
    out.push_back(nul);
    std::string deep = SeedMessage(port, "gen-deep");
    deep.insert(deep.find("Max-Forwards"), "X-Deep: " + std::string(5000, '(') + std::string(5000, '"') + "\r\n");
    out.push_back(deep);
    return out;
}

struct TortureReport {
    std::vector<std::string> failures;
    size_t sent = 0;
};

class TortureClient {
public:
    explicit TortureClient(int udpPort, int tcpPort) : m_udpPort(udpPort), m_tcpPort(tcpPort) {}

    void Udp(const std::string &d) { m_peer.SendTo(m_udpPort, d); }

    void Tcp(const std::string &d) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(m_tcpPort));
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            (void)!send(fd, d.data(), d.size(), MSG_NOSIGNAL);
            shutdown(fd, SHUT_WR);
            pollfd p{fd, POLLIN, 0};
            char buf[4096];
            while (poll(&p, 1, 100) > 0 && recv(fd, buf, sizeof buf, 0) > 0) {
            }
        }
        close(fd);
    }

    RawUdpPeer &Peer() { return m_peer; }

private:
    RawUdpPeer m_peer;
    int m_udpPort;
    int m_tcpPort;
};

// Pops events for a while; answers what asks for an answer and notes its Call-ID.
inline void DrainEvents(std::set<std::string> &seen, int forMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(forMs);
    while (std::chrono::steady_clock::now() < deadline) {
        eXosip_event_t *e = eXosip_event_wait(0, 20);
        if (e == nullptr) {
            continue;
        }
        if (e->request != nullptr && e->request->call_id != nullptr && e->request->call_id->number != nullptr) {
            seen.insert(e->request->call_id->number);
        }
        if (e->type == EXOSIP_MESSAGE_NEW || e->type == EXOSIP_SUBSCRIPTION_NOTIFY) {
            eXosip_lock();
            eXosip_message_send_answer(e->tid, 200, nullptr);
            eXosip_unlock();
        }
        eXosip_event_free(e);
    }
}

inline TortureReport RunTorture(const std::string &corpusDir) {
    TortureReport report;
    HalynZoRed::Ua::Core::s_trustAllSenders = true;
    Agent agent;
    if (!agent.Ok()) {
        report.failures.push_back("agent did not start");
        return report;
    }
    int udp = agent.UdpPort();
    int tcp = agent.TcpPort();
    TortureClient client(udp, tcp);
    std::set<std::string> seen;

    auto corpus = LoadCorpus(corpusDir, udp);
    if (corpus.size() < 20) {
        report.failures.push_back("corpus not found in " + corpusDir);
    }
    for (const auto &c : corpus) {
        client.Udp(c.second);
        ++report.sent;
        DrainEvents(seen, 5);
    }
    for (const auto &c : corpus) {
        std::string text = c.second;
        ReplaceAll(text, "SIP/2.0/UDP", "SIP/2.0/TCP");
        ReplaceAll(text, "branch=z9hG4bK-", "branch=z9hG4bK-tcp-");  // new transactions
        client.Tcp(text);
        ++report.sent;
        DrainEvents(seen, 2);
    }
    std::vector<std::string> generated = GeneratedCases(udp);
    for (size_t i = 0; i < generated.size(); ++i) {
        client.Udp(generated[i]);
        ++report.sent;
        if (i % 8 == 0) {
            client.Tcp(generated[i]);
            ++report.sent;
        }
        if (i % 32 == 0) {
            DrainEvents(seen, 5);
        }
    }
    DrainEvents(seen, 500);

    for (const auto &c : corpus) {
        bool raised = seen.count(c.first) != 0;
        if (c.first.rfind("ok-", 0) == 0 && !raised) {
            report.failures.push_back("no event for " + c.first);
        }
        if (c.first.rfind("bad-", 0) == 0 && raised) {
            report.failures.push_back("event for " + c.first);
        }
    }

    // Still alive and answering, over both transports.
    std::string alive = SeedMessage(udp, "alive-udp");
    ReplaceAll(alive, "127.0.0.1:5999", "127.0.0.1:" + std::to_string(client.Peer().Port()));
    client.Udp(alive);
    DrainEvents(seen, 300);
    std::string answer = client.Peer().Recv(2000);
    while (!answer.empty() && answer.find("alive-udp") == std::string::npos) {
        answer = client.Peer().Recv(500);
    }
    if (seen.count("alive-udp") == 0 || answer.rfind("SIP/2.0 200", 0) != 0) {
        report.failures.push_back("agent no longer answers over UDP");
    }
    std::string aliveTcp = SeedMessage(tcp, "alive-tcp");
    ReplaceAll(aliveTcp, "SIP/2.0/UDP", "SIP/2.0/TCP");
    client.Tcp(aliveTcp);
    DrainEvents(seen, 300);
    if (seen.count("alive-tcp") == 0) {
        report.failures.push_back("agent no longer answers over TCP");
    }
    HalynZoRed::Ua::Core::s_trustAllSenders = false;
    return report;
}

}  // namespace UaTest
