// Crash reports, the issue document, crash tests and debug tokens through the
// exported functions, checked with openssl, basenc, python3 and xmllint.
// ctest-labels: asan
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "halyn.api/DebugToken.h"
#include "halyn.system/CrashDumpManager.h"
#include "halyn.system/Crypt.h"
#include "halyn/halyn.h"
#include "support/PeerProcess.h"

using HalynSystem::CrashDumpManager;
using HalynSystem::CrashDumpSettings;

namespace {

// Takes over a text returned by the library: copies it, then releases it. Null becomes an empty
// string, so a caller that has to tell the two apart must look at the raw pointer instead.
std::string Take(char *text) {
    std::string s = text ? text : "";
    hn_free(text);
    return s;
}

// What a shell command prints (its last line break dropped).
std::string Output(const std::string &command) {
    // The command goes through sh so that it may contain pipes; the redirection appended at the
    // end catches the output of the last program in the pipe.
    std::string out = HalynTest::TempPath("diag_out.txt");
    EXPECT_EQ(0, HalynTest::RunCommand({"sh", "-c", command + " > '" + out + "'"}));
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    unlink(out.c_str());
    std::string r = s.str();
    if (!r.empty() && r.back() == '\n') r.pop_back();
    return r;
}

std::string WriteTemp(const std::string &tag, const std::string &content) {
    std::string path = HalynTest::TempPath(tag);
    // The unnamed stream is closed at the end of this statement, so the content is on file before
    // the path reaches another program. The caller unlinks the file.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string Hex(const std::string &bytes) {
    std::string out;
    char b[3];
    // unsigned char matters here: a negative char would be widened with its sign, and dc would
    // print as ffffffdc, cut to ff by the three-byte buffer.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

// Fixes the issuer, expiry, application and number so that tests vary only the rest. The key goes
// with its length because it may contain zero bytes.
std::string Token(const char *subject, const char *to, const std::string &key, const char *from = "sip:a@x") {
    return Take(hn_debug_generate_token("issuer", 1700000000ul, "app", 12345678901234ull, subject, from, to, key.data(),
                                        key.size()));
}

// Returns the dot-separated part n, counted from 0. For "a.b.c" and n = 1 the first dot is at 1,
// so start is 2 and end 3, giving "b"; the last part has no dot after it and runs to the end. The
// token must have at least n dots, because a failed find plus 1 wraps to 0 and starts over at the
// front.
std::string Part(const std::string &token, int n) {
    size_t start = 0;
    for (int i = 0; i < n; ++i) start = token.find('.', start) + 1;
    size_t end = token.find('.', start);
    return token.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

TEST(DebugToken, HeaderClaimsAndSignatureAgreeWithOpensslAndBasenc) {
    if (!HalynTest::HaveProgram("openssl") || !HalynTest::HaveProgram("basenc")) GTEST_SKIP();
    const std::string key = "Jefe";
    std::string token = Token(nullptr, nullptr, key);
    ASSERT_FALSE(token.empty());
    // The header is the empty object: the two bytes of {} take three Base64 characters once the
    // padding is dropped.
    EXPECT_EQ("e30", Part(token, 0));
    EXPECT_EQ(Output("printf '{}' | basenc --base64url | tr -d '='"), Part(token, 0));
    // The comparison is byte for byte, so the order of the claims and the lack of spaces count.
    // Subject and recipient are both null here, so neither sub nor t appears.
    std::string claims =
        "{\"iss\":\"issuer\",\"exp\":1700000000,\"hna\":\"app\",\"hni\":12345678901234,\"f\":\"sip:a@x\"}";
    std::string claimsFile = WriteTemp("claims.txt", claims);
    EXPECT_EQ(Output("basenc --base64url -w0 '" + claimsFile + "' | tr -d '='"), Part(token, 1));
    // The signature covers both parts with the dot between them. The file gets no line break,
    // since one extra byte would change the whole digest.
    std::string input = WriteTemp("input.txt", Part(token, 0) + "." + Part(token, 1));
    // The signature: openssl's HMAC of the signing input, in Base64url.
    std::string mac = Output("openssl mac -digest SHA256 -macopt key:" + key + " -binary -in '" + input + "' HMAC" +
                             " | basenc --base64url -w0 | tr -d '='");
    EXPECT_EQ(mac, Part(token, 2));
    unlink(claimsFile.c_str());
    unlink(input.c_str());
}

// Checks the published digest against openssl first and the library second, so a mismatch shows
// which side is off. The raw bytes then serve to compare the two Base64url encoders.
TEST(DebugToken, Rfc4231DigestInBase64Url) {
    if (!HalynTest::HaveProgram("openssl") || !HalynTest::HaveProgram("basenc")) GTEST_SKIP();
    // RFC 4231 test case 2.
    std::string data = WriteTemp("rfc4231.txt", "what do ya want for nothing?");
    EXPECT_EQ("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
              Output("openssl mac -digest SHA256 -macopt key:Jefe -in '" + data + "' HMAC | tr A-F a-f"));
    HalynSystem::String sdigest = HalynSystem::ComputeSha256HMAC("what do ya want for nothing?", "Jefe");
    // The length is passed because the digest is binary: its 18th byte is 00, and building the
    // string from the pointer alone would keep just 17 bytes.
    std::string digest(sdigest.c_str(), sdigest.length());
    EXPECT_EQ("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843", Hex(digest));
    std::string raw = WriteTemp("digest.bin", digest);
    EXPECT_EQ(Output("basenc --base64url -w0 '" + raw + "' | tr -d '='"), HalynApi::Base64UrlEncode(sdigest).c_str());
    unlink(data.c_str());
    unlink(raw.c_str());
}

// The claim t is present as soon as a subject or a recipient is given, while sub needs a subject.
// Python decodes each token independently and prints the names in the order they were written.
TEST(DebugToken, ClaimFormsEscapingAndLength) {
    if (!HalynTest::HaveProgram("python3")) GTEST_SKIP();
    const std::string longSubject(2000, 's');
    struct Case {
        const char *what;
        const char *subject;
        const char *to;
        const char *from;
        const char *keys;  // the claims in order, as python prints them
    } cases[] = {
        {"neither", nullptr, nullptr, "sip:a@x", "iss,exp,hna,hni,f"},
        {"subject and to", "sub-1", "sip:b@x", "sip:a@x", "iss,exp,hna,hni,sub,f,t"},
        {"to only", nullptr, "sip:b@x", "sip:a@x", "iss,exp,hna,hni,f,t"},
        {"subject only", "sub-1", nullptr, "sip:a@x", "iss,exp,hna,hni,sub,f,t"},
        {"long subject", longSubject.c_str(), "t", "sip:a@x", "iss,exp,hna,hni,sub,f,t"},
        {"escapes", "q\"b\\s\n\x01", "t\"", "f\"rom\t", "iss,exp,hna,hni,sub,f,t"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string token = Token(c.subject, c.to, "k", c.from);
        ASSERT_FALSE(token.empty());
        std::string file = WriteTemp("token.txt", Part(token, 1));
        // The claims parse as JSON and carry the texts whole.
        std::string py =
            "import base64,json,sys;p=open(sys.argv[1]).read();p+='='*(-len(p)%4);"
            "d=json.loads(base64.urlsafe_b64decode(p));print(','.join(d.keys()));"
            "print(repr(d.get('sub')));print(repr(d['f']));print(repr(d.get('t')))";
        // The script goes into a file, which spares it a round of shell quoting. It puts back the
        // padding that tokens leave out: a part of 43 characters gets -43 % 4 = 1 equals sign.
        std::string pyFile = WriteTemp("claims.py", py);
        std::string out = Output("python3 '" + pyFile + "' '" + file + "'");
        // Four lines are expected: names, subject, sender, recipient. A line break inside a claim
        // cannot shift them, because repr prints it as an escape.
        std::istringstream lines(out);
        std::string keys, sub, from, to;
        std::getline(lines, keys);
        std::getline(lines, sub);
        std::getline(lines, from);
        std::getline(lines, to);
        EXPECT_EQ(c.keys, keys);
        // Python also formats the expected text, so quoting rules need not be copied here. The
        // escapes case is compared with literals further down instead.
        std::string pyRepr = Output("python3 -c \"import sys;print(repr(sys.argv[1]))\" '" +
                                    std::string(c.subject ? c.subject : "") + "'");
        if (c.subject && std::string(c.what) != "escapes") {
            EXPECT_EQ(pyRepr, sub);
        }
        if (std::string(c.what) == "escapes") {
            // repr doubles the backslash and shows the line break and the byte 1 as escapes; this
            // literal then escapes those backslashes once more for C++.
            EXPECT_EQ("'q\"b\\\\s\\n\\x01'", sub);
            EXPECT_EQ("'f\"rom\\t'", from);
            EXPECT_EQ("'t\"'", to);
        }
        if (std::string(c.what) == "subject only") {
            // A missing claim would print None, so the empty quotes show that t is there with an
            // empty text.
            EXPECT_EQ("''", to);
        }
        unlink(file.c_str());
        unlink(pyFile.c_str());
    }
    // The 2000 subject bytes alone become about 2667 characters in Base64; the other claims, the
    // header and the signature take the token past 2700. A subject cut short would miss that.
    EXPECT_GT(Token(longSubject.c_str(), "t", "k").size(), 2700u);
}

TEST(DebugToken, SameInputsSameTokenAndTheKeyOnlyTouchesTheSignature) {
    // The keys are 9 bytes with a zero in fourth place and differ only in the last byte. If the
    // key ended at the zero, both would be "key" and the signatures compared below would be equal.
    std::string a = Token("s", "t", std::string("key\0bytes", 9));
    EXPECT_EQ(a, Token("s", "t", std::string("key\0bytes", 9)));
    std::string b = Token("s", "t", std::string("key\0bytez", 9));
    EXPECT_EQ(Part(a, 0), Part(b, 0));
    EXPECT_EQ(Part(a, 1), Part(b, 1));
    EXPECT_NE(Part(a, 2), Part(b, 2));
    EXPECT_EQ(43u, Part(a, 2).size());  // 32 bytes, no padding
    EXPECT_EQ(std::string::npos, a.find('='));
    // An empty key signs as well.
    EXPECT_FALSE(Take(hn_debug_generate_token("i", 1, "a", 2, nullptr, "f", nullptr, nullptr, 0)).empty());
}

TEST(DebugToken, Refusals) {
    const char key[] = "k";
    struct Case {
        const char *what;
        const char *issuer, *app, *from, *key;
        size_t length;
    } cases[] = {
        {"no issuer", nullptr, "a", "f", key, 1},
        {"no app id", "i", nullptr, "f", key, 1},
        {"no from", "i", "a", nullptr, key, 1},
        {"no key", "i", "a", "f", nullptr, 1},
        {"key length above INT_MAX", "i", "a", "f", key, static_cast<size_t>(INT_MAX) + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The raw pointer is checked, as Take would hide the difference between null and an empty
        // text. In the last case the key has only two bytes behind it, so the length must be
        // refused before the key is read.
        EXPECT_EQ(nullptr, hn_debug_generate_token(c.issuer, 1, c.app, 2, nullptr, c.from, nullptr, c.key, c.length));
    }
}

// The version and extension texts must be escaped to keep the document well formed, which xmllint
// decides; the dump is carried as Base64, so markup in it needs no escaping.
TEST(IssueDocument, WellFormedWithEmptyAndHostileTexts) {
    if (!HalynTest::HaveProgram("xmllint")) GTEST_SKIP();
    struct Case {
        const char *what;
        const char *dump, *version, *extension;
    } cases[] = {
        {"all null", nullptr, nullptr, nullptr},
        {"plain", "dump bytes\n", "thread 1.2", ".txt"},
        {"markup in every text", "<x>&</x>", "</ThreadVersionInfo><a>", "&amp;<"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string doc = Take(hn_get_report_issue_document(c.dump, c.version, c.extension));
        ASSERT_EQ(0u, doc.find("<Crash><CrashMetaData><ProcessName>"));
        std::string file = WriteTemp("issue.xml", doc);
        EXPECT_EQ(0, HalynTest::RunCommand({"xmllint", "--noout", file}));
        // Only the first case has a null dump, and there the other two texts are null as well.
        // Null has to give an empty element, not a missing one.
        if (!c.dump) {
            EXPECT_NE(std::string::npos, doc.find("<ThreadVersionInfo></ThreadVersionInfo>"));
            EXPECT_NE(std::string::npos, doc.find("<DumpExtension></DumpExtension>"));
            EXPECT_NE(std::string::npos, doc.find("<Dump></Dump></Crash>"));
        } else {
            std::string dumpFile = WriteTemp("dump.bin", c.dump);
            std::string b64 = Output("base64 -w0 '" + dumpFile + "'");
            EXPECT_NE(std::string::npos, doc.find("<Dump>" + b64 + "</Dump></Crash>"));
            unlink(dumpFile.c_str());
        }
        // The library's version texts are listed (the version document among them once initialised).
        EXPECT_NE(std::string::npos, doc.find("<VersionInfo>"));
        unlink(file.c_str());
    }
}

namespace {

// Gives each test two reports in a folder of its own and points the crash dump manager at it. The
// manager and its settings are shared by the process, so both are put back afterwards.
class CrashDumps : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = HalynTest::TempPath("crashes");
        m_posted = HalynTest::TempPath("posted");
        mkdir(m_dir.c_str(), 0700);
        mkdir(m_posted.c_str(), 0700);
        // The report names begin with the name of the running process, whatever the test binary is
        // called.
        std::string name = HalynSystem::GetProcessName().c_str();
        std::ofstream(m_dir + "/" + name + "_a.crash")
            << "Process: x\nDate/Time:       2010-05-05 10:20:30 -0700\n\nThread 0 Crashed:\n";
        std::ofstream(m_dir + "/" + name + "_b.crash")
            << "Process: x\nDate/Time:       2011-01-01 00:00:00 +0000\n\nThread 1 Crashed:\n";
        CrashDumpSettings s;
        s.searchFolders.push_back(m_dir.c_str());
        s.postedFolder = m_posted.c_str();
        CrashDumpManager::SetSettings(s);
        // Drops an instance left from earlier use, so that the exported functions work with the
        // settings just stored.
        CrashDumpManager::DestroyInstance();
    }
    void TearDown() override {
        // The instance goes before the settings are reset and the folders removed, so no later
        // test meets a manager tied to folders that are gone.
        CrashDumpManager::DestroyInstance();
        CrashDumpManager::SetSettings(CrashDumpSettings::Defaults());
        HalynTest::RunCommand({"rm", "-rf", m_dir, m_posted});
    }
    std::string m_dir, m_posted;
};

}  // namespace

TEST_F(CrashDumps, CountReadTimestampAndDelete) {
    ASSERT_EQ(2, hn_get_crash_dump_count());
    std::string doc = Take(hn_read_crash_dump(0));
    EXPECT_NE(std::string::npos, doc.find("<Dump>"));
    // The zone offset is applied: 10:20:30 at -0700 is 17:20:30 UTC, which gives 1273080030. Index
    // 0 is therefore the _a report, first both by name and by date.
    EXPECT_EQ(1273080030, hn_get_crash_dump_timestamp(0));
    EXPECT_EQ(1293840000, hn_get_crash_dump_timestamp(1));
    struct Case {
        int index;
    } outside[] = {{2}, {-1}, {INT_MAX}};
    // The three indexes are the count itself, a negative one and the largest int. Refusal looks
    // different for each function: null, 0 and 1.
    for (const Case &c : outside) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(nullptr, hn_read_crash_dump(c.index));
        EXPECT_EQ(0, hn_get_crash_dump_timestamp(c.index));
        EXPECT_EQ(1, hn_delete_crash_dump(c.index));
    }
    // Deleting shrinks the valid range at once: after this call only index 0 is left, so the same
    // index is refused two lines on.
    EXPECT_EQ(0, hn_delete_crash_dump(1));
    EXPECT_EQ(1, hn_get_crash_dump_count());
    EXPECT_EQ(1, hn_delete_crash_dump(1));  // the index equal to the count
    EXPECT_EQ(0, hn_delete_crash_dump(0));
    EXPECT_EQ(0, hn_get_crash_dump_count());
}

TEST_F(CrashDumps, GenerationFlag) {
    EXPECT_EQ(1, hn_get_crash_dump_generation());
    hn_set_crash_dump_generation_enabled(0);
    EXPECT_EQ(0, hn_get_crash_dump_generation());
    // Any value other than zero counts as on and reads back as 1, not as 5. Ending on this call
    // also leaves generation enabled for later tests.
    hn_set_crash_dump_generation_enabled(5);
    EXPECT_EQ(1, hn_get_crash_dump_generation());
}

TEST(CrashTest, EachTypeEndsAForkedChildWithItsSignal) {
    struct Case {
        int type;
        int signal;
    } cases[] = {{0, SIGSEGV}, {1, SIGABRT}, {2, SIGFPE}, {3, SIGILL}, {4, SIGBUS}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // Each crash happens in a child process, so the test itself survives and can read from the
        // wait status which signal ended the child.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The default action, whatever a sanitizer installed.
            signal(c.signal, SIG_DFL);
            hn_crash_test(c.type);
            // Reached only if the crash call returns; the child then exits normally and the
            // WIFSIGNALED check fails. _exit also keeps the child from running the exit handlers
            // and flushing the buffers it inherited.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(c.signal, WTERMSIG(status));
    }
    // Types outside 0 to 4 just return 0, so they can be called in the test process without a
    // fork.
    EXPECT_EQ(0, hn_crash_test(5));
    EXPECT_EQ(0, hn_crash_test(-1));
}

TEST(SafeInvoke, ReturnsTheFunctionsResult) {
    // The lambda captures nothing, so it converts to a plain function pointer; its input arrives
    // through the void pointer, and 21 comes back as 42.
    auto twice = [](void *p) -> unsigned long { return 2 * *static_cast<unsigned long *>(p); };
    unsigned long v = 21;
    char name[] = "x";
    EXPECT_EQ(42ul, hn_safe_invoke(twice, &v, name));
    // With no function to call the result is 0, and the name may be null too.
    EXPECT_EQ(0ul, hn_safe_invoke(nullptr, &v, nullptr));
}
