// ctest-labels: asan
#include "halyn.system/CrashDumpManager.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <thread>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "halyn.system/Crypt.h"
#include "halyn.system/MachineInfo.h"
#include "support/PeerProcess.h"

using namespace HalynSystem;
using namespace HalynTest;

namespace {

std::string S(const String &s) { return std::string(s.c_str(), s.length()); }

std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string Replace(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string Between(const std::string &text, const std::string &open, const std::string &close) {
    size_t a = text.find(open);
    size_t b = text.find(close);
    if (a == std::string::npos || b == std::string::npos) return std::string();
    return text.substr(a + open.size(), b - a - open.size());
}

const std::string kFixtures = std::string(HALYN_SOURCE_DIR) + "/tests/fixtures/crash/";

// The fixture's report folders copied into a fresh folder, "APP" standing
// for the process name in file names and text.
struct ReportTree {
    explicit ReportTree(const std::string &processName) {
        char pattern[] = "/tmp/hn-crash-XXXXXX";
        root = mkdtemp(pattern);
        reporter = root + "/reporter";
        diagnostic = root + "/diagnostic";
        posted = root + "/state/Crashdump";
        mkdir(reporter.c_str(), 0700);
        mkdir(diagnostic.c_str(), 0700);
        const char *files[] = {"reporter/APP_2010-05-05-102030_host.crash", "reporter/APP_notime.crash",
                               "diagnostic/APP_2011-01-01-000000_host.crash", "diagnostic/OTHER_2012.crash",
                               "diagnostic/APP_notes.txt"};
        for (const char *f : files)
            WriteText(root + "/" + Replace(f, "APP", processName),
                      Replace(ReadText(kFixtures + f), "APP", processName));
    }
    ~ReportTree() { RunCommand({"rm", "-rf", root}); }
    CrashDumpSettings Settings() const {
        CrashDumpSettings s;
        s.searchFolders.push_back(String(reporter.c_str()));
        s.searchFolders.push_back(String(diagnostic.c_str()));
        s.postedFolder = posted.c_str();
        return s;
    }
    std::string root, reporter, diagnostic, posted;
};

// A run of this test program (or of a copy of it) that reports what its
// manager sees; the parent reads it back.
const char kChildTest[] = "--gtest_filter=CrashDumpChild.Report";

std::vector<std::string> ChildArgs(const std::vector<std::string> &prefix, const std::string &exe,
                                   const ReportTree &tree, const std::string &out,
                                   const std::vector<std::string> &env = {}) {
    std::vector<std::string> args = prefix;
    args.push_back("env");
    args.push_back("HN_CRASH_CHILD=" + tree.reporter + ":" + tree.diagnostic + ":" + tree.posted);
    args.push_back("HN_CRASH_OUT=" + out);
    for (const std::string &e : env) args.push_back(e);
    args.push_back(exe);
    args.push_back(kChildTest);
    return args;
}

std::string SelfExe() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return std::string(path, n > 0 ? size_t(n) : 0);
}

class CrashDumpTest : public ::testing::Test {
protected:
    CrashDumpTest() : tree(S(GetProcessName())) {}
    void SetUp() override { CrashDumpManager::SetSettings(tree.Settings()); }
    void TearDown() override {
        CrashDumpManager::DestroyInstance();
        CrashDumpManager::SetSettings(CrashDumpSettings::Defaults());
    }
    CrashDumpManager &M() { return *CrashDumpManager::GetInstance(); }
    std::string P() { return S(GetProcessName()); }

    ReportTree tree;
};

}  // namespace

