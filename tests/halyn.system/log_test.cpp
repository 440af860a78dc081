// ctest-labels: tsan
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "halyn.system/AutoPtr.h"
#include "halyn.system/Log.h"
#include "halyn.system/Object.h"
#include "halyn.system/platform.h"

using namespace HalynSystem;

namespace {

// Holds copies of everything a provider is given, so a line can be examined after the call that
// delivered it has ended.
struct Line {
    std::string time;
    uint32_t thread;
    uint32_t level;
    std::string file;
    int line;
    std::string function;
    std::string message;
};

// Keeps the lines for later inspection. The lock allows lines to arrive from several threads and
// be read from another.
class RecordingProvider : public ILogProvider {
public:
    void WriteLine(const String &timeText, uint32_t threadId, uint32_t level, const char *file, int line,
                   const char *function, const String &message) override {
        std::lock_guard<std::mutex> hold(m_mutex);
        // A std::string can't be built from a null pointer, so a missing file or function is
        // recorded as a visible marker instead.
        m_lines.push_back(Line{timeText.c_str(), threadId, level, file ? file : "<null>", line,
                               function ? function : "<null>", message.c_str()});
    }
    std::vector<Line> Lines() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<Line> m_lines;
};

// Registers the providers for one test and restores the default mask.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override { Log::RegisterLogProvider(&m_provider); }
    // The provider is a member of the fixture, so it has to leave the log before it is destroyed.
    // The mask and the clock source are shared by the process and would carry over into the next
    // test; 3 is LogError and LogWarning together.
    void TearDown() override {
        Log::UnregisterLogProvider(&m_provider);
        SetLogMask(3);
        set_wall_clock_source(nullptr);
    }
    RecordingProvider m_provider;
};

// The clock hook is a plain function without a context argument, so its value has to be a global.
// It is in microseconds.
int64_t g_fixedClock = 0;
int64_t FixedClock() { return g_fixedClock; }

// The value counts how often it was streamed, to show masked-off traces
// never build their argument texts.
struct Counted {
    int *count;
};
// Declared in the same namespace as Counted, so argument-dependent lookup finds it from inside the
// tracing templates.
OStream &operator<<(OStream &stream, const Counted &value) {
    ++*value.count;
    return stream << "counted";
}

// Has two ways out, to show that the exit line is written whichever return is taken.
int TracedFunction(int x, const char *name, int *returnPath) {
    HN_TRACE(LogTrcMajor, HN_ARG(x), HN_NAMED_ARG("name", name));
    if (x > 0) {
        *returnPath = 1;
        return 1;
    }
    *returnPath = 2;
    return 2;
}

}  // namespace

