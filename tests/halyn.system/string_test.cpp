/*
 * Pins down how String stores, grows, edits, compares and searches its bytes. Short texts live
 * inside the object and longer ones in a heap buffer, and many checks watch that switch through
 * isInline and capacity(), where 0 means inline. Assignment and appending grow by different rules,
 * so each has its own test. Lengths are explicit and 0 bytes are content, although the forms that
 * take a char pointer without a length stop at the first one.
 */
#include "halyn.system/String.h"
#include "support/SelfAssign.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

using HalynSystem::String;

namespace {

const size_t npos = String::npos;

// True when the characters lie within the object itself, which tells the inline buffer from a heap
// buffer.
bool isInline(const String &s) {
    const char *self = reinterpret_cast<const char *>(&s);
    return s.c_str() >= self && s.c_str() < self + sizeof s;
}

std::string str(const String &s) { return std::string(s.c_str(), s.length()); }

// Called through a pointer so the compiler cannot fold it to -1/0/1.
int (*volatile platformMemcmp)(const void *, const void *, size_t) = std::memcmp;

}  // namespace

TEST(StringTest, NposIsThirtyTwoBitsOfOnes) {
    static_assert(sizeof(String::npos) == 8, "positions are 64-bit");
    // The type is 64 bits wide but just the low 32 are set, so this value differs from
    // std::string::npos and the two cannot be compared with each other.
    EXPECT_EQ(npos, 0xFFFFFFFFull);
    EXPECT_NE(npos, static_cast<size_t>(-1));
}

TEST(StringTest, ConstructionFromTextsAndBytes) {
    String empty;
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(empty.c_str()[0], 0);
    EXPECT_EQ(empty.capacity(), 0u);
    EXPECT_TRUE(isInline(empty));

    // A null pointer counts as an empty text.
    EXPECT_EQ(String(nullptr).length(), 0u);
    EXPECT_EQ(str(String("abc")), "abc");

    String withZeros("a\0b", 3);
    EXPECT_EQ(withZeros.length(), 3u);
    EXPECT_EQ(withZeros.at(1), 0);
    EXPECT_EQ(withZeros.at(2), 'b');
    // The terminator follows the counted bytes, after the 0 byte that is part of the text.
    EXPECT_EQ(withZeros.c_str()[3], 0);

    String copy(withZeros);
    EXPECT_TRUE(copy == withZeros);
    HalynTest::SelfAssign(copy);  // changes nothing
    EXPECT_EQ(str(copy), std::string("a\0b", 3));
}

TEST(StringTest, InlineBufferHoldsThirtyThreeBytes) {
    // 33 characters and the terminator take 34 bytes. One character more moves the text to the
    // heap, where the capacity counts characters without the terminator.
    String s33(std::string(33, 'x').c_str());
    EXPECT_TRUE(isInline(s33));
    EXPECT_EQ(s33.capacity(), 0u);

    String s34(std::string(34, 'x').c_str());
    EXPECT_FALSE(isInline(s34));
    EXPECT_EQ(s34.capacity(), 34u);
    EXPECT_EQ(s34.c_str()[34], 0);
}

TEST(StringTest, AssignmentGrowthTable) {
    // Once a heap buffer exists it is kept; assignment grows to the larger of
    // twice the capacity and the need.
    struct Case {
        size_t assigned;
        size_t capacity;
    } cases[] = {{40, 40}, {2, 40}, {100, 100}, {60, 100}, {0, 100}, {201, 201}, {250, 402}};
    String s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.assigned);
        std::string text(c.assigned, 'q');
        // Traced by the rule above: 100 beats 2*40, 201 beats 2*100, but for 250 twice 201 is
        // larger, so the capacity becomes 402. Shorter texts, even the empty one, keep the buffer.
        s = text.c_str();
        EXPECT_EQ(s.capacity(), c.capacity);
        EXPECT_EQ(str(s), text);
        EXPECT_FALSE(isInline(s));
    }
}

TEST(StringTest, AppendGrowsExactly) {
    String s(std::string(34, 'a').c_str());
    for (size_t n = 35; n < 60; ++n) {
        s.push_back('b');
        // Each appended byte raises the capacity by exactly one, without the doubling that
        // assignment uses.
        ASSERT_EQ(s.capacity(), n);
        ASSERT_EQ(s.length(), n);
    }
    s.append("cdef", 4);
    EXPECT_EQ(s.capacity(), 63u);
    s += String("gh");
    s += "i";
    s += 'j';
    // The 63 from before plus two, one and one characters.
    EXPECT_EQ(s.capacity(), 67u);
    EXPECT_EQ(str(s).substr(59), "cdefghij");

    // Short texts stay inline while appending, then go to an exact-size buffer.
    String t;
    for (int i = 0; i < 33; ++i) t += 'x';
    EXPECT_TRUE(isInline(t));
    t += 'y';
    EXPECT_EQ(t.capacity(), 34u);
}

