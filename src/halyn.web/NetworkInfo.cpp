#include "halyn.web/NetworkInfo.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

using namespace HalynSystem;

namespace HalynWeb {

namespace {

bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

String TypeOf(const char *sysfsRoot, const char *interfaceName) {
    std::string base = std::string(sysfsRoot) + "/class/net/" + interfaceName;
    if (Exists(base + "/wireless") || Exists(base + "/phy80211")) return "wifi";
    // Type 1 with a device behind it: a real Ethernet port, not a veth pair,
    // a bridge or a container's link.
    int type = -1;
    if (FILE *f = fopen((base + "/type").c_str(), "re")) {
        if (fscanf(f, "%d", &type) != 1) type = -1;
        fclose(f);
    }
    if (type == 1 && Exists(base + "/device")) return "ethernet";
    return "other";
}

}  // namespace

String PickNetworkType(const char *sysfsRoot, const Vector<NetworkInterface> &links) {
    for (const NetworkInterface &link : links) {
        if (link.flags & IFF_LOOPBACK) continue;
        if ((link.flags & (IFF_UP | IFF_RUNNING)) != (IFF_UP | IFF_RUNNING)) continue;
        return TypeOf(sysfsRoot, link.name.c_str());
    }
    return String();
}

String GetNetworkType(const char *sysfsRoot) {
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return String();
    Vector<NetworkInterface> links;
    for (struct ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || !entry->ifa_name) continue;
        links.push_back(NetworkInterface{String(entry->ifa_name), entry->ifa_flags});
    }
    freeifaddrs(list);
    return PickNetworkType(sysfsRoot, links);
}

String GetNetworkType() { return GetNetworkType("/sys"); }
String GetCarrier() { return String(); }
String GetCountry() { return String(); }

}  // namespace HalynWeb