// When several bits are set, the lowest one decides: 6 is warning plus info and gives "Warning",
// 96 gives "TrcFacad" for 32. A mask of 0 falls back to "TrcUnk". The padding blanks belong to the
// names and are compared too.
TEST(LogMask, DefaultAndNames) {
    EXPECT_EQ(3u, GetLogMask());
    struct Case {
        uint32_t mask;
        const char *name;
        int severity;
    } cases[] = {
        {1, "Error  ", 0},   {2, "Warning", 1},          {3, "Error  ", 0},    {4, "Info   ", 2},
        {8, "TrcMajor", 3},  {16, "TrcMinor", 4},        {32, "TrcFacad", 4},  {64, "TrcLife ", 4},
        {96, "TrcFacad", 4}, {128, "TrcSet  ", 5},       {256, "TrcGet  ", 5}, {512, "TrcUnk  ", 5},
        {0, "TrcUnk  ", 5},  {0xFFFFFFFF, "Error  ", 0}, {6, "Warning", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_STREQ(c.name, LogMaskToString(c.mask).c_str());
        EXPECT_EQ(c.severity, LogMaskToInt(c.mask));
    }
}

TEST_F(LogTest, LineCarriesTimeThreadAndSourceToEveryProvider) {
    // 5 March 2024, 09:07:03.042 local time.
    std::tm local = {};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024.
    local.tm_year = 124;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 9;
    local.tm_min = 7;
    local.tm_sec = 3;
    // Lets mktime work out whether daylight saving time applies. The moment is built from local
    // time, so the expected text holds in any time zone.
    local.tm_isdst = -1;
    // The extra 42999 microseconds are 42.999 ms, which must appear as .042: the fraction is cut,
    // not rounded.
    g_fixedClock = static_cast<int64_t>(std::mktime(&local)) * 1000000 + 42999;
    set_wall_clock_source(FixedClock);

    RecordingProvider second;
    Log::RegisterLogProvider(&second);
    Log::Write(LogWarning, "src/x.cpp", 17, "void f(int)", "hello");
    Log::UnregisterLogProvider(&second);

    for (RecordingProvider *p : {&m_provider, &second}) {
        std::vector<Line> lines = p->Lines();
        ASSERT_EQ(1u, lines.size());
        const Line &l = lines[0];
        // Month first, a two-digit year and a trailing blank that is part of the text.
        EXPECT_EQ("03-05-24 09:07:03.042 ", l.time);
        // The id is the calling thread's pthread_self(), cut to 32 bits.
        EXPECT_EQ(static_cast<uint32_t>(pthread_self()), l.thread);
        EXPECT_EQ(static_cast<uint32_t>(LogWarning), l.level);
        EXPECT_EQ("src/x.cpp", l.file);
        EXPECT_EQ(17, l.line);
        EXPECT_EQ("void f(int)", l.function);
        EXPECT_EQ("hello", l.message);
    }
}

TEST_F(LogTest, MaskFiltersTheConvenienceForms) {
    HN_LOG_INFO("dropped " << 1);
    HN_LOG_WARNING("kept " << 2);
    HN_LOG_ERROR("kept " << 3);
    // Replaces the mask and does not add to it, so errors are now dropped while info lines pass.
    SetLogMask(LogInfo);
    HN_LOG_INFO("kept " << 4);
    HN_LOG_ERROR("dropped " << 5);
    // Write itself never consults the mask.
    Log::Write(LogTrcGet, "", 0, "", "direct");

    std::vector<Line> lines = m_provider.Lines();
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("kept 2", lines[0].message);
    EXPECT_EQ("kept 3", lines[1].message);
    EXPECT_EQ(static_cast<uint32_t>(LogError), lines[1].level);
    EXPECT_EQ("kept 4", lines[2].message);
    EXPECT_EQ("direct", lines[3].message);
    // GoogleTest compiles a test's code into a method named TestBody, which is the function the
    // macro sees.
    EXPECT_NE(std::string::npos, lines[0].function.find("TestBody"));
}

TEST_F(LogTest, RegisteringTwiceKeepsOneEntry) {
    RecordingProvider other;
    Log::RegisterLogProvider(&other);
    Log::RegisterLogProvider(&other);
    Log::Write(LogError, "", 0, "", "one");
    // One removal has to be enough although the provider was registered twice; the line "two" must
    // not reach it.
    Log::UnregisterLogProvider(&other);
    Log::UnregisterLogProvider(&other);  // absent: nothing happens
    Log::Write(LogError, "", 0, "", "two");
    EXPECT_EQ(1u, other.Lines().size());
    EXPECT_EQ(2u, m_provider.Lines().size());
}

// Two calls give four lines, an entry and an exit for each.
TEST_F(LogTest, TracingWritesEntryAndExitWithNamedArguments) {
    SetLogMask(3 | LogTrcMajor);
    int path = 0;
    EXPECT_EQ(1, TracedFunction(5, "abc", &path));
    EXPECT_EQ(2, TracedFunction(0, nullptr, &path));

    std::vector<Line> lines = m_provider.Lines();
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("Entered(x=5,name=abc)", lines[0].message);
    EXPECT_EQ("Exited", lines[1].message);
    // A null string is written as nothing after the equals sign.
    EXPECT_EQ("Entered(x=0,name=)", lines[2].message);
    EXPECT_EQ("Exited", lines[3].message);
    for (const Line &l : lines) {
        EXPECT_EQ(static_cast<uint32_t>(LogTrcMajor), l.level);
        EXPECT_EQ(lines[0].file, l.file);
        // Entry and exit both carry the place of the HN_TRACE line, not that of the return.
        EXPECT_EQ(lines[0].line, l.line);
        EXPECT_EQ(lines[0].function, l.function);
    }
    EXPECT_NE(std::string::npos, lines[0].function.find("TracedFunction"));

    // Pointers as "0x..", and the entry-only form has no exit line.
    int value = 0;
    FunctionTracer::Trace("ctor", "f.cpp", 3, LogTrcMajor,
                          ArgList(HN_NAMED_ARG("this", static_cast<const void *>(&value))));
    char expected[64];
    std::snprintf(expected, sizeof expected, "Entered(this=0x%llx)",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&value)));
    lines = m_provider.Lines();
    // One line more than the four above: Trace() writes the entry and nothing afterwards.
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ(expected, lines[4].message);
}

