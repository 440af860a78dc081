// The channel road through the exported functions against the local
// service (account service, kamailio, media-server stand-in): a session
// group and a channel session with audio and text, media connected,
// speaking seen, leaving and ending the group, in the order the
// application must see them.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/ApiMessages.h"
#include "support/CraftedTalker.h"
#include "support/LocalServiceRoad.h"
#include "support/MediaServerPeer.h"
#include "halyn/halyn.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string S(const char *text) { return text ? text : ""; }

using HalynTest::Make;

// Every message taken, kept until the test ends, with the searches the
// session roads need over them.
class Messages : public HalynTest::KeptMessages {
public:
    // How many of the messages taken so far are events of the type that match.
    template <class TEvent>
    int Count(int type, const std::function<bool(const TEvent &)> &match) const {
        int n = 0;
        for (hn_message_base *m : m_all)
            if (m->type == msg_event && static_cast<int>(reinterpret_cast<hn_evt_base *>(m)->type) == type &&
                match(*reinterpret_cast<TEvent *>(m)))
                ++n;
        return n;
    }
    // The events taken after the message that name the group.
    int EventsOfGroupAfter(const void *message, const std::string &group) const {
        int n = 0;
        for (size_t i = static_cast<size_t>(PositionOf(message)) + 1; i < m_all.size(); ++i)
            if (m_all[i]->type == msg_event && GroupOf(reinterpret_cast<hn_evt_base *>(m_all[i])) == group) ++n;
        return n;
    }
    // Lets messages arrive for ms.
    void Settle(int ms) {
        WaitFor([](hn_message_base *) { return false; }, ms);
    }
    // No message of the kind and type came (all taken so far are searched).
    bool None(int kind, int type) const {
        for (hn_message_base *m : m_all) {
            int t = m->type == msg_response ? static_cast<int>(reinterpret_cast<hn_resp_base *>(m)->type)
                                            : static_cast<int>(reinterpret_cast<hn_evt_base *>(m)->type);
            if (static_cast<int>(m->type) == kind && t == type) return false;
        }
        return true;
    }
    // The first event not found before that matches; null after boundMs.
    template <class TEvent>
    TEvent *Event(int type, const std::function<bool(const TEvent &)> &match = nullptr, int boundMs = 20000) {
        return KeptMessages::Event<TEvent>(type, match, boundMs);
    }
    // The position of a message in arrival order; -1 when not taken.
    int PositionOf(const void *message) const {
        for (size_t i = 0; i < m_all.size(); ++i)
            if (m_all[i] == message) return static_cast<int>(i);
        return -1;
    }

private:
    template <class TEvent>
    static std::string GroupField(hn_evt_base *e) {
        return S(reinterpret_cast<TEvent *>(e)->sessiongroup_handle);
    }
    static std::string GroupOf(hn_evt_base *e) {
        switch (static_cast<int>(e->type)) {
        case evt_media_stream_updated:
            return GroupField<hn_evt_media_stream_updated>(e);
        case evt_text_stream_updated:
            return GroupField<hn_evt_text_stream_updated>(e);
        case evt_session_added:
            return GroupField<hn_evt_session_added>(e);
        case evt_session_removed:
            return GroupField<hn_evt_session_removed>(e);
        case evt_participant_added:
            return GroupField<hn_evt_participant_added>(e);
        case evt_participant_removed:
            return GroupField<hn_evt_participant_removed>(e);
        case evt_participant_updated:
            return GroupField<hn_evt_participant_updated>(e);
        case evt_session_updated:
            return GroupField<hn_evt_session_updated>(e);
        case evt_sessiongroup_updated:
            return GroupField<hn_evt_sessiongroup_updated>(e);
        case evt_media_completion:
            return GroupField<hn_evt_media_completion>(e);
        case evt_message:
            return GroupField<hn_evt_message>(e);
        default:
            return "";
        }
    }
};

// A 16 kHz mono 16-bit PCM tone of ms milliseconds.
void WriteToneWav(const std::string &path, int ms) {
    const uint32_t rate = 16000, samples = rate * static_cast<uint32_t>(ms) / 1000, bytes = samples * 2;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    for (uint32_t i = 0; i < samples; ++i) u16(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.17))));
    std::fclose(f);
}

class SessionRoad : public HalynTest::LocalServiceRoad<Messages> {
protected:
    SessionRoad() : LocalServiceRoad([](hn_req_account_login &l) { l.enable_presence_persistence = 0; }, {"ann"}) {}
    static void SetUpTestSuite() {
        // The library's virtual devices, the microphone playing a tone.
        LocalServiceRoad::SetUpTestSuite();
        setenv("HALYN_VIRTUAL_CAPTURE", "tone:440", 1);
    }
    void SetUp() override {
        LocalServiceRoad::SetUp();
        if (!logins.empty()) account = logins[0];
    }
    void Connector(hn_req_connector_create &c) override {
        if (getenv("SESSION_ROAD_LOGS")) {
            c.log_folder = hn_strdup(getenv("SESSION_ROAD_LOGS"));
            c.log_level = 4;
        }
    }

