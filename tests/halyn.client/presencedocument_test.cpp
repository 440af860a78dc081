// ctest-labels: asan
// Presence documents: the bytes written for every state and both forms, the
// reader's pairs, cuts, id rule and failures, list bodies, and the size and
// atom bounds on what the network hands us.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "halyn.client/PresenceDocument.h"
#include "halyn.system/Errors.h"
#include "support/PeerProcess.h"

using namespace HalynClient;
using HalynSystem::String;

namespace {

std::string S(const String &s) { return std::string(s.c_str(), s.length()); }
String T(const std::string &s) { return String(s.data(), s.size()); }

const char kDecl[] = "<?xml version=\"1.0\"?>\r\n";

// xmllint's verdict on a whole body.
void ExpectWellFormed(const std::string &body) {
    if (!HalynTest::HaveProgram("xmllint")) return;
    std::string path = HalynTest::TempPath("xpidf.xml");
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
    EXPECT_EQ(0, HalynTest::RunCommand({"xmllint", "--noout", path})) << body;
    std::remove(path.c_str());
}

std::string Unescape(std::string text) {
    const std::pair<const char *, const char *> kEntities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto &e : kEntities) {
            size_t n = std::char_traits<char>::length(e.first);
            if (text.compare(i, n, e.first) == 0) {
                out += e.second;
                i += n;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

std::string Body(const std::string &presentity, const std::string &status, const std::string &substatus,
                 const std::string &note, const std::string &app) {
    return std::string(kDecl) + "<presence><presentity uri=\"" + presentity +
           "\" /><display name=\"Alice\" /><atom id=\"\"><address uri=\"sip:alice@example.test;line=L1;user=ip\" "
           "priority=\"0.80\"><status status=\"" +
           status + "\" /><msnsubstatus substatus=\"" + substatus + "\" /><note>" + note + "</note>" + app +
           "</address></atom></presence>";
}

PresenceDocumentPtr Build(uint32_t state, const char *message, const char *app, bool publication) {
    return PresenceDocument::Create(PresenceState(state), message, "sip:alice@example.test", "",
                                    "sip:alice@example.test;line=L1", "Alice", "0.80", app, publication);
}

PresenceDocumentPtr Read(const std::string &xml) {
    HalynSystem::MethodResult<PresenceDocumentPtr> read = PresenceDocument::Create(T(xml));
    EXPECT_EQ(0u, read.GetError()) << xml;
    return read.GetValue();
}

TEST(PresenceDocument, Constants) {
    EXPECT_STREQ("presence", PresenceDocument::PRESENCE_EVENT);
    EXPECT_STREQ("application/xpidf+xml", PresenceDocument::PRESENCE_CONTENT_TYPE);
    EXPECT_STREQ("presence.winfo", PresenceDocument::WATCHERINFO_EVENT);
    EXPECT_STREQ("application/watcherinfo+xml", PresenceDocument::WATCHERINFO_CONTENT_TYPE);
}

TEST(PresenceDocument, WrittenBytesForEveryStateReadBack) {
    const std::string kHi = "&lt;properties&gt;&lt;notes&gt;Hi&lt;/notes&gt;&lt;/properties&gt;";
    struct Case {
        uint32_t state;
        const char *status;
        const char *substatus;
        uint32_t readBack;
    } cases[] = {
        {1, "", "", 0},
        {2, "open", "online", 2},
        {3, "inuse", "busy", 3},
        {4, "inactive", "berightback", 4},
        {5, "inactive", "away", 5},
        {6, "inuse", "onthephone", 6},
        {7, "inactive", "outtolunch", 7},
        {8, "", "", 0},  // any other value is written like 1
    };
    for (const Case &c : cases) {
        for (bool publication : {true, false}) {
            SCOPED_TRACE(std::to_string(c.state) + (publication ? " PUBLISH" : " SUBSCRIBE"));
            PresenceDocumentPtr doc = Build(c.state, "Hi", "App", publication);
            std::string presentity =
                std::string("sip:alice@example.test") + (publication ? ";method=PUBLISH" : ";method=SUBSCRIBE");
            std::string expected = Body(presentity, c.status, c.substatus, kHi, "<application>App</application>");
            EXPECT_EQ(expected, S(doc->GetNotifyBody()));
            ExpectWellFormed(S(doc->GetNotifyBody()));
            size_t open = expected.find("<note>") + 6;
            ExpectWellFormed(Unescape(expected.substr(open, expected.find("</note>") - open)));

            PresenceDocumentPtr read = Read(S(doc->GetNotifyBody()));
            EXPECT_EQ("sip:alice@example.test", S(read->GetPresentityUri()));
            EXPECT_EQ("", S(read->GetDisplayName()));
            ASSERT_EQ(1u, read->GetPresenceAtoms().size());
            PresenceAtomPtr atom = read->GetPresenceAtoms().begin()->second;
            EXPECT_EQ(c.readBack, static_cast<uint32_t>(atom->GetPresenceState()));
            EXPECT_EQ(c.readBack != 0 ? "Hi" : "", S(atom->GetPresenceMessage()));
            EXPECT_EQ("sip:alice@example.test;line=L1", S(atom->GetContact()));
            EXPECT_EQ("0.80", S(atom->GetPriority()));
            EXPECT_EQ("App", S(atom->GetApplication()));
            EXPECT_EQ("", S(atom->GetDisplayName()));
        }
    }
}

TEST(PresenceDocument, GoldenPublicationBody) {
    EXPECT_EQ(std::string(kDecl) +
                  "<presence><presentity uri=\"sip:alice@example.test;method=PUBLISH\" /><display name=\"Alice\" />"
                  "<atom id=\"\"><address uri=\"sip:alice@example.test;line=L1;user=ip\" priority=\"0.80\"><status "
                  "status=\"open\" /><msnsubstatus substatus=\"online\" "
                  "/><note>&lt;properties&gt;&lt;notes&gt;Hi&lt;/notes&gt;&lt;/properties&gt;</note><application>App</"
                  "application></address></atom></presence>",
              S(Build(2, "Hi", "App", true)->GetNotifyBody()));
}

TEST(PresenceDocument, OfflineHasEmptyBodyButOneAtom) {
    PresenceDocumentPtr doc = Build(0, "Hi", "App", true);
    EXPECT_EQ("", S(doc->GetNotifyBody()));
    ASSERT_EQ(1u, doc->GetPresenceAtoms().size());
    EXPECT_EQ(PresenceStateOffline, doc->GetPresenceAtoms().begin()->second->GetPresenceState());
    EXPECT_EQ("Alice", S(doc->GetDisplayName()));
    EXPECT_EQ("Alice", S(doc->GetPresenceAtoms().begin()->second->GetDisplayName()));
}

TEST(PresenceDocument, EmptyMessageAndEscapedMessage) {
    PresenceDocumentPtr empty = Build(1, "", "", true);
    EXPECT_EQ(Body("sip:alice@example.test;method=PUBLISH", "", "",
                   "&lt;properties&gt;&lt;notes /&gt;&lt;/properties&gt;", "<application />"),
              S(empty->GetNotifyBody()));
    ExpectWellFormed(S(empty->GetNotifyBody()));

    PresenceDocumentPtr two = Build(2, "", "", false);
    PresenceDocumentPtr readTwo = Read(S(two->GetNotifyBody()));
    EXPECT_EQ(PresenceStateOnline, readTwo->GetPresenceState(readTwo->GetPresenceAtoms().begin()->first));
    EXPECT_EQ("", S(readTwo->GetPresenceAtoms().begin()->second->GetPresenceMessage()));

    PresenceDocumentPtr odd = Build(3, "a&b<c>", "App", true);
    EXPECT_NE(std::string::npos,
              S(odd->GetNotifyBody())
                  .find("<note>&lt;properties&gt;&lt;notes&gt;a&amp;amp;b&amp;lt;c&amp;gt;&lt;/notes&gt;&lt;/"
                        "properties&gt;</note>"));
    ExpectWellFormed(S(odd->GetNotifyBody()));
    PresenceDocumentPtr readOdd = Read(S(odd->GetNotifyBody()));
    EXPECT_EQ("a&b<c>", S(readOdd->GetPresenceAtoms().begin()->second->GetPresenceMessage()));
    EXPECT_EQ(PresenceStateBusy, readOdd->GetPresenceAtoms().begin()->second->GetPresenceState());
}

TEST(PresenceDocument, ReaderPairs) {
    struct Case {
        const char *status;
        const char *substatus;
        uint32_t state;
    } cases[] = {
        {"open", "online", 2},
        {"open", "online-slc", 2},
        {"inuse", "busy", 3},
        {"inactive", "berightback", 4},
        {"inactive", "away", 5},
        {"inactive", "idle", 5},
        {"inuse", "onthephone", 6},
        {"inactive", "outtolunch", 7},
        {"inuse", "away", 0},
        {"closed", "online", 0},
        {"Open", "online", 0},
        {"open", "Online", 0},
        {"", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.status) + "/" + c.substatus);
        std::string note = "&lt;properties&gt;&lt;notes&gt;M&lt;/notes&gt;&lt;/properties&gt;";
        PresenceDocumentPtr doc = Read(Body("sip:a@h", c.status, c.substatus, note, ""));
        PresenceAtomPtr atom = doc->GetPresenceAtoms().begin()->second;
        EXPECT_EQ(c.state, static_cast<uint32_t>(atom->GetPresenceState()));
        EXPECT_EQ(c.state != 0 ? "M" : "", S(atom->GetPresenceMessage()));
    }
}

TEST(PresenceDocument, PlainNoteIsTheMessage) {
    PresenceDocumentPtr doc = Read(Body("sip:a@h", "open", "online", "just text", ""));
    EXPECT_EQ("just text", S(doc->GetPresenceAtoms().begin()->second->GetPresenceMessage()));
}

// What the parser makes of a note, with or without the shortcut for the
// notes this system writes.
TEST(PresenceDocument, NoteTextsReadAsTheParserReadsThem) {
    struct Case {
        const char *note;  // as it stands in the body
        const char *message;
    } cases[] = {
        {"&lt;properties&gt;&lt;notes&gt;Back at 3&lt;/notes&gt;&lt;/properties&gt;", "Back at 3"},
        {"&lt;properties&gt;&lt;notes&gt;&lt;/notes&gt;&lt;/properties&gt;", ""},
        {"&lt;properties&gt;&lt;notes&gt;  a   b  &lt;/notes&gt;&lt;/properties&gt;", "a b"},
        {"&lt;properties&gt;&lt;notes&gt;a&#9;b&lt;/notes&gt;&lt;/properties&gt;", "a b"},
        {"&lt;properties&gt;&lt;notes&gt;x&amp;amp;y&lt;/notes&gt;&lt;/properties&gt;", "x&y"},
        {"&lt;properties&gt;&lt;notes&gt;a&lt;b/&gt;c&lt;/notes&gt;&lt;/properties&gt;", "a"},
        {"&lt;properties&gt;&lt;notes&gt;ok&lt;/notes&gt;", "<properties><notes>ok</notes>"},
        {"&lt;other&gt;&lt;notes&gt;ok&lt;/notes&gt;&lt;/other&gt;", "<other><notes>ok</notes></other>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.note);
        PresenceDocumentPtr doc = Read(Body("sip:a@h", "open", "online", c.note, ""));
        EXPECT_EQ(c.message, S(doc->GetPresenceAtoms().begin()->second->GetPresenceMessage()));
    }
}

TEST(PresenceDocument, MissingStatusReadsOffline) {
    PresenceAtomPtr atom = PresenceAtom::Create(T("<atom id=\"x\"><address uri=\"sip:a@h\" /></atom>"));
    EXPECT_EQ(PresenceStateOffline, atom->GetPresenceState());
    EXPECT_EQ("x", S(atom->GetId()));
    PresenceAtomPtr closed = PresenceAtom::Create(
        T("<atom id=\"x\"><address uri=\"sip:a@h\"><status status=\"closed\" /></address></atom>"));
    EXPECT_EQ(PresenceStateOffline, closed->GetPresenceState());
    PresenceAtomPtr broken = PresenceAtom::Create(T("<atom"));
    EXPECT_EQ(PresenceStateOffline, broken->GetPresenceState());
    EXPECT_EQ("", S(broken->GetId()));
}

TEST(PresenceDocument, PresentityCuts) {
    struct Case {
        const char *uri;
        const char *read;
    } cases[] = {
        {"sip:a@h;method=PUBLISH;x=1", "sip:a@h"},
        {"sip:a@h;method=SUBSCRIBE", "sip:a@h"},
        {"sip:a@h;method=SUBSCRIBE;method=PUBLISH", "sip:a@h"},
        {"sip:a@h", "sip:a@h"},
        {";method=PUBLISH", ";method=PUBLISH"},  // only after the first character
        {"sip:a@h;method=publish", "sip:a@h;method=publish"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.uri);
        std::string xml = std::string("<presence><presentity uri=\"") + c.uri + "\" /></presence>";
        EXPECT_EQ(c.read, S(Read(xml)->GetPresentityUri()));
    }
}

TEST(PresenceDocument, ContactCutAndShortIdRule) {
    struct Case {
        const char *id;
        const char *contact;
        const char *readId;
        const char *readContact;
    } cases[] = {
        {"abc", "sip:bob@10.0.0.1:5060", "abcsip:bob@10.0.0.1:5060", "sip:bob@10.0.0.1:5060"},
        {"abc", "sip:bob@host", "abc", "sip:bob@host"},
        {"abcdefghij", "sip:bob@10.0.0.1:5060;user=ip", "abcdefghijsip:bob@10.0.0.1:5060", "sip:bob@10.0.0.1:5060"},
        {"abcdefghijk", "sip:bob@10.0.0.1:5060;user=ip", "abcdefghijk", "sip:bob@10.0.0.1:5060"},
        {"a", "s;user=ip", "a", "s"},                // 9 characters: cut
        {"a", ";user=ip", "a", ";user=ip"},          // 8 characters: kept
        {"a", "sip:b@h;user=ip;x", "a", "sip:b@h"},  // the tail goes with the suffix
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.contact);
        std::string xml = std::string("<atom id=\"") + c.id + "\"><address uri=\"" + c.contact +
                          "\" priority=\"0.80\"><status status=\"open\" /><msnsubstatus substatus=\"online\" "
                          "/></address></atom>";
        PresenceAtomPtr atom = PresenceAtom::Create(T(xml));
        EXPECT_EQ(c.readId, S(atom->GetId()));
        EXPECT_EQ(c.readContact, S(atom->GetContact()));
        EXPECT_EQ(PresenceStateOnline, atom->GetPresenceState());
    }
}

std::string AtomXml(const std::string &id, const std::string &substatus) {
    return "<atom id=\"" + id + "\"><address uri=\"sip:b@h\"><status status=\"inactive\" /><msnsubstatus substatus=\"" +
           substatus + "\" /></address></atom>";
}

TEST(PresenceDocument, AtomsKeyedByIdLaterWins) {
    std::string xml = "<presence><presentity uri=\"sip:b@h\" />" + AtomXml("zz", "away") + AtomXml("aa", "away") +
                      AtomXml("zz", "outtolunch") + "</presence>";
    PresenceDocumentPtr doc = Read(xml);
    ASSERT_EQ(2u, doc->GetPresenceAtoms().size());
    EXPECT_EQ("aa", S(doc->GetPresenceAtoms().begin()->first));
    EXPECT_EQ(PresenceStateOutToLunch, doc->GetPresenceState("zz"));
    EXPECT_EQ(PresenceStateAway, doc->GetPresenceState("aa"));
    EXPECT_EQ(PresenceStateOffline, doc->GetPresenceState("none"));
    EXPECT_EQ(&PresenceDocument::GetPresenceEmptyString(), &doc->GetPresenceMessage("none"));
    EXPECT_EQ(&PresenceDocument::GetPresenceEmptyString(), &doc->GetApplication("none"));
    EXPECT_EQ(S(T(xml)), S(doc->GetNotifyBody()));
}

TEST(PresenceDocument, ReadFailures) {
    struct Case {
        const char *xml;
        uint32_t error;
    } cases[] = {
        {"<presence><atom id=\"a\" /></presence>", HalynSystem::kErrorXmlNoMatch},
        {"<presence><presentity /></presence>", HalynSystem::kErrorXmlNoAttribute},
        {"<presence><presentity", 0},  // any parse number of the 30000 range
        {"just words", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        HalynSystem::MethodResult<PresenceDocumentPtr> read = PresenceDocument::Create(c.xml);
        if (c.error != 0)
            EXPECT_EQ(c.error, read.GetError());
        else
            EXPECT_GE(read.GetError(), uint32_t(HalynSystem::kErrorXmlBase));
        EXPECT_TRUE(read.GetValue() == nullptr);
    }
    HalynSystem::MethodResult<PresenceDocumentPtr> empty = PresenceDocument::Create(String());
    ASSERT_EQ(0u, empty.GetError());
    EXPECT_EQ(0u, empty.GetValue()->GetPresenceAtoms().size());
    EXPECT_EQ("", S(empty.GetValue()->GetPresentityUri()));
}

TEST(PresenceDocument, OversizedBodyIsRefusedUnread) {
    std::string pad(kPresenceMaxBodyBytes, ' ');
    std::string xml = "<presence><presentity uri=\"sip:b@h\" />" + AtomXml("a", "away") + "</presence>";
    EXPECT_EQ(0u, PresenceDocument::Create(T(xml + pad.substr(xml.size()))).GetError());
    EXPECT_EQ(uint32_t(HalynSystem::kErrorInvalidArgument), PresenceDocument::Create(T(xml + pad)).GetError());
    EXPECT_EQ(uint32_t(HalynSystem::kErrorInvalidArgument),
              PresenceDocument::ParseListDocument(T("<list>" + xml + "</list>" + pad)).GetError());
    EXPECT_EQ(PresenceStateOffline, PresenceAtom::Create(T(AtomXml("a", "away") + pad))->GetPresenceState());
}

TEST(PresenceDocument, AtMost64AtomsAreRead) {
    std::string xml = "<presence><presentity uri=\"sip:b@h\" />";
    for (int i = 0; i < 80; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "id%03d", i);
        xml += AtomXml(id, "away");
    }
    xml += "</presence>";
    PresenceDocumentPtr doc = Read(xml);
    EXPECT_EQ(kPresenceMaxAtoms, doc->GetPresenceAtoms().size());
    EXPECT_EQ(PresenceStateAway, doc->GetPresenceState("id063"));
    EXPECT_EQ(PresenceStateOffline, doc->GetPresenceState("id064"));
}

TEST(PresenceDocument, ListDocuments) {
    std::string one =
        "<presence><presentity uri=\"sip:a@h;method=SUBSCRIBE\" />" + AtomXml("x", "away") + "</presence>";
    std::string two = "<presence><presentity uri=\"sip:b@h\" />" + AtomXml("y", "idle") + "</presence>";
    HalynSystem::MethodResult<HalynSystem::Vector<PresenceDocumentPtr>> list =
        PresenceDocument::ParseListDocument(T("<list>" + one + two + "</list>"));
    ASSERT_EQ(0u, list.GetError());
    ASSERT_EQ(2u, list.GetValue().size());
    EXPECT_EQ("sip:a@h", S(list.GetValue()[0]->GetPresentityUri()));
    EXPECT_EQ(PresenceStateAway, list.GetValue()[0]->GetPresenceState("x"));
    EXPECT_EQ("sip:b@h", S(list.GetValue()[1]->GetPresentityUri()));
    EXPECT_EQ(S(T(two)), S(list.GetValue()[1]->GetNotifyBody()));

    EXPECT_EQ(0u, PresenceDocument::ParseListDocument(String()).GetValue().size());
    EXPECT_EQ(uint32_t(HalynSystem::kErrorXmlNoMatch),
              PresenceDocument::ParseListDocument(T("<list>" + one + "<presence /></list>")).GetError());
    EXPECT_GE(PresenceDocument::ParseListDocument("<list>").GetError(), uint32_t(HalynSystem::kErrorXmlBase));
}

TEST(PresenceDocument, AtomToString) {
    PresenceAtomPtr atom = PresenceAtom::Create(PresenceStateBusy, "Hi", "id", "sip:a@h", "0.80", "App", "A");
    std::string text = S(atom->ToString());
    EXPECT_NE(std::string::npos, text.find("PresenceAtom"));
    EXPECT_NE(std::string::npos, text.find(" m_state=3 m_message=Hi"));
}

}  // namespace
