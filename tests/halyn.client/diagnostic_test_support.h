// Seams of the connectivity tests: a resolver that knows only dotted
// addresses and "localhost" and records what it was asked, the loopback as
// the local address, and STUN sent to the responder's port on a short
// schedule. Installed by the fixture and undone after each test.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>

#include <mutex>
#include <string>
#include <vector>

#include "halyn.client/NetworkDiagnosticImpl.h"
#include "halyn.client/Stun.h"
#include "support/EchoServerPeer.h"
#include "support/StunPeers.h"

namespace HalynClientTest {

using namespace HalynClient;

inline std::string Std(const HalynSystem::String &s) { return std::string(s.c_str(), s.length()); }

// Open descriptors of this process.
inline int OpenDescriptors() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

class DiagnosticSeams : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(0, stun.Port());
        NetworkDiagnosticSettings settings;
        settings.probeName = "localhost";
        settings.resolve = [this](const char *name, uint32_t *address) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_resolved.push_back(name);
            }
            in_addr a;
            if (inet_pton(AF_INET, name, &a) == 1) {
                *address = ntohl(a.s_addr);
                return true;
            }
            if (std::string(name) == "localhost") {
                *address = HalynTest::kLoopback1;
                return true;
            }
            return false;
        };
        settings.findLocalAddress = [this](const HalynSystem::String &, HalynSystem::String &out) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_resolved.push_back("<local>");
            }
            out.append(m_localAddress.c_str());
            return !m_localAddress.empty();
        };
        NetworkDiagnosticImpl::SetSettings(settings);
        StunSettings stunSettings;
        stunSettings.serverPort = stun.Port();
        stunSettings.bindingWaitsMs = {50, 50, 50};
        STUN_SetSettings(stunSettings);
    }
    void TearDown() override {
        NetworkDiagnosticImpl::SetSettings(NetworkDiagnosticSettings());
        STUN_SetSettings(StunSettings());
    }
    std::vector<std::string> Resolved() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_resolved;
    }

    HalynTest::StunResponder stun{HalynTest::StunHonest};
    std::string m_localAddress = "127.0.0.1";
    std::mutex m_lock;
    std::vector<std::string> m_resolved;
};

}  // namespace HalynClientTest
