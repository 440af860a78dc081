#include "support/LocalService.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>

#include "support/Wait.h"

namespace HalynTest {

bool LocalService::Available() {
    return HaveProgram("kamailio") && HaveProgram("kamcmd") && HaveProgram("turnserver") && HaveProgram("python3") &&
           access(Program().c_str(), X_OK) == 0;
}

std::string LocalService::Program() { return std::string(HALYN_BINARY_DIR) + "/tests/halyn_localservice"; }

bool LocalService::Start(int lifetimeS, const std::string &world) {
    Stop();
    // A new folder per start: one that is there already holds another run's
    // endpoints, which read as ready at once and name services long gone. A
    // second start in one process would find the first one's, and pids wrap
    // (at 32768 here) while the folders of earlier runs stay in /tmp.
    static std::atomic<int> starts{0};
    std::string folder = TempPath("localservice_" + std::to_string(++starts) + "_XXXXXX");
    if (!mkdtemp(&folder[0])) return false;
    m_run = folder;
    std::vector<std::string> args = {std::string(HALYN_SOURCE_DIR) + "/scripts/local-service",
                                     "--run",
                                     m_run,
                                     "--lifetime",
                                     std::to_string(lifetimeS),
                                     "--program",
                                     Program()};
    if (!world.empty()) args.insert(args.end(), {"--world", world});
    if (!process.Start(args, m_run + ".out")) return false;
    // The script starts kamailio in a session of its own.
    process.WatchPidFile(m_run + "/kamailio.pid");
    const std::string file = m_run + "/endpoints";
    bool ready =
        WaitUntil([&] { return access(file.c_str(), R_OK) == 0 || !process.Running(); }, 30000) && process.Running();
    // The file is written in one go; read it once it holds the last key.
    ready = ready && WaitUntil(
                         [&] {
                             std::ifstream in(file);
                             std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                             return all.find("\nrun=") != std::string::npos;
                         },
                         5000);
    if (!ready) return false;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) m_endpoints[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return true;
}

void LocalService::Stop() {
    // The script stops what it started at SIGTERM, within a few seconds.
    process.Stop(15000);
    m_endpoints.clear();
}

std::string LocalService::Get(const std::string &key) const {
    auto found = m_endpoints.find(key);
    return found == m_endpoints.end() ? std::string() : found->second;
}

}  // namespace HalynTest
