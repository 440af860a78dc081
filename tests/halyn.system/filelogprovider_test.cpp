/*
 * Runs FileLogProvider against a real temporary folder and a clock that the tests set by hand. The
 * fixture makes the folder, fixes the umask and installs InjectedClock, so g_now decides which
 * day's file is written and how old other files appear. Tests place files of a chosen age with
 * Touch, write a line to make the provider open its file, and then look at names, contents and
 * modes on disk. Because g_now is shared, a test has to set it before the call that should see the
 * new time.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "halyn.system/FileLogProvider.h"
#include "halyn.system/platform.h"

using namespace HalynSystem;

namespace {

// Microseconds since the epoch. It stands still until a test moves it, which lets the age limits
// be tested to the second.
int64_t g_now = 0;
int64_t InjectedClock() { return g_now; }

// Microseconds since the epoch of a local date and time.
int64_t LocalMicroseconds(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    std::tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving time applies; 0 would shift
    // summer dates by an hour in zones that have it.
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t)) * 1000000 + microsecond;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// lstat looks at the entry itself, so a dangling symlink counts as existing; stat would follow it
// and report it as gone.
bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Creates the file if needed and sets its times to ageSeconds before g_now, not before the real
// time. It returns void because the ASSERT macros need that; a failure there ends this helper but
// not the calling test.
void Touch(const std::string &path, int64_t ageSeconds) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    close(fd);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(g_now / 1000000 - ageSeconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW)) << path;
}

// Keeps the permission bits and drops the file type. A path that cannot be read gives 0, which
// matches none of the modes expected here.
mode_t ModeOf(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

class FileLogProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/halyn-filelog-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_root = pattern;
        // With a fixed umask the mode checks do not depend on who runs them. A folder made with
        // 0777 would end up as 0755 under it, so 0700 has to come from the provider.
        m_oldUmask = umask(022);
        g_now = LocalMicroseconds(2026, 12, 19, 12, 0, 0, 0);
        set_wall_clock_source(InjectedClock);
    }
    void TearDown() override {
        // Removes the injected clock again, so that later tests do not run on a time that stands
        // still.
        set_wall_clock_source(nullptr);
        umask(m_oldUmask);
        std::string command = "rm -rf '" + m_root + "'";
        EXPECT_EQ(0, std::system(command.c_str()));
    }
    void WriteOne(FileLogProvider &provider, const char *message) {
        // The time stamp text is a constant and does not follow g_now; the file is chosen by the
        // clock, so this text can also appear in the file of another day.
        provider.WriteLine("12-19-26 12:00:00.000 ", 7, LogError, "f.cpp", 1, "fn", message);
    }

    std::string m_root;
    mode_t m_oldUmask = 0;
};

}  // namespace

// An empty prefix becomes "halyn" and an empty suffix "txt". A suffix gets a dot in front unless
// it brings its own, so "log" and ".log" name the same file.
TEST_F(FileLogProviderTest, FileNameOfTheDay) {
    struct Case {
        const char *prefix;
        const char *suffix;
        const char *name;
    } cases[] = {
        {"client", "log", "client-2026.12.19.log"}, {"client", ".log", "client-2026.12.19.log"},
        {"", "", "halyn-2026.12.19.txt"},           {"p", "", "p-2026.12.19.txt"},
        {"", "x.y", "halyn-2026.12.19.x.y"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Prefix and suffix are part of the folder name, so the rows do not share a folder:
        // "client" with "log" gives "clientlog-logs". Otherwise the file left by the first row
        // would satisfy the second.
        const std::string folder = m_root + "/" + c.prefix + c.suffix + "-logs";
        {
            FileLogProvider provider(folder.c_str(), c.prefix, c.suffix);
            WriteOne(provider, "m");
        }
        EXPECT_TRUE(Exists(folder + "/" + c.name));
    }
}

TEST_F(FileLogProviderTest, LineFormatHasTwoBlanksAndNoSourceLocation) {
    const std::string folder = m_root + "/logs";
    FileLogProvider provider(folder.c_str(), "client", "log");
    // The stamp already ends in a blank and the provider adds another, hence the two blanks before
    // the thread number. The file name and line number passed here do not appear in the output.
    provider.WriteLine("03-05-24 09:07:03.042 ", 1234, LogWarning, "src/x.cpp", 99, "void A::f(int)", "first");
    // Flushed per line: the text is in the file before anything else happens.
    const std::string path = folder + "/client-2026.12.19.log";
    EXPECT_EQ("03-05-24 09:07:03.042  1234 Warning void A::f(int) first\n", ReadFile(path));

    // With both level bits set, the line is labelled Error. Names are padded to seven characters,
    // so "Error" gets two extra blanks, while the eight of "TrcMajor" are not cut. An empty
    // message still leaves its separating blank.
    provider.WriteLine("03-05-24 09:07:03.043 ", 5, LogTrcMajor | LogError, "", 0, "g", "");
    provider.WriteLine("03-05-24 09:07:03.044 ", 6, LogTrcMajor, "", 0, "h", "x y");
    EXPECT_EQ(
        "03-05-24 09:07:03.042  1234 Warning void A::f(int) first\n"
        "03-05-24 09:07:03.043  5 Error   g \n"
        "03-05-24 09:07:03.044  6 TrcMajor h x y\n",
        ReadFile(path));
}

TEST_F(FileLogProviderTest, LinesFromTheLogReachTheFile) {
    const std::string folder = m_root + "/logs";
    {
        // Nothing registers the provider explicitly: while it exists, Log::Write reaches it, and
        // once its scope ends the next line no longer gets into the file.
        FileLogProvider provider(folder.c_str(), "", "");
        Log::Write(LogError, "a.cpp", 3, "int main()", "through the log");
    }
    Log::Write(LogError, "a.cpp", 4, "int main()", "after the provider is gone");
    char expected[128];
    // The stamp is formed from the injected clock, so it can be written out here; the thread
    // number is the one part that must be asked for at run time.
    std::snprintf(expected, sizeof expected, "12-19-26 12:00:00.000  %u Error   int main() through the log\n",
                  static_cast<unsigned>(get_current_thread_id()));
    EXPECT_EQ(expected, ReadFile(folder + "/halyn-2026.12.19.txt"));
}

TEST_F(FileLogProviderTest, RollsOverAtLocalMidnightAndCleansUpAgain) {
    const std::string folder = m_root + "/logs";
    FileLogProvider provider(folder.c_str(), "client", ".log");
    g_now = LocalMicroseconds(2026, 12, 19, 23, 59, 59, 900000);
    WriteOne(provider, "before");
    // An old file that appears during the day goes with the next opening.
    Touch(folder + "/client-2026.12.01.log", 10 * 86400);
    // Just 0.2 seconds after the previous line, but on the next local date, so the change follows
    // the calendar and not the time elapsed.
    g_now = LocalMicroseconds(2026, 12, 20, 0, 0, 0, 100000);
    WriteOne(provider, "after");
    WriteOne(provider, "after again");

    EXPECT_EQ("12-19-26 12:00:00.000  7 Error   fn before\n", ReadFile(folder + "/client-2026.12.19.log"));
    EXPECT_EQ(
        "12-19-26 12:00:00.000  7 Error   fn after\n"
        "12-19-26 12:00:00.000  7 Error   fn after again\n",
        ReadFile(folder + "/client-2026.12.20.log"));
    EXPECT_FALSE(Exists(folder + "/client-2026.12.01.log"));
}

// A file goes only if its name starts with the prefix and ends with the suffix, it is a regular
// file, and its modification time is more than three days back. At 259200 seconds it stays, at
// 259201 it is deleted. The date within the name plays no part, as "client.log" shows.
TEST_F(FileLogProviderTest, CleanupDeletesOnlyItsOwnOldRegularFiles) {
    const std::string folder = m_root + "/logs";
    const std::string outside = m_root + "/outside";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    ASSERT_EQ(0, mkdir(outside.c_str(), 0700));
    const int64_t day = 86400;
    struct Case {
        const char *name;
        int64_t age;  // seconds; -1: not a plain file (made below)
        bool kept;
    } cases[] = {
        {"client-2026.12.01.log", 3 * day + 1, false},  // old, matching
        {"client.log", 30 * day, false},                // the wildcard may match nothing
        {"client-2026.12.16.log", 3 * day, true},       // exactly three days: stays
        {"client-2026.12.17.log", 3 * day - 1, true},
        {"client-2026.12.01.log.old", 30 * day, true},  // suffix not at the end
        {"xclient-2026.12.01.log", 30 * day, true},     // prefix not at the start
        {"client-2026.12.01.txt", 30 * day, true},
        {"other-2026.12.01.log", 30 * day, true},
        {"Client-2026.12.01.log", 30 * day, true},  // names compare case-sensitively
        {"client-link.log", -1, true},              // symlink to an old file outside
        {"client-dangling.log", -1, true},          // dangling symlink
        {"client-folder.log", -1, true},            // a folder
    };
    for (const Case &c : cases)
        if (c.age >= 0) Touch(folder + "/" + c.name, c.age);
    Touch(outside + "/target.log", 30 * day);
    ASSERT_EQ(0, symlink((outside + "/target.log").c_str(), (folder + "/client-link.log").c_str()));
    ASSERT_EQ(0, symlink((outside + "/gone.log").c_str(), (folder + "/client-dangling.log").c_str()));
    ASSERT_EQ(0, mkdir((folder + "/client-folder.log").c_str(), 0700));
    // A matching name inside a matching folder: it would disappear if the cleanup went into
    // subfolders.
    Touch(folder + "/client-folder.log/client-2026.01.01.log", 30 * day);
    {
        struct timespec times[2] = {{static_cast<time_t>(g_now / 1000000 - 30 * day), 0},
                                    {static_cast<time_t>(g_now / 1000000 - 30 * day), 0}};
        // Makes the link itself old, not its target, so that its type and not its age is what
        // protects it.
        utimensat(AT_FDCWD, (folder + "/client-link.log").c_str(), times, AT_SYMLINK_NOFOLLOW);
        // Has to come after the file was made inside, because adding an entry sets the folder's
        // modification time to the present again.
        utimensat(AT_FDCWD, (folder + "/client-folder.log").c_str(), times, 0);
    }

    FileLogProvider provider(folder.c_str(), "client", ".log");
    WriteOne(provider, "opens the file and cleans up");

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.kept, Exists(folder + "/" + c.name));
    }
    EXPECT_TRUE(Exists(outside + "/target.log"));
    EXPECT_TRUE(Exists(folder + "/client-folder.log/client-2026.01.01.log"));
    EXPECT_TRUE(Exists(folder + "/client-2026.12.19.log"));
}

// The dot is added when the day's file name is formed, but not when old files are matched. "log"
// therefore also takes "client-2026.12.01.catalog", which ".log" would have left alone.
TEST_F(FileLogProviderTest, SuffixWithoutDotMatchesAsGiven) {
    const std::string folder = m_root + "/logs";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    Touch(folder + "/client-2026.12.01.log", 10 * 86400);
    Touch(folder + "/client-2026.12.01.catalog", 10 * 86400);  // also ends in "log"
    FileLogProvider provider(folder.c_str(), "client", "log");
    WriteOne(provider, "m");
    EXPECT_FALSE(Exists(folder + "/client-2026.12.01.log"));
    EXPECT_FALSE(Exists(folder + "/client-2026.12.01.catalog"));
}

// The default names are used for writing only. Ten-day-old files that fit them stay, both when
// prefix and suffix are empty and when just the suffix is.
TEST_F(FileLogProviderTest, EmptyPrefixOrSuffixNeverDeletes) {
    const std::string folder = m_root + "/logs";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    Touch(folder + "/halyn-2026.12.01.txt", 10 * 86400);
    Touch(folder + "/p-2026.12.01.txt", 10 * 86400);
    {
        FileLogProvider provider(folder.c_str(), "", "");
        WriteOne(provider, "m");
    }
    {
        FileLogProvider provider(folder.c_str(), "p", "");
        WriteOne(provider, "m");
    }
    EXPECT_TRUE(Exists(folder + "/halyn-2026.12.01.txt"));
    EXPECT_TRUE(Exists(folder + "/p-2026.12.01.txt"));
}

TEST_F(FileLogProviderTest, PrivateFolderAndFileModes) {
    const std::string existing = m_root + "/home";
    ASSERT_EQ(0, mkdir(existing.c_str(), 0755));
    // Three levels are missing below a folder that exists, so the provider must create them all,
    // and the private mode is checked on every one.
    const std::string folder = existing + "/state/Halyn/logs";
    FileLogProvider provider(folder.c_str(), "client", "log");
    WriteOne(provider, "m");
    EXPECT_EQ(0700u, ModeOf(existing + "/state"));
    EXPECT_EQ(0700u, ModeOf(existing + "/state/Halyn"));
    EXPECT_EQ(0700u, ModeOf(folder));
    EXPECT_EQ(0600u, ModeOf(folder + "/client-2026.12.19.log"));
    // A folder that was there keeps its mode.
    EXPECT_EQ(0755u, ModeOf(existing));
}

TEST_F(FileLogProviderTest, FolderThatCannotBeMadeIsRetriedWithTheNextLine) {
    const std::string blocker = m_root + "/blocker";
    Touch(blocker, 0);  // a file where a folder should be
    const std::string folder = blocker + "/logs";
    FileLogProvider provider(folder.c_str(), "client", "log");
    // The folder cannot be made below a regular file. The line is dropped and not held back: after
    // the blocker is gone, the file contains "kept" alone.
    WriteOne(provider, "lost");
    EXPECT_FALSE(Exists(folder));
    ASSERT_EQ(0, unlink(blocker.c_str()));
    WriteOne(provider, "kept");
    EXPECT_EQ("12-19-26 12:00:00.000  7 Error   fn kept\n", ReadFile(folder + "/client-2026.12.19.log"));
}