TEST(StringTest, AppendFromItsOwnCharacters) {
    String s(std::string(30, 'a').c_str());
    s += "bcd";
    // Offset 28 in the 33 characters gives "aabcd". The source lies in the inline buffer that the
    // string leaves during this call, so its bytes must be copied before that buffer is reused.
    s.append(s.c_str() + 28, 5);  // crosses from inline to the heap
    EXPECT_EQ(str(s), std::string(30, 'a') + "bcd" + "aabcd");
    // Source and target are the same object: the length to copy has to be fixed before it changes,
    // giving 2*38 = 76.
    s.append(s);
    EXPECT_EQ(s.length(), 76u);
    EXPECT_EQ(str(s.substr(38)), str(s.substr(0, 38)));
}

TEST(StringTest, ReserveAndResize) {
    String s("abc");
    // Room for 10 is already there inline, so no heap buffer is made.
    s.reserve(10);
    EXPECT_TRUE(isInline(s));
    s.reserve(1);  // below the length: nothing
    EXPECT_EQ(str(s), "abc");
    s.resize(6);
    EXPECT_EQ(s.length(), 6u);
    // Seven bytes are compared: three letters, three added zeros and the terminator.
    EXPECT_EQ(std::memcmp(s.c_str(), "abc\0\0\0", 7), 0);
    s.resize(50);
    EXPECT_EQ(s.capacity(), 50u);
    for (size_t i = 3; i <= 50; ++i) ASSERT_EQ(s.c_str()[i], 0) << i;
    // Shrinking, like clear() below, moves the end and keeps the buffer.
    s.resize(2);
    EXPECT_EQ(str(s), "ab");
    EXPECT_EQ(s.capacity(), 50u);
    s.clear();
    EXPECT_EQ(s.length(), 0u);
    EXPECT_EQ(s.c_str()[0], 0);
    EXPECT_EQ(s.capacity(), 50u);
}

TEST(StringTest, ConcatenationLandsInline) {
    String a("hello ");
    String joined = a + String("world");
    EXPECT_EQ(str(joined), "hello world");
    // The sum is a new string with inline storage whenever the result fits, here 11 characters.
    EXPECT_TRUE(isInline(joined));
    EXPECT_EQ(str(a + "!"), "hello !");
    EXPECT_EQ(str(a + 'x'), "hello x");
    EXPECT_EQ(str("say " + a), "say hello ");
    EXPECT_EQ(str(a + ""), "hello ");
    EXPECT_EQ(str(nullptr + String("z")), "z");

    String long40 = String(std::string(20, 'a').c_str()) + std::string(20, 'b').c_str();
    // A result too long for the inline buffer gets a heap buffer of just its size, 20 + 20.
    EXPECT_EQ(long40.capacity(), 40u);
}

TEST(StringTest, EditingTable) {
    struct Case {
        const char *text;
        size_t pos, count;
        const char *with;
        const char *expected;
    } cases[] = {
        {"abc", 1, 1, "XY", "aXYc"},     {"abc", 0, npos, "", ""},  {"abc", 3, 1, "X", "abc"},
        {"abc", 9, 1, "X", "abc"},       {"abc", 1, 99, "Z", "aZ"}, {"abc", 0, 0, ">", ">abc"},
        {"abc", 2, npos, nullptr, "ab"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.pos));
        String s(c.text);
        // A position at or past the end changes nothing, so position 3 in "abc" does not append. A
        // count that is too large is cut to the rest, a count of 0 inserts, and a null replacement
        // acts as an empty one.
        s.replace(c.pos, c.count, c.with);
        EXPECT_EQ(str(s), c.expected);
    }
    String e("abcdef");
    e.erase(1, 2);
    EXPECT_EQ(str(e), "adef");
}

TEST(StringTest, SubstrAndAt) {
    String abc("abc");
    EXPECT_EQ(str(abc.substr(1, npos)), "bc");
    EXPECT_EQ(str(abc.substr(3)), "");
    // A start past the end gives an empty text and no exception.
    EXPECT_EQ(str(abc.substr(7, 1)), "");
    EXPECT_EQ(str(abc.substr(0, 2)), "ab");
    EXPECT_EQ(str(abc.substr(1)), "bc");
    EXPECT_EQ(abc.at(2), 'c');
    // Reading at or past the end gives 0, so callers can look ahead without checking the length.
    EXPECT_EQ(abc.at(3), 0);
    EXPECT_EQ(abc.at(10), 0);
    // begin and end are positions, not iterators: 0 and the length.
    EXPECT_EQ(abc.begin(), 0u);
    EXPECT_EQ(abc.end(), 3u);
}

