#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "halyn.system/Collections.h"
#include "halyn.system/String.h"
#include "support/SelfAssign.h"

using namespace HalynSystem;

namespace {

// True while the vector's elements sit in the inline buffer inside the object.
template <class V>
bool UsesInline(const V &v) {
    const char *object = reinterpret_cast<const char *>(&v);
    const char *first = reinterpret_cast<const char *>(&v.at(0));
    return first >= object && first < object + sizeof(V);
}

TEST(Vector, GrowthTable) {
    struct Case {
        int pushes;
        std::size_t capacity;
        bool inlineBuffer;
    } cases[] = {
        {1, 8, true}, {8, 8, true}, {9, 16, false}, {16, 16, false}, {17, 32, false}, {33, 64, false}, {65, 128, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pushes);
        Vector<int> v;
        EXPECT_EQ(0u, v.capacity());
        for (int i = 0; i < c.pushes; ++i) v.push_back(i);
        EXPECT_EQ(static_cast<std::size_t>(c.pushes), v.size());
        EXPECT_EQ(c.capacity, v.capacity());
        EXPECT_EQ(c.inlineBuffer, UsesInline(v));
        for (int i = 0; i < c.pushes; ++i) ASSERT_EQ(i, v.at(i));
    }
}

TEST(Vector, SmallInlineSizesAndReserve) {
    Vector<int, LessThan<int>, 2> two;
    for (int i = 0; i < 3; ++i) two.push_back(i);
    EXPECT_EQ(4u, two.capacity());  // 2 inline, then twice the size

    Vector<int> big;
    big.reserve(128);
    EXPECT_EQ(128u, big.capacity());
    for (int i = 0; i < 128; ++i) big.push_back(i);
    EXPECT_EQ(128u, big.capacity());

    Vector<int> small;
    small.reserve(3);
    for (int i = 0; i < 4; ++i) small.push_back(i);
    EXPECT_EQ(6u, small.capacity());
    EXPECT_TRUE(UsesInline(small));
}

TEST(Vector, VacatedSlotsReleaseWhatTheyHeld) {
    auto a = std::make_shared<int>(1);
    auto b = std::make_shared<int>(2);
    Vector<std::shared_ptr<int>> v;
    for (int i = 0; i < 10; ++i) v.push_back(i % 2 ? a : b);  // on the heap
    EXPECT_EQ(6, a.use_count());
    v.pop_back();  // an `a`
    EXPECT_EQ(5, a.use_count());
    v.pop_front();  // a `b`
    EXPECT_EQ(5, b.use_count());
    std::size_t capacity = v.capacity();
    v.clear();
    EXPECT_EQ(0u, v.size());
    EXPECT_EQ(capacity, v.capacity());
    EXPECT_EQ(1, a.use_count());
    EXPECT_EQ(1, b.use_count());
}

TEST(Vector, EditingAtTheEdges) {
    Vector<int> v;
    v.pop_back();
    v.pop_front();
    v.erase(v.begin());
    EXPECT_TRUE(v.empty());

    for (int x : {3, 1, 3, 2, 3}) v.push_back(x);
    v.erase(v.begin() + 9);  // outside: nothing
    EXPECT_EQ(5u, v.size());
    v.erase(3);  // every 3
    ASSERT_EQ(2u, v.size());
    EXPECT_EQ(1, v.at(0));
    EXPECT_EQ(2, v.at(1));
    v.erase(v.begin());
    ASSERT_EQ(1u, v.size());
    EXPECT_EQ(2, v.front());
    EXPECT_EQ(2, v.back());
}

TEST(Vector, CopyAssignEqualAndSort) {
    Vector<int> a;
    for (int i = 0; i < 20; ++i) a.push_back(19 - i);
    Vector<int> b(a);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.capacity(), b.capacity());
    Vector<int> c;
    c.push_back(7);
    c = a;
    EXPECT_TRUE(c == a);
    HalynTest::SelfAssign(c);
    EXPECT_EQ(20u, c.size());
    a.sort();
    for (int i = 0; i < 20; ++i) ASSERT_EQ(i, a.at(i));
    EXPECT_TRUE(a != b);

    // From heap back to inline: no stale slots.
    Vector<int> d;
    d.push_back(1);
    a = d;
    EXPECT_EQ(1u, a.size());
    EXPECT_EQ(8u, a.capacity());
}

