// ctest-labels: asan
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <tinyxml.h>

#include "halyn.system/XmlDocument.h"
#include "halyn/hn_memory.h"

using namespace HalynSystem;

namespace {

// The values are picked for the typed getters: Max is the largest 32-bit unsigned number, "T" is
// not accepted as a boolean, Word is no number, and Empty exists but has no text. That last one
// separates "found but empty" from "not found".
const char kResponse[] =
    "<Response><ReturnCode>0</ReturnCode>"
    "<Results id=\"7\"><StatusCode>200</StatusCode><Flag>TRUE</Flag><Off>False</Off>"
    "<Bad>T</Bad><Empty></Empty><Word>abc</Word><Max>4294967295</Max><Neg>-3</Neg>"
    "<Half>0.5</Half><When>2024-03-05 09:07:03.042000+00</When></Results></Response>";

class XmlPathTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a document
    // that did not parse.
    void SetUp() override { ASSERT_EQ(0u, Parse(m_document, kResponse).GetError()); }
    XmlElement Root() const { return m_document.RootElement(); }
    XmlDocument m_document;
};

}  // namespace

TEST_F(XmlPathTest, ValueQueries) {
    // A query is split at its last step: text() or @name says what to read, and the part before it
    // is the path to search. "//Results/@id" finds Results and then reads id, giving 7. The
    // numbers tell the failures apart: 3073 for a last step of neither kind, 3069 when no element
    // matches the path, and 3070 when the element is there but lacks the attribute.
    struct Case {
        const char *query;
        uint32_t result;
        const char *value;
    } cases[] = {
        {"//Response/ReturnCode/text()", 0, "0"},
        {"//Results/StatusCode/text()", 0, "200"},
        {"//Results/@id", 0, "7"},
        {"//Results/@ID", 3070, nullptr},  // attribute names are case-sensitive
        {"//Missing/text()", 3069, nullptr},
        {"//Missing/@id", 3069, nullptr},  // the search comes before the last step
        {"//Results/StatusCode", 3073, nullptr},
        {"//Results/text", 3073, nullptr},
        {"no slash at all", 3073, nullptr},
        {"", 3073, nullptr},
        {"/text()", 3069, nullptr},  // empty base path
        {"//text()", 0, ""},         // the start element itself: first child is an element
        {"/Response/ReturnCode/text()", 0, "0"},
        {"Code/text()", 0, "0"},           // no leading "/": tail of ReturnCode, first in pre-order
        {"Status/text()", 3069, nullptr},  // the path must end with the text
        {"//response/ReturnCode/text()", 3069, nullptr},
        {"//Results/Empty/text()", 0, ""},
        {"//Response/Results/Word/text()", 0, "abc"},
        {"//Results/When/text()", 0, "2024-03-05 09:07:03.042000+00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query);
        // A value no query can produce, so the check below shows that a failed query leaves the
        // output as it was.
        String value("untouched");
        EXPECT_EQ(c.result, Root().XPathGetValue(c.query, value).GetError());
        EXPECT_STREQ(c.value ? c.value : "untouched", value.c_str());
        // The free forms over the element and over the document agree.
        String viaElement("untouched"), viaDocument("untouched");
        // Starting from the document means starting from its root element, so both forms must give
        // the same number and the same value.
        EXPECT_EQ(c.result, XPathGetValue(Root(), c.query, viaElement).GetError());
        EXPECT_EQ(c.result, XPathGetValue(m_document, c.query, viaDocument).GetError());
        EXPECT_EQ(value, viaElement);
        EXPECT_EQ(value, viaDocument);
    }
}

TEST(XmlPath, ActionOfTheStartElementNeedsNoSearch) {
    XmlDocument document;
    ASSERT_EQ(0u, Parse(document, "<Request action=\"Account.Login.1\"><Inner action=\"x\"/></Request>").GetError());
    String value;
    EXPECT_EQ(0u, XPathGetValue(document, "//@action", value).GetError());
    EXPECT_STREQ("Account.Login.1", value.c_str());
    // The start is now the inner element, and its own attribute is read; the action of its parent
    // plays no part.
    EXPECT_EQ(0u, document.RootElement().FirstChildElement().XPathGetValue("//@action", value).GetError());
    EXPECT_STREQ("x", value.c_str());
}

TEST(XmlPath, NodeSearchMatchesPathEnds) {
    // An element matches when its path of names ends with the query. "/a/StatusCode" ends with
    // "Code" but not with "/Code", which is why those two rows differ. Elements are visited
    // parents first and in document order: in the second row "/x/yy/x/y" comes before the shallow
    // "/x/y", so the deep one is returned.
    struct Case {
        const char *document;
        const char *query;
        uint32_t result;
        const char *found;  // the matched element's text
    } cases[] = {
        {"<Sessions><Session>s</Session></Sessions>", "//Sessions/Session", 0, "s"},
        {"<x><yy><x><y>deep</y></x></yy><y>shallow</y></x>", "//x/y", 0, "deep"},
        {"<x><yy>no</yy></x>", "//x/y", 3069, nullptr},
        {"<a><StatusCode>200</StatusCode></a>", "Code", 0, "200"},
        {"<a><StatusCode>200</StatusCode></a>", "/Code", 3069, nullptr},
        {"<a><b>1</b><b>2</b></a>", "//b", 0, "1"},
        {"<a>r</a>", "//a", 0, "r"},  // the start element itself
        {"<a>r</a>", "", 3069, nullptr},
        {"<a>r</a>", "//", 3069, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.document) + " " + c.query);
        XmlDocument document;
        ASSERT_EQ(0u, Parse(document, c.document).GetError());
        MethodResult<XmlNode> node = XPathGetNode(document, c.query);
        EXPECT_EQ(c.result, node.GetError());
        EXPECT_EQ(c.found == nullptr, node.GetValue().IsNull());
        // Rows without a match have no text to compare, and the node is null there.
        if (c.found) {
            EXPECT_STREQ(c.found, node.GetValue().ToElement().GetText().c_str());
        }
    }
}