    // The request create makes, fill setting its fields, issued: its
    // response (messages keeps it), null when none came in time.
    template <class TReq, class TFill>
    hn_resp_base *Issue(void (*create)(TReq **), TFill fill) {
        TReq *r = Make(create);
        fill(*r);
        return messages.Issue(&r->base);
    }
    // The same, which must come back with return code 0; *done, when asked
    // for, the response.
    template <class TReq, class TFill>
    ::testing::AssertionResult Succeeds(void (*create)(TReq **), TFill fill, hn_resp_base **done = nullptr) {
        hn_resp_base *r = Issue(create, fill);
        if (done) *done = r;
        return Answered(r, r && r->return_code == 0);
    }
    // The same, which must come back with that status code.
    template <class TReq, class TFill>
    ::testing::AssertionResult Answers(int code, void (*create)(TReq **), TFill fill, hn_resp_base **done = nullptr) {
        hn_resp_base *r = Issue(create, fill);
        if (done) *done = r;
        return Answered(r, r && r->status_code == code);
    }
    // A failure names what came back.
    static ::testing::AssertionResult Answered(hn_resp_base *r, bool right) {
        if (!r) return ::testing::AssertionFailure() << "no response";
        if (!right)
            return ::testing::AssertionFailure()
                   << "return code " << r->return_code << ", " << r->status_code << " " << S(r->status_string);
        return ::testing::AssertionSuccess();
    }
    // Fills of the one handle most requests carry.
    static auto OfAccount(const std::string &handle) {
        return [handle](auto &r) { r.account_handle = hn_strdup(handle.c_str()); };
    }
    static auto OfGroup(const std::string &handle) {
        return [handle](auto &r) { r.sessiongroup_handle = hn_strdup(handle.c_str()); };
    }
    static auto OfSession(const std::string &handle) {
        return [handle](auto &r) { r.session_handle = hn_strdup(handle.c_str()); };
    }
    // The fill of a session on uri with audio and text.
    static auto AudioAndText(const std::string &uri) {
        return [uri](auto &r) {
            r.uri = hn_strdup(uri.c_str());
            r.connect_audio = 1;
            r.connect_text = 1;
        };
    }
    // The fill of a message's text.
    static auto Body(const std::string &text) {
        return [text](auto &r) { r.message_body = hn_strdup(text.c_str()); };
    }
    // Two fills, one after the other.
    template <class TFirst, class TSecond>
    static auto Both(TFirst first, TSecond second) {
        return [first, second](auto &r) {
            first(r);
            second(r);
        };
    }

    // session_create on the channel with audio and text; the session handle
    // once its media is connected, "" otherwise.
    std::string Join(const std::string &who, const std::string &channel) {
        hn_resp_base *done = Issue(&hn_req_session_create_create, Both(OfAccount(who), AudioAndText(channel)));
        EXPECT_NE(nullptr, done);
        if (!done || done->return_code != 0) return "";
        const std::string session = S(reinterpret_cast<hn_resp_session_create *>(done)->session_handle);
        auto *connected = messages.Event<hn_evt_media_stream_updated>(
            evt_media_stream_updated,
            [&](const hn_evt_media_stream_updated &e) { return e.state == 2 && S(e.session_handle) == session; });
        EXPECT_NE(nullptr, connected) << who;
        return connected ? session : "";
    }
    std::string Control(const std::string &json) {
        return HalynTest::MediaServerCommand(PortOf(service.Get("media_server_control")), json);
    }
    static int PortOf(const std::string &address) { return std::atoi(address.substr(address.rfind(':') + 1).c_str()); }

    std::string account;
};

