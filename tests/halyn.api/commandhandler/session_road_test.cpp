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

    // session_create on the channel with audio and text; the session handle
    // once its media is connected, "" otherwise.
    std::string Join(const std::string &who, const std::string &channel) {
        auto *r = Make(&hn_req_session_create_create);
        r->account_handle = hn_strdup(who.c_str());
        r->uri = hn_strdup(channel.c_str());
        r->connect_audio = 1;
        r->connect_text = 1;
        hn_resp_base *done = messages.Issue(&r->base);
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

    auto *create = Make(&hn_req_sessiongroup_create_create);
    create->account_handle = hn_strdup(account.c_str());
    hn_resp_base *created = messages.Issue(&create->base);
    ASSERT_NE(nullptr, created);
    ASSERT_EQ(0, created->return_code) << S(created->status_string);
    const std::string group = S(reinterpret_cast<hn_resp_sessiongroup_create *>(created)->sessiongroup_handle);
    auto *added = messages.Event<hn_evt_sessiongroup_added>(evt_sessiongroup_added);
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(group, S(added->sessiongroup_handle));
    EXPECT_EQ(account, S(added->account_handle));
    auto *updated = messages.Event<hn_evt_sessiongroup_updated>(evt_sessiongroup_updated);
    ASSERT_NE(nullptr, updated);
    EXPECT_LT(messages.PositionOf(created), messages.PositionOf(added));
    EXPECT_LT(messages.PositionOf(added), messages.PositionOf(updated));

    auto *add = Make(&hn_req_sessiongroup_add_session_create);
    add->sessiongroup_handle = hn_strdup(group.c_str());
    add->uri = hn_strdup(channel.c_str());
    add->connect_audio = 1;
    add->connect_text = 1;
    hn_resp_base *addedSession = messages.Issue(&add->base);
    ASSERT_NE(nullptr, addedSession);
    ASSERT_EQ(0, addedSession->return_code) << S(addedSession->status_string);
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
    auto *tx = Make(&hn_req_sessiongroup_set_tx_session_create);
    tx->session_handle = hn_strdup(session.c_str());
    hn_resp_base *txDone = messages.Issue(&tx->base);
    ASSERT_NE(nullptr, txDone);
    EXPECT_EQ(0, txDone->return_code) << S(txDone->status_string);
    auto *stats = Make(&hn_req_sessiongroup_get_stats_create);
    stats->sessiongroup_handle = hn_strdup(group.c_str());
    hn_resp_base *statsDone = messages.Issue(&stats->base);
    ASSERT_NE(nullptr, statsDone);
    EXPECT_EQ(0, statsDone->return_code) << S(statsDone->status_string);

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
    auto *inject = Make(&hn_req_sessiongroup_control_audio_injection_create);
    inject->sessiongroup_handle = hn_strdup(group.c_str());
    inject->audio_injection_control_type = 1;
    inject->filename = hn_strdup(wav.c_str());
    hn_resp_base *injected = messages.Issue(&inject->base);
    ASSERT_NE(nullptr, injected);
    EXPECT_EQ(0, injected->return_code) << S(injected->status_string);
    auto *completion = messages.Event<hn_evt_media_completion>(
        evt_media_completion, [](const hn_evt_media_completion &e) { return e.media_completion_type == 3; }, 10000);
    ASSERT_NE(nullptr, completion);
    EXPECT_EQ(group, S(completion->sessiongroup_handle));

    auto *leave = Make(&hn_req_session_terminate_create);
    leave->session_handle = hn_strdup(session.c_str());
    hn_resp_base *left = messages.Issue(&leave->base);
    ASSERT_NE(nullptr, left);
    EXPECT_EQ(0, left->return_code) << S(left->status_string);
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

    auto *end = Make(&hn_req_sessiongroup_terminate_create);
    end->sessiongroup_handle = hn_strdup(group.c_str());
    hn_resp_base *ended = messages.Issue(&end->base);
    ASSERT_NE(nullptr, ended);
    EXPECT_EQ(0, ended->return_code) << S(ended->status_string);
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
    auto *say = Make(&hn_req_session_send_message_create);
    say->session_handle = hn_strdup(annSession.c_str());
    say->message_body = hn_strdup("hello bob");
    hn_resp_base *said = messages.Issue(&say->base);
    ASSERT_NE(nullptr, said);
    EXPECT_EQ(0, said->return_code) << S(said->status_string);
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
        auto *n = Make(&hn_req_session_send_notification_create);
        n->session_handle = hn_strdup(bobSession.c_str());
        n->notification_type = static_cast<hn_notification_type>(type);
        hn_resp_base *sent = messages.Issue(&n->base);
        ASSERT_NE(nullptr, sent);
        EXPECT_EQ(0, sent->return_code) << type << " " << S(sent->status_string);
        auto *got = messages.Event<hn_evt_session_notification>(
            evt_session_notification, [&](const hn_evt_session_notification &e) {
                return S(e.session_handle) == annSession && S(e.participant_uri) == bobUri &&
                       e.notification_type == type;
            });
        EXPECT_NE(nullptr, got) << type;
    }

    // An invitation goes to the channel service, which records it.
    auto *invite = Make(&hn_req_session_channel_invite_user_create);
    invite->session_handle = hn_strdup(annSession.c_str());
    invite->participant_uri = hn_strdup(("sip:carol@" + domain).c_str());
    hn_resp_base *invited = messages.Issue(&invite->base);
    ASSERT_NE(nullptr, invited);
    EXPECT_EQ(0, invited->return_code) << invited->status_code << " " << S(invited->status_string);
    std::ifstream log(service.RunFolder() + "/mediaserver.jsonl");
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, logged.find("sip:carol@" + domain));

    // A channel session has no call to carry DTMF.
    auto *dtmf = Make(&hn_req_session_send_dtmf_create);
    dtmf->session_handle = hn_strdup(annSession.c_str());
    dtmf->dtmf_type = dtmf_5;
    hn_resp_base *keyed = messages.Issue(&dtmf->base);
    ASSERT_NE(nullptr, keyed);
    EXPECT_EQ(1017, keyed->status_code);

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
    auto *create = Make(&hn_req_sessiongroup_create_create);
    create->account_handle = hn_strdup(account.c_str());
    hn_resp_base *created = messages.Issue(&create->base);
    ASSERT_NE(nullptr, created);
    ASSERT_EQ(0, created->return_code) << S(created->status_string);
    const std::string group = S(reinterpret_cast<hn_resp_sessiongroup_create *>(created)->sessiongroup_handle);
    std::string sessions[2];
    const char *names[2] = {"confctl-static", "confctl-positional"};
    for (int i = 0; i < 2; ++i) {
        auto *add = Make(&hn_req_sessiongroup_add_session_create);
        add->sessiongroup_handle = hn_strdup(group.c_str());
        add->uri = hn_strdup(("sip:" + std::string(names[i]) + "@" + domain).c_str());
        add->connect_audio = 1;
        hn_resp_base *added = messages.Issue(&add->base);
        ASSERT_NE(nullptr, added);
        ASSERT_EQ(0, added->return_code) << S(added->status_string);
        sessions[i] = S(reinterpret_cast<hn_resp_sessiongroup_add_session *>(added)->session_handle);
        const std::string session = sessions[i];
        ASSERT_NE(nullptr, messages.Event<hn_evt_media_stream_updated>(evt_media_stream_updated,
                                                                       [&](const hn_evt_media_stream_updated &e) {
                                                                           return e.state == 2 &&
                                                                                  S(e.session_handle) == session;
                                                                       }))
            << names[i];
    }
    auto ok = [&](hn_req_base *r) {
        hn_resp_base *done = messages.Issue(r);
        return done ? done->status_code : -1;
    };
    auto sessionRequest = [&](auto create, const std::string &session) {
        auto *r = Make(create);
        r->session_handle = hn_strdup(session.c_str());
        return &r->base;
    };
    auto groupRequest = [&](auto create) {
        auto *r = Make(create);
        r->sessiongroup_handle = hn_strdup(group.c_str());
        return &r->base;
    };
    EXPECT_EQ(0, ok(sessionRequest(&hn_req_sessiongroup_set_focus_create, sessions[0])));
    EXPECT_EQ(0, ok(sessionRequest(&hn_req_sessiongroup_unset_focus_create, sessions[0])));
    EXPECT_EQ(0, ok(groupRequest(&hn_req_sessiongroup_reset_focus_create)));
    EXPECT_EQ(0, ok(sessionRequest(&hn_req_sessiongroup_set_tx_session_create, sessions[1])));
    auto *onlySecond = messages.Event<hn_evt_session_updated>(
        evt_session_updated,
        [&](const hn_evt_session_updated &e) { return S(e.session_handle) == sessions[0] && e.transmit_enabled == 0; });
    EXPECT_NE(nullptr, onlySecond);
    EXPECT_EQ(0, ok(groupRequest(&hn_req_sessiongroup_set_tx_no_session_create)));
    EXPECT_EQ(0, ok(groupRequest(&hn_req_sessiongroup_set_tx_all_sessions_create)));

    // Positions: the positional channel takes them; the static one refuses
    // its own speaker position (1004 or 1017 are the session's to choose,
    // but never success).
    auto *place = Make(&hn_req_sessiongroup_set_session_3d_position_create);
    place->session_handle = hn_strdup(sessions[1].c_str());
    place->speaker_position[0] = 1.0;
    EXPECT_EQ(0, ok(&place->base));
    auto *self = Make(&hn_req_session_set_3d_position_create);
    self->session_handle = hn_strdup(sessions[1].c_str());
    EXPECT_EQ(0, ok(&self->base));
    auto *staticSelf = Make(&hn_req_session_set_3d_position_create);
    staticSelf->session_handle = hn_strdup(sessions[0].c_str());
    EXPECT_NE(0, ok(&staticSelf->base));

    EXPECT_EQ(0, ok(groupRequest(&hn_req_sessiongroup_terminate_create)));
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
        std::function<hn_req_base *()> make;
        int reason;
    } steps[] = {
        {"kick",
         [&] {
             auto *k = Make(&hn_req_channel_kick_user_create);
             k->account_handle = hn_strdup(account.c_str());
             k->channel_uri = hn_strdup(channel.c_str());
             k->participant_uri = hn_strdup(bobUri.c_str());
             return &k->base;
         },
         2},
        {"ban",
         [&] {
             auto *b = Make(&hn_req_channel_ban_user_create);
             b->account_handle = hn_strdup(account.c_str());
             b->channel_uri = hn_strdup(channel.c_str());
             b->participant_uri = hn_strdup(bobUri.c_str());
             b->ban_level = 1;
             return &b->base;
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
        hn_resp_base *done = messages.Issue(step.make());
        ASSERT_NE(nullptr, done);
        EXPECT_EQ(0, done->return_code) << done->status_code << " " << S(done->status_string);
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

    auto *call = Make(&hn_req_session_create_create);
    call->account_handle = hn_strdup(account.c_str());
    call->uri = hn_strdup(bobUri.c_str());
    call->connect_audio = 1;
    call->connect_text = 1;
    hn_resp_base *called = messages.Issue(&call->base);
    ASSERT_NE(nullptr, called);
    ASSERT_EQ(0, called->return_code) << called->status_code << " " << S(called->status_string);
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
    auto *answer = Make(&hn_req_session_media_connect_create);
    answer->session_handle = hn_strdup(bobSession.c_str());
    hn_resp_base *answered = messages.Issue(&answer->base);
    ASSERT_NE(nullptr, answered);
    ASSERT_EQ(0, answered->return_code) << answered->status_code << " " << S(answered->status_string);
    for (const std::string &session : {annSession, bobSession})
        ASSERT_NE(nullptr, messages.Event<hn_evt_media_stream_updated>(evt_media_stream_updated,
                                                                       [&](const hn_evt_media_stream_updated &e) {
                                                                           return S(e.session_handle) == session &&
                                                                                  e.state == 2;
                                                                       }))
            << session;

    // The text leg: ann's message reaches bob's session.
    auto *say = Make(&hn_req_session_send_message_create);
    say->session_handle = hn_strdup(annSession.c_str());
    say->message_body = hn_strdup("hello bob");
    hn_resp_base *said = messages.Issue(&say->base);
    ASSERT_NE(nullptr, said);
    EXPECT_EQ(0, said->return_code) << said->status_code << " " << S(said->status_string);
    EXPECT_EQ(200, said->status_code);
    auto *heard = messages.Event<hn_evt_message>(
        evt_message, [&](const hn_evt_message &e) { return S(e.session_handle) == bobSession; });
    ASSERT_NE(nullptr, heard);
    EXPECT_EQ("hello bob", S(heard->message_body));
    EXPECT_EQ(annUri, S(heard->participant_uri));

    // A connected call takes the key and reports the SIP session's refusal
    // (it sends no DTMF); an out-of-range key never reaches it.
    auto *key = Make(&hn_req_session_send_dtmf_create);
    key->session_handle = hn_strdup(annSession.c_str());
    key->dtmf_type = dtmf_5;
    hn_resp_base *keyed = messages.Issue(&key->base);
    ASSERT_NE(nullptr, keyed);
    EXPECT_EQ(1004, keyed->status_code) << S(keyed->status_string);
    auto *bad = Make(&hn_req_session_send_dtmf_create);
    bad->session_handle = hn_strdup(annSession.c_str());
    bad->dtmf_type = static_cast<hn_dtmf_type>(16);
    hn_resp_base *refused = messages.Issue(&bad->base);
    ASSERT_NE(nullptr, refused);
    EXPECT_EQ(1008, refused->status_code) << S(refused->status_string);

    // What only channels do: focus is refused as in the wrong state, a
    // channel's place as not supported.
    auto *focus = Make(&hn_req_sessiongroup_set_focus_create);
    focus->session_handle = hn_strdup(annSession.c_str());
    hn_resp_base *focused = messages.Issue(&focus->base);
    ASSERT_NE(nullptr, focused);
    EXPECT_EQ(1004, focused->status_code) << S(focused->status_string);
    auto *place = Make(&hn_req_sessiongroup_set_session_3d_position_create);
    place->session_handle = hn_strdup(annSession.c_str());
    hn_resp_base *placed = messages.Issue(&place->base);
    ASSERT_NE(nullptr, placed);
    EXPECT_EQ(1017, placed->status_code);
    EXPECT_EQ("Operation not supported.", S(placed->status_string));

    // Ann hangs up: both sessions go, each group stays until it is ended.
    auto *hangUp = Make(&hn_req_session_terminate_create);
    hangUp->session_handle = hn_strdup(annSession.c_str());
    hn_resp_base *hungUp = messages.Issue(&hangUp->base);
    ASSERT_NE(nullptr, hungUp);
    EXPECT_EQ(0, hungUp->return_code) << S(hungUp->status_string);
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
        auto *end = Make(&hn_req_sessiongroup_terminate_create);
        end->sessiongroup_handle = hn_strdup(group.c_str());
        hn_resp_base *ended = messages.Issue(&end->base);
        ASSERT_NE(nullptr, ended);
        EXPECT_EQ(0, ended->return_code) << group << " " << S(ended->status_string);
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
    auto *chat = Make(&hn_req_session_create_create);
    chat->account_handle = hn_strdup(account.c_str());
    chat->uri = hn_strdup(("sip:bob@" + domain).c_str());
    chat->connect_text = 1;
    hn_resp_base *made = messages.Issue(&chat->base);
    ASSERT_NE(nullptr, made);
    ASSERT_EQ(0, made->return_code) << made->status_code << " " << S(made->status_string);
    const std::string annSession = S(reinterpret_cast<hn_resp_session_create *>(made)->session_handle);
    auto *say = Make(&hn_req_session_send_message_create);
    say->session_handle = hn_strdup(annSession.c_str());
    say->message_header = hn_strdup("text/plain");
    say->message_body = hn_strdup("are you there?");
    hn_resp_base *said = messages.Issue(&say->base);
    ASSERT_NE(nullptr, said);
    EXPECT_EQ(0, said->return_code) << said->status_code << " " << S(said->status_string);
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
    auto *create = Make(&hn_req_sessiongroup_create_create);
    create->account_handle = hn_strdup(account.c_str());
    hn_resp_base *created = messages.Issue(&create->base);
    ASSERT_NE(nullptr, created);
    ASSERT_EQ(0, created->return_code) << S(created->status_string);
    auto *call = Make(&hn_req_sessiongroup_add_session_create);
    call->sessiongroup_handle =
        hn_strdup(reinterpret_cast<hn_resp_sessiongroup_create *>(created)->sessiongroup_handle);
    call->uri = hn_strdup(("sip:bob@" + domain).c_str());
    call->connect_audio = 1;
    hn_resp_base *called = messages.Issue(&call->base);
    ASSERT_NE(nullptr, called);
    ASSERT_EQ(0, called->return_code) << S(called->status_string);
    const std::string annSession = S(reinterpret_cast<hn_resp_sessiongroup_add_session *>(called)->session_handle);
    auto *incoming = messages.Event<hn_evt_session_added>(
        evt_session_added, [&](const hn_evt_session_added &e) { return e.incoming == 1; });
    ASSERT_NE(nullptr, incoming);
    const std::string bobSession = S(incoming->session_handle);
    ASSERT_NE(nullptr, messages.Event<hn_evt_media_stream_updated>(
                           evt_media_stream_updated, [&](const hn_evt_media_stream_updated &e) {
                               return S(e.session_handle) == bobSession && e.state == 3;
                           }));

    auto *decline = Make(&hn_req_session_media_disconnect_create);
    decline->session_handle = hn_strdup(bobSession.c_str());
    decline->termination_status = static_cast<hn_termination_status>(GetParam());
    hn_resp_base *declined = messages.Issue(&decline->base);
    ASSERT_NE(nullptr, declined);
    EXPECT_EQ(0, declined->return_code) << S(declined->status_string);
    auto *ended = messages.Event<hn_evt_media_stream_updated>(
        evt_media_stream_updated,
        [&](const hn_evt_media_stream_updated &e) { return S(e.session_handle) == annSession && e.state == 1; });
    ASSERT_NE(nullptr, ended);
    EXPECT_EQ(GetParam() == 1 ? 486 : 603, ended->status_code) << S(ended->status_string);
}

// A talker's own blocks, 800 at once from the media server with crafted
// content, leave the talker recoverable for the application: after 4 s of
// silence its normal frames bring a participant update with the talker
// speaking within a second, round after round.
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
            double resumed = -1, again = -1;
            std::string trace;  // when speaking began (+) and ended (-)
            for (bool was = speaking; SteadyNow() < started + 20;) {
                if (resumed < 0) resumed = talker.Resumed();
                update(20);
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
            const double bound = SteadyNow() + 5;
            while (speaking && SteadyNow() < bound) update(100);
            EXPECT_FALSE(speaking) << "silent before the next round";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Statuses, SessionRoadDecline, ::testing::Values(0, 1, 2));

}  // namespace