TEST(XmlPath, NodeSetSkipsDescendantsOfMatches) {
    XmlDocument document;
    ASSERT_EQ(0u, Parse(document,
                        "<List><Item>1</Item><Item><Item>nested</Item></Item>"
                        "<Other><Item>3</Item></Other></List>")
                      .GetError());
    MethodResult<XmlNodeSet> set = XPathGetNodeSet(document, "//Item");
    EXPECT_EQ(0u, set.GetError());
    // Four Item elements exist but three are returned: the one inside the second Item is skipped,
    // while the one below Other counts because Other itself is no match.
    ASSERT_EQ(3u, set.GetValue().u_get_nb_node_in_set());
    EXPECT_STREQ("1", set.GetValue().XNp_get_node_in_set(0).ToElement().GetText().c_str());
    // The empty text proves that this is the outer Item, whose first child is an element. The
    // inner one would read "nested".
    EXPECT_STREQ("", set.GetValue().XNp_get_node_in_set(1).ToElement().GetText().c_str());
    EXPECT_STREQ("3", set.GetValue().XNp_get_node_in_set(2).ToElement().GetText().c_str());

    // A copy is independent of its source.
    XmlNodeSet copy = set.GetValue();
    EXPECT_EQ(3u, copy.u_get_nb_node_in_set());

    EXPECT_EQ(0u, XPathGetNodeSet(document, "//Missing").GetValue().u_get_nb_node_in_set());
    // The empty path matches the start element alone.
    MethodResult<XmlNodeSet> self = document.RootElement().XPathGetNodeSet("");
    // This differs from the single-node search, where the empty path finds nothing and gives 3069.
    ASSERT_EQ(1u, self.GetValue().u_get_nb_node_in_set());
    // Comparing raw pointers shows that the set refers to the document's own nodes and not to
    // copies, so the document has to outlive the set.
    EXPECT_EQ(document.RootElement().GetNode(), self.GetValue().XNp_get_node_in_set(0).GetNode());
}

