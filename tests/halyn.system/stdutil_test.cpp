/*
 * Checks the text helpers, whole-file reads and writes, and folder creation, largely through
 * tables of input and expected result. Where StdUtil and StringHelper offer the same operation,
 * both run on the same row and so must agree. The file tests work in a temporary folder that is
 * removed when the test's TempDir goes out of scope, and they check the error results as well as
 * the successes.
 */
#include "halyn.system/StdUtil.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "halyn.system/StringHelper.h"

using namespace HalynSystem;

namespace {

// Puts a bar between pieces, so an empty piece beside another shows up as a stray bar. No pieces
// and one empty piece both give an empty text.
std::string Join(const Vector<String> &pieces) {
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) out += std::string(i ? "|" : "") + pieces[i].c_str();
    return out;
}

struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp overwrites the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/halyn-stdutil-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    String operator/(const char *name) const { return String((path + "/" + name).c_str()); }
};

}  // namespace

TEST(StdUtil, Trims) {
    struct Case {
        const char *text, *set, *left, *right, *both;
    } cases[] = {
        {"a  ", " ", "a  ", "a", "a"},     {"a", " ", "a", "a", "a"},
        {"   ", " ", "", "", ""},          {"", " ", "", "", ""},
        {"  ab", " ", "ab", "  ab", "ab"}, {"\t x \r\n", " \t\r\n", "x \r\n", "\t x", "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The set is a list of single characters, not a sequence: the last row strips tab, blank,
        // CR and LF in whatever order they come.
        EXPECT_STREQ(c.left, trimleft(c.text, c.set).c_str());
        EXPECT_STREQ(c.right, trimright(c.text, c.set).c_str());
        EXPECT_STREQ(c.both, trimall(c.text, c.set).c_str());
        EXPECT_STREQ(c.both, StringHelper::TrimBoth(c.text, c.set).c_str());
        EXPECT_STREQ(c.left, StringHelper::TrimLeft(c.text, c.set).c_str());
        EXPECT_STREQ(c.right, StringHelper::TrimRight(c.text, c.set).c_str());
    }

    struct PatternCase {
        const char *text, *pattern, *expected;
    } patterns[] = {
        {"ababXab", "ab", "X"}, {"abab", "ab", ""}, {"aaa", "aa", "a"},
        {"xabx", "ab", "xabx"}, {"", "ab", ""},     {"abc", "", "abc"},
    };
    for (const PatternCase &c : patterns) {
        SCOPED_TRACE(c.text);
        // Here the pattern is removed as a whole, repeatedly, at both ends. "aaa" with "aa" loses
        // one copy and keeps "a", which is too short to match again. An empty pattern matches
        // nothing and returns the text as it is.
        EXPECT_STREQ(c.expected, trim(c.text, c.pattern).c_str());
    }
}

TEST(StdUtil, SplitAndReplace) {
    struct Case {
        const char *text, *delimiter, *expected;
    } splits[] = {
        {"/a//b/", "/", "a|b"},  {"", "/", ""},
        {"abc", ",", "abc"},     {"a, b", ",", "a| b"},  // pieces are not trimmed
        {"a::b::", "::", "a|b"}, {"abc", "", "abc"},
    };
    for (const Case &c : splits) {
        SCOPED_TRACE(c.text);
        // Empty pieces are dropped: "/a//b/" yields just a and b. An empty delimiter gives the
        // whole text as one piece.
        EXPECT_EQ(c.expected, Join(split(c.text, c.delimiter)));
        EXPECT_EQ(c.expected, Join(StringHelper::Split(c.text, c.delimiter)));
    }

    struct ReplaceCase {
        const char *text, *pattern, *replacement, *expected;
    } replaces[] = {
        {"a b c", " ", "%20", "a%20b%20c"}, {"aa", "a", "aa", "aaaa"},  // no rescanning
        {"xyz", "q", "r", "xyz"},           {"abab", "ab", "", ""},    {"abc", "", "x", "abc"},
    };
    for (const ReplaceCase &c : replaces) {
        SCOPED_TRACE(c.text);
        // Matches are taken from the source text alone, so "aa" with a -> "aa" ends at four
        // characters instead of growing forever.
        EXPECT_STREQ(c.expected, replace(c.text, c.pattern, c.replacement).c_str());
        EXPECT_STREQ(c.expected,
                     StringHelper::Replace(String(c.text), String(c.pattern), String(c.replacement)).c_str());
        EXPECT_STREQ(c.expected, StringHelper::Replace(String(c.text), c.pattern, c.replacement).c_str());
    }
    // The String form keeps 0 bytes; the char form stops at the first one.
    String withZero("a\0a", 3);
    EXPECT_EQ(String("b\0b", 3), StringHelper::Replace(withZero, String("a"), String("b")));
    EXPECT_EQ(String("b"), StringHelper::Replace(withZero, "a", "b"));
}

TEST(StringHelper, ComparisonsAndIntegers) {
    // Byte order decides when case counts: 'A' (0x41) sorts before 'a' (0x61).
    EXPECT_LT(StringHelper::StringCompare(String("ABC"), String("abc"), false), 0);
    EXPECT_EQ(0, StringHelper::StringCompare(String("ABC"), String("abc"), true));
    EXPECT_TRUE(StringHelper::StringEqual(String("True"), String("TRUE"), true));
    EXPECT_FALSE(StringHelper::StringEqual(String("True"), String("TRUE"), false));
    EXPECT_TRUE(StringHelper::StringEqual("x", "X", true));
    EXPECT_FALSE(StringHelper::StringEqual("x", "X", false));
    EXPECT_EQ(0, StringHelper::StringCompareLiteralCaseInsensitive("FaLsE", "false"));
    // A null text compares equal to an empty one.
    EXPECT_EQ(0, StringHelper::StringCompare(nullptr, "", false));
    EXPECT_EQ(0, hnstrnocasecmp("Ab", "aB"));

    struct Case {
        const char *text;
        bool integer;
    } cases[] = {{"", false}, {"-1", false}, {"1 ", false}, {"007", true}, {"12a", false}, {"9", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Digits only, and at least one of them: a sign or a trailing blank makes the answer
        // false, while leading zeros are fine.
        EXPECT_EQ(c.integer, StringHelper::IsInteger(c.text));
    }
    EXPECT_FALSE(StringHelper::IsInteger(nullptr));
}

TEST(StdUtil, LocalTimeTextAndSmallHelpers) {
    // The fields run year, month, day, hour, minute, second, millisecond. The text puts the month
    // first, keeps two digits of the year (2000 becomes 00), pads the milliseconds to three digits
    // and ends in a blank.
    os_localtime_t t = {2024, 3, 5, 9, 7, 3, 42};
    EXPECT_STREQ("03-05-24 09:07:03.042 ", time_to_string(t).c_str());
    os_localtime_t y2k = {2000, 12, 31, 23, 59, 59, 999};
    EXPECT_STREQ("12-31-00 23:59:59.999 ", time_to_string(y2k).c_str());

    double source[3] = {1, -2, 0.5}, destination[3] = {};
    multiply(destination, source, 3, 2.0);
    EXPECT_EQ(2.0, destination[0]);
    EXPECT_EQ(-4.0, destination[1]);
    EXPECT_EQ(1.0, destination[2]);
    EXPECT_TRUE(get_current_directory().empty());
    // Nothing is checked here beyond the call returning.
    timedDebugPrint("halyn stdutil test");
}

TEST(StdUtil, WholeFilesReportTheirFailures) {
    TempDir dir;
    String file = dir / "f.bin";
    // The explicit length carries the 0 byte through; a read or write that stopped at it would
    // return 3 bytes instead of 8.
    String content("one\0two\n", 8);
    ASSERT_TRUE(WriteWholeFile(file, content));
    String read("unchanged");
    ASSERT_TRUE(ReadWholeFile(file, read));
    EXPECT_EQ(content, read);
    // Writing an empty text must cut the existing file to nothing, and reading an empty file
    // counts as success.
    ASSERT_TRUE(WriteWholeFile(file, String()));
    EXPECT_TRUE(ReadWholeFile(file, read));
    EXPECT_TRUE(read.empty());

    struct Case {
        String path;
        const char *why;
    } unreadable[] = {
        {String(), "empty path"},
        {dir / "missing", "missing file"},
        {String(dir.path.c_str()), "a folder reads short"},
    };
    for (const Case &c : unreadable) {
        SCOPED_TRACE(c.why);
        // A failed read leaves the caller's text as it was, so the old content must still be
        // there.
        String out("unchanged");
        EXPECT_FALSE(ReadWholeFile(c.path, out));
        EXPECT_STREQ("unchanged", out.c_str());
    }

    // Writing does not create the missing parent folder.
    EXPECT_FALSE(WriteWholeFile(dir / "missing/f", content));
    // /dev/full takes the buffered write and refuses it at the close.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(WriteWholeFile("/dev/full", content));
    }
}

TEST(StdUtil, CreateAllDirectories) {
    TempDir dir;
    // The mask is fixed so that the modes can be predicted: 0777 without 022 is 0755. It belongs
    // to the whole process, so the old one is put back at the end.
    mode_t old = umask(022);
    struct stat st;

    // The trailing slash adds no further level.
    EXPECT_EQ(0, CreateAllDirectories(dir / "x/y/z/"));
    for (const char *p : {"x", "x/y", "x/y/z"}) {
        SCOPED_TRACE(p);
        ASSERT_EQ(0, stat((dir / p).c_str(), &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(0755u, st.st_mode & 0777u);
    }
    EXPECT_EQ(0, CreateAllDirectories(dir / "x/y/z"));  // exists: left alone

    // The private mode applies to each folder created on the way, not just to the last one.
    EXPECT_EQ(0, CreateAllDirectories(dir / "logs/Halyn", os_private_folder_mode));
    for (const char *p : {"logs", "logs/Halyn"}) {
        SCOPED_TRACE(p);
        ASSERT_EQ(0, stat((dir / p).c_str(), &st));
        EXPECT_EQ(0700u, st.st_mode & 0777u);
    }

    // A last part that ends in a colon is passed over: the call reports success and creates
    // nothing.
    EXPECT_EQ(0, CreateAllDirectories(dir / "drive:"));
    EXPECT_FALSE(file_exists((dir / "drive:").c_str()));

    // A parent that is a file cannot hold a folder: the error comes back.
    ASSERT_TRUE(WriteWholeFile(dir / "file", String("x")));
    EXPECT_EQ(ENOTDIR, CreateAllDirectories(dir / "file/sub/leaf"));
    // The walk stops at the first failure, so nothing below the file has been made.
    EXPECT_FALSE(file_exists((dir / "file/sub").c_str()));
    EXPECT_EQ(ENOENT, CreateAllDirectories(String()));
    umask(old);
}
