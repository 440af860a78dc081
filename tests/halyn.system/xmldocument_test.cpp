// The XML facade over TinyXML, its depth guard against the parser itself
// among it.
// ctest-labels: asan
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <tinyxml.h>

#include "halyn.system/Log.h"
#include "halyn.system/XmlDocument.h"
#include "XmlDepthGuard.h"
#include "support/LogCapture.h"

using namespace HalynSystem;

namespace {

// A new document for each text keeps an earlier parse error from leaking into the next result.
uint32_t ParseResult(const std::string &text) {
    XmlDocument document;
    return Parse(document, text.c_str()).GetError();
}

std::string Repeated(int times, const std::string &piece) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

// Puts the opening pieces first and then as many closing ones: Nested(2) is "<a><a></a></a>". With
// a self-closed opening piece and an empty closing one it yields a flat row of siblings instead.
std::string Nested(int depth, const char *open = "<a>", const char *close = "</a>") {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

}  // namespace

TEST(XmlParse, ResultNumbers) {
    // Text without any markup is reported as 30012, just like an empty document, while markup that
    // yields no element, such as a lone comment or declaration, is 30000. A half byte-order mark
    // counts as plain text here. Unknown and out-of-range entities and truncated UTF-8 inside an
    // element are accepted.
    struct Case {
        const char *text;
        uint32_t result;
    } cases[] = {
        {"", 30012},  // document empty
        {"   ", 30012},
        {"just text", 30012},
        {"<!-- only a comment -->", 30000},
        {"<?xml version='1.0'?>", 30000},
        {"<!DOCTYPE x>", 30000},
        {"</a>", 30000},
        {"<", 30000},
        {"<a/>", 0},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Response><ReturnCode>0</ReturnCode></Response>", 0},
        {"\xEF\xBB\xBF<a/>", 0},  // byte-order mark
        {"<a>", 30005},
        {"<a x=>", 30005},
        {"<a><![CDATA[x</a>", 30005},
        {"<a><!-- x</a>", 30005},
        {"<a", 30004},
        {"<a x='1' x='2'/>", 30003},
        {"<a b=x\"/>", 30006},
        {"<a =\"x\"/>", 30006},
        {"<a/ >", 30007},
        {"<a></b>", 30008},
        {"<a><b></a>", 30008},
        {"<a>&#xFFFFFFFF;&unknown;\xEF\xF0\x9F</a>", 0},
        {"\xEF\xBB", 30012},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.result, ParseResult(c.text));
    }
}

namespace {

// Random documents of every construct TinyXML knows, with closing tags,
// quotes and UTF-8 lead bytes hidden inside values, comments, sections and
// declarations.
class DocumentMaker {
public:
    explicit DocumentMaker(unsigned seed) : m_rng(seed) {}