// Not a test of its own: the body of the child runs above.
TEST(CrashDumpChild, Report) {
    const char *dirs = getenv("HN_CRASH_CHILD");
    if (!dirs) GTEST_SKIP() << "runs as a child only";
    std::string folderList = dirs;
    std::vector<std::string> parts;
    for (size_t a = 0, b; a <= folderList.size(); a = b + 1) {
        b = folderList.find(':', a);
        if (b == std::string::npos) b = folderList.size();
        parts.push_back(folderList.substr(a, b - a));
    }
    ASSERT_EQ(3u, parts.size());
    CrashDumpSettings s;
    s.searchFolders.push_back(String(parts[0].c_str()));
    s.searchFolders.push_back(String(parts[1].c_str()));
    s.postedFolder = parts[2].c_str();
    CrashDumpManager::SetSettings(s);
    if (const char *host = getenv("HN_CRASH_HOSTNAME")) {
        ASSERT_EQ(0, sethostname(host, strlen(host)));
    }
    CrashDumpManager &m = *CrashDumpManager::GetInstance();
    std::string out = getenv("HN_CRASH_OUT");
    std::ostringstream text;
    unsigned long count = m.GetCount();
    text << count;
    for (unsigned long i = 0; i < count; ++i) text << " " << m.GetCrashDumpTimestamp(i);
    WriteText(out, text.str());
    m.AddVersionInformation(String("core 1.0 <beta> & more"));
    WriteText(out + ".crash.xml", S(m.ReadCrashDump(0)));
    WriteText(out + ".issue.xml", S(m.CreateReportIssueDocument(String("issue"), String(".log"), String("t&1"))));
    CrashDumpManager::DestroyInstance();
}

