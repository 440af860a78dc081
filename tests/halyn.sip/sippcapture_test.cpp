// ctest-labels: asan
// Headers and SDP bodies as a real SIP peer writes them: sipp's built-in UAC
// and UAS run one call on loopback and trace every message; the captured
// From, To and Contact values and the SDP must parse into the right users,
// hosts and tags.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "halyn.core/SipUri.h"
#include "halyn.sip/SdpBody.h"
#include "halyn.sip/SipFrom.h"
#include "support/Net.h"
#include "support/PeerProcess.h"

using HalynCore::SipUri;
using HalynSip::SdpBody;
using HalynSip::SipFrom;
using HalynSystem::String;

namespace {

// Copies by pointer and length, so the std::string has the same length as the String even if a
// zero byte sits inside.
std::string S(const String &s) { return std::string(s.c_str(), s.length()); }

// One traced message, split into parts. "sent" is seen from the process that wrote the log, so the
// same INVITE is sent in the UAC's trace and received in the UAS's. Headers keep their order and
// any repeats.
struct Message {
    bool sent;
    std::string startLine;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The match is exact and case-sensitive, and the first header of that name wins. A missing
    // header gives an empty string, which a caller can't tell from an empty value.
    std::string Header(const std::string &name) const {
        for (const auto &h : headers)
            if (h.first == name) return h.second;
        return std::string();
    }
};

// sipp's message log: a line of dashes and a time, "UDP message sent" or
// "received", an empty line, then the message with its CRLFs.
std::vector<Message> ReadTrace(const std::string &path) {
    // Binary mode keeps the CRLFs that the parsing below searches for. A file that can't be opened
    // leaves the text empty, so the result is an empty vector and no error.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    std::vector<Message> messages;
    size_t pos = 0;
    const std::string marker = "-----------------------------------------------";
    while ((pos = text.find(marker, pos)) != std::string::npos) {
        // A block runs from one marker to the next, or to the end of the text for the last
        // message.
        size_t next = text.find(marker, pos + marker.size());
        std::string block = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        // Stepping past this marker lets the next search land on the following one; without it the
        // loop would find the same marker forever.
        pos += marker.size();
        size_t kind = block.find("UDP message ");
        size_t start = block.find("\n\n", kind);
        // Blocks with no direction line or no empty line after it are skipped, such as a piece of
        // a longer run of dashes.
        if (kind == std::string::npos || start == std::string::npos) continue;
        Message m;
        // "UDP message " is 12 characters long, so the 4 compared here are "sent" or the "rece" of
        // "received".
        m.sent = block.compare(kind + 12, 4, "sent") == 0;
        std::string raw = block.substr(start + 2);
        size_t headEnd = raw.find("\r\n\r\n");
        if (headEnd == std::string::npos) continue;
        std::string head = raw.substr(0, headEnd);
        size_t lineStart = 0;
        // The head was cut before its closing blank line, so its last header has no CRLF; the loop
        // handles that line first and then breaks.
        for (;;) {
            size_t lineEnd = head.find("\r\n", lineStart);
            std::string line =
                head.substr(lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
            if (m.startLine.empty()) {
                m.startLine = line;
            } else {
                // Splitting at the first colon leaves later ones in the value: "Contact:
                // sip:a@h:5060" gives "Contact" and "sip:a@h:5060".
                size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    size_t v = line.find_first_not_of(' ', colon + 1);
                    m.headers.emplace_back(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
                }
            }
            if (lineEnd == std::string::npos) break;
            lineStart = lineEnd + 2;
        }
        // Content-Length cuts off whatever the log writes between the body and the next marker.
        // Without the header the body is empty, and a length beyond the block yields just what is
        // there.
        std::string len = m.Header("Content-Length");
        size_t n = len.empty() ? 0 : std::strtoul(len.c_str(), nullptr, 10);
        m.body = raw.substr(headEnd + 4, n);
        messages.push_back(m);
    }
    return messages;
}

// The ";tag=" parameter after the name-addr's '>' (the test's own reading of
// a header parameter; SipFrom leaves header parameters out).
std::string TagOf(const std::string &headerValue) {
    // Searching from the '>' skips a ";tag=" inside the URI; with no '>' the whole value is
    // searched. For "<sip:a@h>;tag=12;x=y" the result is "12", as ";tag=" takes 5 characters and
    // the next ';' ends it.
    size_t close = headerValue.find('>');
    size_t tag = headerValue.find(";tag=", close == std::string::npos ? 0 : close);
    if (tag == std::string::npos) return std::string();
    size_t end = headerValue.find(';', tag + 5);
    return headerValue.substr(tag + 5, end == std::string::npos ? std::string::npos : end - tag - 5);
}

// Returns the first match in log order, or nullptr. The pointer aims into the caller's vector, so
// that vector must outlive it and stay unchanged.
const Message *Find(const std::vector<Message> &ms, bool sent, const std::string &start) {
    for (const Message &m : ms)
        if (m.sent == sent && m.startLine.compare(0, start.size(), start) == 0) return &m;
    return nullptr;
}

class SippCapture : public testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, but TearDown still runs, with m_dir empty.
        if (system("command -v sipp >/dev/null 2>&1") != 0) GTEST_SKIP() << "sipp is not installed";
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/halyn_sipp_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        m_dir = dir;
    }
    void TearDown() override {
        if (m_dir.empty()) return;
        // rmdir removes empty directories only, so both logs have to go first.
        std::remove((m_dir + "/uas.log").c_str());
        std::remove((m_dir + "/uac.log").c_str());
        rmdir(m_dir.c_str());
    }
    // Stays empty until the directory exists, which is how TearDown knows whether there is
    // anything to remove.
    std::string m_dir;
};

}  // namespace