    std::string Make() {
        // The prologs matter because they can change the encoding: with ISO-8859-1 declared, a
        // byte such as \xE2 stands alone, while in UTF-8 it takes the following bytes with it.
        std::string prolog[] = {"", "\xEF\xBB\xBF", "<?xml version=\"1.0\"?>",
                                "<?xml version='1.0' encoding='ISO-8859-1'?>", "<!-- c -->"};
        return prolog[Pick(5)] + "<r>" + Content(1) + "</r>";
    }

private:
    // Gives 0 to n - 1. The argument must be at least 1, since n - 1 would wrap around for 0.
    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_rng); }

    // Joins up to five fragments with no regard to whether the result is well formed. Many
    // documents therefore fail to parse, and the test has to skip those.
    std::string Hazard() {
        static const char *const bits[] = {"</e>", "<e>", "</r>", ">",   "<",  "t", "\xE2", "\xC3", "\xF0",
                                           "'",    "\"",  "-->",  "]]>", "?>", "/", "=",    " ",    "&#x41;"};
        std::string s;
        for (size_t n = Pick(6); n > 0; --n) s += bits[Pick(sizeof bits / sizeof bits[0])];
        return s;
    }

    // Adds up to three items. Picks 8 and 9 open an element and recurse; from level 8 on they are
    // no longer drawn, which ends the recursion. Starting at level 1 under <r>, the generator
    // itself reaches nine nested elements at most, the ninth self-closed; fragments from Hazard
    // can add more.
    std::string Content(int level) {
        std::string s;
        for (size_t n = Pick(4); n > 0; --n) {
            switch (Pick(level < 8 ? 10 : 8)) {
            case 0:
                s += "t" + Hazard();
                break;
            case 1:
                s += "<!--" + Hazard() + "-->";
                break;
            case 2:
                s += "<![CDATA[" + Hazard() + "]]>";
                break;
            case 3:
                s += "<?xml version=\"" + Hazard() + "\"?>";
                break;
            case 4:
                s += "<?xml encoding='" + Hazard() + "' x=" + Hazard() + "?>";
                break;
            case 5:
                s += "<?pi " + Hazard() + "?>";
                break;
            case 6:
                s += "<!DOCTYPE " + Hazard() + ">";
                break;
            case 7:
                s += "<e a=\"" + Hazard() + "\" b='" + Hazard() + "'/>";
                break;
            case 8:
                s += "<e a='" + Hazard() + "'>" + Content(level + 1) + "</e>";
                break;
            default:
                s += "<e>" + Content(level + 1) + "</e>";
                break;
            }
        }
        return s;
    }

    // The generator's sequence is fixed by its seed, but the standard leaves the distribution's
    // algorithm to the library, so the same seed can give other documents on another platform.
    std::mt19937 m_rng;
};

// Counts elements on the deepest path; the document node, text and comments add nothing. For
// "<r><e/></r>" the inner element returns 1, the root 2, and the document passes on that 2.
int ElementDepth(const TiXmlNode *node) {
    int deepest = 0;
    for (const TiXmlNode *child = node->FirstChild(); child; child = child->NextSibling()) {
        int d = ElementDepth(child);
        if (d > deepest) deepest = d;
    }
    return node->ToElement() ? deepest + 1 : deepest;
}

}  // namespace

TEST(XmlParse, DepthGuardAgreesWithTinyXml) {
    DocumentMaker maker(20261229);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text = maker.Make();
        // TinyXML is called directly here, not through the facade, so the reference depth comes
        // from the parser alone and the guard has no part in it.
        TiXmlDocument document;
        document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        // A rejected document has no complete tree to measure, so there is no depth to compare.
        if (document.Error()) continue;
        ++accepted;
        int depth = ElementDepth(&document);
        SCOPED_TRACE(text);
        // The two checks pin the guard's count from both sides: for a tree of depth 3, a limit of
        // 3 must pass and a limit of 2 must not. Counting too much breaks the first, counting too
        // little the second.
        ASSERT_TRUE(XmlWithinDepth(text.c_str(), depth));
        ASSERT_FALSE(XmlWithinDepth(text.c_str(), depth - 1));
    }
    // Keeps the test from passing on nothing: if fewer than about one document in ten parsed, the
    // loop would have compared too little.
    EXPECT_GT(accepted, 2000);
}

TEST(XmlParse, ErrorPositionIsOneBased) {
    XmlDocument document;
    document.Parse("<a></b>");
    // The same text gives 30008 in the table of result numbers, which is 30000 plus this error
    // number.
    EXPECT_EQ(8, document.Error());
    EXPECT_EQ("Error reading end tag.", std::string(document.ErrorDesc().c_str()));
    EXPECT_EQ(1, document.ErrorRow());
    // "<a>" fills columns 1 to 3, so the wrong closing tag begins at column 4.
    EXPECT_EQ(4, document.ErrorCol());
}