TEST_F(SessionRoad, ChannelJoinTalkLeaveInOrder) {
    const std::string channel = "sip:confctl-static@" + service.Get("sip_domain");

    hn_resp_base *created = nullptr;
    ASSERT_TRUE(Succeeds(&hn_req_sessiongroup_create_create, OfAccount(account), &created));
    const std::string group = S(reinterpret_cast<hn_resp_sessiongroup_create *>(created)->sessiongroup_handle);
    auto *added = messages.Event<hn_evt_sessiongroup_added>(evt_sessiongroup_added);
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(group, S(added->sessiongroup_handle));
    EXPECT_EQ(account, S(added->account_handle));
    auto *updated = messages.Event<hn_evt_sessiongroup_updated>(evt_sessiongroup_updated);
    ASSERT_NE(nullptr, updated);
    EXPECT_LT(messages.PositionOf(created), messages.PositionOf(added));
    EXPECT_LT(messages.PositionOf(added), messages.PositionOf(updated));

    hn_resp_base *addedSession = nullptr;
    ASSERT_TRUE(
        Succeeds(&hn_req_sessiongroup_add_session_create, Both(OfGroup(group), AudioAndText(channel)), &addedSession));
    const std::string session = S(reinterpret_cast<hn_resp_sessiongroup_add_session *>(addedSession)->session_handle);
    auto *sessionAdded = messages.Event<hn_evt_session_added>(evt_session_added);
    ASSERT_NE(nullptr, sessionAdded);
    EXPECT_EQ(session, S(sessionAdded->session_handle));
    EXPECT_EQ(1, sessionAdded->is_channel);
    EXPECT_EQ(channel, S(sessionAdded->uri));
    auto *connecting = messages.Event<hn_evt_media_stream_updated>(
        evt_media_stream_updated, [](const hn_evt_media_stream_updated &e) { return e.state == 6; });
    ASSERT_NE(nullptr, connecting);
    auto *connected = messages.Event<hn_evt_media_stream_updated>(
        evt_media_stream_updated, [](const hn_evt_media_stream_updated &e) { return e.state == 2; });
    ASSERT_NE(nullptr, connected);
    EXPECT_EQ(200, connected->status_code);
    EXPECT_EQ("OK", S(connected->status_string));
    EXPECT_EQ(group, S(connected->sessiongroup_handle));
    EXPECT_LT(messages.PositionOf(addedSession), messages.PositionOf(sessionAdded));
    EXPECT_LT(messages.PositionOf(sessionAdded), messages.PositionOf(connecting));
    auto *text = messages.Event<hn_evt_text_stream_updated>(
        evt_text_stream_updated, [](const hn_evt_text_stream_updated &e) { return e.state == 1; });
    EXPECT_NE(nullptr, text);
    // The roster names the account itself.
    auto *self = messages.Event<hn_evt_participant_added>(
        evt_participant_added, [](const hn_evt_participant_added &e) { return e.is_current_user == 1; });
    EXPECT_NE(nullptr, self);
    // Talking: the tone on the microphone makes the account a speaker.
    auto *speaking = messages.Event<hn_evt_participant_updated>(
        evt_participant_updated,
        [](const hn_evt_participant_updated &e) { return e.is_current_user == 1 && e.is_speaking == 1; });
    EXPECT_NE(nullptr, speaking);

    // Transmission and statistics on the joined channel.
    ASSERT_TRUE(Succeeds(&hn_req_sessiongroup_set_tx_session_create, OfSession(session)));
    ASSERT_TRUE(Succeeds(&hn_req_sessiongroup_get_stats_create, OfGroup(group)));

    // A 3D position that wants no response: none comes, and the pending
    // count the next request reports holds only that request. (The static
    // channel refuses positions: the refusal is not answered either.)
    auto *silent = Make(&hn_req_session_set_3d_position_create);
    silent->session_handle = hn_strdup(session.c_str());
    silent->reply_disposition = 1;
    int pending = -1;
    ASSERT_EQ(0, hn_issue_request3(&silent->base, &pending));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto *again = Make(&hn_req_sessiongroup_get_stats_create);
    again->sessiongroup_handle = hn_strdup(group.c_str());
    ASSERT_EQ(0, hn_issue_request3(&again->base, &pending));
    EXPECT_EQ(1, pending);
    hn_resp_base *againDone = messages.Issue(nullptr);
    ASSERT_NE(nullptr, againDone);
    EXPECT_EQ(resp_sessiongroup_get_stats, againDone->type);
    EXPECT_TRUE(messages.None(msg_response, resp_session_set_3d_position));

    // A file played into the channel ends with a media completion.
    const std::string wav = service.RunFolder() + "/inject.wav";
    WriteToneWav(wav, 400);
    ASSERT_TRUE(Succeeds(&hn_req_sessiongroup_control_audio_injection_create,
                         [&](hn_req_sessiongroup_control_audio_injection &r) {
                             r.sessiongroup_handle = hn_strdup(group.c_str());
                             r.audio_injection_control_type = 1;
                             r.filename = hn_strdup(wav.c_str());
                         }));
    auto *completion = messages.Event<hn_evt_media_completion>(
        evt_media_completion, [](const hn_evt_media_completion &e) { return e.media_completion_type == 3; }, 10000);
    ASSERT_NE(nullptr, completion);
    EXPECT_EQ(group, S(completion->sessiongroup_handle));

    ASSERT_TRUE(Succeeds(&hn_req_session_terminate_create, OfSession(session)));
    auto *removed = messages.Event<hn_evt_session_removed>(evt_session_removed);
    ASSERT_NE(nullptr, removed);
    EXPECT_EQ(session, S(removed->session_handle));
    // The call's statistics ride on its disconnected state.
    auto *disconnected = messages.Event<hn_evt_media_stream_updated>(
        evt_media_stream_updated, [](const hn_evt_media_stream_updated &e) { return e.state == 1; });
    ASSERT_NE(nullptr, disconnected);
    ASSERT_NE(nullptr, disconnected->call_stats);
    EXPECT_NE("", S(disconnected->call_stats->call_id));
    EXPECT_EQ(disconnected->call_stats->latency_packets_lost, disconnected->call_stats->latency_packets_dropped);

    ASSERT_TRUE(Succeeds(&hn_req_sessiongroup_terminate_create, OfGroup(group)));
    auto *groupRemoved = messages.Event<hn_evt_sessiongroup_removed>(evt_sessiongroup_removed);
    ASSERT_NE(nullptr, groupRemoved);
    EXPECT_EQ(group, S(groupRemoved->sessiongroup_handle));
    // Nothing of the group comes after its removal.
    messages.Settle(500);
    EXPECT_EQ(0, messages.EventsOfGroupAfter(groupRemoved, group));
    // Bound by the create and again by the account's group-added event: each
    // event still came once.
    EXPECT_EQ(1, messages.Count<hn_evt_session_added>(
                     evt_session_added, [&](const hn_evt_session_added &e) { return S(e.session_handle) == session; }));
    EXPECT_EQ(1, messages.Count<hn_evt_session_removed>(evt_session_removed, [&](const hn_evt_session_removed &e) {
        return S(e.session_handle) == session;
    }));
}

// Two accounts in one channel: each sees the other join, messages and
// notifications cross, and a kick at the stand-in is reported as such.
TEST_F(SessionRoad, TwoAccountsInOneChannel) {
    const std::string domain = service.Get("sip_domain");
    const std::string channel = "sip:confctl-static@" + domain;
    const std::string bob = Login("bob", "bob-pw");
    ASSERT_FALSE(bob.empty());
    const std::string annSession = Join(account, channel);
    ASSERT_FALSE(annSession.empty());
    const std::string bobSession = Join(bob, channel);
    ASSERT_FALSE(bobSession.empty());
    const std::string bobUri = "sip:bob@" + domain, annUri = "sip:ann@" + domain;

    auto *bobSeen =
        messages.Event<hn_evt_participant_added>(evt_participant_added, [&](const hn_evt_participant_added &e) {
            return S(e.session_handle) == annSession && S(e.participant_uri) == bobUri;
        });
    ASSERT_NE(nullptr, bobSeen);
    EXPECT_EQ(0, bobSeen->is_current_user);
    EXPECT_EQ("bob", S(bobSeen->account_name));
    auto *annSeen =
        messages.Event<hn_evt_participant_added>(evt_participant_added, [&](const hn_evt_participant_added &e) {
            return S(e.session_handle) == bobSession && S(e.participant_uri) == annUri;
        });
    EXPECT_NE(nullptr, annSeen);

    // Text: the stand-in accepts the message (200 "OK") and relays it.
    hn_resp_base *said = nullptr;
    ASSERT_TRUE(Succeeds(&hn_req_session_send_message_create, Both(OfSession(annSession), Body("hello bob")), &said));
    EXPECT_EQ(200, said->status_code);
    EXPECT_EQ("OK", S(said->status_string));
    auto *heard = messages.Event<hn_evt_message>(
        evt_message, [&](const hn_evt_message &e) { return S(e.session_handle) == bobSession; });
    ASSERT_NE(nullptr, heard);
    EXPECT_EQ("hello bob", S(heard->message_body));
    EXPECT_EQ(annUri, S(heard->participant_uri));
    EXPECT_EQ("text/plain", S(heard->message_header));

    // Typing, then a raised hand, from bob to ann.
    for (int type : {1, 3}) {
        ASSERT_TRUE(Succeeds(&hn_req_session_send_notification_create, [&](hn_req_session_send_notification &r) {
            r.session_handle = hn_strdup(bobSession.c_str());
            r.notification_type = static_cast<hn_notification_type>(type);
        })) << type;
        auto *got = messages.Event<hn_evt_session_notification>(
            evt_session_notification, [&](const hn_evt_session_notification &e) {
                return S(e.session_handle) == annSession && S(e.participant_uri) == bobUri &&
                       e.notification_type == type;
            });
        EXPECT_NE(nullptr, got) << type;
    }

    // An invitation goes to the channel service, which records it.
    ASSERT_TRUE(Succeeds(&hn_req_session_channel_invite_user_create, [&](hn_req_session_channel_invite_user &r) {
        r.session_handle = hn_strdup(annSession.c_str());
        r.participant_uri = hn_strdup(("sip:carol@" + domain).c_str());
    }));
    std::ifstream log(service.RunFolder() + "/mediaserver.jsonl");
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, logged.find("sip:carol@" + domain));

    // A channel session has no call to carry DTMF.
    ASSERT_TRUE(Answers(1017, &hn_req_session_send_dtmf_create, [&](hn_req_session_send_dtmf &r) {
        r.session_handle = hn_strdup(annSession.c_str());
        r.dtmf_type = dtmf_5;
    }));

    // Kicked at the stand-in: ann is told why bob left.
    EXPECT_NE("", Control("{\"cmd\":\"kick\",\"channel\":\"" + channel + "\",\"uri\":\"" + bobUri + "\"}"));
    auto *gone =
        messages.Event<hn_evt_participant_removed>(evt_participant_removed, [&](const hn_evt_participant_removed &e) {
            return S(e.session_handle) == annSession && S(e.participant_uri) == bobUri;
        });
    ASSERT_NE(nullptr, gone);
    EXPECT_EQ(2, gone->reason);
    EXPECT_EQ(0, gone->is_current_user);
}

