// ctest-labels: asan
#include "halyn.api/Logging.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halyn.system/Log.h"
#include "halyn/halyn.h"

using HalynApi::StripPassword;
using HalynSystem::String;

namespace {

std::vector<std::string> g_lines;
std::vector<std::string> g_sources;
void ThreeStrings(const char *source, const char *level, const char *line) {
    g_sources.push_back(std::string(source) + "|" + level);
    g_lines.push_back(line);
}
struct CookieSeen {
    void *cookie = nullptr;
    int level = -1;
    std::string source, message;
};
void Cookie(void *cookie, int level, const char *source, const char *message) {
    auto *seen = static_cast<CookieSeen *>(cookie);
    seen->cookie = cookie;
    seen->level = level;
    seen->source = source;
    seen->message = message;
}

}  // namespace

TEST(ConvertLogLevel, Table) {
    struct Case {
        int level;
        uint32_t mask;
    } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 3}, {3, 7}, {4, 15}, {5, 127}, {7, 127}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(c.mask, HalynApi::ConvertLogLevel(c.level));
    }
}

TEST(LoggingRegistration, TargetsAndLevels) {
    char folder[] = "/tmp/halyn-logs-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    HalynSystem::SetLogMask(3);
    // -1 with target 3 removes both and leaves the mask alone.
    HalynApi::RegisterLoggingInitialization(3, folder, "p", ".log", 2, &ThreeStrings);
    EXPECT_TRUE(HalynApi::HasFileProvider());
    EXPECT_TRUE(HalynApi::HasCallbackProvider());
    EXPECT_EQ(3u, HalynSystem::GetLogMask());
    HalynApi::RegisterLoggingInitialization(3, folder, "p", ".log", -1, &ThreeStrings);
    EXPECT_FALSE(HalynApi::HasFileProvider());
    EXPECT_FALSE(HalynApi::HasCallbackProvider());
    EXPECT_EQ(3u, HalynSystem::GetLogMask());
    // Target 2 after target 1 keeps the file provider.
    HalynApi::RegisterLoggingInitialization(1, folder, nullptr, nullptr, 4, nullptr);
    HalynApi::RegisterLoggingInitialization(2, nullptr, nullptr, nullptr, 7, &ThreeStrings);
    EXPECT_TRUE(HalynApi::HasFileProvider());
    EXPECT_TRUE(HalynApi::HasCallbackProvider());
    EXPECT_EQ(127u, HalynSystem::GetLogMask());
    EXPECT_TRUE(HalynApi::UsingPreferredLogManagementApi());
    // Level 0 with target 2: installed, but nothing passes the mask.
    HalynApi::UnregisterLoggingInitialization();
    g_lines.clear();
    HalynApi::RegisterLoggingInitialization(2, nullptr, nullptr, nullptr, 0, &ThreeStrings);
    EXPECT_EQ(0u, HalynSystem::GetLogMask());
    HN_LOG_ERROR("not seen");
    EXPECT_TRUE(g_lines.empty());
    HalynApi::UnregisterLoggingInitialization();
    HalynSystem::SetLogMask(3);
}

TEST(LoggingRegistration, BothCallbackFormsGetTheirTexts) {
    HalynSystem::SetLogMask(3);
    g_lines.clear();
    g_sources.clear();
    HalynApi::RegisterLoggingInitialization(2, nullptr, nullptr, nullptr, 2, &ThreeStrings);
    HalynSystem::Log::Write(HalynSystem::LogWarning, "file.cpp", 42, "Fn", String("hello"));
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_EQ("Fn|Warning", g_sources[0]);
    const std::string &line = g_lines[0];
    ASSERT_EQ('0', line[0]);
    // "0", the time text (it ends in a blank), a blank, thread, level, file, line, function, message.
    size_t timeEnd = line.find("  ");
    ASSERT_NE(std::string::npos, timeEnd);
    std::string rest = line.substr(timeEnd + 2);
    std::istringstream fields(rest);
    std::string thread;
    fields >> thread;
    EXPECT_FALSE(thread.empty());
    EXPECT_EQ(std::string(" Warning file.cpp 42 Fn hello"), rest.substr(thread.size()));
    HalynApi::UnregisterLoggingInitialization();

    CookieSeen seen;
    HalynApi::RegisterLoggingInitialization(1, &seen, &Cookie);
    HalynSystem::Log::Write(HalynSystem::LogError, "f.cpp", 7, "Where", String("boom"));
    EXPECT_EQ(&seen, seen.cookie);
    EXPECT_EQ(0, seen.level);
    EXPECT_EQ("Where(7)", seen.source);
    EXPECT_EQ("boom", seen.message);
    HalynApi::UnregisterLoggingInitialization();
    HalynSystem::SetLogMask(3);
}