TEST(XmlParse, OverDeepDocumentsFailWithoutExhaustingTheStack) {
    // The first two rows fix the limit exactly: kXmlMaxDepth levels parse and one more does not.
    // The row with 200,000 letters sits at the limit too, with <r> as the extra level, and shows
    // that length alone is no reason to refuse. A repeated attribute also yields 30003, so the
    // attributes in these texts have different names.
    struct Case {
        std::string text;
        uint32_t result;
    } cases[] = {
        {Nested(kXmlMaxDepth), 0},
        {Nested(kXmlMaxDepth + 1), 30003},
        {Nested(1000000), 30003},
        {Nested(1000000, "<a x='1' y=\"/>\">"), 30003},
        {Nested(1000000, "<a><!-- c --><![CDATA[t]]><?pi x?>"), 30003},
        {Nested(1000000, "<a b=x>"), 30003},
        {"<r>" + Nested(300, "<a/><b>", "</b>") + "</r>", 30003},
        {std::string(1000000, '<'), 30000},  // no element at all
        {"<r>" + std::string(200000, 'x') + Nested(kXmlMaxDepth - 1) + "</r>", 0},
        // Closing tags where TinyXML reads something else: inside a
        // declaration's quoted value, and swallowed by a UTF-8 lead byte.
        {Repeated(200, Repeated(200, "<a>") + "<?xml version=\"" + Repeated(201, "</a>") + "\"?>"), 30003},
        {"\xEF\xBB\xBF" + Repeated(40000, "<a>x\xE2</a>"), 30003},
        {"<?xml version='1.0'?>" + Repeated(40000, "<a b='\xE2'></a>'>"), 30003},
    };
    // In the declaration row, 200 tags open per block while 201 closing tags sit in a quoted
    // value; a counter that believed them would never pass 200, though the real depth grows to
    // 40,000. In the rows with \xE2, the lead byte of a three-byte character takes the next two
    // bytes along: "</" in one, the closing quote and ">" in the other. The element stays open
    // both times.
    for (const Case &c : cases) {
        // Some of these texts run to megabytes, so a failure message shows just the start.
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(c.result, ParseResult(c.text));
    }
    // Self-closed and commented-out elements do not count.
    EXPECT_EQ(0u, ParseResult("<r><!--" + Nested(1000) + "-->" + Nested(1000, "<a/>", "") +
                              Nested(1000, "<a b='<c>'/>", "") + "</r>"));
}

namespace {

// Thread entry point. The outcome goes back through the pointer as 0 or 1, so the caller's
// variable has to live until the join. The document is also destroyed in here, which puts its
// recursive destructor on the small stack as well.
void *ParseDeepestAllowed(void *out) {
    XmlDocument document;
    uint32_t result = Parse(document, Nested(kXmlMaxDepth, "<a x='1'>").c_str()).GetError();
    // Printing, copying and freeing recurse over the same depth.
    String text = document.GetDocumentText();
    XmlNode copy = document.RootElement().Clone();
    // The clone belongs to no document and its handle does not free it, so it has to be deleted by
    // hand.
    delete copy.GetNode();
    *static_cast<uint32_t *>(out) = result == 0 && text.length() > 0 ? 0 : 1;
    return nullptr;
}

}  // namespace

TEST(XmlParse, DeepestAllowedDocumentFitsA128KiBStack) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    pthread_t thread;
    // Neither of the values the thread writes, so a thread that ended without storing a result
    // would not pass for a success.
    uint32_t result = 99;
    ASSERT_EQ(0, pthread_create(&thread, &attributes, ParseDeepestAllowed, &result));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(0u, result);
}

TEST(XmlParse, LoadFileGoesThroughTheSameGuard) {
    // A writable array, because mkstemp replaces the X characters in place with the name it has
    // chosen.
    char path[] = "/tmp/halyn-xml-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string deep = Nested(100000);
    ASSERT_EQ(static_cast<ssize_t>(deep.size()), write(fd, deep.data(), deep.size()));
    close(fd);
    XmlDocument document;
    EXPECT_FALSE(document.LoadFile(path));
    // Error 3 matches the 30003 that over-deep text gets from the string parser.
    EXPECT_EQ(3, document.Error());

    // Opening for writing empties the file first, so nothing of the deep document remains behind
    // the new text.
    FILE *file = std::fopen(path, "w");
    std::fputs("<?xml version='1.0'?>\n<a>\r\n<b>x</b></a>", file);
    std::fclose(file);
    XmlDocument good;
    EXPECT_TRUE(good.LoadFile(path));
    // The line breaks between tags are gone, the CRLF among them, and the declaration is not
    // printed.
    EXPECT_STREQ("<a><b>x</b></a>", good.XmlToString().c_str());
    unlink(path);

    XmlDocument missing;
    EXPECT_FALSE(missing.LoadFile("/nonexistent/halyn.xml"));
    // A file that cannot be opened gets error 2, which tells it apart from one that was read and
    // refused with 3.
    EXPECT_EQ(2, missing.Error());
}