// Two channels in one group: focus and transmission move between them, and
// the positional one takes 3D positions.
TEST_F(SessionRoad, TwoChannelsFocusAndTransmit) {
    const std::string domain = service.Get("sip_domain");
    hn_resp_base *created = nullptr;
    ASSERT_TRUE(Succeeds(&hn_req_sessiongroup_create_create, OfAccount(account), &created));
    const std::string group = S(reinterpret_cast<hn_resp_sessiongroup_create *>(created)->sessiongroup_handle);
    std::string sessions[2];
    const char *names[2] = {"confctl-static", "confctl-positional"};
    for (int i = 0; i < 2; ++i) {
        hn_resp_base *added = nullptr;
        ASSERT_TRUE(Succeeds(
            &hn_req_sessiongroup_add_session_create,
            [&](hn_req_sessiongroup_add_session &r) {
                r.sessiongroup_handle = hn_strdup(group.c_str());
                r.uri = hn_strdup(("sip:" + std::string(names[i]) + "@" + domain).c_str());
                r.connect_audio = 1;
            },
            &added));
        sessions[i] = S(reinterpret_cast<hn_resp_sessiongroup_add_session *>(added)->session_handle);
        const std::string session = sessions[i];
        ASSERT_NE(nullptr, messages.Event<hn_evt_media_stream_updated>(evt_media_stream_updated,
                                                                       [&](const hn_evt_media_stream_updated &e) {
                                                                           return e.state == 2 &&
                                                                                  S(e.session_handle) == session;
                                                                       }))
            << names[i];
    }
    // The status code, -1 when no response came.
    auto status = [](hn_resp_base *done) { return done ? done->status_code : -1; };
    EXPECT_EQ(0, status(Issue(&hn_req_sessiongroup_set_focus_create, OfSession(sessions[0]))));
    EXPECT_EQ(0, status(Issue(&hn_req_sessiongroup_unset_focus_create, OfSession(sessions[0]))));
    EXPECT_EQ(0, status(Issue(&hn_req_sessiongroup_reset_focus_create, OfGroup(group))));
    EXPECT_EQ(0, status(Issue(&hn_req_sessiongroup_set_tx_session_create, OfSession(sessions[1]))));
    auto *onlySecond = messages.Event<hn_evt_session_updated>(
        evt_session_updated,
        [&](const hn_evt_session_updated &e) { return S(e.session_handle) == sessions[0] && e.transmit_enabled == 0; });
    EXPECT_NE(nullptr, onlySecond);
    EXPECT_EQ(0, status(Issue(&hn_req_sessiongroup_set_tx_no_session_create, OfGroup(group))));
    EXPECT_EQ(0, status(Issue(&hn_req_sessiongroup_set_tx_all_sessions_create, OfGroup(group))));

    // Positions: the positional channel takes them; the static one refuses
    // its own speaker position (1004 or 1017 are the session's to choose,
    // but never success).
    EXPECT_EQ(0, status(Issue(&hn_req_sessiongroup_set_session_3d_position_create,
                              [&](hn_req_sessiongroup_set_session_3d_position &r) {
                                  r.session_handle = hn_strdup(sessions[1].c_str());
                                  r.speaker_position[0] = 1.0;
                              })));
    EXPECT_EQ(0, status(Issue(&hn_req_session_set_3d_position_create, OfSession(sessions[1]))));
    EXPECT_NE(0, status(Issue(&hn_req_session_set_3d_position_create, OfSession(sessions[0]))));

    EXPECT_EQ(0, status(Issue(&hn_req_sessiongroup_terminate_create, OfGroup(group))));
    auto *groupRemoved = messages.Event<hn_evt_sessiongroup_removed>(evt_sessiongroup_removed);
    ASSERT_NE(nullptr, groupRemoved);
    EXPECT_EQ(group, S(groupRemoved->sessiongroup_handle));
}

// A member timed out at the stand-in is reported with that reason (kick and
// ban are shown through the moderation requests below).
struct Removal {
    const char *command;
    int reason;
};
void PrintTo(const Removal &r, std::ostream *os) { *os << r.command; }

