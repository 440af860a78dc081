#include "support/SipPeers.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/KamailioRpc.h"
#include "support/Net.h"

namespace HalynTest {

namespace {

std::string ReadFile(const std::string &path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void Replace(std::string &s, const std::string &from, const std::string &to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

}  // namespace

std::string SipFixture(const std::string &name) {
    return std::string(HALYN_SOURCE_DIR) + "/tests/fixtures/sip/" + name;
}

bool StartSipp(PeerProcess &child, const std::string &scenario, int port, bool tcp, const std::string &remote,
               const std::string &tag, const std::vector<std::string> &extra) {
    std::vector<std::string> args = {"sipp"};
    if (!remote.empty()) args.push_back(remote);
    std::vector<std::string> more = {"-sf",
                                     SipFixture(scenario),
                                     "-i",
                                     "127.0.0.1",
                                     "-p",
                                     std::to_string(port),
                                     "-m",
                                     "1",
                                     "-timeout",
                                     "20s",
                                     "-timeout_error",
                                     "-nostdin",
                                     "-t",
                                     tcp ? "t1" : "u1"};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return child.Start(args, TempPath("ua_" + tag + ".log"));
}

bool HavePresenceServer() {
    return HaveProgram("kamailio") && access("/usr/lib/x86_64-linux-gnu/kamailio/modules/presence_xml.so", R_OK) == 0;
}

bool StartPresenceServer(PeerProcess &kam, int port, const std::string &tag, const std::vector<std::string> &defines) {
    std::string dir = TempPath(tag);
    mkdir(dir.c_str(), 0700);
    for (const char *table : {"presentity", "active_watchers", "watchers", "xcap", "version"}) {
        std::ifstream in(std::string("/usr/share/kamailio/dbtext/kamailio/") + table, std::ios::binary);
        std::ofstream out(dir + "/" + table, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        if (!in || !out) return false;
    }
    std::vector<std::string> args = {"kamailio",
                                     "-f",
                                     SipFixture("kamailio/presence.cfg"),
                                     "-l",
                                     "udp:127.0.0.1:" + std::to_string(port),
                                     "-A",
                                     "DB_URL=\"text://" + dir + "\""};
    for (const std::string &d : defines) {
        args.push_back("-A");
        args.push_back(d);
    }
    args.insert(args.end(), {"-DD", "-E", "-Y", dir, "-w", dir, "-P", dir + "/kamailio.pid"});
    if (!kam.Start(args, TempPath(tag + ".log"))) return false;
    kam.WatchPidFile(dir + "/kamailio.pid");
    return true;
}

bool KamailioRegistrar::Start(const char *password, const std::vector<std::string> &defines) {
    secondPort = 0;
    return StartOn(password, defines);
}

bool KamailioRegistrar::StartTwoPorts(bool refuseSecond, const char *password,
                                      const std::vector<std::string> &defines) {
    port = FreePort();
    do {
        secondPort = FreePort();
    } while (secondPort == port);
    std::vector<std::string> all = defines;
    if (refuseSecond) all.push_back("REFUSE_PORT=" + std::to_string(secondPort));
    return StartOn(password, all);
}

bool KamailioRegistrar::StartOn(const char *password, const std::vector<std::string> &defines) {
    if (secondPort == 0) port = FreePort();
    dir = TempPath("ua_registrar");
    mkdir(dir.c_str(), 0700);
    ctl = "unix:" + dir + "/ctl";
    std::vector<std::string> args = {"kamailio",
                                     "-f",
                                     SipFixture("kamailio/registrar.cfg"),
                                     "-l",
                                     "udp:127.0.0.1:" + std::to_string(port),
                                     "-l",
                                     "tcp:127.0.0.1:" + std::to_string(port),
                                     "-A",
                                     "CTL_SOCKET=\"" + ctl + "\"",
                                     "-DD",
                                     "-E",
                                     "-Y",
                                     dir,
                                     "-w",
                                     dir,
                                     "-P",
                                     dir + "/kamailio.pid"};
    if (secondPort != 0) {
        for (const char *proto : {"udp", "tcp"}) {
            args.push_back("-l");
            args.push_back(std::string(proto) + ":127.0.0.1:" + std::to_string(secondPort));
        }
    }
    if (password != nullptr) {
        args.push_back("-A");
        args.push_back(std::string("TEST_PASSWORD=\"") + password + "\"");
    }
    for (const std::string &d : defines) {
        args.push_back("-A");
        args.push_back(d);
        if (d != "WITH_MESSAGES") continue;
        for (const char *table : {"silo", "version"}) {
            std::string text = ReadFile(std::string("/usr/share/kamailio/dbtext/kamailio/") + table);
            // msilo leaves the Call-ID and status empty; the packaged table
            // would refuse the row.
            Replace(text, "callid(string)", "callid(string,null)");
            Replace(text, "status(int)", "status(int,null)");
            std::ofstream out(dir + "/" + table, std::ios::binary | std::ios::trunc);
            out << text;
            if (text.empty() || !out) return false;
        }
        args.push_back("-A");
        args.push_back("DB_URL=\"text://" + dir + "\"");
        args.push_back("-A");
        args.push_back("MSILO_PROXY=\"sip:127.0.0.1:" + std::to_string(port) + "\"");
    }
    if (!process.Start(args, TempPath("ua_registrar.log"))) return false;
    process.WatchPidFile(dir + "/kamailio.pid");
    return WaitListening(port, false) &&
           WaitListening(port, true) &&
           (secondPort == 0 || (WaitListening(secondPort, false) && WaitListening(secondPort, true)));
}

bool KamailioRegistrar::SetAccount(const std::string &user, const std::string &password) {
    return KamailioCall(ctl, "htable.sets", {"accounts", user, password});
}

bool KamailioRegistrar::AddBinding(const std::string &user, int port) {
    RunCommand({"kamcmd", "-s", ctl, "ul.rm", "location", user}, 5000);  // none yet is fine
    return RunCommand({"kamcmd", "-s", ctl, "ul.add", "location", user,
                       "sip:" + user + "@127.0.0.1:" + std::to_string(port), "3600", "1.0", ".", "0", "0", "0"},
                      5000) == 0;
}

std::string KamailioRegistrar::Lookup(const char *user) {
    // kamcmd runs as a bounded peer of its own; its output is the answer.
    PeerProcess kamcmd;
    if (!kamcmd.Start({"kamcmd", "-s", ctl, "ul.lookup", "location", user}, TempPath("ua_kamcmd.log"))) return "";
    kamcmd.Wait(5000);
    return kamcmd.Log();
}

BaresipPeer::BaresipPeer() {
    dir = TempPath("ua_baresip");
    mkdir(dir.c_str(), 0700);
}

BaresipPeer::~BaresipPeer() {
    process.Stop();
    // Everything it wrote (config, WAVs, recordings, its own state files).
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") unlink((dir + "/" + name).c_str());
        }
        closedir(d);
    }
    rmdir(dir.c_str());
}

bool BaresipPeer::Available() { return HaveProgram("baresip") && HaveProgram("sox"); }

bool BaresipPeer::Start(int port, double seconds, int runS, const std::string &dial) {
    return StartWith(port, seconds, runS, dial, "", "");
}

bool BaresipPeer::StartRegistered(int port, double seconds, int runS, const std::string &registrar,
                                  const std::string &dial) {
    return StartWith(port, seconds, runS, dial, registrar, "module\t\t\tsndfile.so\nsnd_path\t\t" + dir + "\n");
}

std::string BaresipPeer::RecordedWav() const {
    std::string found;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (found.empty() && name.rfind("dump-", 0) == 0 && name.find("-dec.wav") != std::string::npos) {
                found = dir + "/" + name;
            }
        }
        closedir(d);
    }
    return found;
}