TEST_F(CrashDumpTest, SearchKeepsFirstOfEachTimeAndSkipsDecoys) {
    // Links and oversized files are never read.
    symlink((tree.reporter + "/" + P() + "_2010-05-05-102030_host.crash").c_str(),
            (tree.diagnostic + "/" + P() + "_link.crash").c_str());
    {
        std::string big = "Date/Time:       2014-01-01 00:00:00 +0000\n";
        big.resize(size_t(kMaxCrashFileBytes) + 1, 'x');
        WriteText(tree.diagnostic + "/" + P() + "_big.crash", big);
    }
    ASSERT_EQ(3u, M().GetCount());
    struct Case {
        unsigned long index;
        long time;
        const char *contains;
        const char *lacks;
    } cases[] = {
        {0, 1273080030, "[1234]\nPath:", "duplicate body"},
        {1, 1273125600, "Thread 3 Crashed", "[1234]"},
        {2, 1293840000, "<&> \"quoted\"", "[1240]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(c.time, M().GetCrashDumpTimestamp(c.index));
        std::string dump =
            Base64Decode(String(Between(S(M().ReadCrashDump(c.index)), "<Dump>", "</Dump>").c_str())).c_str();
        EXPECT_NE(std::string::npos, dump.find(c.contains));
        EXPECT_EQ(std::string::npos, dump.find(c.lacks));
        EXPECT_EQ(std::string::npos, dump.find("******"));
    }
    EXPECT_EQ("", S(M().ReadCrashDump(3)));
    EXPECT_EQ(0, M().GetCrashDumpTimestamp(3));
    EXPECT_FALSE(M().SetCrashDumpPosted(3, 0, TimeSpan()));
    EXPECT_FALSE(M().IsBigDump(0, 0));
    EXPECT_EQ("", S(M().GetCrashDumpFileName(0)));
}

TEST_F(CrashDumpTest, DocumentsAreExactAndEscaped) {
    ASSERT_EQ(3u, M().GetCount());
    EXPECT_EQ("v1", S(M().AddVersionInformation(String("v1"))));
    M().AddVersionInformation(String("a<b>&c"));
    M().AddVersionInformation(String("v1"));
    EXPECT_EQ(2u, M().GetVersionInformation().size());
    std::string doc = S(M().ReadCrashDump(2));
    std::string machine = S(MachineInfo::GetInstance()->ToXml());
    std::string head = "<Crash><CrashMetaData><ProcessName>" + P() + "</ProcessName><Timestamp>";
    ASSERT_EQ(0u, doc.find(head));
    std::string stamp = Between(doc, "<Timestamp>", "</Timestamp>");
    EXPECT_NEAR(double(time(nullptr)), atof(stamp.c_str()), 5.0);
    std::string report = ReadText(tree.diagnostic + "/" + P() + "_2011-01-01-000000_host.crash");
    report = report.substr(report.find("******") + 6);
    EXPECT_EQ(head + stamp + "</Timestamp><MachineInfo>" + machine +
                  "</MachineInfo><VersionInfo><Version>a&lt;b&gt;&amp;c</Version><Version>v1</Version>"
                  "</VersionInfo><DumpExtension>.txt</DumpExtension></CrashMetaData><Dump>" +
                  S(Base64Encode(String(report.c_str()))) + "</Dump></Crash>",
              doc);

    std::string issue = S(M().CreateReportIssueDocument(String("text\0with nul", 13), String(".l<g"), String("r&1")));
    std::string issueStamp = Between(issue, "<Timestamp>", "</Timestamp>");
    EXPECT_EQ("<Crash><CrashMetaData><ProcessName>" + P() +
                  "</ProcessName><ThreadVersionInfo>r&amp;1"
                  "</ThreadVersionInfo><Timestamp>" +
                  issueStamp + "</Timestamp><MachineInfo>" + machine +
                  "</MachineInfo><VersionInfo><Version>a&lt;b&gt;&amp;c</Version><Version>v1</Version>"
                  "</VersionInfo><DumpExtension>.l&lt;g</DumpExtension></CrashMetaData><Dump>" +
                  S(Base64Encode(String("text\0with nul", 13))) + "</Dump></Crash>",
              issue);
    String prologue, epilogue;
    M().CreateReportIssuePrologueAndEpilogue(String(".l<g"), String("r&1"), prologue, epilogue);
    EXPECT_EQ("</Dump></Crash>", S(epilogue));
    EXPECT_EQ(0u, S(prologue).find("<Crash><CrashMetaData><ProcessName>"));
}

TEST_F(CrashDumpTest, PostedReportsStayPostedForLaterProcesses) {
    ASSERT_EQ(0, mkdir((tree.root + "/state").c_str(), 0700));
    ASSERT_EQ(0, mkdir(tree.posted.c_str(), 0700));
    // A padded line from an older list still matches.
    WriteText(tree.posted + "/" + P(), ReadText(kFixtures + "posted_padded"));
    ASSERT_EQ(2u, M().GetCount());
    EXPECT_EQ(1273125600, M().GetCrashDumpTimestamp(0));
    EXPECT_TRUE(M().SetCrashDumpPosted(0, 7, TimeSpan::FromSeconds(1)));
    EXPECT_EQ(1u, M().GetCount());
    EXPECT_EQ(1293840000, M().GetCrashDumpTimestamp(0));
    std::string list = tree.posted + "/" + P();
    EXPECT_EQ("2010-05-05 10:20:30 -0700\n2010-05-06 08:00:00.123 +0200\n", ReadText(list));
    struct stat st;
    ASSERT_EQ(0, stat(list.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    std::string out = tree.root + "/child";
    ASSERT_EQ(0, RunCommand(ChildArgs({}, SelfExe(), tree, out)));
    EXPECT_EQ("1 1293840000", ReadText(out));
}

// A report written with CRLF line ends is keyed without its CR, as the
// posted list is read: once posted it is offered no more.
TEST_F(CrashDumpTest, ACrlfReportOncePostedIsNotOfferedAgain) {
    RunCommand({"rm", "-rf", tree.reporter, tree.diagnostic});
    mkdir(tree.reporter.c_str(), 0700);
    WriteText(tree.reporter + "/" + P() + "_crlf.crash",
              "Process: " + P() + " [1]\r\nDate/Time:       2015-03-04 05:06:07 +0000\r\nThread 0 Crashed:\r\n");
    ASSERT_EQ(1u, M().GetCount());
    EXPECT_EQ(1425445567, M().GetCrashDumpTimestamp(0));
    EXPECT_TRUE(M().SetCrashDumpPosted(0, 0, TimeSpan()));
    EXPECT_EQ(0u, M().GetCount());
    EXPECT_EQ("2015-03-04 05:06:07 +0000\n", ReadText(tree.posted + "/" + P()));
    CrashDumpManager::DestroyInstance();
    EXPECT_EQ(0u, M().GetCount());  // nor after the next start
}

// A FIFO at the posted list's path is refused at once, never waited on.
TEST_F(CrashDumpTest, AFifoInPlaceOfThePostedListDoesNotBlock) {
    ASSERT_EQ(0, mkdir((tree.root + "/state").c_str(), 0700));
    ASSERT_EQ(0, mkdir(tree.posted.c_str(), 0700));
    ASSERT_EQ(0, mkfifo((tree.posted + "/" + P()).c_str(), 0600));
    std::future<unsigned long> count = std::async(std::launch::async, [this] { return M().GetCount(); });
    ASSERT_EQ(std::future_status::ready, count.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(3u, count.get());
}

// One search holds at most kMaxCrashReports reports and at most
// kMaxCrashCollectionBytes of their text, whatever the files hold; the rest
// is found once those are posted.
TEST_F(CrashDumpTest, ASearchIsBoundedInReportsAndMemory) {
    RunCommand({"rm", "-rf", tree.reporter, tree.diagnostic});
    mkdir(tree.reporter.c_str(), 0700);
    std::string many;
    for (size_t i = 0; i < kMaxCrashReports + 44; ++i)
        many +=
            "Date/Time: 2016-01-01 00:00:" + std::to_string(10 + i % 50) + "." + std::to_string(i) + " +0000\n******\n";
    WriteText(tree.reporter + "/" + P() + "_a.crash", many);
    EXPECT_EQ(kMaxCrashReports, M().GetCount());
    CrashDumpManager::DestroyInstance();

    RunCommand({"rm", "-rf", tree.reporter});
    mkdir(tree.reporter.c_str(), 0700);
    const size_t reportBytes = 6u * 1024 * 1024;
    for (int f = 0; f < 4; ++f) {
        std::string big = "Date/Time: 2017-01-0" + std::to_string(f + 1) + " 00:00:00 +0000\n";
        big.resize(reportBytes, 'x');
        WriteText(tree.reporter + "/" + P() + "_big" + std::to_string(f) + ".crash", big);
    }
    size_t fit = kMaxCrashCollectionBytes / reportBytes;
    ASSERT_EQ(fit, M().GetCount());
    EXPECT_EQ(1483228800, M().GetCrashDumpTimestamp(0));
    // Posting one makes room for the next file's report.
    EXPECT_TRUE(M().SetCrashDumpPosted(0, 0, TimeSpan()));
    ASSERT_EQ(fit, M().GetCount());
    EXPECT_EQ(1483315200, M().GetCrashDumpTimestamp(0));
    EXPECT_EQ(1483228800 + 86400 * long(fit), M().GetCrashDumpTimestamp(fit - 1));
}

TEST_F(CrashDumpTest, PostedListFolderIsMadePrivate) {
    ASSERT_EQ(3u, M().GetCount());
    EXPECT_TRUE(M().SetCrashDumpPosted(1, 0, TimeSpan()));
    struct stat st;
    ASSERT_EQ(0, stat(tree.posted.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    ASSERT_EQ(0, stat((tree.posted + "/" + P()).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(2u, M().GetCount());
}

TEST_F(CrashDumpTest, CrashTimesDoNotDependOnTheLocalZone) {
    const char *zones[] = {"TZ=UTC", "TZ=America/New_York", "TZ=Asia/Kolkata"};
    for (const char *zone : zones) {
        SCOPED_TRACE(zone);
        std::string out = tree.root + "/zone";
        ASSERT_EQ(0, RunCommand(ChildArgs({}, SelfExe(), tree, out, {zone})));
        EXPECT_EQ("3 1273080030 1273125600 1293840000", ReadText(out));
    }
    struct Case {
        const char *text;
        long seconds;
    } cases[] = {
        {"2010-05-05 10:20:30 -0700", 1273080030},
        {"2010-05-05 17:20:30 +0000", 1273080030},
        {"2010-05-05 22:50:30 +0530", 1273080030},
        {"2010-05-05 10:20:30.999 -0700", 1273080030},
        {"2010-05-05 10:20:30", 0},
        {"yesterday", 0},
        {"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.seconds, ParseCrashTime(String(c.text)));
    }
}

// Runs args traced by this process, as a debugger would trace it: the child
// waits until it has been seized, then execs. The exit status, or -1 when
// tracing is not permitted here or the child ran too long.
int RunTraced(const std::vector<std::string> &args, int timeoutMs = 30000) {
    int gate[2];
    if (pipe(gate) != 0) return -1;
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(gate[1]);
        char go = 0;
        if (read(gate[0], &go, 1) != 1 || go != 1) _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(gate[0]);
    if (pid < 0) {
        close(gate[1]);
        return -1;
    }
    const bool seized = ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_EXITKILL)) == 0;
    const char go = seized ? 1 : 0;
    ssize_t written = write(gate[1], &go, 1);
    (void)written;
    close(gate[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid && WIFSTOPPED(st)) {
            // Pass on whatever signal stopped it; a debugger would too.
            ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(WSTOPSIG(st))));
            continue;
        }
        if (r == pid) return seized && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST_F(CrashDumpTest, DebuggerAttachedHidesReports) {
    std::string out = tree.root + "/traced";
    int status = RunTraced(ChildArgs({}, SelfExe(), tree, out));
    if (status != 0) GTEST_SKIP() << "tracing not permitted here";
    EXPECT_EQ("0", ReadText(out));
}

TEST_F(CrashDumpTest, DocumentsAreWellFormedWithAHostileHostName) {
    if (!HaveProgram("xmllint") || !HaveProgram("unshare")) GTEST_SKIP() << "needs xmllint and unshare";
    std::string out = tree.root + "/host";
    int status = RunCommand(ChildArgs({"unshare", "-Ur", "--uts"}, SelfExe(), tree, out, {"HN_CRASH_HOSTNAME=h&<x>"}));
    if (status != 0) GTEST_SKIP() << "no user namespaces here";
    std::string crash = ReadText(out + ".crash.xml");
    EXPECT_NE(std::string::npos, crash.find("<Name>h&amp;&lt;x&gt;</Name>"));
    EXPECT_NE(std::string::npos, crash.find("<Version>core 1.0 &lt;beta&gt; &amp; more</Version>"));
    EXPECT_EQ(0, RunCommand({"xmllint", "--noout", out + ".crash.xml"}));
    EXPECT_EQ(0, RunCommand({"xmllint", "--noout", out + ".issue.xml"}));
}

TEST_F(CrashDumpTest, ProcessNameWithShellCharactersIsMatchedLiterally) {
    std::string name = "my app; $(touch pwned) & `id`|*";
    ReportTree odd(name);
    ASSERT_EQ(0, mkdir((odd.root + "/bin").c_str(), 0700));
    std::string exe = odd.root + "/bin/" + name;
    ASSERT_EQ(0, RunCommand({"cp", SelfExe(), exe}));
    // A report of a program whose name merely starts the same is not ours.
    WriteText(odd.reporter + "/my app_other.crash", "Date/Time: 2015-01-01 00:00:00 +0000\n");
    std::string out = odd.root + "/odd";
    ASSERT_EQ(0, RunCommand({"sh", "-c", "cd \"$0\" && exec \"$@\"", odd.root, "env",
                             "HN_CRASH_CHILD=" + odd.reporter + ":" + odd.diagnostic + ":" + odd.posted,
                             "HN_CRASH_OUT=" + out, exe, kChildTest}));
    EXPECT_EQ("3 1273080030 1273125600 1293840000", ReadText(out));
    struct stat st;
    EXPECT_NE(0, stat((odd.root + "/pwned").c_str(), &st));
}