class SessionRoadRemoval : public SessionRoad, public ::testing::WithParamInterface<Removal> {};

TEST_P(SessionRoadRemoval, ReasonReachesTheOtherMember) {
    const std::string domain = service.Get("sip_domain");
    const std::string channel = "sip:confctl-static@" + domain;
    const std::string bob = Login("bob", "bob-pw");
    ASSERT_FALSE(bob.empty());
    const std::string annSession = Join(account, channel);
    ASSERT_FALSE(annSession.empty());
    ASSERT_FALSE(Join(bob, channel).empty());
    const std::string bobUri = "sip:bob@" + domain;
    ASSERT_NE(nullptr,
              messages.Event<hn_evt_participant_added>(evt_participant_added, [&](const hn_evt_participant_added &e) {
                  return S(e.session_handle) == annSession && S(e.participant_uri) == bobUri;
              }));
    const std::string command = GetParam().command;
    EXPECT_NE("", Control("{\"cmd\":\"" + command + "\",\"channel\":\"" + channel + "\",\"uri\":\"" + bobUri + "\"}"));
    auto *gone =
        messages.Event<hn_evt_participant_removed>(evt_participant_removed, [&](const hn_evt_participant_removed &e) {
            return S(e.session_handle) == annSession && S(e.participant_uri) == bobUri;
        });
    ASSERT_NE(nullptr, gone) << command;
    EXPECT_EQ(GetParam().reason, gone->reason) << command;
}

INSTANTIATE_TEST_SUITE_P(Reasons, SessionRoadRemoval, ::testing::Values(Removal{"timeout", 1}),
                         [](const ::testing::TestParamInfo<Removal> &info) { return std::string(info.param.command); });

// Moderation by one member through the account service: the other member
// leaves kicked, and, once back, banned.
TEST_F(SessionRoad, KickAndBanReachTheOtherMember) {
    const std::string domain = service.Get("sip_domain");
    const std::string channel = "sip:confctl-static@" + domain;
    const std::string bob = Login("bob", "bob-pw");
    ASSERT_FALSE(bob.empty());
    const std::string annSession = Join(account, channel);
    ASSERT_FALSE(annSession.empty());
    const std::string bobUri = "sip:bob@" + domain;

    struct Step {
        const char *name;
        std::function<::testing::AssertionResult()> issue;
        int reason;
    } steps[] = {
        {"kick",
         [&] {
             return Succeeds(&hn_req_channel_kick_user_create, [&](hn_req_channel_kick_user &r) {
                 r.account_handle = hn_strdup(account.c_str());
                 r.channel_uri = hn_strdup(channel.c_str());
                 r.participant_uri = hn_strdup(bobUri.c_str());
             });
         },
         2},
        {"ban",
         [&] {
             return Succeeds(&hn_req_channel_ban_user_create, [&](hn_req_channel_ban_user &r) {
                 r.account_handle = hn_strdup(account.c_str());
                 r.channel_uri = hn_strdup(channel.c_str());
                 r.participant_uri = hn_strdup(bobUri.c_str());
                 r.ban_level = 1;
             });
         },
         3},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const std::string bobSession = Join(bob, channel);
        ASSERT_FALSE(bobSession.empty());
        ASSERT_NE(nullptr, messages.Event<hn_evt_participant_added>(
                               evt_participant_added, [&](const hn_evt_participant_added &e) {
                                   return S(e.session_handle) == annSession && S(e.participant_uri) == bobUri;
                               }));
        ASSERT_TRUE(step.issue());
        auto *seen = messages.Event<hn_evt_participant_removed>(
            evt_participant_removed, [&](const hn_evt_participant_removed &e) {
                return S(e.session_handle) == annSession && S(e.participant_uri) == bobUri;
            });
        ASSERT_NE(nullptr, seen);
        EXPECT_EQ(step.reason, seen->reason);
        // Bob's own session ends.
        ASSERT_NE(nullptr,
                  messages.Event<hn_evt_session_removed>(evt_session_removed, [&](const hn_evt_session_removed &e) {
                      return S(e.session_handle) == bobSession;
                  }));
    }
}