TEST(Vector, PushingOwnElementWhileGrowing) {
    Vector<std::shared_ptr<int>> v;
    for (int i = 0; i < 8; ++i) v.push_back(std::make_shared<int>(i));
    v.push_back(v.front());  // growth releases the buffer the argument lives in
    ASSERT_EQ(9u, v.size());
    EXPECT_EQ(0, *v.back());
    EXPECT_EQ(v.front(), v.back());
}

TEST(VectorDeathTest, BoundsFailuresStopTheProcess) {
    Vector<int> v;
    v.push_back(1);
    EXPECT_DEATH(v.at(1), "assertion failed: .*Vector\\.h:[0-9]+ \\(.*at.*\\), idx < m_size");
    Vector<int> empty;
    EXPECT_DEATH(empty.front(), "assertion failed: .*, m_size != 0");
    EXPECT_DEATH(empty.back(), "assertion failed: .*, m_size != 0");
    const Vector<int> &cv = v;
    EXPECT_DEATH(*cv.end(), "assertion failed: .*, m_idx < m_v->m_size");
}

TEST(Map, SearchFindsEveryKeyAndNothingBetween) {
    for (int n = 0; n <= 20; ++n) {
        SCOPED_TRACE(n);
        Map<int, int> m;
        for (int i = n - 1; i >= 0; --i) m.insert(MakePair(2 * i, i));  // keys 0, 2, 4...
        ASSERT_EQ(static_cast<std::size_t>(n), m.size());
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(static_cast<std::size_t>(i), m.bsearch(2 * i, 0, m.size()));
            ASSERT_EQ(2 * i, m.at(i).first);
            ASSERT_EQ(m.size(), m.bsearch(2 * i + 1, 0, m.size()));
        }
        EXPECT_EQ(m.size(), m.bsearch(-1, 0, m.size()));
    }
}

TEST(Map, InsertKeepsExistingValue) {
    Map<int, const char *> m;
    EXPECT_EQ(0u, m.bsearch(5, 0, m.size()));  // empty: the size
    EXPECT_TRUE(m.insert(MakePair(5, "five")).second);
    EXPECT_TRUE(m.insert(MakePair(1, "one")).second);
    auto r = m.insert(MakePair(5, "FIVE"));
    EXPECT_FALSE(r.second);
    EXPECT_EQ(1u, r.first.m_idx);
    EXPECT_STREQ("five", m.at(1).second);
    EXPECT_TRUE(m.find(5) != m.end());
    EXPECT_TRUE(m.find(4) == m.end());
}

TEST(Map, IndexInsertsDefaultInOrderAndEraseCounts) {
    Map<int, int, LessThan<int>, 3> m;
    m[30] = 3;
    m[10] = 1;
    EXPECT_EQ(0, m[20]);  // inserted
    ASSERT_EQ(3u, m.size());
    EXPECT_EQ(10, m.at(0).first);
    EXPECT_EQ(20, m.at(1).first);
    EXPECT_EQ(30, m.at(2).first);
    m[20] = 2;
    EXPECT_EQ(2, m.at(1).second);
    EXPECT_EQ(1u, m.erase(20));
    EXPECT_EQ(0u, m.erase(20));
    EXPECT_EQ(2u, m.size());
    EXPECT_EQ(30, m.at(1).first);
}

namespace {
// Equal by == when the first letters match; < also orders the rest, as a
// SIP URI's tag does.
struct LooseKey {
    std::string text;
    bool operator==(const LooseKey &o) const { return text[0] == o.text[0]; }
    bool operator<(const LooseKey &o) const { return text < o.text; }
};
}  // namespace

