/*
 * Tests the four stream classes: StringStream and FileOutputStream write values, IStringStream and
 * IFileStream read them back. The string pair joins values without separators and reads
 * blank-separated tokens, whereas the file pair puts one value on each line and reads line by
 * line. The two readers also differ at the end of input, in when eof becomes true and in what
 * reading a String there returns. The last test runs both pairs under a locale with a decimal
 * comma, where the number text must stay the same.
 */
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "halyn.system/FileOutputStream.h"
#include "halyn.system/IFileStream.h"
#include "halyn.system/IStringStream.h"
#include "halyn.system/StringStream.h"
#include "halyn/hn_memory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace HalynSystem;

namespace {

// Copies by length, so 0 bytes inside the text take part in the comparisons.
std::string str(const String &s) { return std::string(s.c_str(), s.length()); }

// A folder of its own per test, removed afterwards.
class TempDir {
public:
    // Honours TMPDIR and falls back to /tmp. When mkdtemp fails the path stays empty, which ok()
    // reports and the destructor uses to skip the removal.
    TempDir() {
        std::string pattern = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/hn_stream_XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (mkdtemp(buf.data())) m_path = buf.data();
    }
    ~TempDir() {
        if (!m_path.empty()) std::system(("rm -rf '" + m_path + "'").c_str());
    }
    std::string File(const char *name) const { return m_path + "/" + name; }
    bool ok() const { return !m_path.empty(); }

private:
    std::string m_path;
};

// Gives an empty text for a file that cannot be opened, the same as for an empty file.
std::string fileText(const std::string &path) {
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// ASSERT_NE returns from the function it stands in, which is why this helper returns void; the
// calling test goes on after it.
void writeFile(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Writes through the abstract interface, so the chain works on any stream.
void writeMixed(OStream &out) { out << "a" << 5 << 0.5 << true << static_cast<const char *>(nullptr); }

}  // namespace

TEST(StringStreamTest, Formats) {
    StringStream mixed;
    writeMixed(mixed);
    EXPECT_EQ(str(mixed.str()), "a50.51");

    struct Case {
        const char *name;
        void (*write)(OStream &);
        std::string expected;
    } cases[] = {
        {"double 1e20", [](OStream &o) { o << 1e20; }, "1e+20"},
        {"double small", [](OStream &o) { o << 1e-5 << " " << 0.0001; }, "1e-05 0.0001"},
        {"double rounding", [](OStream &o) { o << 1234567.0 << " " << 3.14159265; }, "1.23457e+06 3.14159"},
        {"double specials", [](OStream &o) { o << -0.0 << " " << HUGE_VAL << " " << -HUGE_VAL; }, "-0 inf -inf"},
        {"float widened", [](OStream &o) { o << 0.25f << " " << 0.1f; }, "0.25 0.1"},
        {"pointer", [](OStream &o) { o << reinterpret_cast<const void *>(0x10); }, "0x10"},
        {"null pointer", [](OStream &o) { o << static_cast<const void *>(nullptr); }, ""},
        {"bools", [](OStream &o) { o << false << true; }, "01"},
        {"signed", [](OStream &o) { o << INT_MIN << " " << static_cast<short>(-7) << " " << LLONG_MIN << " " << -3L; },
         "-2147483648 -7 -9223372036854775808 -3"},
        {"unsigned",
         [](OStream &o) {
             // The largest value of each type shows a signed conversion at once, since it would
             // print as -1.
             o << UINT_MAX << " " << static_cast<unsigned short>(65535) << " " << ULONG_MAX << " " << ULLONG_MAX;
         },
         "4294967295 65535 18446744073709551615 18446744073709551615"},
        {"chars", [](OStream &o) { o << 'x' << '\0' << static_cast<unsigned char>('y'); }, "xy"},
        {"String with 0 bytes", [](OStream &o) { o << String("a\0b", 3); }, std::string("a\0b", 3)},
        {"counted bytes", [](OStream &o) { o.Write("xyz", 2u).Write(static_cast<const void *>("12345"), 3u); },
         "xy123"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StringStream s;
        // The call goes through OStream&, so these rows test the virtual interface and not just
        // StringStream's own overloads.
        c.write(s);
        EXPECT_EQ(str(s.str()), c.expected);
    }
}

TEST(StringStreamTest, DoublesMatchPrintfG) {
    // The values sit around the points where %g changes form: 1234567 and 999999.5 need more than
    // its six digits, 1e15 takes an exponent, and 5e-324 and 1.797e308 are the ends of the double
    // range.
    const double values[] = {
        0,       1,   -1,   0.5,           1.5e-7, 123456, 1234567, 999999.5, 1e100, 5e-324, 1.7976931348623157e308,
        2.0 / 3, 100, 1e15, 0.000123456789};
    for (double v : values) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "%g", v);  // the test runs in the C locale
        StringStream s;
        s << v;
        EXPECT_EQ(str(s.str()), expected) << v;
    }
}

TEST(StringStreamTest, StrReplacesAndCopies) {
    StringStream s;
    s << "old text";
    // Replacing the text also moves the write position to its end, so the 1 lands after "new" and
    // does not overwrite it.
    s.str("new");
    s << 1;
    EXPECT_EQ(str(s.str()), "new1");
    s.str(String("x"));
    // The copy must keep its own characters: the write that follows changes the stream's text and
    // not the copy.
    String copy = s.str();
    s << "y";
    EXPECT_EQ(str(copy), "x");
    EXPECT_EQ(str(s.str()), "xy");
}

TEST(StringStreamTest, LongTextsGrowGeometrically) {
    // 1 MiB from 20-byte pieces: exact growth would take one allocation per
    // piece (about 52,000); doubling takes a few dozen.
    const char piece[] = "0123456789abcdefghij";
    // Each pool allocation counts as either a hit or a miss, so the growth of the sum is the
    // number of allocations. The counters are global, hence the difference.
    uint64_t before = gMemPoolCacheHits + gMemPoolCacheMisses;
    StringStream s;
    for (int i = 0; i < (1 << 20) / 20; ++i) s.Write(piece, 20u);
    uint64_t allocations = gMemPoolCacheHits + gMemPoolCacheMisses - before;
    EXPECT_LT(allocations, 64u);
    String text = s.str();
    // 1048576 / 20 is 52428 whole pieces, so the text has 1048560 bytes and falls a little short
    // of 1 MiB.
    ASSERT_EQ(text.length(), (1u << 20) / 20 * 20);
    EXPECT_EQ(std::memcmp(text.c_str() + text.length() - 20, piece, 20), 0);
}

TEST(IStringStreamTest, TokensAndBytes) {
    IStringStream in(String("  12 abc"));
    int n = 0;
    String word;
    // Leading blanks are skipped, and the token ends at the next blank.
    EXPECT_TRUE(in.Read(n));
    EXPECT_EQ(n, 12);
    EXPECT_TRUE(in.Read(word));
    EXPECT_EQ(str(word), "abc");
    // eof is already true once the last token has used up the text; no failed read is needed
    // first.
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.Read(word));