TEST_F(LogTest, MaskedOffTraceBuildsNothing) {
    int count = 0;
    { HN_TRACE(LogTrcMinor, HN_NAMED_ARG("v", Counted{&count})); }
    // The argument's text was never produced, so a masked-off trace doesn't pay for formatting.
    EXPECT_EQ(0, count);
    EXPECT_TRUE(m_provider.Lines().empty());
    SetLogMask(LogTrcMinor);
    { HN_TRACE(LogTrcMinor, HN_NAMED_ARG("v", Counted{&count})); }
    // Streamed once although two lines were written, because only the entry line lists arguments.
    // The braces end the traced scope, so the exit line is already there when the lines are
    // counted.
    EXPECT_EQ(1, count);
    EXPECT_EQ(2u, m_provider.Lines().size());
}

TEST_F(LogTest, ArgListJoinsUpToSixArguments) {
    String six = ArgList(HN_NAMED_ARG("a", 1), HN_NAMED_ARG("b", "two"), HN_NAMED_ARG("c", 0.5),
                         HN_NAMED_ARG("d", String("s")), HN_NAMED_ARG("e", 7u), HN_NAMED_ARG("f", true));
    // Values appear as the stream writes them: true becomes 1, and text gets no quotes.
    EXPECT_STREQ("a=1,b=two,c=0.5,d=s,e=7,f=1", six.c_str());
    EXPECT_STREQ("only=-3", ArgList(HN_NAMED_ARG("only", -3)).c_str());

    // Objects by their ToString; an empty AutoPtr or SmartPtr says so.
    Object plain;
    SmartPtr<SharedStaObject> none;
    EXPECT_STREQ(
        "o=Object,a=(null),s=SmartPtr (null)",
        ArgList(HN_NAMED_ARG("o", plain), HN_NAMED_ARG("a", AutoPtr<Object>()), HN_NAMED_ARG("s", none)).c_str());
}

TEST_F(LogTest, AssertWritesWhateverTheMaskAndContinues) {
    // No level passes this mask, so the lines below can only come from Assert ignoring it. Its
    // last argument, true, lets the program go on.
    SetLogMask(0);
    Log::Assert("m_refCnt != 0", "void Obj::DecRef()", 42, true);
    const std::string longExpression(300, 'x');
    Log::Assert(longExpression.c_str(), "f", 1, true);

    std::vector<Line> lines = m_provider.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("Assertion Failure - 'm_refCnt != 0'", lines[0].message);
    EXPECT_EQ(static_cast<uint32_t>(LogError), lines[0].level);
    EXPECT_EQ("", lines[0].file);
    EXPECT_EQ(42, lines[0].line);
    EXPECT_EQ("void Obj::DecRef()", lines[0].function);
    // Cut at 255 characters: the closing quote is lost.
    EXPECT_EQ(255u, lines[1].message.size());
    // The opening text including the quote is 21 characters long, which leaves room for 234 of the
    // 300 x's.
    EXPECT_EQ("Assertion Failure - '" + std::string(255 - 21, 'x'), lines[1].message);
}

namespace {

// A death test compares what the dying child process wrote to stderr, so the provider has to print
// there. The flush gets the text out before the process ends.
class StderrProvider : public ILogProvider {
public:
    void WriteLine(const String &, uint32_t, uint32_t, const char *, int, const char *,
                   const String &message) override {
        std::fprintf(stderr, "provider saw: %s\n", message.c_str());
        std::fflush(stderr);
    }
};

}  // namespace