TEST(StringTest, CompareTable) {
    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"ab", "abc", -1}, {"abc", "ab", 1}, {"", "", 0}, {"", "a", -1}, {"a", "", 1}, {"abc", "abc", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + "|" + c.b);
        // When one text is a prefix of the other, the length decides and the result is exactly -1
        // or 1.
        EXPECT_EQ(String(c.a).compare(String(c.b)), c.expected);
        EXPECT_EQ(String(c.a).compare(c.b), c.expected);
    }
    EXPECT_LT(String("a").compare("b"), 0);
    // A differing byte gives the platform memcmp's own value. Its size depends on
    // the path glibc takes (alignment, page ends), so only the sign is stable.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    EXPECT_EQ(sign(String("ad").compare("aa")), sign(platformMemcmp("ad", "aa", 2)));
    EXPECT_EQ(sign(String("a\x01").compare("a\xf0")), sign(platformMemcmp("a\x01", "a\xf0", 2)));
    EXPECT_LT(String("\x7f").compare("\x80"), 0);  // unsigned bytes

    EXPECT_TRUE(String("a") < String("b"));
    EXPECT_TRUE(String("ab") > String("a"));
    EXPECT_FALSE(String("a") < String("a"));
    // The texts differ after the 0 byte, so equality must use the length; nocasecompare below does
    // stop there.
    EXPECT_TRUE(String("a\0b", 3) != String("a\0c", 3));
    EXPECT_TRUE(String("x") == "x");
    EXPECT_TRUE("x" != String("xy"));

    EXPECT_EQ(String("HeLLo").nocasecompare(String("hello")), 0);
    EXPECT_EQ(String("a\0b", 3).nocasecompare(String("A\0c", 3)), 0);  // stops at the 0 byte
    EXPECT_LT(String("abc").nocasecompare(String("ABD")), 0);
}

TEST(StringTest, OrdersMapKeysByBytes) {
    // The map takes a plain function pointer as its order, which a lambda without captures
    // converts to. A prefix has to sort before the longer text for the keys to come out as below.
    std::map<String, int, bool (*)(const String &, const String &)> m(
        [](const String &a, const String &b) { return a < b; });
    for (const char *k : {"b", "ab", "a", "", "abc"}) m[String(k)] = 1;
    std::string order;
    for (auto &kv : m) order += "[" + str(kv.first) + "]";
    EXPECT_EQ(order, "[][a][ab][abc][b]");
}

