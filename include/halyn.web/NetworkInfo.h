// What kind of link the machine is on: "wifi", "ethernet", "other", or ""
// when no interface is up and running. Read from the interface list and,
// per interface, from sysfs below sysfsRoot (a fake tree in tests).
#pragma once

#include "halyn.system/String.h"
#include "halyn.system/Vector.h"

namespace HalynWeb {

HalynSystem::String GetNetworkType();
HalynSystem::String GetNetworkType(const char *sysfsRoot);
struct NetworkInterface {
    HalynSystem::String name;
    unsigned int flags;  // IFF_* of the link
};
// The answer for the first interface that is up and running and not the
// loopback, in list order.
HalynSystem::String PickNetworkType(const char *sysfsRoot, const HalynSystem::Vector<NetworkInterface> &links);
// Always empty: nothing tells a carrier or a country here.
HalynSystem::String GetCarrier();
HalynSystem::String GetCountry();

}  // namespace HalynWeb