// GoogleTest runs suites whose names end in DeathTest first, before other tests can start threads
// that would make the fork risky.
TEST(XmlPathDeathTest, NodeSetIndexPastTheEndStops) {
    XmlNodeSet empty;
    // The pattern is matched against what the dying child process writes to stderr, so it is tied
    // to the wording of the index check.
    EXPECT_DEATH(empty.XNp_get_node_in_set(0), "idx < m_size");
}

TEST_F(XmlPathTest, TypedGetters) {
    bool flag = false;
    EXPECT_EQ(0u, Root().XPathGetValue("//Flag/text()", flag).GetError());
    EXPECT_TRUE(flag);
    EXPECT_EQ(0u, Root().XPathGetValue("//Off/text()", flag).GetError());
    EXPECT_FALSE(flag);
    // Set to true first, because a getter that stored false on failure would otherwise go
    // unnoticed.
    flag = true;
    EXPECT_EQ(3003u, Root().XPathGetValue("//Bad/text()", flag).GetError());
    EXPECT_EQ(3003u, Root().XPathGetValue("//Empty/text()", flag).GetError());
    EXPECT_TRUE(flag);  // untouched

    // The full words are matched in any letter case, but the short forms "t" and "f" in lower case
    // only. Digits must stand alone, so "1x" and "01" are refused.
    struct Word {
        const char *text;
        int value;  // -1: no boolean word
    } words[] = {{"true", 1}, {"TRUE", 1}, {"tRuE", 1}, {"1", 1},    {"t", 1}, {"false", 0}, {"False", 0}, {"0", 0},
                 {"f", 0},    {"T", -1},   {"F", -1},   {"yes", -1}, {"", -1}, {"1x", -1},   {"01", -1}};
    for (const Word &w : words) {
        SCOPED_TRACE(w.text);
        XmlDocument document;
        ASSERT_EQ(0u, Parse(document, (std::string("<a>") + w.text + "</a>").c_str()).GetError());
        // Neither 0 nor 1, so any write by a failing conversion would show.
        int value = 42;
        const uint32_t result = XPathGetValueBool(document, "//a/text()", value).GetError();
        EXPECT_EQ(w.value < 0 ? 3003u : 0u, result);
        EXPECT_EQ(w.value < 0 ? 42 : w.value, value);
        // The default of true appears for words that do not convert, while a valid "false" must
        // still win over it.
        EXPECT_EQ(w.value < 0 ? true : w.value == 1, XPathGetBoolDefault(document.RootElement(), "//a/text()", true));
    }

    int i = 0;
    EXPECT_EQ(0u, Root().XPathGetValue("//Neg/text()", i).GetError());
    EXPECT_EQ(-3, i);
    EXPECT_EQ(0u, Root().XPathGetValue("//Word/text()", i).GetError());
    // Callers cannot tell this from a real 0; they have to read the text as a string if the
    // difference matters.
    EXPECT_EQ(0, i);  // no number: 0, as success
    unsigned int u = 0;
    EXPECT_EQ(0u, Root().XPathGetValue("//Max/text()", u).GetError());
    // This value lies above the signed range, so it survives only if the conversion is unsigned
    // from the start.
    EXPECT_EQ(4294967295u, u);
    double d = 0;
    EXPECT_EQ(0u, Root().XPathGetValue("//Half/text()", d).GetError());
    EXPECT_EQ(0.5, d);
    u = 9;
    EXPECT_EQ(3069u, Root().XPathGetValue("//Nope/text()", u).GetError());
    EXPECT_EQ(9u, u);

    // The forms that return a MethodResult carry the number and the value together, with the same
    // error numbers as the forms that write to an argument.
    EXPECT_EQ(200, XPathGetInt32(Root(), "//StatusCode/text()").GetValue());
    EXPECT_EQ(3069u, XPathGetInt32(Root(), "//Nope/text()").GetError());
    EXPECT_EQ(4294967295u, XPathGetUint32(Root(), "//Max/text()").GetValue());
    EXPECT_EQ(0.5, XPathGetDouble(Root(), "//Half/text()").GetValue());
    EXPECT_TRUE(XPathGetBool(Root(), "//Flag/text()").GetValue());
    EXPECT_EQ(3003u, XPathGetBool(Root(), "//Bad/text()").GetError());
    EXPECT_STREQ("abc", XPathGetString(Root(), "//Word/text()").GetValue().c_str());
    EXPECT_EQ(3070u, XPathGetString(Root(), "//Word/@x").GetError());

    MethodResult<DateTime> when = XPathGetDateTime(Root(), "//When/text()");
    EXPECT_EQ(0u, when.GetError());
    // Printing gives back the exact input, so the microseconds are kept in both directions.
    EXPECT_STREQ("2024-03-05 09:07:03.042000+00", when.GetValue().ToUtcString().c_str());
    MethodResult<DateTime> none = Root().XPathGetDateTime("//Nope/text()");
    EXPECT_EQ(3069u, none.GetError());
    // On failure the result still holds a DateTime, at zero, so the error has to be checked before
    // the value is used.
    EXPECT_EQ(0u, none.GetValue().GetTotalMicroseconds());
    // One day after the epoch, so the fallback cannot be confused with the zero value of a failed
    // getter.
    const DateTime fallback = DateTime::FromUnixTime(86400);
    EXPECT_EQ(fallback, XPathGetDateTimeDefault(Root(), "//Nope/text()", fallback));
    EXPECT_EQ(when.GetValue(), XPathGetDateTimeDefault(Root(), "//When/text()", fallback));
}