    IStringStream chars(String("ab"));
    char c = 0;
    EXPECT_TRUE(chars.Read(c));
    EXPECT_EQ(c, 'a');
    unsigned char u = 0;
    EXPECT_TRUE(chars.Read(u));
    EXPECT_EQ(u, 'b');
    EXPECT_FALSE(chars.Read(c));

    IStringStream bytes(String("xy"));
    char buf[4] = {'-', '-', '-', '-'};
    // Three bytes are asked for and two remain: the read fails, writes nothing and does not
    // advance, so the two-byte read below still gets "xy".
    EXPECT_FALSE(bytes.Read(buf, 3u));
    EXPECT_EQ(buf[0], '-');
    EXPECT_TRUE(bytes.read(buf, 2u));
    EXPECT_EQ(std::string(buf, 2), "xy");
    EXPECT_TRUE(bytes.eof());

    // A rest of blanks only ends the reading instead of looping forever.
    IStringStream blanks(String("7   "));
    EXPECT_TRUE(blanks.Read(n));
    // The blanks after the 7 are still unread, so this is not yet the end. The next read skips
    // them, finds no token and reaches it.
    EXPECT_FALSE(blanks.eof());
    EXPECT_FALSE(blanks.Read(n));
    EXPECT_TRUE(blanks.eof());
}