bool BaresipPeer::StartWith(int port, double seconds, int runS, const std::string &dial, const std::string &registrar,
                            const std::string &extraConfig) {
    std::string wav = dir + "/tone.wav";
    if (RunCommand({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", std::to_string(seconds), "sine",
                    "440"}) != 0) {
        return false;
    }
    // baresip also listens for TLS on port + 1 and gives up when that is
    // taken (by a peer of a test running beside this one): its port moves
    // to one with a free neighbour, which Port() tells.
    for (int attempt = 0; attempt < 20 && !TcpFree(port + 1); ++attempt) port = FreePort();
    m_port = port;
    std::string config = ReadFile(SipFixture("baresip/config"));
    int rtp = FreePort();
    Replace(config, "@PORT@", std::to_string(port));
    Replace(config, "@WAV@", wav);
    Replace(config, "@RTP@", std::to_string(rtp));
    Replace(config, "@RTPEND@", std::to_string(rtp + 9));
    std::ofstream(dir + "/config") << config << extraConfig;
    if (registrar.empty()) {
        std::ofstream(dir + "/accounts") << ReadFile(SipFixture("baresip/accounts"));
    } else {
        std::string accounts = ReadFile(SipFixture("baresip/accounts_registered"));
        Replace(accounts, "@REGISTRAR@", registrar);
        std::ofstream(dir + "/accounts") << accounts;
    }
    std::vector<std::string> args = {"baresip", "-f", dir, "-t", std::to_string(runS)};
    if (!dial.empty()) {
        args.push_back("-e");
        args.push_back("/dial " + dial);
    }
    return process.Start(args, TempPath("ua_baresip.log"));
}

RawUdpPeer::RawUdpPeer() : RawUdpPeer(0) {}

RawUdpPeer::RawUdpPeer(int port) {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t l = sizeof a;
    getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &l);
    m_port = ntohs(a.sin_port);
}

RawUdpPeer::~RawUdpPeer() { close(m_fd); }

std::string RawUdpPeer::Recv(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return std::string();
    std::vector<char> buf(70000);
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ssize_t n = recvfrom(m_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr *>(&from), &fl);
    if (n <= 0) return std::string();
    m_last = from;
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::vector<std::string> RawUdpPeer::RecvAll(int timeoutMs) {
    std::vector<std::string> all;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) return all;
        std::string d = Recv(left);
        if (!d.empty()) all.push_back(d);
    }
}

void RawUdpPeer::SendTo(int port, const std::string &text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    sendto(m_fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

void RawUdpPeer::Reply(const std::string &request, int code, const std::string &reason, const std::string &extra) {
    std::string out = "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\n";
    for (const char *name : {"Via", "v", "From", "f", "To", "t", "Call-ID", "i", "CSeq"}) {
        std::string line = HeaderLine(request, name);
        if (line.empty()) continue;
        if (std::strcmp(name, "To") == 0 || std::strcmp(name, "t") == 0) line += ";tag=peer1";
        out += line + "\r\n";
    }
    out += extra + "Content-Length: 0\r\n\r\n";
    sendto(m_fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr *>(&m_last), sizeof m_last);
}

std::string RawUdpPeer::HeaderLine(const std::string &text, const std::string &name) {
    size_t pos = text.find("\r\n");
    while (pos != std::string::npos) {
        pos += 2;
        size_t eol = text.find("\r\n", pos);
        std::string line = text.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        if (line.empty()) return std::string();
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string n = line.substr(0, colon);
            while (!n.empty() && n.back() == ' ') n.pop_back();
            if (n == name) return line;
        }
        pos = eol;
    }
    return std::string();
}

}  // namespace HalynTest
