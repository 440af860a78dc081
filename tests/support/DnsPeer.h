// dnsmasq as the tests' DNS server on 127.0.0.1 and a free port, answering
// only from its command line (--srv-host, --host-record, ...).
#pragma once

#include <string>
#include <vector>

#include "support/PeerProcess.h"

namespace HalynTest {

class DnsmasqServer {
public:
    ~DnsmasqServer() { m_process.Stop(); }
    static bool Available();
    // records: dnsmasq options such as "--srv-host=_sip._udp.a.test,h.a.test,5060,10,20";
    // ttlS: the time to live of every answer.
    bool Start(const std::vector<std::string> &records, int ttlS = 300);
    int Port() const { return m_port; }
    std::string Log() const { return m_process.Log(); }

private:
    int m_port = 0;
    PeerProcess m_process;
};

}  // namespace HalynTest