TEST(XmlOutput, CompactPrintingEscapesAndShortensEmptyElements) {
    XmlDocument document;
    // The input mixes line breaks, indentation, entities and both spellings of an empty element.
    // Whitespace between tags is dropped, and <c></c> comes out in the same short form as <b/>.
    ASSERT_EQ(0u, Parse(document,
                        "<?xml version=\"1.0\"?>\n<a x=\"&amp;&lt;\">\n"
                        "  <t>t&amp;&quot;&apos;&gt;</t>\n  <b/><c></c>\n</a>")
                      .GetError());
    EXPECT_STREQ("<?xml version=\"1.0\" ?><a x=\"&amp;&lt;\"><t>t&amp;&quot;&apos;&gt;</t><b /><c /></a>",
                 document.GetDocumentText().c_str());
    // The root element only, without the declaration.
    EXPECT_STREQ("<a x=\"&amp;&lt;\"><t>t&amp;&quot;&apos;&gt;</t><b /><c /></a>", XmlToString(document).c_str());
    EXPECT_STREQ("<t>t&amp;&quot;&apos;&gt;</t>", document.RootElement().FirstChildElement().XmlToString().c_str());
    StringStream stream;
    stream << document.RootElement().FirstChildElement().NextSiblingElement();
    EXPECT_STREQ("<b />", stream.str().c_str());
    StringStream raw;
    raw << *document.RootElement().GetNode();
    // Streaming the raw TinyXML node must give the same text as the facade, so callers may use
    // either.
    EXPECT_EQ(XmlToString(document), raw.str());

    XmlDocument empty;
    // Without a root element there is nothing to print, and the result is an empty string.
    EXPECT_TRUE(XmlToString(empty).empty());
}

TEST(XmlOutput, ControlBytesAreEscaped) {
    XmlDocument document;
    // The literal is split because a hex escape takes in as many hex digits as follow: "\x01b"
    // would be the single byte 0x1B, not 0x01 and the letter b.
    XmlElement root = AddChildNode(document, "r",
                                   String("a\x01"
                                          "b\x1f"));
    EXPECT_STREQ("<r>a&#x01;b&#x1F;</r>", root.XmlToString().c_str());
}

TEST(XmlBuild, ChildNodesFormatTheirValues) {
    XmlDocument document;
    XmlElement root = AddChildNode(document, "Request");
    root.SetAttribute("action", "Account.Login.1");
    root.SetAttribute("n", 5);
    root.SetAttribute("n", 6);  // replaces
    // An empty String and a null character pointer both still create the element, just without
    // text.
    AddChildNode(root, "Empty", String());
    AddChildNode(root, "Null", static_cast<const char *>(nullptr));
    AddChildNode(root, "Name", "a<b");
    AddChildNode(root, "Flag", true);
    AddChildNode(root, "Off", false);
    AddChildNode(root, "Int", -7);
    // The largest 32-bit unsigned value; formatted as a signed int it would print as -1. The next
    // value needs 64 bits for the same kind of reason.
    AddChildNode(root, "Unsigned", 4294967295u);
    AddChildNode(root, "Long", -1234567890123LL);
    AddChildNode(root, "Half", 0.5);
    AddChildNode(root, "Big", 1e20);
    EXPECT_STREQ(
        "<Request action=\"Account.Login.1\" n=\"6\"><Empty /><Null /><Name>a&lt;b</Name>"
        "<Flag>true</Flag><Off>false</Off><Int>-7</Int><Unsigned>4294967295</Unsigned>"
        "<Long>-1234567890123</Long><Half>0.5</Half><Big>1e+20</Big></Request>",
        XmlToString(document).c_str());

    // A null parent gives back a null handle, so a chain of calls can go on and be checked once at
    // the end.
    EXPECT_TRUE(AddChildNode(XmlNode(), "x").IsNull());
}