// A one-to-one call between two logins at the local service: ann calls bob
// by his address, bob's application learns of the call as a new group and
// an incoming session, answers it, the text leg carries a message, and
// ann's hang-up ends both sides.
TEST_F(SessionRoad, OneToOneCallAnsweredTalkedHungUp) {
    const std::string domain = service.Get("sip_domain");
    const std::string bob = Login("bob", "bob-pw");
    ASSERT_FALSE(bob.empty());
    const std::string bobUri = "sip:bob@" + domain, annUri = "sip:ann@" + domain;

    hn_resp_base *called = nullptr;
    ASSERT_TRUE(Succeeds(&hn_req_session_create_create, Both(OfAccount(account), AudioAndText(bobUri)), &called));
    const auto *made = reinterpret_cast<hn_resp_session_create *>(called);
    const std::string annGroup = S(made->sessiongroup_handle), annSession = S(made->session_handle);
    auto *outgoing = messages.Event<hn_evt_session_added>(
        evt_session_added, [&](const hn_evt_session_added &e) { return S(e.session_handle) == annSession; });
    ASSERT_NE(nullptr, outgoing);
    EXPECT_EQ(0, outgoing->is_channel);
    EXPECT_EQ(0, outgoing->incoming);
    EXPECT_EQ(bobUri, S(outgoing->uri));

    // Bob's side: a group of his account, then the incoming session, ringing.
    auto *bobGroupAdded = messages.Event<hn_evt_sessiongroup_added>(
        evt_sessiongroup_added, [&](const hn_evt_sessiongroup_added &e) { return S(e.account_handle) == bob; });
    ASSERT_NE(nullptr, bobGroupAdded);
    const std::string bobGroup = S(bobGroupAdded->sessiongroup_handle);
    auto *incoming = messages.Event<hn_evt_session_added>(
        evt_session_added, [&](const hn_evt_session_added &e) { return S(e.sessiongroup_handle) == bobGroup; });
    ASSERT_NE(nullptr, incoming);
    EXPECT_EQ(1, incoming->incoming);
    EXPECT_EQ(0, incoming->is_channel);
    EXPECT_EQ(annUri, S(incoming->uri));
    EXPECT_LT(messages.PositionOf(bobGroupAdded), messages.PositionOf(incoming));
    const std::string bobSession = S(incoming->session_handle);
    auto *ringing = messages.Event<hn_evt_media_stream_updated>(
        evt_media_stream_updated,
        [&](const hn_evt_media_stream_updated &e) { return S(e.session_handle) == bobSession && e.state == 3; });
    ASSERT_NE(nullptr, ringing);
    EXPECT_EQ(1, ringing->incoming);
    EXPECT_NE(nullptr, messages.Event<hn_evt_media_stream_updated>(evt_media_stream_updated,
                                                                   [&](const hn_evt_media_stream_updated &e) {
                                                                       return S(e.session_handle) == annSession &&
                                                                              e.state == 3;
                                                                   }))
        << "ann hears it ring";

    // Answered by connecting the incoming session's media.
    ASSERT_TRUE(Succeeds(&hn_req_session_media_connect_create, OfSession(bobSession)));
    for (const std::string &session : {annSession, bobSession})
        ASSERT_NE(nullptr, messages.Event<hn_evt_media_stream_updated>(evt_media_stream_updated,
                                                                       [&](const hn_evt_media_stream_updated &e) {
                                                                           return S(e.session_handle) == session &&
                                                                                  e.state == 2;
                                                                       }))
            << session;

    // The text leg: ann's message reaches bob's session.
    hn_resp_base *said = nullptr;
    ASSERT_TRUE(Succeeds(&hn_req_session_send_message_create, Both(OfSession(annSession), Body("hello bob")), &said));
    EXPECT_EQ(200, said->status_code);
    auto *heard = messages.Event<hn_evt_message>(
        evt_message, [&](const hn_evt_message &e) { return S(e.session_handle) == bobSession; });
    ASSERT_NE(nullptr, heard);
    EXPECT_EQ("hello bob", S(heard->message_body));
    EXPECT_EQ(annUri, S(heard->participant_uri));

    // A connected call takes the key and reports the SIP session's refusal
    // (it sends no DTMF); an out-of-range key never reaches it.
    ASSERT_TRUE(Answers(1004, &hn_req_session_send_dtmf_create, [&](hn_req_session_send_dtmf &r) {
        r.session_handle = hn_strdup(annSession.c_str());
        r.dtmf_type = dtmf_5;
    }));
    ASSERT_TRUE(Answers(1008, &hn_req_session_send_dtmf_create, [&](hn_req_session_send_dtmf &r) {
        r.session_handle = hn_strdup(annSession.c_str());
        r.dtmf_type = static_cast<hn_dtmf_type>(16);
    }));

    // What only channels do: focus is refused as in the wrong state, a
    // channel's place as not supported.
    ASSERT_TRUE(Answers(1004, &hn_req_sessiongroup_set_focus_create, OfSession(annSession)));
    hn_resp_base *placed = nullptr;
    ASSERT_TRUE(Answers(1017, &hn_req_sessiongroup_set_session_3d_position_create, OfSession(annSession), &placed));
    EXPECT_EQ("Operation not supported.", S(placed->status_string));

    // Ann hangs up: both sessions go, each group stays until it is ended.
    ASSERT_TRUE(Succeeds(&hn_req_session_terminate_create, OfSession(annSession)));
    for (const std::string &session : {annSession, bobSession}) {
        auto *down = messages.Event<hn_evt_media_stream_updated>(
            evt_media_stream_updated,
            [&](const hn_evt_media_stream_updated &e) { return S(e.session_handle) == session && e.state == 1; });
        ASSERT_NE(nullptr, down) << session;
        ASSERT_NE(nullptr, down->call_stats) << session;
        EXPECT_NE("", S(down->call_stats->call_id)) << session;
        ASSERT_NE(nullptr, messages.Event<hn_evt_session_removed>(
                               evt_session_removed,
                               [&](const hn_evt_session_removed &e) { return S(e.session_handle) == session; }))
            << session;
    }
    for (const std::string &group : {annGroup, bobGroup}) {
        ASSERT_TRUE(Succeeds(&hn_req_sessiongroup_terminate_create, OfGroup(group))) << group;
        ASSERT_NE(nullptr, messages.Event<hn_evt_sessiongroup_removed>(
                               evt_sessiongroup_removed,
                               [&](const hn_evt_sessiongroup_removed &e) { return S(e.sessiongroup_handle) == group; }))
            << group;
    }
}

// A chat with no call: ann's first message makes bob's group and an
// incoming text session, which carries it to his application.
TEST_F(SessionRoad, OneToOneChatReachesTheOtherAccount) {
    const std::string domain = service.Get("sip_domain");
    const std::string bob = Login("bob", "bob-pw");
    ASSERT_FALSE(bob.empty());
    hn_resp_base *made = nullptr;
    ASSERT_TRUE(Succeeds(
        &hn_req_session_create_create,
        [&](hn_req_session_create &r) {
            r.account_handle = hn_strdup(account.c_str());
            r.uri = hn_strdup(("sip:bob@" + domain).c_str());
            r.connect_text = 1;
        },
        &made));
    const std::string annSession = S(reinterpret_cast<hn_resp_session_create *>(made)->session_handle);
    ASSERT_TRUE(
        Succeeds(&hn_req_session_send_message_create, Both(OfSession(annSession), [](hn_req_session_send_message &r) {
            r.message_header = hn_strdup("text/plain");
            Body("are you there?")(r);
        })));
    auto *incoming = messages.Event<hn_evt_session_added>(
        evt_session_added, [](const hn_evt_session_added &e) { return e.incoming == 1; });
    ASSERT_NE(nullptr, incoming);
    EXPECT_EQ("sip:ann@" + domain, S(incoming->uri));
    const std::string bobSession = S(incoming->session_handle);
    auto *heard = messages.Event<hn_evt_message>(
        evt_message, [&](const hn_evt_message &e) { return S(e.session_handle) == bobSession; });
    ASSERT_NE(nullptr, heard);
    EXPECT_EQ("are you there?", S(heard->message_body));
    EXPECT_EQ(
        0, messages.Count<hn_evt_media_stream_updated>(
               evt_media_stream_updated,
               [&](const hn_evt_media_stream_updated &e) { return S(e.session_handle) == bobSession && e.state == 2; }))
        << "no call came with it";
}