TEST(IStringStreamTest, NumberConversions) {
    IStringStream in(String("-5 3.25 1 0 -2 65535 -1 9000000000 0x10 2.5 abc 77"));
    int i = 0;
    double d = 0;
    // Both start at the opposite of what is read, so a variable left unwritten would fail the
    // checks.
    bool t = false, f = true;
    short s = 0;
    unsigned short us = 0;
    unsigned long long ull = 0;
    long long ll = 0;
    void *p = reinterpret_cast<void *>(1);
    float fl = 0;
    unsigned int ui = 5;
    unsigned long ul = 0;
    // Each read takes one token, so the order of the calls has to match the order of the twelve
    // tokens. The && stops at the first failure.
    EXPECT_TRUE(in.Read(i) && in.Read(d) && in.Read(t) && in.Read(f) && in.Read(s) && in.Read(us) && in.Read(ull) &&
                in.Read(ll) && in.Read(p) && in.Read(fl) && in.Read(ui) && in.Read(ul));
    EXPECT_EQ(i, -5);
    EXPECT_EQ(d, 3.25);
    EXPECT_TRUE(t);
    EXPECT_FALSE(f);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(us, 65535);
    EXPECT_EQ(ull, ~0ull);  // atol of "-1"
    EXPECT_EQ(ll, 9000000000ll);
    EXPECT_EQ(p, nullptr);  // atol stops at the 'x'
    EXPECT_EQ(fl, 2.5f);
    EXPECT_EQ(ui, 0u);  // atoi of a word
    EXPECT_EQ(ul, 77u);
    EXPECT_FALSE(in.Read(i));
}

TEST(IStringStreamTest, GetlineAlwaysTerminates) {
    // The piece of a line too long for the buffer keeps room for its
    // terminator, and the bytes after the buffer stay untouched.
    IStringStream in(String("abcdef\nxy\n\nlast"));
    struct Step {
        bool ok;
        const char *line;
    } steps[] = {{true, "abc"}, {true, "def"}, {true, "xy"}, {true, ""}, {true, "las"}, {true, "t"}, {false, ""}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.line);
        // One byte more than the size passed to getline: buf[4] is the guard that shows a write
        // past the end.
        char buf[5];
        std::memset(buf, '#', sizeof buf);
        // Size 4 leaves three characters per call, so "abcdef" comes as "abc" and "def". The
        // newline after "def" is taken along with it, otherwise an extra empty line would appear
        // before "xy". The real empty line does come back as a success.
        EXPECT_EQ(in.getline(buf, 4u), step.ok);
        if (!step.ok) continue;
        EXPECT_STREQ(buf, step.line);
        EXPECT_EQ(buf[4], '#');
    }

    IStringStream exact(String("abc"));
    char buf[4];
    // Three characters and the terminator fill the buffer exactly, and the missing newline at the
    // end of the text is no failure.
    EXPECT_TRUE(exact.getline(buf, 4u));
    EXPECT_STREQ(buf, "abc");

    IStringStream tiny(String("abc"));
    EXPECT_FALSE(tiny.getline(buf, 1u));  // no room for a byte: no progress, no success
    EXPECT_FALSE(tiny.getline(buf, 0u));
    EXPECT_FALSE(tiny.eof());
}

TEST(FileStreamTest, ValuesRoundTripOneLineEach) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string path = dir.File("values.txt");
    FileOutputStream out;
    EXPECT_FALSE(out.IsOpen());
    out.Open(String(path.c_str()));
    ASSERT_TRUE(out.IsOpen());
    // Each value gets its own newline, unlike in StringStream, and the double is written with six
    // decimals.
    out << 1 << String("name") << 2.5;
    out.Close();
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(fileText(path), "1\nname\n2.500000\n");

    IFileStream in;
    in.open(String(path.c_str()));
    ASSERT_TRUE(in.is_open());
    int i = 0;
    String name;
    double d = 0;
    EXPECT_TRUE(in.Read(i));
    EXPECT_TRUE(in.Read(name));
    EXPECT_TRUE(in.Read(d));
    EXPECT_EQ(i, 1);
    EXPECT_EQ(str(name), "name");
    EXPECT_EQ(d, 2.5);
}