TEST_F(XmlPathTest, Defaults) {
    int i = 0;
    Root().XPathGetValueDefault("//Nope/text()", i, 5);
    EXPECT_EQ(5, i);
    // A default covers only a failed query. This text is found and converts to 0 without an error,
    // so the 5 is not used.
    XPathGetValueDefault(Root(), "//Word/text()", i, 5);
    EXPECT_EQ(0, i);  // 'abc' converts to 0
    EXPECT_EQ(5, XPathGetInt32Default(Root(), "//Nope/text()", 5));
    EXPECT_EQ(200, Root().XPathGetInt32Default("//StatusCode/text()", 5));
    EXPECT_EQ(8u, XPathGetUint32Default(Root(), "//Nope/text()", 8u));
    EXPECT_EQ(0.5, XPathGetDoubleDefault(Root(), "//Half/text()", 2.0));
    EXPECT_EQ(2.0, Root().XPathGetDoubleDefault("//Nope/text()", 2.0));
    // Asked with both defaults, since a single check could not tell the default from a fixed
    // answer.
    EXPECT_TRUE(Root().XPathGetBoolDefault("//Bad/text()", true));
    EXPECT_FALSE(Root().XPathGetBoolDefault("//Bad/text()", false));
    EXPECT_FALSE(XPathGetBoolDefault(Root(), "//Off/text()", true));
    EXPECT_STREQ("dflt", XPathGetStringDefault(Root(), "//Nope/text()", "dflt").c_str());
    EXPECT_STREQ("7", Root().XPathGetStringDefault("//Results/@id", "dflt").c_str());

    String s;
    XPathGetValueDefault(m_document, "//Nope/text()", s, "d");
    EXPECT_STREQ("d", s.c_str());
    // The String still holds "d" from the call before, so this also shows that a null default
    // overwrites it with an empty string.
    XPathGetValueDefault(m_document, "//Nope/text()", s, nullptr);
    EXPECT_STREQ("", s.c_str());
    unsigned int u = 0;
    XPathGetValueDefault(m_document, "//Max/text()", u, 1u);
    EXPECT_EQ(4294967295u, u);
    double d = 0;
    XPathGetValueDefault(m_document, "//Nope/text()", d, 1.5);
    EXPECT_EQ(1.5, d);
    bool b = false;
    XPathGetValueDefault(m_document, "//Flag/text()", b, false);
    EXPECT_TRUE(b);
    int flagAsInt = 0;
    // The int form accepts the same words as the bool form and stores 1 for true.
    EXPECT_EQ(0u, Root().XPathGetValueBool("//Flag/text()", flagAsInt).GetError());
    EXPECT_EQ(1, flagAsInt);
}