TEST_F(SippCapture, HeadersAndSdpOfOneCall) {
    int uasPort = HalynTest::FreePort(), uacPort = HalynTest::FreePort();
    ASSERT_GT(uasPort, 0);
    ASSERT_GT(uacPort, 0);
    ASSERT_NE(uasPort, uacPort);
    const std::string uasLog = m_dir + "/uas.log", uacLog = m_dir + "/uac.log";
    HalynTest::PeerProcess uas, uac;
    ASSERT_TRUE(uas.Start({"sipp", "-sn", "uas", "-i", "127.0.0.1", "-p", std::to_string(uasPort), "-m", "1",
                           "-nostdin", "-timeout", "15s", "-trace_msg", "-message_file", uasLog}));
    // Gives the UAS time to bind its port before the UAC sends to it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(uac.Start({"sipp", "-sn", "uac", "127.0.0.1:" + std::to_string(uasPort), "-i", "127.0.0.1", "-p",
                           std::to_string(uacPort), "-m", "1", "-nostdin", "-timeout", "15s", "-trace_msg",
                           "-message_file", uacLog}));
    // Both peers are waited for before the first assertion, so a failed UAC doesn't cut the UAS's
    // wait short. The 20 seconds exceed sipp's own 15-second timeout, and the logs are read after
    // both waits.
    bool uacOk = uac.Wait(20000) == 0;
    bool uasOk = uas.Wait(5000) == 0;
    ASSERT_TRUE(uacOk);
    EXPECT_TRUE(uasOk);

    std::vector<Message> uacTrace = ReadTrace(uacLog), uasTrace = ReadTrace(uasLog);
    const Message *invite = Find(uacTrace, true, "INVITE ");
    const Message *inviteSeen = Find(uasTrace, false, "INVITE ");
    // The first 200 in the trace answers the INVITE; the one for the BYE comes later in the call.
    const Message *ok = Find(uacTrace, false, "SIP/2.0 200");
    const Message *okSent = Find(uasTrace, true, "SIP/2.0 200");
    // Fatal, because all four pointers are dereferenced below.
    ASSERT_TRUE(invite && inviteSeen && ok && okSent);
    const std::string uacHost = "127.0.0.1:" + std::to_string(uacPort);
    const std::string uasHost = "127.0.0.1:" + std::to_string(uasPort);

    // Request URI.
    std::string requestUri = invite->startLine.substr(7, invite->startLine.find(' ', 7) - 7);
    EXPECT_TRUE(SipUri::IsUri(String(requestUri.c_str())));
    SipUri target = SipUri::Parse(String(requestUri.c_str())).GetValue();
    EXPECT_EQ("service", S(target.GetUsername()));
    // GetHost keeps the port, hence the comparison with address and port together.
    EXPECT_EQ(uasHost, S(target.GetHost()));

    // From: a token display name, and the tag stays out of the host.
    std::string from = invite->Header("From");
    HalynSystem::MethodResult<SipFrom> sender = SipFrom::Parse(String(from.c_str()));
    ASSERT_EQ(0u, sender.GetError()) << from;
    EXPECT_EQ("sipp", S(sender.GetValue().GetDisplayName()));
    EXPECT_EQ("sipp", S(sender.GetValue().GetUri().GetUsername()));
    EXPECT_EQ(uacHost, S(sender.GetValue().GetUri().GetHost()));
    std::string fromTag = TagOf(from);
    EXPECT_FALSE(fromTag.empty());
    // Both ends logged the INVITE separately, so equal tags show that the value read is the one
    // that went over the wire.
    EXPECT_EQ(fromTag, TagOf(inviteSeen->Header("From")));
    // The bare name-addr with its parameters parses too.
    SipFrom bare = SipFrom::Parse(String(from.substr(from.find('<')).c_str())).GetValue();
    EXPECT_TRUE(bare.GetUri() == sender.GetValue().GetUri());

    // To: no tag on the INVITE, the UAS's tag on the answer.
    std::string to = invite->Header("To");
    EXPECT_TRUE(TagOf(to).empty());
    SipFrom callee = SipFrom::Parse(String(to.c_str())).GetValue();
    EXPECT_EQ("service", S(callee.GetUri().GetUsername()));
    EXPECT_EQ(uasHost, S(callee.GetUri().GetHost()));
    std::string answeredTo = ok->Header("To");
    std::string toTag = TagOf(answeredTo);
    EXPECT_FALSE(toTag.empty());
    EXPECT_EQ(toTag, TagOf(okSent->Header("To")));
    EXPECT_NE(fromTag, toTag);
    SipFrom answered = SipFrom::Parse(String(answeredTo.c_str())).GetValue();
    EXPECT_EQ(uasHost, S(answered.GetUri().GetHost()));
    // Dialog keys: equal URIs, ordered apart by their tags.
    SipUri local(S(callee.GetUri().GetUsername()).c_str(), uasHost.c_str(), toTag.c_str());
    SipUri remote(S(callee.GetUri().GetUsername()).c_str(), uasHost.c_str(), fromTag.c_str());
    // Equality ignores the tag given as third argument, while operator< uses it.
    EXPECT_TRUE(local == remote);
    // Two bools differ only when exactly one is true, so this fails both for a tie and for an
    // order that holds both ways.
    EXPECT_TRUE((local < remote) != (remote < local));

    // Contact: the UAC's is a bare URI; the UAS's has no user part.
    SipUri contact = SipUri::Parse(String(invite->Header("Contact").c_str())).GetValue();
    EXPECT_EQ("sipp", S(contact.GetUsername()));
    EXPECT_EQ(uacHost, S(contact.GetHost()));
    std::string uasContact = ok->Header("Contact");
    // A URI without a user is refused with the same 3004 as "sip:[2001:db8::10]:5070" in the table
    // below.
    EXPECT_EQ(3004u, SipFrom::Parse(String(uasContact.c_str())).GetError()) << uasContact;

    // SDP offer and answer.
    ASSERT_FALSE(invite->body.empty());
    ASSERT_FALSE(ok->body.empty());
    SdpBody offer(String(invite->body.c_str())), answer(String(ok->body.c_str()));
    EXPECT_EQ("0 PCMU/8000", S(offer.GetAttributeValue(String("rtpmap"))));
    EXPECT_EQ("0 PCMU/8000", S(answer.GetAttributeValue(String("rtpmap"))));
    EXPECT_FALSE(offer.AttributeExists(String("hn_rtcp")));
    // The body must come back unchanged, CRLFs included.
    EXPECT_EQ(invite->body, S(offer.GetBody()));
}