TEST(XmlBuild, HandlesNavigateTheTree) {
    XmlDocument document;
    ASSERT_EQ(0u, Parse(document, "<r a=\"1\" b=\"2\"><e>text</e><f><g/></f>tail</r>").GetError());
    XmlElement root = document.RootElement();
    EXPECT_STREQ("r", root.Value().c_str());
    XmlAttribute attribute = root.FirstAttribute();
    EXPECT_STREQ("a", attribute.Name().c_str());
    EXPECT_STREQ("1", attribute.Value().c_str());
    EXPECT_STREQ("b", attribute.Next().Name().c_str());
    EXPECT_TRUE(attribute.Next().Next().IsNull());
    EXPECT_TRUE(root.FirstChildElement().FirstChildElement().IsNull());
    // Calls on a null handle return another null handle, so a missing step in the middle of a
    // chain needs no check of its own.
    EXPECT_TRUE(root.FirstChildElement().FirstChildElement().FirstAttribute().IsNull());

    XmlElement e = root.FirstChildElement();
    EXPECT_STREQ("text", e.GetText().c_str());
    EXPECT_STREQ("text", e.GetInnerText().c_str());
    XmlElement f = e.NextSiblingElement();
    EXPECT_STREQ("", f.GetText().c_str());  // first child is an element
    EXPECT_TRUE(f.NextSiblingElement().IsNull());
    // NextSibling also stops at text nodes, while NextSiblingElement above skips this one and
    // finds nothing more.
    XmlText tail = f.NextSibling().ToText();
    ASSERT_FALSE(tail.IsNull());
    EXPECT_STREQ("tail", tail.Value().c_str());
    // Seven bytes with a zero in the middle: the value ends at that zero, so "cut" is lost.
    tail.SetValue(String("new\0cut", 7));
    EXPECT_STREQ("new", tail.Value().c_str());
    EXPECT_TRUE(root.FirstChild().ToText().IsNull());
    EXPECT_TRUE(XmlElement().FirstChildElement().IsNull());
    EXPECT_STREQ("", XmlElement().GetText().c_str());

    XmlElement linked = XmlElement("made");
    // In TinyXML a linked node belongs to its new parent, so neither the text nor the element is
    // deleted here.
    linked.LinkEndChild(XmlText("inside"));
    root.LinkEndChild(linked);
    EXPECT_STREQ("<r a=\"1\" b=\"2\"><e>text</e><f><g /></f>new<made>inside</made></r>", XmlToString(document).c_str());
    // Encoding leaves the document as it is: escaping happens when printing.
    root.Encode();
    EXPECT_STREQ("<r a=\"1\" b=\"2\"><e>text</e><f><g /></f>new<made>inside</made></r>", XmlToString(document).c_str());
    EXPECT_STREQ("a&b", XmlEncode("a&b").c_str());
    EXPECT_TRUE(ConvertXPathErrorToString(3069).empty());
}