// Declining an incoming call: busy (1) answers 486, the other statuses 603.
class SessionRoadDecline : public SessionRoad, public ::testing::WithParamInterface<int> {};

TEST_P(SessionRoadDecline, CallerHearsTheStatus) {
    const std::string domain = service.Get("sip_domain");
    const std::string bob = Login("bob", "bob-pw");
    ASSERT_FALSE(bob.empty());
    // This call is placed as a session added to a group made first.
    hn_resp_base *created = nullptr, *called = nullptr;
    ASSERT_TRUE(Succeeds(&hn_req_sessiongroup_create_create, OfAccount(account), &created));
    ASSERT_TRUE(Succeeds(
        &hn_req_sessiongroup_add_session_create,
        [&](hn_req_sessiongroup_add_session &r) {
            r.sessiongroup_handle =
                hn_strdup(reinterpret_cast<hn_resp_sessiongroup_create *>(created)->sessiongroup_handle);
            r.uri = hn_strdup(("sip:bob@" + domain).c_str());
            r.connect_audio = 1;
        },
        &called));
    const std::string annSession = S(reinterpret_cast<hn_resp_sessiongroup_add_session *>(called)->session_handle);
    auto *incoming = messages.Event<hn_evt_session_added>(
        evt_session_added, [&](const hn_evt_session_added &e) { return e.incoming == 1; });
    ASSERT_NE(nullptr, incoming);
    const std::string bobSession = S(incoming->session_handle);
    ASSERT_NE(nullptr, messages.Event<hn_evt_media_stream_updated>(
                           evt_media_stream_updated, [&](const hn_evt_media_stream_updated &e) {
                               return S(e.session_handle) == bobSession && e.state == 3;
                           }));

    ASSERT_TRUE(Succeeds(&hn_req_session_media_disconnect_create, [&](hn_req_session_media_disconnect &r) {
        r.session_handle = hn_strdup(bobSession.c_str());
        r.termination_status = static_cast<hn_termination_status>(GetParam());
    }));
    auto *ended = messages.Event<hn_evt_media_stream_updated>(
        evt_media_stream_updated,
        [&](const hn_evt_media_stream_updated &e) { return S(e.session_handle) == annSession && e.state == 1; });
    ASSERT_NE(nullptr, ended);
    EXPECT_EQ(GetParam() == 1 ? 486 : 603, ended->status_code) << S(ended->status_string);
}

// A talker's own blocks, 800 at once from the media server with crafted
// content, leave the talker recoverable for the application: silent again
// well within the 4 s of nothing that follow, its normal frames bring a
// participant update with the talker speaking within a second, round after
// round.
TEST_F(SessionRoad, ATalkerSpeaksAgainAfterACraftedBurst) {
    using HalynTest::SteadyNow;
    const std::string domain = service.Get("sip_domain");
    const std::string channel = "sip:confctl-static@" + domain, dave = "sip:dave@" + domain;
    const std::string session = Join(account, channel);
    ASSERT_FALSE(session.empty());
    const std::string attached =
        Control("{\"cmd\":\"attach\",\"channel\":\"" + channel + "\",\"uri\":\"" + dave + "\",\"codecs\":7}");
    const long long talkerHash = HalynTest::JsonNumber(attached, "hash");
    const long long sessionHash = HalynTest::JsonNumber(attached, "session_hash");
    ASSERT_GT(talkerHash, 0) << attached;
    ASSERT_NE(nullptr,
              messages.Event<hn_evt_participant_added>(evt_participant_added, [&](const hn_evt_participant_added &e) {
                  return S(e.participant_uri) == dave;
              }));
    bool speaking = false;
    // The next update of dave within ms, applied to speaking; false when none came.
    auto update = [&](int ms) {
        auto *u = messages.Event<hn_evt_participant_updated>(
            evt_participant_updated,
            [&](const hn_evt_participant_updated &e) {
                return S(e.session_handle) == session && S(e.participant_uri) == dave;
            },
            ms);
        if (u) speaking = u->is_speaking == 1;
        return u != nullptr;
    };
    const int controlPort = PortOf(service.Get("media_server_control"));
    for (const HalynTest::CraftedCase &c : HalynTest::CraftedCases()) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const double started = SteadyNow();
            HalynTest::CraftedTalker talker;
            ASSERT_TRUE(talker.Start(c, controlPort, "sip:ann@" + domain, talkerHash, sessionHash));
            double resumed = -1, again = -1, silent = -1;  // silent: last seen so before the frames resumed
            std::string trace;  // when speaking began (+) and ended (-)
            for (bool was = speaking; SteadyNow() < started + 20;) {
                if (resumed < 0) resumed = talker.Resumed();
                update(20);
                if (resumed < 0 && !speaking) silent = SteadyNow();
                if (speaking != was) trace += " " + std::to_string(SteadyNow() - started) + (speaking ? "+" : "-");
                was = speaking;
                if (resumed > 0 && speaking) again = SteadyNow();
                if (resumed > 0 && (again > 0 || SteadyNow() > resumed + 5)) break;
            }
            EXPECT_EQ(0, talker.Wait()) << talker.Log();
            ASSERT_GT(resumed, 0) << talker.Log();
            std::printf("%s, round %d: speaking %.2f s after the frames resumed;%s\n", c.name, round,
                        again > 0 ? again - resumed : -1.0, trace.c_str());
            EXPECT_GT(again, 0) << "not speaking again";
            EXPECT_LT(again - resumed, 1.0);
            EXPECT_GT(silent, resumed - 1.0) << "the burst still played when the frames resumed";
            const double bound = SteadyNow() + 5;
            while (speaking && SteadyNow() < bound) update(100);
            EXPECT_FALSE(speaking) << "silent before the next round";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Statuses, SessionRoadDecline, ::testing::Values(0, 1, 2));

