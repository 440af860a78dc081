// ctest-labels: asan
// Watcher-information documents: the fixture's three watchers, names and
// their quotes, missing fields, and the bounds on what the network sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "halyn.client/PresenceDocument.h"
#include "halyn.client/WatcherInfoDocument.h"
#include "support/LogCapture.h"

using namespace HalynClient;
using HalynSystem::String;

namespace {

std::string S(const String &s) { return std::string(s.c_str(), s.length()); }
String T(const std::string &s) { return String(s.data(), s.size()); }

const char kFixture[] =
    "<?xml version=\"1.0\"?>\n"
    "<watcherinfo version=\"0\" state=\"full\"><watcher-list resource=\"sip:alice@example.test\" "
    "package=\"presence\"><watcher id=\"w1\" status=\"pending\" event=\"subscribe\" app=\"OtherApp\" "
    "name=\"&quot;Bob&quot;\">sip:bob@example.test</watcher><watcher id=\"w2\" status=\"active\" "
    "event=\"subscribe\">sip:carol@example.test</watcher><watcher id=\"w3\" status=\"pending\" "
    "event=\"timeout\">sip:dave@example.test</watcher></watcher-list></watcherinfo>";

TEST(WatcherInfoDocument, FixtureGivesOnePendingPresenceWatcher) {
    HalynSystem::Vector<WatcherInfoDocumentPtr> all = WatcherInfoDocument::CreateAll(kFixture);
    ASSERT_EQ(3u, all.size());
    struct Expected {
        const char *id, *status, *event, *app, *name, *watcher;
        bool pending;
    } expected[] = {
        {"w1", "pending", "subscribe", "OtherApp", "Bob", "sip:bob@example.test", true},
        {"w2", "active", "subscribe", "", "", "sip:carol@example.test", false},
        {"w3", "pending", "timeout", "", "", "sip:dave@example.test", false},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].id);
        for (const WatcherInfoDocumentPtr &w : {all[i], WatcherInfoDocument::Create2(kFixture, int(i))}) {
            EXPECT_EQ("sip:alice@example.test", S(w->GetResource()));
            EXPECT_EQ("presence", S(w->GetPackage()));
            EXPECT_EQ(expected[i].id, S(w->GetId()));
            EXPECT_EQ(expected[i].status, S(w->GetStatus()));
            EXPECT_EQ(expected[i].event, S(w->GetEvent()));
            EXPECT_EQ(expected[i].app, S(w->GetApplication()));
            EXPECT_EQ(expected[i].name, S(w->GetDisplayName()));
            EXPECT_EQ(expected[i].watcher, S(w->GetWatcher()));
            EXPECT_EQ(expected[i].pending, w->IsPendingPresenceSubscribe());
        }
    }
    EXPECT_EQ("w1", S(WatcherInfoDocument::Create(kFixture)->GetId()));
}

std::string List(const std::string &listAttributes, const std::string &watchers) {
    return "<watcherinfo><watcher-list " + listAttributes + ">" + watchers + "</watcher-list></watcherinfo>";
}

