#include <gtest/gtest.h>

#include <dirent.h>
#include <net/if.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "halyn.system/MachineInfo.h"

using namespace HalynSystem;
using MachineInfoDetail::LinkAddress;

namespace {

std::string S(const String &s) { return std::string(s.c_str(), s.length()); }

// xmllint's verdict on a fragment wrapped in one root element.
bool WellFormed(const std::string &fragment) {
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0) return true;
    FILE *p = popen("xmllint --noout - 2>/dev/null", "w");
    if (!p) return false;
    std::string doc = "<Machine>" + fragment + "</Machine>";
    std::fwrite(doc.data(), 1, doc.size(), p);
    return pclose(p) == 0;
}

bool IsMachineId(const std::string &id) {
    if (id.size() != 12) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// This machine's interfaces as sysfs shows them, read apart from the code
// under test: the MACs an id may come from, and the ones it must never be.
struct SysfsLinks {
    std::set<std::string> usable, refused;
};

std::string FirstLine(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

SysfsLinks ReadSysfsLinks() {
    SysfsLinks links;
    DIR *dir = opendir("/sys/class/net");
    if (!dir) return links;
    while (struct dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string base = "/sys/class/net/" + name;
        std::string mac = FirstLine(base + "/address");
        if (mac.size() != 17) continue;  // not a six-byte link address
        std::string id;
        for (char c : mac)
            if (c != ':') id.push_back(c);
        unsigned flags = unsigned(std::strtoul(FirstLine(base + "/flags").c_str(), nullptr, 16));
        struct stat st;
        bool device = stat((base + "/device").c_str(), &st) == 0;
        bool local = std::strtoul(id.substr(0, 2).c_str(), nullptr, 16) & 0x03;
        bool zero = id == "000000000000";
        bool live = (flags & (IFF_UP | IFF_BROADCAST | IFF_RUNNING)) && !(flags & IFF_LOOPBACK);
        if (device && !local && !zero && live)
            links.usable.insert(id);
        else if (!zero)
            links.refused.insert(id);
    }
    closedir(dir);
    return links;
}

}  // namespace

TEST(MachineInfo, DescribesThisMachineAsWellFormedXml) {
    MachineInfo *info = MachineInfo::GetInstance();
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(info, MachineInfo::GetInstance());
    EXPECT_EQ("Linux", S(info->GetOS()));
    EXPECT_FALSE(info->GetMachineName().empty());
    EXPECT_FALSE(info->GetModel().empty());
    EXPECT_EQ(0u, info->GetOSRevision().find("Linux "));
    EXPECT_EQ(0u, info->GetProcessorInfo().find("1234."));
    EXPECT_TRUE(info->GetProcessorName().empty());
    EXPECT_GT(std::atoi(info->GetRAM().c_str()), 0);

    std::string xml = S(info->ToXml());
    const char *elements[] = {
        "Name", "Id", "OS", "Model", "OSRevision", "ProcessorInfo", "ProcessorName", "ProcessorSpeedMhz", "RAMMB"};
    size_t pos = 0;
    for (const char *e : elements) {
        SCOPED_TRACE(e);
        std::string open = std::string("<") + e + ">";
        size_t at = xml.find(open, pos);
        ASSERT_EQ(pos, at);  // in order, each line starts with the next element
        size_t eol = xml.find('\n', at);
        ASSERT_NE(std::string::npos, eol);
        std::string close = std::string("</") + e + ">";
        EXPECT_EQ(eol - close.size(), xml.find(close, at));
        pos = eol + 1;
    }
    EXPECT_EQ(xml.size(), pos);
    EXPECT_NE(std::string::npos, xml.find("<ProcessorName></ProcessorName>\n"));
    EXPECT_NE(std::string::npos, xml.find("<OS>Linux</OS>\n"));
    EXPECT_TRUE(WellFormed(xml)) << xml;

    MachineInfo::DestroyInstance();
    MachineInfo *again = MachineInfo::GetInstance();
    EXPECT_EQ(S(again->GetMachineName()), S(MachineInfo::GetInstance()->GetMachineName()));
    MachineInfo::DestroyInstance();
}

TEST(MachineInfo, EveryValueIsEscaped) {
    const String values[9] = {String("host&<evil>"),
                              String("0a1b2c3d4e5f"),
                              String("Linux"),
                              String("Model \"Q\" 'R'"),
                              String("Linux 6.1 #1 SMP\x01"),
                              String("1234.x86_64.a&b.8"),
                              String(),
                              String("2400"),
                              String("16000")};
    std::string xml = S(MachineInfoDetail::BuildXml(values));
    EXPECT_EQ(0u, xml.find("<Name>host&amp;&lt;evil&gt;</Name>\n<Id>0a1b2c3d4e5f</Id>\n"));
    EXPECT_NE(std::string::npos, xml.find("<Model>Model &quot;Q&quot; &apos;R&apos;</Model>\n"));
    EXPECT_NE(std::string::npos, xml.find("<OSRevision>Linux 6.1 #1 SMP</OSRevision>\n"));
    EXPECT_TRUE(WellFormed(xml)) << xml;
    EXPECT_EQ("a\tb\r\nc\x7f", S(MachineInfoDetail::XmlEscape(String("a\tb\r\nc\x7f\x1f\x01"))));
}

TEST(MachineInfo, MachineIdIsStableAndWellFormed) {
    std::string first = S(get_network_address());
    EXPECT_TRUE(IsMachineId(first)) << first;
    EXPECT_EQ(first, S(get_network_address()));
    EXPECT_NE(std::string::npos, S(MachineInfo::GetInstance()->ToXml()).find("<Id>" + first + "</Id>"));
    MachineInfo::DestroyInstance();
}

TEST(MachineInfo, MachineIdOfThisMachineSkipsVirtualAndLocalInterfaces) {
    SysfsLinks links = ReadSysfsLinks();
    std::string id = S(get_network_address());
    ASSERT_TRUE(IsMachineId(id)) << id;
    // veth, bridges, ifb and locally administered MACs change per boot.
    EXPECT_EQ(0u, links.refused.count(id)) << id;
    // With nothing burnt in, the per-process random id stands for the machine.
    if (!links.usable.empty()) {
        EXPECT_EQ(1u, links.usable.count(id)) << id;
    }
    MachineInfo::DestroyInstance();
    EXPECT_EQ(id, S(get_network_address()));
    EXPECT_NE(std::string::npos, S(MachineInfo::GetInstance()->ToXml()).find("<Id>" + id + "</Id>\n"));
    MachineInfo::DestroyInstance();
}

TEST(MachineInfo, InterfaceChoice) {
    const unsigned up = IFF_UP | IFF_BROADCAST | IFF_RUNNING;
    struct Case {
        const char *what;
        std::vector<LinkAddress> links;
        const char *id;
    } cases[] = {
        {"none", {}, ""},
        {"loopback only", {{"lo", IFF_UP | IFF_LOOPBACK | IFF_RUNNING, {0, 0, 0, 0, 0, 0}, false}}, ""},
        {"first all zero",
         {{"eth0", up, {0, 0, 0, 0, 0, 0}, true}, {"eth1", up, {0x00, 0x1b, 0x21, 0x3a, 0x4b, 0x5c}, true}},
         "001b213a4b5c"},
        {"virtual skipped",
         {{"veth0", up, {0x00, 0x16, 0x3e, 0x01, 0x02, 0x03}, false},
          {"eth0", up, {0xa4, 0xbb, 0x6d, 0x00, 0x00, 0x01}, true}},
         "a4bb6d000001"},
        {"locally administered skipped",
         {{"eth0", up, {0x02, 0x42, 0xac, 0x11, 0x00, 0x02}, true},
          {"eth1", up, {0x3c, 0x7c, 0x3f, 0x10, 0x20, 0x30}, true}},
         "3c7c3f102030"},
        {"multicast bit skipped", {{"eth0", up, {0x01, 0x00, 0x5e, 0, 0, 1}, true}}, ""},
        {"no usable flag", {{"eth0", 0, {0x00, 0x1b, 0x21, 1, 2, 3}, true}}, ""},
        {"broadcast alone is enough", {{"eth0", IFF_BROADCAST, {0x00, 0x1b, 0x21, 1, 2, 3}, true}}, "001b21010203"},
        {"loopback flag wins", {{"eth0", up | IFF_LOOPBACK, {0x00, 0x1b, 0x21, 1, 2, 3}, true}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.id, S(MachineInfoDetail::PickNetworkAddress(c.links.data(), c.links.size())));
    }
}
