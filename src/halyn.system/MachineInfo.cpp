#include "halyn.system/MachineInfo.h"

#include <errno.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "halyn.system/Log.h"
#include "halyn.system/StringStream.h"

namespace HalynSystem {

namespace {

MachineInfo *s_instance = nullptr;

// First line of a small text file, without its line break; "" when unreadable.
String ReadFirstLine(const char *path) {
    FILE *file = std::fopen(path, "re");
    if (!file) return String();
    char buffer[1024];
    size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[n] = 0;
    // Device-tree texts end in a 0 byte, sysfs texts in a line feed.
    size_t end = std::strcspn(buffer, "\n");
    while (end > 0 && (buffer[end - 1] == ' ' || buffer[end - 1] == '\r')) --end;
    return String(buffer, end);
}

String ReadModel(const struct utsname *name) {
    String model = ReadFirstLine("/sys/class/dmi/id/product_name");
    if (model.empty()) model = ReadFirstLine("/proc/device-tree/model");
    if (model.empty() && name) model = name->machine;
    return model;
}

// Whole MHz: the highest frequency cpufreq knows (kHz), else /proc/cpuinfo.
String ReadProcessorSpeed() {
    String khz = ReadFirstLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
    if (!khz.empty()) {
        char *end = nullptr;
        unsigned long long value = std::strtoull(khz.c_str(), &end, 10);
        if (end != khz.c_str() && value > 0) {
            StringStream out;
            out << static_cast<unsigned long long>(value / 1000);
            return out.str();
        }
    }
    FILE *file = std::fopen("/proc/cpuinfo", "re");
    if (!file) return String();
    char line[512];
    String result;
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "cpu MHz", 7) != 0) continue;
        const char *colon = std::strchr(line, ':');
        if (!colon) break;
        char *end = nullptr;
        unsigned long long mhz = std::strtoull(colon + 1, &end, 10);
        if (end != colon + 1) {
            StringStream out;
            out << mhz;
            result = out.str();
        }
        break;
    }
    std::fclose(file);
    return result;
}

String RandomMachineId() {
    uint8_t bytes[6] = {0, 0, 0, 0, 0, 0};
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += static_cast<size_t>(n);
    }
    char text[13];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return String(text);
}

bool HasDevice(const char *interfaceName) {
    char path[128];
    int n = std::snprintf(path, sizeof path, "/sys/class/net/%s/device", interfaceName);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return false;
    struct stat st;
    return ::stat(path, &st) == 0;
}

// The search over this machine's interfaces: "" when none qualifies or the
// enumeration fails.
String SearchInterfaces() {
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        int error = errno;
        if (GetLogMask() & LogError) {
            StringStream message;
            message << "getifaddrs(2) failed, "
                    << "(*__error())"
                    << "=" << error;
            Log::Write(LogError, __FILE__, __LINE__, "HalynSystem::String __get_network_address()", message.str());
        }
        return String();
    }
    MachineInfoDetail::LinkAddress links[64];
    size_t count = 0;
    for (struct ifaddrs *entry = list; entry && count < 64; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || !entry->ifa_name) continue;
        const struct sockaddr_ll *link = reinterpret_cast<const struct sockaddr_ll *>(entry->ifa_addr);
        if (link->sll_halen != 6) continue;
        MachineInfoDetail::LinkAddress &out = links[count++];
        out.name = entry->ifa_name;
        out.flags = entry->ifa_flags;
        std::memcpy(out.bytes, link->sll_addr, 6);
        out.hasDevice = HasDevice(entry->ifa_name);
    }
    String id = MachineInfoDetail::PickNetworkAddress(links, count);
    freeifaddrs(list);
    return id;
}

String AppendElement(const char *name, const String &value) {
    String out;
    out += "<";
    out += name;
    out += ">";
    out += MachineInfoDetail::XmlEscape(value);
    out += "</";
    out += name;
    out += ">\n";
    return out;
}

}  // namespace

namespace MachineInfoDetail {

String PickNetworkAddress(const LinkAddress *links, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const LinkAddress &link = links[i];
        if (link.flags & IFF_LOOPBACK) continue;
        if (!(link.flags & (IFF_UP | IFF_BROADCAST | IFF_RUNNING))) continue;
        if (!link.hasDevice) continue;
        // Locally administered (and multicast) addresses are not burnt in.
        if (link.bytes[0] & 0x03) continue;
        bool allZero = true;
        for (int b = 0; b < 6; ++b) allZero = allZero && link.bytes[b] == 0;
        if (allZero) continue;
        char text[13];
        std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", link.bytes[0], link.bytes[1], link.bytes[2],
                      link.bytes[3], link.bytes[4], link.bytes[5]);
        return String(text);
    }
    return String();
}

String BuildXml(const String values[9]) {
    static const char *const names[9] = {
        "Name", "Id", "OS", "Model", "OSRevision", "ProcessorInfo", "ProcessorName", "ProcessorSpeedMhz", "RAMMB"};
    String xml;
    for (int i = 0; i < 9; ++i) xml += AppendElement(names[i], values[i]);
    return xml;
}

String XmlEscape(const String &text) {
    String out;
    out.reserve(text.length());
    for (size_t i = 0; i < text.length(); ++i) {
        unsigned char c = static_cast<unsigned char>(text.c_str()[i]);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out.push_back(static_cast<char>(c));
            break;
        }
    }
    return out;
}

}  // namespace MachineInfoDetail

String get_network_address() {
    // Found once per process: a machine without a usable hardware address
    // must still keep one id for the life of the process. Held in plain
    // storage so nothing of the library allocator outlives shutdown.
    static std::once_flag once;
    static char cached[13];
    std::call_once(once, [] {
        String id = SearchInterfaces();
        if (id.empty()) id = RandomMachineId();
        std::snprintf(cached, sizeof cached, "%s", id.c_str());
    });
    return String(cached);
}

MachineInfo *MachineInfo::GetInstance() {
    if (!s_instance) s_instance = new MachineInfo();
    return s_instance;
}

void MachineInfo::DestroyInstance() {
    delete s_instance;
    s_instance = nullptr;
}

MachineInfo::MachineInfo() : m_os("Linux") {
    struct utsname name;
    bool haveName = ::uname(&name) == 0;
    m_model = ReadModel(haveName ? &name : nullptr);

    char host[1024];
    if (::gethostname(host, sizeof host) == 0) {
        host[sizeof host - 1] = 0;
        m_machineName = host;
    }

    if (haveName) {
        m_osRevision = String(name.sysname) + " " + name.release + " " + name.version;
        long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
        if (cpus > 0 && !m_model.empty()) {
            StringStream info;
            info << 1234u << "." << name.machine << "." << m_model << "." << static_cast<unsigned int>(cpus);
            m_processorInfo = info.str();
        }
    }

    m_processorSpeed = ReadProcessorSpeed();

    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        StringStream ram;
        ram << static_cast<unsigned long long>(
            (static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize)) >> 20);
        m_ram = ram.str();
    }
}

String MachineInfo::ToXml() const {
    const String values[9] = {m_machineName,   get_network_address(), m_os, m_model, m_osRevision, m_processorInfo,
                              m_processorName, m_processorSpeed,      m_ram};
    return MachineInfoDetail::BuildXml(values);
}

}  // namespace HalynSystem