TEST(FileStreamTest, EveryTypeReadsBackAsWritten) {
    // Unsigned values above the signed range only survive when each is
    // scanned with its own type's format.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string path = dir.File("types.txt");
    void *pointer = reinterpret_cast<void *>(0x7f00deadbeefull);
    {
        // The inner scope ends the stream's life, and thereby flushes and closes the file, before
        // it is read below.
        FileOutputStream out;
        out.Open(String(path.c_str()));
        out << ULONG_MAX << UINT_MAX << static_cast<unsigned short>(65535) << ULLONG_MAX << LLONG_MIN
            << static_cast<short>(-32768) << 'q' << static_cast<unsigned char>('z') << false << true << -1.25f
            << pointer << static_cast<const void *>(nullptr) << -42L;
        // Raw writes add no newline, so the one that ends the "raw" line is written by hand.
        out.Write("raw", 3u).Write(static_cast<const void *>("\n"), 1u);
    }  // the destructor closes
    EXPECT_EQ(
        fileText(path),
        "18446744073709551615\n4294967295\n65535\n18446744073709551615\n-9223372036854775808\n-32768\nq\nz\n0\n1\n"
        "-1.250000\n0x7f00deadbeef\n0x0\n-42\nraw\n");

    IFileStream in;
    in.open(String(path.c_str()));
    unsigned long ul = 0;
    unsigned int ui = 0;
    unsigned short us = 0;
    unsigned long long ull = 0;
    long long ll = 0;
    short s = 0;
    char c = 0;
    unsigned char uc = 0;
    // These flags and the pointers below start with values other than the expected ones, so a read
    // that stores nothing is noticed.
    bool f = true, t = false;
    float fl = 0;
    void *p = nullptr, *null = pointer;
    long long l = 0;
    String raw;
    // One line per call, in the order written; a wrong order would scan a line with another type's
    // format.
    EXPECT_TRUE(in.Read(ul) && in.Read(ui) && in.Read(us) && in.Read(ull) && in.Read(ll) && in.Read(s) && in.Read(c) &&
                in.Read(uc) && in.Read(f) && in.Read(t) && in.Read(fl) && in.Read(p) && in.Read(null) && in.Read(l) &&
                in.Read(raw));
    EXPECT_EQ(ul, ULONG_MAX);
    EXPECT_EQ(ui, UINT_MAX);
    EXPECT_EQ(us, 65535);
    EXPECT_EQ(ull, ULLONG_MAX);
    EXPECT_EQ(ll, LLONG_MIN);
    EXPECT_EQ(s, -32768);
    EXPECT_EQ(c, 'q');
    EXPECT_EQ(uc, 'z');
    EXPECT_FALSE(f);
    EXPECT_TRUE(t);
    EXPECT_EQ(fl, -1.25f);
    EXPECT_EQ(p, pointer);
    EXPECT_EQ(null, nullptr);
    EXPECT_EQ(l, -42);
    EXPECT_EQ(str(raw), "raw");
    // The last line has been read, but the file's end is noticed only by an attempt to read past
    // it.
    EXPECT_FALSE(in.eof());
    EXPECT_TRUE(in.Read(raw));  // the end: true, and nothing read
    EXPECT_EQ(raw.length(), 0u);
    EXPECT_TRUE(in.eof());
}

