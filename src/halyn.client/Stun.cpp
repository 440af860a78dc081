#include "halyn.client/Stun.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <mutex>
#include <string>

#include "halyn.client/HnInet.h"
#include "halyn.client/Udp.h"
#include "halyn.system/Log.h"

using namespace HalynClient;

namespace {

std::mutex g_settingsLock;
StunSettings g_settings;

// One request with its retransmissions; the reply lands in reply.
bool Exchange(int sendSocket, int recvSocket, const CSTUNMessage &request, unsigned int server,
              unsigned short serverPort, const std::vector<int> &waitsMs, CSTUNMessage *reply,
              unsigned int *fromAddress, unsigned short *fromPort) {
    const STUN_TRANSACTION_ID id = request.GetSTUNHeader().id;
    for (int waitMs : waitsMs) {
        if (!request.SendTo(sendSocket, server, serverPort)) return false;
        unsigned int address = 0;
        unsigned short port = 0;
        // A reply that does not decode, or answers someone else, counts as
        // none: the next send goes at once.
        if (reply->RecvFrom(recvSocket, &address, &port, waitMs) && reply->GetSTUNHeader().id == id) {
            *fromAddress = address;
            *fromPort = port;
            return true;
        }
    }
    return false;
}

}  // namespace

void STUN_SetSettings(const StunSettings &settings) {
    std::lock_guard<std::mutex> hold(g_settingsLock);
    g_settings = settings;
}

StunSettings STUN_GetSettings() {
    std::lock_guard<std::mutex> hold(g_settingsLock);
    return g_settings;
}

bool STUN_RunTest(unsigned long localAddress, unsigned short *localPort, unsigned int server, unsigned short serverPort,
                  bool changeIp, bool changePort, CSTUNMessage *reply, unsigned int *fromAddress,
                  unsigned short *fromPort) {
    if (!HN_CHECK(serverPort != 0 && reply != nullptr && fromAddress != nullptr && fromPort != nullptr,
                  "serverPort != 0 && reply && fromAddress && fromPort"))
        return false;
    const StunSettings settings = STUN_GetSettings();
    int fd = UDP_OpenSocket(localAddress, localPort);
    if (fd < 0) return false;
    CSTUNMessage request(STUN_BINDING_REQUEST);
    if (changeIp || changePort) request.SetChangeRequestAttribute(changeIp, changePort);
    bool answered =
        Exchange(fd, fd, request, server, serverPort, settings.bindingWaitsMs, reply, fromAddress, fromPort);
    UDP_CloseSocket(fd);
    return answered;
}

bool STUN_IsOpenInternet(unsigned long localAddress, unsigned int server, unsigned short serverPort,
                         unsigned int publicAddress) {
    if (!HN_CHECK(serverPort != 0 && publicAddress != 0, "serverPort != 0 && publicAddress != 0")) return false;
    const StunSettings settings = STUN_GetSettings();
    int first = UDP_OpenSocket(localAddress, nullptr);
    if (first < 0) return false;
    unsigned short secondPort = 0;
    int second = UDP_OpenSocket(localAddress, &secondPort);
    if (second < 0) {
        UDP_CloseSocket(first);
        return false;
    }
    CSTUNMessage request(STUN_BINDING_REQUEST);
    request.SetChangeRequestAttribute(true, true);
    request.SetResponseAddressAttribute(publicAddress, secondPort);
    CSTUNMessage reply(0);
    unsigned int from = 0;
    unsigned short fromPort = 0;
    bool open =
        Exchange(first, second, request, server, serverPort, settings.openInternetWaitsMs, &reply, &from, &fromPort) &&
        from != server && fromPort != serverPort;
    UDP_CloseSocket(first);
    UDP_CloseSocket(second);
    return open;
}

