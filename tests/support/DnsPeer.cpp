/*
 * Runs dnsmasq on a free loopback port and reports success only when that port is seen listening.
 */
#include "support/DnsPeer.h"

#include "support/Net.h"

namespace HalynTest {

bool DnsmasqServer::Available() { return HaveProgram("dnsmasq"); }

bool DnsmasqServer::Start(const std::vector<std::string> &records, int ttlS) {
    m_port = FreePort();
    if (m_port <= 0) return false;
    std::vector<std::string> args = {"dnsmasq",
                                     "--no-daemon",
                                     "--listen-address=127.0.0.1",
                                     "--port=" + std::to_string(m_port),
                                     "--bind-interfaces",
                                     "--no-resolv",
                                     "--no-hosts",
                                     "--pid-file=",
                                     "--local-ttl=" + std::to_string(ttlS),
                                     "--log-facility=-"};
    // Appended after the fixed options, which cut dnsmasq off from resolv.conf and the hosts file,
    // so names resolve from these records alone.
    args.insert(args.end(), records.begin(), records.end());
    // A started process may not have bound its port yet, hence the wait.
    return m_process.Start(args, TempPath("dnsmasq.log")) && WaitListening(m_port, false, 5000);
}

}  // namespace HalynTest