TEST_F(XmlPathTest, RecordStringsUseTheLibraryAllocator) {
    // The getter frees what the record held before and stores a new copy.
    char *text = hn_strdup_internal("old");
    EXPECT_EQ(0u, XPathGetValue(m_document, "//Results/@id", text).GetError());
    EXPECT_STREQ("7", text);
    EXPECT_EQ(3069u, XPathGetValue(Root(), "//Nope/text()", text).GetError());
    EXPECT_STREQ("7", text);  // untouched
    // The failed query left the pointer alone, so the copy from the successful one is still to be
    // freed.
    hn_free_internal(text);

    // The default form does not free the previous pointer: it may not be ours.
    char notOurs[] = "caller's";
    // Points into a local array on purpose: a default form that freed the old pointer would
    // corrupt the heap or crash here.
    char *p = notOurs;
    XPathGetValueDefault(m_document, "//Nope/text()", p, "dflt");
    EXPECT_STREQ("dflt", p);
    // The default was stored as a copy from the library's allocator, so the caller has to free it.
    hn_free_internal(p);
    p = notOurs;
    Root().XPathGetValueDefault("//Nope/text()", p, nullptr);
    // A null default stays null for a plain pointer, unlike the String form, which turns it into
    // an empty string.
    EXPECT_EQ(nullptr, p);
    XPathGetValueDefault(Root(), "//StatusCode/text()", p, nullptr);
    EXPECT_STREQ("200", p);
    hn_free_internal(p);
}

TEST(XmlPath, NullStartAndEmptyDocumentAreNoMatch) {
    XmlDocument empty;
    String value("untouched");
    EXPECT_EQ(3069u, XPathGetValue(empty, "//@action", value).GetError());
    EXPECT_EQ(3069u, XPathGetValue(empty, "//a/text()", value).GetError());
    // The form of the query is judged even when there is no start element, so a bad last step
    // gives 3073 and not 3069.
    EXPECT_EQ(3073u, XPathGetValue(empty, "nothing", value).GetError());
    EXPECT_STREQ("untouched", value.c_str());
    EXPECT_EQ(3069u, XPathGetNode(empty, "//a").GetError());
    EXPECT_EQ(0u, XPathGetNodeSet(empty, "//a").GetValue().u_get_nb_node_in_set());
    // A null element handle is accepted as a start and counts as no match, so the default comes
    // back.
    EXPECT_EQ(7, XPathGetInt32Default(XmlElement(), "//a/text()", 7));
}

TEST(XmlPath, WideAndDeepTreesAreWalkedWithoutRecursion) {
    // Built trees are not bounded by the parser's depth guard.
    XmlDocument document;
    XmlElement element = AddChildNode(document, "r");
    // Each new element goes inside the previous one, which makes a chain 100,000 levels deep. A
    // search that called itself per level would risk running out of stack.
    for (int i = 0; i < 100000; ++i) element = AddChildNode(element, "d");
    AddChildNode(element, "leaf", "found");
    String value;
    EXPECT_EQ(0u, XPathGetValue(document, "//d/leaf/text()", value).GetError());
    EXPECT_STREQ("found", value.c_str());
    // A path without a match makes the search go through the whole chain and climb back out.
    EXPECT_EQ(3069u, XPathGetValue(document, "//missing/text()", value).GetError());
    // Take the chain apart from the bottom before the document's recursive
    // destructor sees it.
    TiXmlNode *node = element.GetNode();
    while (node && node != document.RootElement().GetNode()) {
        // The parent is read first because RemoveChild deletes the node. The first round takes the
        // lowest "d" together with its leaf; after that each node is childless when its turn
        // comes, so no deletion recurses deeply. The root stays for the document to free.
        TiXmlNode *up = node->Parent();
        up->RemoveChild(node);
        node = up;
    }
}
