/*
 * Starts the Python echo server and treats its growing log as the only channel back: the first
 * line gives readiness and ports, later lines give logins and datagrams. The log is parsed afresh
 * on each query, so a result covers what was written up to that moment.
 */
#include "support/EchoServerPeer.h"

#include <sstream>

#include "support/Wait.h"

namespace HalynTest {

bool EchoServerPeer::Start(const std::string &knob, int lifetimeSeconds) {
    if (!HaveProgram("python3")) return false;
    const std::string script = std::string(HALYN_SOURCE_DIR) + "/tests/fixtures/echoserver/echoserver.py";
    if (!m_process.Start({"python3", "-u", script, "--knob", knob, "--lifetime", std::to_string(lifetimeSeconds)},
                         TempPath("echoserver-" + knob + ".log")))
        return false;
    // An early exit also ends the wait, so a script that dies at once does not cost the full ten
    // seconds; the READY check below then rejects it.
    bool ready =
        WaitUntil([&] { return m_process.Log().find('\n') != std::string::npos || !m_process.Running(); }, 10000);
    std::istringstream first(m_process.Log());
    std::string word;
    if (!ready || !(first >> word) || word != "READY") return false;
    first >> m_tcp >> m_sip >> m_sip2 >> m_rtp >> m_rtcp;
    return m_rtcp > 0;
}

int EchoServerPeer::Logins() const {
    std::istringstream lines(m_process.Log());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) count += line.rfind("LOGIN ", 0) == 0;
    return count;
}

std::vector<EchoServerPeer::Datagram> EchoServerPeer::Datagrams() const {
    std::vector<Datagram> out;
    std::istringstream lines(m_process.Log());
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string tag, port, hex;
        size_t length = 0;
        if (!(words >> tag >> port >> length) || tag != "DATAGRAM") continue;
        words >> hex;
        Datagram d{port, std::string()};
        // Two hex digits make one byte: "4f4b" gives 0x4f, 0x4b, or "OK". An odd last digit is
        // dropped.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            d.bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        out.push_back(d);
    }
    return out;
}

}  // namespace HalynTest