TEST(FileStreamTest, ScansAndFailures) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string empty = dir.File("empty.txt"), lines = dir.File("lines.txt");
    writeFile(empty, "");
    writeFile(lines, "word\n12abc\n\nabcdefgh\n" + std::string(1000, 'L') + "\nxy");

    IFileStream none;
    String s;
    int i = 7;
    char buf[8];
    // Without an open file the reads fail, yet eof is false too, so a loop that waits for eof
    // alone would not end.
    EXPECT_FALSE(none.Read(s));
    EXPECT_FALSE(none.Read(i));
    EXPECT_FALSE(none.Read(buf, 2u));
    EXPECT_FALSE(none.getline(buf, sizeof buf));
    EXPECT_FALSE(none.eof());
    none.open(String(dir.File("missing.txt").c_str()));
    // A failed open leaves the stream closed, so is_open is the way to tell.
    EXPECT_FALSE(none.is_open());

    IFileStream e;
    e.open(String(empty.c_str()));
    ASSERT_TRUE(e.is_open());
    s = "stale";
    EXPECT_TRUE(e.Read(s));
    EXPECT_EQ(s.length(), 0u);
    EXPECT_TRUE(e.eof());
    bool b = false;
    // At the end of a file a value read fails, although the String read above succeeded with an
    // empty text.
    EXPECT_FALSE(e.Read(b));

    IFileStream in;
    in.open(String(lines.c_str()));
    in.open(String(empty.c_str()));  // already open: ignored
    // The failed conversion still uses up the line: i keeps its 7, and the next read starts at
    // "12abc".
    EXPECT_FALSE(in.Read(i));        // "word" is no number
    EXPECT_EQ(i, 7);
    EXPECT_TRUE(in.Read(i));  // "12abc": one value converted
    EXPECT_EQ(i, 12);
    char c = 'x';
    // The empty line is used up as well, since the next call starts at "abcdefgh".
    EXPECT_FALSE(in.Read(c));  // the empty line has no byte
    EXPECT_EQ(c, 'x');
    EXPECT_TRUE(in.getline(buf, sizeof buf));  // fgets: 7 bytes and the terminator
    EXPECT_STREQ(buf, "abcdefg");
    // A size of 1 has no room for a character. The call takes nothing from the file, so "h" is
    // still there for the next read.
    EXPECT_FALSE(in.getline(buf, 1u));
    EXPECT_TRUE(in.Read(s));  // the rest of that line
    EXPECT_EQ(str(s), "h");
    EXPECT_TRUE(in.Read(s));
    // A long line has to come back in one piece, however the reader collects it.
    EXPECT_EQ(str(s), std::string(1000, 'L'));
    EXPECT_FALSE(in.Read(buf, 3u));  // only two bytes remain
    EXPECT_TRUE(in.eof());
    in.close();
    EXPECT_FALSE(in.is_open());

    IFileStream block;
    block.open(String(lines.c_str()));
    // A counted read treats the newline as an ordinary byte.
    EXPECT_TRUE(block.read(buf, 5u));
    EXPECT_EQ(std::string(buf, 5), "word\n");

    FileOutputStream out;
    // Opening does not create the missing folders.
    out.Open(String(dir.File("no/such/folder").c_str()));
    EXPECT_FALSE(out.IsOpen());
    out << 1 << "dropped";  // no file: nothing happens
}

TEST(StreamLocaleTest, NumbersIgnoreACommaDecimalLocale) {
    locale_t comma = static_cast<locale_t>(0);
    // Locale names differ between systems, so the usual spellings are tried until one loads.
    for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"})
        if ((comma = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(0)))) break;
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    if (!comma && access("/usr/share/i18n/locales/de_DE", R_OK) == 0) {
        // Build one for this test when the definitions are installed.
        std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir.File("de_DE.UTF-8") + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0) {
            // LOCPATH makes glibc look in the temporary folder. It is needed just for the
            // newlocale call and removed right after it.
            setenv("LOCPATH", dir.File("").c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
            __lsan_disable();  // glibc keeps the parsed LOCPATH list for good
#endif
            comma = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
#if defined(__SANITIZE_ADDRESS__)
            __lsan_enable();
#endif
            unsetenv("LOCPATH");
        }
    }
    if (!comma) GTEST_SKIP() << "no comma-decimal locale available";
    // uselocale switches this thread alone, and the previous locale is kept for the way back.
    locale_t previous = uselocale(comma);
    char probe[16];
    // Proves that the C library really prints a comma now; without that the checks below would
    // pass without testing anything.
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    if (std::string(probe) != "0,5") {
        // The thread has to leave the locale before it is freed, because freeing one in use is
        // undefined.
        uselocale(previous);
        freelocale(comma);
        GTEST_SKIP() << "locale does not use a decimal comma";
    }

    StringStream s;
    s << 0.5 << " " << 2.25f;
    // Results are collected in variables while the comma is active and compared after the switch
    // back, so the test framework's own output is not affected.
    std::string written = str(s.str());

    IStringStream in(String("3.25 0.5"));
    double d = 0;
    float f = 0;
    bool read = in.Read(d) && in.Read(f);

    std::string path = dir.File("values.txt");
    {
        FileOutputStream out;
        out.Open(String(path.c_str()));
        out << 2.5 << 0.125f;
    }
    double back = 0;
    float backF = 0;
    IFileStream file;
    // The file is read under the comma locale too, where a plain scanf would stop at the point and
    // turn 2.5 into 2.
    file.open(String(path.c_str()));
    bool readBack = file.Read(back) && file.Read(backF);

    uselocale(previous);
    freelocale(comma);
    EXPECT_EQ(written, "0.5 2.25");
    EXPECT_TRUE(read);
    EXPECT_EQ(d, 3.25);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(fileText(path), "2.500000\n0.125000\n");
    EXPECT_TRUE(readBack);
    EXPECT_EQ(back, 2.5);
    EXPECT_EQ(backF, 0.125f);
}
