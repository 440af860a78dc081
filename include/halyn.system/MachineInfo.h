// What the library knows of the computer it runs on, read once on first use
// from /proc, /sys, uname and sysconf, and the machine id (the first
// hardware MAC address). GetInstance and DestroyInstance take no lock: the
// SDK's initialisation and shutdown order them. The instance is read-only
// afterwards and may be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halyn.system/MemoryAllocator.h"
#include "halyn.system/String.h"

namespace HalynSystem {

class MachineInfo : public CustomAlloc {
public:
    static MachineInfo *GetInstance();
    // The next GetInstance reads the machine again.
    static void DestroyInstance();

    const String &GetMachineName() const { return m_machineName; }
    const String &GetModel() const { return m_model; }
    const String &GetOS() const { return m_os; }                          // "Linux"
    const String &GetOSRevision() const { return m_osRevision; }          // uname sysname release version
    const String &GetProcessorInfo() const { return m_processorInfo; }    // "1234.<machine>.<model>.<cpus>"
    const String &GetProcessorSpeed() const { return m_processorSpeed; }  // whole MHz
    const String &GetProcessorName() const { return m_processorName; }    // always empty
    const String &GetRAM() const { return m_ram; }                        // whole MiB

    // Nine elements, one per line, no root; every value XML-escaped. The id
    // is asked for anew on each call.
    String ToXml() const;

private:
    MachineInfo();
    MachineInfo(const MachineInfo &) = delete;
    MachineInfo &operator=(const MachineInfo &) = delete;

    String m_machineName;
    String m_model;
    String m_os;
    String m_osRevision;
    String m_processorInfo;
    String m_processorSpeed;
    String m_processorName;
    String m_ram;
};

// The machine id: 12 lower-case hex digits of the first usable hardware MAC
// address. Interfaces without a device behind them (veth, bridges, tunnels)
// and locally administered addresses are skipped, since they change from boot
// to boot. Without any, a random id is made once per process. Never empty;
// the same text for the life of the process.
String get_network_address();

namespace MachineInfoDetail {

// One link-level interface as getifaddrs reports it.
struct LinkAddress {
    const char *name;
    unsigned int flags;  // IFF_* of the entry
    uint8_t bytes[6];
    bool hasDevice;  // /sys/class/net/<name>/device exists
};

// The id of the first qualifying entry, or "" when none qualifies.
String PickNetworkAddress(const LinkAddress *links, size_t count);
// The fragment of ToXml from its nine values in element order: Name, Id,
// OS, Model, OSRevision, ProcessorInfo, ProcessorName, ProcessorSpeedMhz,
// RAMMB.
String BuildXml(const String values[9]);
// & < > " ' as entities; control bytes other than tab, LF and CR dropped
// (XML 1.0 cannot carry them).
String XmlEscape(const String &text);

}  // namespace MachineInfoDetail

}  // namespace HalynSystem