// Torture texts in the manner of RFC 4475 and header injections: each parses
// to a fixed result or 3004, never anything that could start a new header.
TEST(SipUriTorture, Table) {
    // Expected error and parts for each text. Escapes stay undecoded ("%61lice"), and whatever
    // follows the '@', parameters and "?" headers included, counts as host. Refused texts expect
    // both parts empty.
    struct Case {
        const char *text;
        unsigned int error;
        const char *user, *host;
    } cases[] = {
        {"sip:vivekg@chair-dnrc.example.com;unknownparam", 0, "vivekg", "chair-dnrc.example.com;unknownparam"},
        {"sip:%61lice@atlanta.com;transport=TCP", 0, "%61lice", "atlanta.com;transport=TCP"},
        {"sip:sips%3Auser%40example.com@example.net", 0, "sips%3Auser%40example.com", "example.net"},
        {"sip:user;par=u%40example.net@example.com", 0, "user;par=u%40example.net", "example.com"},
        {"sip:user@example.com?Route=%3Csip:example.com%3E", 0, "user", "example.com?Route=%3Csip:example.com%3E"},
        {"sip:J.User@[2001:db8::10]:5070", 0, "J.User", "[2001:db8::10]:5070"},
        {"sip:[2001:db8::10]:5070", 3004, "", ""},
        {"sip:user@example.com?Route=<sip:example.com>", 3004, "", ""},
        {"sip:user@example.com\r\nRoute: <sip:evil>", 3004, "", ""},
        {"sip:user@example.com\rX", 3004, "", ""},
        {"sip:user\n@example.com", 3004, "", ""},
        {"sip:user@exa mple.com", 3004, "", ""},
        {"sip:\"user\"@example.com", 3004, "", ""},
        {"sip:user@", 3004, "", ""},
        {"sip:@", 3004, "", ""},
        {"@", 3004, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        HalynSystem::MethodResult<SipUri> r = SipUri::Parse(String(c.text));
        EXPECT_EQ(c.error, r.GetError());
        // The value is read for refused texts too, so a failed parse must still carry a SipUri
        // with empty parts.
        EXPECT_EQ(c.user, S(r.GetValue().GetUsername()));
        EXPECT_EQ(c.host, S(r.GetValue().GetHost()));
        String full = r.GetValue().GetFullUri();
        // Checked for every row: a line break, angle bracket or quote in the full URI could end
        // the header it is written into.
        EXPECT_EQ(String::npos, full.find_first_of("\r\n<>\""));
    }
}
