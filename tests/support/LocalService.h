// The whole local service (scripts/local-service) for a test: kamailio, the
// media-server stand-in, coturn, the echo-server stand-in and the account
// service on free 127.0.0.1 ports, its logs in one run folder. Stopped with
// everything it started when the object goes.
#pragma once

#include <map>
#include <string>

#include "support/PeerProcess.h"

namespace HalynTest {

class LocalService {
public:
    LocalService() = default;
    ~LocalService() { Stop(); }
    LocalService(const LocalService &) = delete;
    LocalService &operator=(const LocalService &) = delete;

    static bool Available();
    // The account-service program the script is given.
    static std::string Program();
    // world: a world file, or "" for the default one. True once every
    // service answers (within 30 s).
    bool Start(int lifetimeS = 120, const std::string &world = "");
    void Stop();

    // An endpoint the script printed: account_service, sip_proxy,
    // sip_domain, media_server_sip, media_server_control, stun, echo_server,
    // run; "" when unknown.
    std::string Get(const std::string &key) const;
    const std::string &RunFolder() const { return m_run; }

    PeerProcess process;

private:
    std::string m_run;
    std::map<std::string, std::string> m_endpoints;
};

}  // namespace HalynTest