TEST(LogDeathTest, AssertWithoutContinueStopsAfterTheProviders) {
    // In this style the child runs the test binary afresh instead of continuing from a plain fork,
    // which avoids trouble with threads that already exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            StderrProvider provider;
            Log::RegisterLogProvider(&provider);
            Log::Assert("unhandled message type", "f", 1, false);
        },
        "provider saw: Assertion Failure - 'unhandled message type'");
}

namespace {

// Logs and asserts from inside its own WriteLine: without the guard the
// non-recursive lock would deadlock this thread.
class ReentrantProvider : public ILogProvider {
public:
    // Each delivered line makes three more attempts to log from the same thread. They must all be
    // dropped, or they would call this method again without end.
    void WriteLine(const String &, uint32_t, uint32_t, const char *, int, const char *,
                   const String &message) override {
        seen.push_back(message.c_str());
        Log::Write(LogError, "", 0, "", "nested");
        Log::Assert("nested assert", "f", 0, true);
        HN_LOG_ERROR("nested macro");
    }
    // Needs no lock, since only the test's own thread logs here.
    std::vector<std::string> seen;
};

}  // namespace

TEST_F(LogTest, ProviderThatLogsFromItsCallbackDoesNotDeadlock) {
    ReentrantProvider reentrant;
    Log::RegisterLogProvider(&reentrant);
    Log::Write(LogError, "", 0, "", "outer");
    // A second line shows that the guard is lifted again after the first delivery; if it stayed
    // set, this line would be dropped like the nested ones.
    Log::Write(LogError, "", 0, "", "second");
    Log::UnregisterLogProvider(&reentrant);

    // The nested lines were dropped; the outer ones reached everybody.
    ASSERT_EQ(2u, reentrant.seen.size());
    EXPECT_EQ("outer", reentrant.seen[0]);
    EXPECT_EQ("second", reentrant.seen[1]);
    std::vector<Line> lines = m_provider.Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("outer", lines[0].message);
}

TEST_F(LogTest, LinesFromManyThreadsArriveWhole) {
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    std::atomic<bool> stopChurn{false};
    // Another provider comes and goes meanwhile.
    std::thread churn([&] {
        RecordingProvider transient;
        while (!stopChurn.load()) {
            Log::RegisterLogProvider(&transient);
            Log::UnregisterLogProvider(&transient);
        }
    });
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                char text[32];
                std::snprintf(text, sizeof text, "t%d-%d", t, i);
                // The index goes into both the text and the line number, so a line mixed together
                // from two calls would be noticed.
                Log::Write(LogError, "", i, "", text);
            }
        });
    }
    // The writers are joined first, so providers keep coming and going until the last line is
    // written.
    for (std::thread &th : threads) th.join();
    stopChurn = true;
    churn.join();

    std::vector<Line> lines = m_provider.Lines();
    ASSERT_EQ(static_cast<size_t>(kThreads * kLines), lines.size());
    // Holds the next index expected from each thread. Lines from different threads may mix freely,
    // but t2-7 has to come after t2-6.
    std::vector<int> next(kThreads, 0);
    for (const Line &l : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(2, std::sscanf(l.message.c_str(), "t%d-%d", &t, &i)) << l.message;
        EXPECT_EQ(next[t]++, i);  // each thread's lines in order
        EXPECT_EQ(i, l.line);
    }
}

// Uses no fixture, because freeing the log also drops every registered provider.
TEST(LogInstance, FreeInstanceDropsProvidersAndANewOneStartsEmpty) {
    RecordingProvider provider;
    Log::RegisterLogProvider(&provider);
    Log::FreeInstance();
    // Still works after the log was freed, but the line reaches no provider: the earlier
    // registration is gone.
    Log::Write(LogError, "", 0, "", "after");
    EXPECT_TRUE(provider.Lines().empty());
    EXPECT_NE(nullptr, Log::GetInstance());
    EXPECT_TRUE(Log::GetMediaProbeServer().empty());
    EXPECT_FALSE(DebuggerAttached());
}