void STUN_GetResult(unsigned int server, unsigned short serverPort, STUN_RESULT_FOR_PRIVATE_IP *record) {
    if (!HN_CHECK(serverPort != 0 && record != nullptr, "serverPort != 0 && record != NULL")) return;
    const unsigned long local = record->privateAddress;
    record->publicAddress = 0xFFFFFFFFu;
    unsigned int from = 0;
    unsigned short fromPort = 0;

    CSTUNMessage test1(0);
    unsigned short localPort = 0;
    if (!STUN_RunTest(local, &localPort, server, serverPort, false, false, &test1, &from, &fromPort)) {
        record->resultCode = 8;
        return;
    }
    if (!test1.CheckMandatoryResponseAttributes()) {
        record->resultCode = 0;
        return;
    }
    const STUN_ADDRESS_ATTRIBUTE mapped = test1.GetMappedAddressAttribute();
    if (mapped.port != localPort) {
        record->resultCode = 7;
        return;
    }

    CSTUNMessage test2(0);
    const bool answered2 = STUN_RunTest(local, nullptr, server, serverPort, true, true, &test2, &from, &fromPort);
    if (mapped.address != record->privateAddress) {
        // Behind address translation.
        if (answered2) {
            if (!test2.CheckMandatoryResponseAttributes()) {
                record->resultCode = 0;
                return;
            }
            record->resultCode = 3;
            record->publicAddress = mapped.address;
            return;
        }
        CSTUNMessage test1b(0);
        if (!STUN_RunTest(local, nullptr, test1.GetChangedAddressAttribute().address, serverPort, false, false, &test1b,
                          &from, &fromPort)) {
            record->resultCode = 8;
            return;
        }
        if (!test1b.CheckMandatoryResponseAttributes()) {
            record->resultCode = 0;
            return;
        }
        // Each test opens its own socket, so only the addresses compare.
        if (test1b.GetMappedAddressAttribute().address != mapped.address) {
            record->resultCode = 7;
            return;
        }
        CSTUNMessage test3(0);
        record->resultCode =
            STUN_RunTest(local, nullptr, server, serverPort, false, true, &test3, &from, &fromPort) ? 4 : 5;
        record->publicAddress = mapped.address;
        return;
    }
    // No translation.
    if (!answered2) {
        record->resultCode = 6;
        record->publicAddress = mapped.address;
        return;
    }
    if (!test2.CheckMandatoryResponseAttributes()) {
        record->resultCode = 0;
        return;
    }
    record->publicAddress = mapped.address;
    record->resultCode = STUN_IsOpenInternet(local, server, serverPort, mapped.address) ? 1 : 2;
}

bool STUN_ParseNthServer(const char *list, unsigned int n, char *buffer, unsigned long length) {
    if (!HN_CHECK(list != nullptr && buffer != nullptr && length > 0, "list && buffer && length > 0")) return false;
    buffer[0] = '\0';
    unsigned int index = 0;
    const char *at = list;
    while (*at != '\0') {
        while (*at == ',') ++at;  // empty entries do not count
        if (*at == '\0') break;
        const char *end = std::strchr(at, ',');
        size_t size = end == nullptr ? std::strlen(at) : static_cast<size_t>(end - at);
        if (index == n) {
            if (size > length - 1) size = length - 1;
            std::memcpy(buffer, at, size);
            buffer[size] = '\0';
            return true;
        }
        ++index;
        at += size;
    }
    return true;
}

unsigned int STUN_TestServers(unsigned long localAddress, const char *list) {
    if (list == nullptr) return 0xFFFFFFFFu;
    const unsigned short port = STUN_GetSettings().serverPort;
    char name[256];
    for (unsigned int index = 0;; ++index) {
        STUN_ParseNthServer(list, index, name, sizeof name);
        if (name[0] == '\0') return 0xFFFFFFFFu;
        uint32_t address = 0;
        if (!HnResolveIpv4(name, &address) || address == 0) continue;
        CSTUNMessage reply(0);
        unsigned int from = 0;
        unsigned short fromPort = 0;
        if (STUN_RunTest(localAddress, nullptr, address, port, false, false, &reply, &from, &fromPort)) return index;
    }
}