TEST(XmlFormat, IndentsOneTagPerLine) {
    // The formatter works on tags as text and needs no well-formed input, as the unclosed last row
    // shows. Each new level indents by three spaces. A declaration counts as a level of its own,
    // which shifts the whole tree below it, and when the first child is self-closed, the children
    // stay at the parent's indent.
    struct Case {
        const char *text;
        const char *formatted;
    } cases[] = {
        {"<a><b>x</b><c/></a>", "<a>\n   <b>x</b>\n   <c/>\n</a>"},
        {"<a>\n<b>x</b>\n<c/>\n</a>\n", "<a>\n   <b>x</b>\n   <c/>\n</a>"},
        {"<?xml version=\"1.0\"?><a><b>x</b></a>", "<?xml version=\"1.0\"?>\n   <a>\n      <b>x</b>\n   </a>"},
        {"<a><b><c>x</c></b><d>y</d></a>", "<a>\n   <b>\n      <c>x</c>\n   </b>\n   <d>y</d>\n</a>"},
        {"<a><c/><b>x</b></a>", "<a>\n<c/>\n<b>x</b>\n</a>"},
        {"", ""},
        {"no tags", "no tags"},
        {"<a>x>y</a>", "<a>\nx>y</a>"},
        {"<a>x</a> trailing", "<a>\nx</a> trailing"},
        {"<a><b>", "<a>\n   <b>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(c.formatted, FormatXml(c.text).c_str());
    }
}

TEST(XmlOutput, PrintToNamesTheRecord) {
    struct Case {
        const char *text;
        const char *printed;
        bool asserted;
    } cases[] = {
        {"<Request action=\"Account.Login.1\"/>", "Request Account.Login.1", false},
        {"<request action=\"A.B.1\"/>", "request A.B.1", false},
        {"<Response action=\"Session.Create.1\"><Results/></Response>", "Response Session.Create.1", false},
        {"<Event type=\"ParticipantAdded\"/>", "Event ParticipantAdded", false},
        {"<Other/>", "Other ", true},
    };
    HalynTest::LogCapture provider;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        XmlDocument document;
        ASSERT_EQ(0u, Parse(document, c.text).GetError());
        StringStream out;
        // Comparing counts per row ties a logged assertion to the element that caused it. The
        // element with neither of the known names still prints its name and a space.
        const size_t before = provider.Count();
        PrintTo(document.RootElement(), &out);
        EXPECT_STREQ(c.printed, out.str().c_str());
        EXPECT_EQ(c.asserted, provider.Count() > before);
    }
    provider.Stop();
    // Checked with ASSERT because back() on an empty list is undefined.
    ASSERT_GT(provider.Count(), 0u);
    // A find result of 0 means the line begins with this text. The last row is the one that
    // asserts, so its line is the last captured.
    EXPECT_EQ(0u, provider.Lines().back().find("Assertion Failure - '"));
}

TEST(XmlBuild, NumbersIgnoreTheProcessLocale) {
    // A locale whose decimal separator is a comma, made for this test.
    char folder[] = "/tmp/halyn-locale-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    std::string command = std::string("localedef -i de_DE -f UTF-8 ") + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
    const bool made = std::system(command.c_str()) == 0;
    // Must be set before setlocale, which looks in this folder for the locale just compiled.
    setenv("LOCPATH", folder, 1);
    const bool switched = made && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (switched) {
        char probe[16];
        std::snprintf(probe, sizeof probe, "%g", 0.5);
        // Without this proof that the comma is in use, the checks below could pass without having
        // tested anything.
        EXPECT_STREQ("0,5", probe);  // the locale is in effect for printf

        XmlDocument document;
        XmlElement root = AddChildNode(document, "r");
        AddChildNode(root, "Half", 0.5);
        EXPECT_STREQ("<r><Half>0.5</Half></r>", XmlToString(document).c_str());
        double value = 0;
        EXPECT_EQ(0u, root.XPathGetValue("//Half/text()", value).GetError());
        // A locale-dependent conversion would stop at the point and read "0.5" as 0.
        EXPECT_EQ(0.5, value);
        EXPECT_EQ(2.25, XPathGetDoubleDefault(root, "//Missing/text()", 2.25));
        // The locale belongs to the whole process, so it is put back before other tests run.
        std::setlocale(LC_NUMERIC, "C");
    }
    unsetenv("LOCPATH");
    std::system((std::string("rm -rf ") + folder).c_str());
    // Comes last because GTEST_SKIP returns from the test at once, and the folder and the
    // environment variable must be cleaned up first.
    if (!switched) GTEST_SKIP() << "no comma-decimal locale could be made";
}