TEST(StringTest, SearchTable) {
    enum Op { Find, FindFrom, FindChar, RFind, FirstOf, FirstOfChar, LastOf, LastOfChar, FirstNotOf, LastNotOf };
    struct Case {
        Op op;
        const char *text;
        const char *arg;
        // Read just by the operations that take a start position; Find, FindChar, RFind, LastOf
        // and LastOfChar ignore it.
        size_t pos;
        size_t expected;
    } cases[] = {
        {Find, "", "", 0, 0},
        {Find, "abc", "", 0, 0},
        {Find, "abcabc", "ca", 0, 2},
        {Find, "abc", "abcd", 0, npos},
        {Find, "abc", "x", 0, npos},
        {FindFrom, "abc", "x", 5, npos},
        {FindFrom, "abc", "", 3, 3},
        {FindFrom, "abc", "", 4, npos},
        {FindFrom, "abcabc", "bc", 2, 4},
        {FindFrom, "abcabc", "bc", 5, npos},
        {FindChar, "", "a", 0, npos},
        {FindChar, "xyzy", "y", 0, 1},
        {RFind, "abc", "", 0, 3},
        {RFind, "abc", "abcd", 0, npos},
        {RFind, "abcabc", "bc", 0, 4},
        {RFind, "abcabc", "abc", 0, 3},
        {RFind, "abc", "abc", 0, 0},
        {RFind, "abc", "x", 0, npos},
        {FirstOf, "hello world", "ow", 0, 4},
        {FirstOf, "hello world", "ow", 5, 6},
        {FirstOf, "abc", "", 0, npos},
        {FirstOf, "abc", "c", 3, npos},
        {FirstOfChar, "a.b.c", ".", 2, 3},
        {FirstOfChar, "abc", "a", 3, npos},
        {LastOf, "a/b\\c", "/\\", 0, 3},
        {LastOf, "", "a", 0, npos},
        {LastOf, "abc", "", 0, npos},
        {LastOfChar, "a.b.c", ".", 0, 3},
        {LastOfChar, "abc", "x", 0, npos},
        {FirstNotOf, "  ab", " ", 0, 2},
        {FirstNotOf, "ab", "", 1, 1},
        {FirstNotOf, "   ", " ", 0, npos},
        {FirstNotOf, "ab", " ", 2, npos},
        {LastNotOf, "a  ", " ", npos, 0},
        {LastNotOf, "   ", " ", npos, npos},
        {LastNotOf, "", " ", npos, npos},
        {LastNotOf, "ab ", "", npos, 2},
        {LastNotOf, "abc  ", " ", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " | " + c.arg + " | op " + std::to_string(c.op));
        String s(c.text);
        size_t r = 0;
        switch (c.op) {
        case Find:
            r = s.find(c.arg);
            // The String overload runs on the same row, so both forms must give the same position.
            EXPECT_EQ(s.find(String(c.arg)), c.expected);
            break;
        case FindFrom:
            r = s.find(c.arg, c.pos);
            // An empty pattern is found at the start position up to and including the length: 3 in
            // "abc" gives 3, while 4 gives npos.
            EXPECT_EQ(s.find(String(c.arg), c.pos), c.expected);
            break;
        case FindChar:
            r = s.find(c.arg[0]);
            break;
        case RFind:
            r = s.rfind(c.arg);
            // An empty pattern matches at the very end, so "abc" gives 3.
            EXPECT_EQ(s.rfind(String(c.arg)), c.expected);
            break;
        case FirstOf:
            // An empty set contains no character, so this finds nothing, whereas find_first_not_of
            // with an empty set stops at its start position.
            r = s.find_first_of(c.arg, c.pos);
            break;
        case FirstOfChar:
            r = s.find_first_of(c.arg[0], c.pos);
            break;
        case LastOf:
            r = s.find_last_of(String(c.arg));
            break;
        case LastOfChar:
            r = s.find_last_of(c.arg[0]);
            break;
        case FirstNotOf:
            r = s.find_first_not_of(String(c.arg), c.pos);
            break;
        case LastNotOf:
            // Searches backwards from the position: npos starts at the last character, while 1 in
            // "abc  " looks at 'b' first and returns 1.
            r = s.find_last_not_of(String(c.arg), c.pos);
            break;
        }
        EXPECT_EQ(r, c.expected);
    }
    // Patterns with 0 bytes are searched as bytes.
    String bytes("a\0b\0c", 5);
    // The pattern starts with a 0 byte. The 0 at index 1 is followed by 'b', so the match is the
    // one at index 3.
    EXPECT_EQ(bytes.find(String("\0c", 2)), 3u);
    EXPECT_EQ(bytes.find('\0'), 1u);
}

TEST(StringTest, TrimsBySet) {
    String set(" \t");
    // The results are taken from the return value; a blank inside the text stays.
    EXPECT_EQ(str(String(" \t ab c\t").trimLeft(set)), "ab c\t");
    EXPECT_EQ(str(String(" \t ab c\t").trimRight(set)), " \t ab c");
    EXPECT_EQ(str(String(" \t ab c\t").trimAll(set)), "ab c");
    EXPECT_EQ(str(String("   ").trimAll(set)), "");
    EXPECT_EQ(str(String("").trimLeft(set)), "");
}

TEST(StringTest, CodePagesCopyTheBytes) {
    EXPECT_EQ(HalynSystem::CodePageToUTF8(nullptr, 5).length(), 0u);
    // A text that begins with a 0 byte gives an empty result despite its size of 4.
    EXPECT_EQ(HalynSystem::CodePageToUTF8("\0abc", 4).length(), 0u);
    EXPECT_EQ(HalynSystem::CodePageToUTF8("abc", 0).length(), 0u);
    EXPECT_EQ(str(HalynSystem::CodePageToUTF8("h\xc3\xa9llo", 6)), "h\xc3\xa9llo");
    // A 0 byte further in is copied like any other when the size covers it.
    EXPECT_EQ(str(HalynSystem::UTF8ToCodePage("ab\0c", 4)), std::string("ab\0c", 4));
    EXPECT_EQ(HalynSystem::UTF8ToCodePage(nullptr, 1).length(), 0u);
}

TEST(StringDeathTest, AssignmentOverTwoGiBIsAPrecondition) {
    static const char byte = 'x';
    // The length is INT_MAX + 1 while a single byte exists behind the pointer, so the check has to
    // come before the first copy. EXPECT_DEATH runs the statement in a child process and matches
    // its error output.
    EXPECT_DEATH(String(&byte, 0x80000000ull), "assertion failed: .*String.cpp:[0-9]+ \\(.*\\), n <= INT_MAX");
}