// A channel session's handle and its group's.
struct Joined {
    std::string session, group;
};

// Leaving a channel and joining it again, and a protected channel, on a
// world with one.
class RejoinRoad : public SessionRoad {
protected:
    std::string World() override {
        const std::string path = ::testing::TempDir() + "rejoin_world_" + std::to_string(getpid()) + ".txt";
        std::ofstream w(path);
        w << "account ann ann-pw Ann\naccount bob bob-pw Bob\n"
             "channel confctl-static static - Lobby\nchannel confctl-guarded static letmein Guarded\n";
        return path;
    }

    // session_create; the media state event that ends the try (connected
    // or disconnected).
    Joined Try(const std::string &who, const std::string &channel, const char *password,
               hn_evt_media_stream_updated **end) {
        hn_resp_base *done = Issue(&hn_req_session_create_create, Both(OfAccount(who), [&](hn_req_session_create &r) {
            AudioAndText(channel)(r);
            if (password) r.password = hn_strdup(password);
        }));
        EXPECT_NE(nullptr, done);
        *end = nullptr;
        if (!done || done->return_code != 0) return {};
        Joined j{S(reinterpret_cast<hn_resp_session_create *>(done)->session_handle),
                 S(reinterpret_cast<hn_resp_session_create *>(done)->sessiongroup_handle)};
        *end = messages.Event<hn_evt_media_stream_updated>(
            evt_media_stream_updated, [&](const hn_evt_media_stream_updated &e) {
                return (e.state == 2 || e.state == 1) && S(e.session_handle) == j.session;
            });
        EXPECT_NE(nullptr, *end) << who;
        return j;
    }
    // session_terminate, then sessiongroup_terminate: what an application
    // does to leave its last channel (a refused session is gone already).
    void Leave(const Joined &j, bool connected = true) {
        if (connected) {
            ASSERT_TRUE(Succeeds(&hn_req_session_terminate_create, OfSession(j.session)));
        }
        ASSERT_TRUE(Succeeds(&hn_req_sessiongroup_terminate_create, OfGroup(j.group)));
        ASSERT_NE(nullptr, messages.Event<hn_evt_sessiongroup_removed>(
                               evt_sessiongroup_removed,
                               [&](const hn_evt_sessiongroup_removed &e) { return S(e.sessiongroup_handle) == j.group; }));
    }
    // The other's leave reached the session (its participant went), and
    // what the session told of the other before is spent.
    void SawLeave(const Joined &j, const std::string &other) {
        auto of = [&](const std::string &session, const std::string &uri) { return session == j.session && uri == other; };
        EXPECT_NE(nullptr, messages.Event<hn_evt_participant_removed>(
                               evt_participant_removed, [&](const hn_evt_participant_removed &e) {
                                   return of(S(e.session_handle), S(e.participant_uri));
                               }))
            << other << " left";
        while (messages.Event<hn_evt_participant_updated>(
            evt_participant_updated,
            [&](const hn_evt_participant_updated &e) { return of(S(e.session_handle), S(e.participant_uri)); }, 0)) {
        }
    }
    // The other's voice reaches the session: its participant speaks.
    bool Hears(const Joined &j, const std::string &other) {
        return messages.Event<hn_evt_participant_updated>(
                   evt_participant_updated,
                   [&](const hn_evt_participant_updated &e) {
                       return S(e.session_handle) == j.session && S(e.participant_uri) == other && e.is_speaking == 1;
                   },
                   15000) != nullptr;
    }
};

// The channel's dialog outlives the leave: the join after it is a new
// dialog, which the service takes in place of the old one.
TEST_F(RejoinRoad, LeftAndJoinedAgainBothHearEachOther) {
    const std::string domain = service.Get("sip_domain");
    const std::string channel = "sip:confctl-static@" + domain;
    const std::string bob = Login("bob", "bob-pw");
    ASSERT_FALSE(bob.empty());
    const std::string annUri = "sip:ann@" + domain, bobUri = "sip:bob@" + domain;
    hn_evt_media_stream_updated *end = nullptr;
    const Joined bobIn = Try(bob, channel, nullptr, &end);
    ASSERT_TRUE(end && end->state == 2);
    Joined annIn = Try(account, channel, nullptr, &end);
    ASSERT_TRUE(end && end->state == 2);
    EXPECT_TRUE(Hears(annIn, bobUri));
    Leave(annIn);
    SawLeave(bobIn, annUri);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        annIn = Try(account, channel, nullptr, &end);
        ASSERT_NE(nullptr, end);
        EXPECT_EQ(2, end->state) << end->status_code << " " << S(end->status_string);
        EXPECT_EQ(200, end->status_code);
        EXPECT_TRUE(Hears(annIn, bobUri)) << "ann hears bob";
        EXPECT_TRUE(Hears(bobIn, annUri)) << "bob hears ann";
        Leave(annIn);
        SawLeave(bobIn, annUri);
    }
}

// The password reaches the media server where the join puts it: the right
// one connects, a wrong one is refused.
TEST_F(RejoinRoad, ProtectedChannelRightPasswordConnectsWrongIsRefused) {
    const std::string channel = "sip:confctl-guarded@" + service.Get("sip_domain");
    struct Case {
        const char *password;
        int state, status;
    } cases[] = {{"letmeout", 1, 403}, {"letmein", 2, 200}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password);
        hn_evt_media_stream_updated *end = nullptr;
        const Joined j = Try(account, channel, c.password, &end);
        ASSERT_NE(nullptr, end);
        EXPECT_EQ(c.state, end->state);
        EXPECT_EQ(c.status, end->status_code) << S(end->status_string);
        Leave(j, c.state == 2);
    }
}

}  // namespace
