/*
 * Plays the server side of STUN for tests: four loopback UDP sockets served by a background
 * thread, and a coturn process started on the same kind of address and port layout. The responder
 * binds p and p + 1 on both addresses before its thread starts, then for each datagram parses the
 * request, asks the test's script what to do and builds the reply from that verdict. The script
 * therefore runs on the responder's thread, not on the test's. Coturn gets a port pair found free
 * in the same way and counts as up once a real Binding request is answered.
 */
#include "support/StunPeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "support/Net.h"

namespace HalynTest {

namespace {

using Bytes = std::vector<uint8_t>;

void PutAddress(Bytes &b, uint16_t type, uint32_t addr, uint16_t port) {
    const uint8_t v[] = {static_cast<uint8_t>(type >> 8),
                         static_cast<uint8_t>(type),
                         0,
                         8,
                         0,
                         1,
                         static_cast<uint8_t>(port >> 8),
                         static_cast<uint8_t>(port),
                         static_cast<uint8_t>(addr >> 24),
                         static_cast<uint8_t>(addr >> 16),
                         static_cast<uint8_t>(addr >> 8),
                         static_cast<uint8_t>(addr)};
    b.insert(b.end(), v, v + sizeof v);
}

// A Binding request with the magic cookie (which both classic and RFC 5389
// servers answer) from port 0 of this process: true on an answer.
bool Answers(uint32_t addr, int port) {
    int fd = BindUdp(kLoopback1, 0);
    if (fd < 0) return false;
    uint8_t request[20] = {0x00, 0x01, 0, 0};
    const uint8_t cookie[] = {0x21, 0x12, 0xA4, 0x42};
    for (int i = 4; i < 20; ++i) request[i] = i < 8 ? cookie[i - 4] : static_cast<uint8_t>(i * 7);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(addr);
    to.sin_port = htons(static_cast<uint16_t>(port));
    sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    pollfd p{fd, POLLIN, 0};
    // Any datagram counts, its content is not read. With no answer the call takes the full 100 ms,
    // which paces the retry loop in CoturnServer::Start.
    bool ok = poll(&p, 1, 100) == 1;
    close(fd);
    return ok;
}

}  // namespace

// The caller owns the descriptor. Port 0 lets the kernel choose, and SOCK_CLOEXEC keeps the socket
// out of started programs, which would otherwise hold the port open.
int BindUdp(uint32_t addr, int port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(addr);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

int PortOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

StunAnswer StunHonest(const StunRequest &r) {
    StunAnswer a;
    a.mappedAddr = r.fromAddr;
    a.mappedPort = r.fromPort;
    return a;
}

StunAnswer StunTranslated(const StunRequest &r) {
    StunAnswer a = StunHonest(r);
    a.mappedAddr = kNatAddress;
    return a;
}

// The other fields keep their defaults and go unread, since Serve returns as soon as send is
// false.
StunAnswer StunDropped() {
    StunAnswer a;
    a.send = false;
    return a;
}

// The probe socket finds a candidate port, but another process may take it, or p + 1 may be in
// use, hence up to 50 attempts. The thread starts last, so Run sees m_fd and m_port in their final
// state without a lock.
StunResponder::StunResponder(StunScript script) : m_script(std::move(script)) {
    for (int attempt = 0; attempt < 50 && m_port == 0; ++attempt) {
        int probe = BindUdp(kLoopback1, 0);
        int p = PortOf(probe);
        close(probe);
        // p + 1 has to be a port too: 65536 would be cut to 0 in BindUdp and bind an arbitrary
        // one.
        if (p >= 65535) continue;
        bool ok = true;
        for (int ip = 0; ip < 2; ++ip) {
            for (int port = 0; port < 2; ++port) {
                m_fd[ip][port] = BindUdp(ip ? kLoopback2 : kLoopback1, p + port);
                ok = ok && m_fd[ip][port] >= 0;
            }
        }
        if (ok)
            m_port = static_cast<uint16_t>(p);
        else
            Close();
    }
    m_thread = std::thread([this] { Run(); });
}

StunResponder::~StunResponder() {
    // The order matters: the thread polls these sockets until it sees m_stop, so they may be
    // closed only after the join.
    m_stop = true;
    m_thread.join();
    Close();
}

std::string StunResponder::Name() const { return "127.0.0.1:" + std::to_string(m_port); }

void StunResponder::Close() {
    for (auto &row : m_fd) {
        for (int &fd : row) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
}

void StunResponder::Run() {
    while (!m_stop) {
        pollfd p[4];
        for (int i = 0; i < 4; ++i) p[i] = {m_fd[i / 2][i % 2], POLLIN, 0};
        // The 20 ms timeout bounds how long the destructor waits for an idle thread to notice
        // m_stop.
        if (poll(p, 4, 20) <= 0) continue;
        for (int i = 0; i < 4; ++i) {
            if (p[i].revents & POLLIN) Serve(i / 2, i % 2);
        }
    }
}

void StunResponder::Serve(int ip, int port) {
    uint8_t buf[1024];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(m_fd[ip][port], buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
    if (n < 20) return;
    // Counted before the script is asked, so requests it leaves unanswered show up in RequestsFrom
    // too.
    ++m_perPort[ntohs(from.sin_port)];
    StunRequest r{ip, port, ntohl(from.sin_addr.s_addr), ntohs(from.sin_port), false, false};
    // The bound guarantees the 4-byte attribute header and 4 value bytes. A CHANGE-REQUEST of
    // length 4 moves at by 8, and even length 0 moves it by 4, so the walk ends.
    for (ssize_t at = 20; at + 8 <= n; at += 4 + ((buf[at + 2] << 8) | buf[at + 3])) {
        if (buf[at] == 0 && buf[at + 1] == 3) {
            r.changeIp = buf[at + 7] & 4;
            r.changePort = buf[at + 7] & 2;
        }
        if (buf[at] == 0 && buf[at + 1] == 2 && at + 12 <= n) {
            r.hasResponseAddress = true;
            r.responsePort = static_cast<uint16_t>((buf[at + 6] << 8) | buf[at + 7]);
            r.responseAddr =
                (static_cast<uint32_t>(buf[at + 8]) << 24) | (buf[at + 9] << 16) | (buf[at + 10] << 8) | buf[at + 11];
        }
    }
    StunAnswer a = m_script(r);
    if (!a.send) return;
    const int replyIp = a.honourChange && r.changeIp ? 1 - ip : ip;
    const int replyPort = a.honourChange && r.changePort ? 1 - port : port;
    Bytes reply = {0x01, 0x01, 0, 0};
    // Echoes the 16 bytes after type and length, which hold the transaction ID the client matches
    // replies by.
    reply.insert(reply.end(), buf + 4, buf + 20);
    if (a.withMapped) PutAddress(reply, 0x0001, a.mappedAddr, a.mappedPort);
    PutAddress(reply, 0x0004, replyIp ? kLoopback2 : kLoopback1, static_cast<uint16_t>(m_port + replyPort));
    PutAddress(reply, 0x0005, kLoopback2, static_cast<uint16_t>(m_port + 1));
    // The length leaves out the 20-byte header: 36 with the mapped address, 24 without, so the
    // high byte stays 0.
    reply[3] = static_cast<uint8_t>(reply.size() - 20);
    sockaddr_in to = from;
    if (a.toResponseAddress && r.hasResponseAddress) {
        to.sin_addr.s_addr = htonl(r.responseAddr);
        to.sin_port = htons(r.responsePort);
    }
    auto sendFrom = [this, &to](int i, int p, const Bytes &b) {
        sendto(m_fd[i][p], b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    };
    if (a.brokenOnly) {
        // The header still announces the attributes' length, but none follow.
        sendFrom(replyIp, replyPort, Bytes(reply.begin(), reply.begin() + 20));
        return;
    }
    if (a.wrongIdFirst || a.strayOnly) {
        Bytes stray = reply;
        // Byte 10 lies in the transaction ID, and flipping all its bits makes it differ for
        // certain.
        stray[10] ^= 0xFF;
        stray[24 + 4] = 0;  // and another mapped address
        sendFrom(replyIp, replyPort, stray);
        if (a.strayOnly) return;
    }
    sendFrom(replyIp, replyPort, reply);
}

bool CoturnServer::Available() { return HaveProgram("turnserver"); }

bool CoturnServer::Start(const std::vector<std::string> &extra) {
    // A port found free can be taken by another test before coturn binds it,
    // and the probes then reach that test's peer: give up on a port that
    // does not answer within a few seconds and try another.
    for (int start = 0; start < 3; ++start) {
        m_port = 0;
        for (int attempt = 0; attempt < 20 && m_port == 0; ++attempt) {
            int p = FreePort();
            if (p <= 0 || p >= 65535) continue;
            bool free = true;
            for (uint32_t addr : {kLoopback1, kLoopback2}) {
                for (int port : {p, p + 1}) {
                    int fd = BindUdp(addr, port);
                    free = free && fd >= 0;
                    if (fd >= 0) close(fd);
                }
            }
            if (free) m_port = p;
        }
        if (m_port == 0) return false;
        const std::string port = std::to_string(m_port);
        std::vector<std::string> args = {
            "turnserver",       "-n",        "-S",       "--listening-ip", "127.0.0.1", "--listening-ip", "127.0.0.2",
            "--listening-port", port,        "--no-tls", "--no-dtls",      "--no-cli",  "--simple-log",   "--log-file",
            "stdout",           "--pidfile", m_pidFile};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!m_server.Start(args, TempPath("turnserver.log"))) return false;
        m_server.WatchPidFile(m_pidFile);
        // Both addresses, both ports: the NAT test needs all four.
        bool up = false;
        // 60 probes of up to 100 ms give about six seconds; a process that exits ends the wait
        // early.
        for (int i = 0; i < 60 && !up && m_server.Running(); ++i) up = Answers(kLoopback1, m_port);
        if (up && WaitListening(m_port + 1, false, 5000)) return true;
        Stop();
    }
    return false;
}

void CoturnServer::Stop() {
    m_server.Stop();
    unlink(m_pidFile.c_str());
}

}  // namespace HalynTest