TEST(StripPassword, MasksSecretsByLocalName) {
    struct Case {
        const char *in;
        const char *out;
    } cases[] = {
        {"<Request><AccountPassword>pw</AccountPassword></Request>",
         "<Request><AccountPassword>********</AccountPassword></Request>"},
        {"<a><Password x=\"1>\">s</Password></a>", "<a><Password x=\"1>\">********</Password></a>"},
        {"<a><ns:AuthToken>t</ns:AuthToken></a>", "<a><ns:AuthToken>********</ns:AuthToken></a>"},
        {"<a><accesstoken>t</ACCESSTOKEN></a>", "<a><accesstoken>********</ACCESSTOKEN></a>"},
        {"<a><Password></Password></a>", "<a><Password></Password></a>"},
        {"<a><Password/><b>x</b></a>", "<a><Password/><b>x</b></a>"},
        {"<a><Password>open", "<a><Password>open"},
        {"<a><PasswordHint>h</PasswordHint></a>", "<a><PasswordHint>h</PasswordHint></a>"},
        {"<a><AppToken>1</AppToken><AdminPassword>2</AdminPassword></a>",
         "<a><AppToken>********</AppToken><AdminPassword>********</AdminPassword></a>"},
        {"<InputXml>&lt;Password&gt;x&lt;/Password&gt;</InputXml>",
         "<InputXml>&lt;Password&gt;x&lt;/Password&gt;</InputXml>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_STREQ(c.out, StripPassword(String(c.in)).c_str());
    }
}

TEST(StripPassword, RequestAndResponseXmlAreMasked) {
    hn_req_account_login *req = nullptr;
    hn_req_account_login_create(&req);
    req->account_password = hn_strdup_internal("secret");
    char *xml = nullptr;
    hn_request_to_xml(req, &xml);
    ASSERT_NE(nullptr, xml);
    String masked = StripPassword(String(xml));
    EXPECT_EQ(nullptr, strstr(masked.c_str(), "secret"));
    EXPECT_NE(nullptr, strstr(masked.c_str(), "********"));
    hn_free(xml);
    destroy_req(&req->base);
}

TEST(TracePattern, ExpandsOneDecimalConversion) {
    struct Case {
        const char *pattern;
        const char *name;
    } cases[] = {
        {"trace-%d.xml", "trace-7.xml"},
        {"t%u", "t7"},
        {"t%i", "t7"},
        {"100%%-%d", "100%-7"},
        {"plain.xml", "plain.xml"},
        {"%s", ""},
        {"%n", ""},
        {"%d%d", ""},
        {"a/%d", ""},
        {"..%d", ""},
        {"%", ""},
        {"%x", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_STREQ(c.name, HalynApi::ExpandTracePattern(c.pattern, 7).c_str());
    }
    std::string longName(256, 'a');
    EXPECT_STREQ("", HalynApi::ExpandTracePattern(longName.c_str(), 1).c_str());
    EXPECT_STREQ(std::string(255, 'a').c_str(), HalynApi::ExpandTracePattern(std::string(255, 'a').c_str(), 1).c_str());
}

TEST(MessageTrace, FlagsAndPerHandleFiles) {
    char dir[] = "/tmp/halyn-trace-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    char cwd[4096];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    ASSERT_EQ(0, chdir(dir));
    hn_req_account_login *req = nullptr;
    hn_req_account_login_create(&req);
    req->account_password = hn_strdup_internal("secret");
    req->base.message.sdk_handle = 5;

    setenv("HALYN_RUNNING_QA", "0", 1);
    ::testing::internal::CaptureStdout();
    HalynApi::LogMessage(&req->base.message);
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());

    setenv("HALYN_RUNNING_QA", "5", 1);
    ::testing::internal::CaptureStdout();
    HalynApi::LogMessage(&req->base.message);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find(" On Handle 5  "));
    EXPECT_EQ(std::string::npos, out.find("secret"));
    int numbered = 0;
    if (FILE *ls = popen("ls halyntrace.*.xml 2>/dev/null | wc -l", "r")) {
        numbered = fgetc(ls) - '0';
        pclose(ls);
    }
    EXPECT_EQ(1, numbered);

    setenv("HALYN_RUNNING_QA", "h%u.xml", 1);
    ::testing::internal::CaptureStdout();
    HalynApi::LogMessage(&req->base.message);
    ::testing::internal::GetCapturedStdout();
    struct stat st {};
    ASSERT_EQ(0, stat("h5.xml", &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    std::ifstream file("h5.xml");
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(0u, content.find(" On Handle 5  "));
    EXPECT_EQ(std::string::npos, content.find("secret"));

    // A refused pattern traces nothing.
    setenv("HALYN_RUNNING_QA", "%s%n", 1);
    ::testing::internal::CaptureStdout();
    HalynApi::LogMessage(&req->base.message);
    EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
    unsetenv("HALYN_RUNNING_QA");
    destroy_req(&req->base);
    ASSERT_EQ(0, chdir(cwd));
}