TEST(Map, InsertAllSortsAnyOrderAndKeepsTheFirstOfEqualKeys) {
    struct Case {
        const char *name;
        std::vector<std::pair<int, int>> held, added;
        std::vector<std::pair<int, int>> expected;
    } cases[] = {
        {"nothing", {}, {}, {}},
        {"falling", {}, {{5, 50}, {4, 40}, {3, 30}, {2, 20}, {1, 10}}, {{1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}}},
        {"first of equal keys", {}, {{2, 1}, {1, 1}, {2, 2}, {1, 2}}, {{1, 1}, {2, 1}}},
        {"held values stay", {{2, 0}, {9, 0}}, {{2, 5}, {3, 5}, {1, 5}}, {{1, 5}, {2, 0}, {3, 5}, {9, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Map<int, int> map;
        for (const auto &p : c.held) map.insert(p.first, p.second);
        Vector<Pair<int, int>> added;
        for (const auto &p : c.added) added.push_back(Pair<int, int>(p.first, p.second));
        map.insert_all(added);
        ASSERT_EQ(c.expected.size(), map.size());
        for (size_t i = 0; i < map.size(); ++i) {
            EXPECT_EQ(c.expected[i].first, map.at(i).first);
            EXPECT_EQ(c.expected[i].second, map.at(i).second);
            EXPECT_EQ(i, map.bsearch(c.expected[i].first));
        }
    }
    // The first given wins also where < puts it later in its run.
    Map<LooseKey, int> loose;
    Vector<Pair<LooseKey, int>> entries;
    entries.push_back(Pair<LooseKey, int>(LooseKey{"bz"}, 1));
    entries.push_back(Pair<LooseKey, int>(LooseKey{"a"}, 2));
    entries.push_back(Pair<LooseKey, int>(LooseKey{"ba"}, 3));
    loose.insert_all(entries);
    ASSERT_EQ(2u, loose.size());
    EXPECT_EQ(2, loose.at(0).second);
    EXPECT_EQ(1, loose.at(1).second);

    // A large list in falling order is whole and sorted.
    Vector<Pair<int, int>> falling;
    for (int i = 50000; i > 0; --i) falling.push_back(Pair<int, int>(i, -i));
    Map<int, int> big;
    big.insert_all(falling);
    ASSERT_EQ(50000u, big.size());
    for (size_t i = 0; i < big.size(); ++i) ASSERT_EQ(int(i) + 1, big.at(i).first);
}

TEST(Set, InsertAllSortsAndKeepsOneOfEqualValues) {
    Set<String> set;
    set.insert("m");
    Vector<String> values;
    for (const char *v : {"z", "b", "m", "a", "b"}) values.push_back(v);
    set.insert_all(values);
    ASSERT_EQ(4u, set.size());
    EXPECT_EQ("a", set.at(0));
    EXPECT_EQ("b", set.at(1));
    EXPECT_EQ("m", set.at(2));
    EXPECT_EQ("z", set.at(3));
    EXPECT_TRUE(set.contains("z"));
}

TEST(Set, SortedUniqueIncludesAndMove) {
    Set<int> s;
    for (int x : {5, 3, 9, 3, 1, 9, 7}) s.insert(x);
    ASSERT_EQ(5u, s.size());
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(static_cast<int>(2 * i + 1), s.at(i));
    EXPECT_FALSE(s.insert(5).second);

    Set<int> none;
    EXPECT_TRUE(s.includes(none));
    EXPECT_TRUE(none.includes(none));
    Set<int, 2> some;
    some.insert(9);
    some.insert(1);
    EXPECT_TRUE(s.includes(some));
    some.insert(4);
    EXPECT_FALSE(s.includes(some));

    int four = 4;
    s.move(four);
    ASSERT_EQ(6u, s.size());
    EXPECT_EQ(4, s.at(2));
    int again = 4;
    s.move(again);
    EXPECT_EQ(6u, s.size());
}

TEST(Pair, EqualityAndOrder) {
    EXPECT_TRUE(MakePair(1, 2) == MakePair(1, 2));
    EXPECT_FALSE(MakePair(1, 2) == MakePair(1, 3));
    EXPECT_TRUE(MakePair(1, 9) < MakePair(2, 0));
    EXPECT_TRUE(MakePair(1, 2) < MakePair(1, 3));
    EXPECT_FALSE(MakePair(1, 3) < MakePair(1, 3));
}

TEST(Deque, BothEndsKeepTheOrderAcrossGrowth) {
    Deque<int> q;
    for (int i = 0; i < 20; ++i) q.push_back(i);  // past the inline buffer: 8, 16, 32
    EXPECT_EQ(32u, q.capacity());
    q.push_front(-1);
    q.push_front(-2);
    ASSERT_EQ(22u, q.size());
    EXPECT_EQ(-2, q.front());
    EXPECT_EQ(19, q.back());
    int expected = -2;
    while (!q.empty()) {
        ASSERT_EQ(expected++, q.front());
        q.pop_front();
    }
    EXPECT_EQ(20, expected);
    q.pop_front();  // empty: nothing happens
    EXPECT_EQ(32u, q.capacity());

    // Pushing its own element in front while full copies it before the buffer moves.
    Deque<String, 2> names;
    names.push_back(String("a"));
    names.push_back(String("b"));
    names.push_front(names.back());
    ASSERT_EQ(3u, names.size());
    EXPECT_STREQ("b", names.at(0).c_str());
    EXPECT_STREQ("a", names.at(1).c_str());
    EXPECT_STREQ("b", names.at(2).c_str());
    names.pop_back();
    EXPECT_STREQ("a", names.back().c_str());
}

}  // namespace