TEST(WatcherInfoDocument, NamesAndPendingRule) {
    struct Case {
        const char *list;
        const char *watcher;
        const char *name;
        bool pending;
    } cases[] = {
        {"package=\"presence\"", "name='\"Bob\"' status=\"pending\" event=\"subscribe\"", "Bob", true},
        {"package=\"presence\"", "name='\"Bob' status=\"pending\" event=\"subscribe\"", "Bob", true},
        {"package=\"presence\"", "name='Bob\"' status=\"pending\" event=\"subscribe\"", "Bob", true},
        {"package=\"presence\"", "name='\"' status=\"pending\" event=\"subscribe\"", "", true},
        {"package=\"presence\"", "name='\"\"\"' status=\"pending\" event=\"subscribe\"", "\"", true},
        {"package=\"Presence\"", "status=\"pending\" event=\"subscribe\"", "", false},
        {"package=\"message\"", "status=\"pending\" event=\"subscribe\"", "", false},
        {"package=\"presence\"", "status=\"Pending\" event=\"subscribe\"", "", false},
        {"package=\"presence\"", "status=\"terminated\" event=\"subscribe\"", "", false},
        {"package=\"presence\"", "status=\"pending\"", "", false},
        {"", "status=\"pending\" event=\"subscribe\"", "", false},  // no list attributes
        {"xmlns=\"urn:ietf:params:xml:ns:watcherinfo\" package=\"presence\"", "status=\"pending\" event=\"subscribe\"",
         "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.list) + " | " + c.watcher);
        std::string xml = List(std::string("resource=\"sip:a@h\" ") + c.list,
                               std::string("<watcher ") + c.watcher + ">sip:w@h</watcher>");
        WatcherInfoDocumentPtr w = WatcherInfoDocument::Create(T(xml));
        EXPECT_EQ(c.name, S(w->GetDisplayName()));
        EXPECT_EQ(c.pending, w->IsPendingPresenceSubscribe());
        EXPECT_EQ("sip:w@h", S(w->GetWatcher()));
    }
}

TEST(WatcherInfoDocument, MissingListAttributesAreLogged) {
    HalynTest::LogCapture log;
    WatcherInfoDocumentPtr w = WatcherInfoDocument::Create(
        "<watcherinfo><watcher-list><watcher>sip:w@h</watcher></watcher-list></watcherinfo>");
    EXPECT_EQ("", S(w->GetResource()));
    EXPECT_EQ("", S(w->GetPackage()));
    EXPECT_EQ("sip:w@h", S(w->GetWatcher()));
    log.Stop();
    EXPECT_TRUE(log.Contains("no resource"));
}

TEST(WatcherInfoDocument, UnreadableBodiesGiveEmptyFields) {
    const char *bodies[] = {"", "<watcherinfo", "not xml", "<other />"};
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        WatcherInfoDocumentPtr w = WatcherInfoDocument::Create(body);
        ASSERT_TRUE(w != nullptr);
        EXPECT_EQ("", S(w->GetWatcher()));
        EXPECT_FALSE(w->IsPendingPresenceSubscribe());
        EXPECT_EQ(0u, WatcherInfoDocument::CreateAll(body).size());
    }
    // An index past the watchers, or below 0, reads no watcher.
    for (int index : {3, 100, -1}) {
        SCOPED_TRACE(index);
        WatcherInfoDocumentPtr w = WatcherInfoDocument::Create2(kFixture, index);
        EXPECT_EQ("", S(w->GetWatcher()));
        EXPECT_FALSE(w->IsPendingPresenceSubscribe());
    }
}

TEST(WatcherInfoDocument, OversizedBodyIsRefusedUnread) {
    std::string body = kFixture;
    EXPECT_EQ(3u,
              WatcherInfoDocument::CreateAll(T(body + std::string(kPresenceMaxBodyBytes - body.size(), ' '))).size());
    std::string big = body + std::string(kPresenceMaxBodyBytes, ' ');
    EXPECT_EQ(0u, WatcherInfoDocument::CreateAll(T(big)).size());
    EXPECT_EQ("", S(WatcherInfoDocument::Create(T(big))->GetWatcher()));
}

TEST(WatcherInfoDocument, AtMost256WatchersAreRead) {
    std::string watchers;
    for (int i = 0; i < 300; ++i) {
        char one[96];
        std::snprintf(one, sizeof one, "<watcher status=\"pending\" event=\"subscribe\">sip:w%d@h</watcher>", i);
        watchers += one;
    }
    std::string xml = List("resource=\"sip:a@h\" package=\"presence\"", watchers);
    HalynSystem::Vector<WatcherInfoDocumentPtr> all = WatcherInfoDocument::CreateAll(T(xml));
    ASSERT_EQ(kWatcherInfoMaxWatchers, all.size());
    EXPECT_EQ("sip:w255@h", S(all[255]->GetWatcher()));
    EXPECT_EQ("", S(WatcherInfoDocument::Create2(T(xml), 256)->GetWatcher()));
}

TEST(WatcherInfoDocument, ToStringNamesEveryField) {
    std::string text = S(WatcherInfoDocument::Create(kFixture)->ToString());
    EXPECT_NE(std::string::npos, text.find("WatcherInfoDocument"));
    EXPECT_NE(std::string::npos,
              text.find(" m_resource=sip:alice@example.test m_package=presence m_status=pending m_event=subscribe "
                        "m_id=w1 m_application=OtherApp m_displayName=Bob m_watcher=sip:bob@example.test"));
}

}  // namespace
