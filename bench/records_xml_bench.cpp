// Record XML on the command handler's apartment: events written for the
// trace and read from the voice service, session creates, and each record
// round trip beside a bare TinyXML parse and print of the same text (the
// floor any reader over a parsed document pays).
#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <fstream>
#include <sstream>
#include <string>

#include "halyn/halyn.h"

namespace {

std::string Golden(const std::string &name) {
    std::ifstream in(std::string(HALYN_SOURCE_DIR) + "/tests/sdk/ApiMessages/golden/" + name);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

char *Dup(const char *text) { return hn_strdup_internal(text); }

void TinyXml(benchmark::State &state, const std::string &text) {
    for (auto _ : state) {
        TiXmlDocument document;
        document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        TiXmlPrinter printer;
        printer.SetStreamPrinting();
        document.Accept(&printer);
        benchmark::DoNotOptimize(printer.CStr());
    }
    state.SetLabel(std::to_string(text.size()) + " bytes");
}

hn_evt_participant_updated *ParticipantUpdated() {
    hn_evt_participant_updated *e = nullptr;
    hn_evt_participant_updated_create(&e);
    e->sessiongroup_handle = Dup("sgh-28");
    e->session_handle = Dup("sh-28");
    e->participant_uri = Dup("sip:kim@example.test");
    e->is_speaking = 1;
    e->volume = 62;
    e->energy = 0.75;
    e->active_media = 3;
    e->diagnostic_states = static_cast<int *>(hn_malloc_internal(2 * sizeof(int)));
    e->diagnostic_states[0] = 1;
    e->diagnostic_states[1] = 2;
    e->diagnostic_state_count = 2;
    e->alias_username = Dup("alias-28");
    e->encoded_uri_with_tag = Dup("sip:kim@example.test;tag=28");
    return e;
}

void BM_EventToXml_ParticipantUpdated(benchmark::State &state) {
    hn_evt_participant_updated *e = ParticipantUpdated();
    for (auto _ : state) {
        char *xml = nullptr;
        hn_event_to_xml(e, &xml);
        benchmark::DoNotOptimize(xml);
        hn_free(xml);
    }
    hn_evt_participant_updated_free(e);
}
BENCHMARK(BM_EventToXml_ParticipantUpdated)->Unit(benchmark::kMicrosecond);

void BM_XmlToEvent_ParticipantUpdated(benchmark::State &state) {
    const std::string text = Golden("evt_participant_updated.xml");
    for (auto _ : state) {
        void *e = nullptr;
        hn_xml_to_event(text.c_str(), &e, nullptr);
        benchmark::DoNotOptimize(e);
        destroy_evt(static_cast<hn_evt_base *>(e));
    }
}
BENCHMARK(BM_XmlToEvent_ParticipantUpdated)->Unit(benchmark::kMicrosecond);

// Write and read back a disconnecting stream with its statistics.
void BM_EventRoundTrip_MediaStreamWithStats(benchmark::State &state) {
    void *e = nullptr;
    hn_xml_to_event(Golden("evt_media_stream_updated.xml").c_str(), &e, nullptr);
    for (auto _ : state) {
        char *xml = nullptr;
        hn_event_to_xml(e, &xml);
        void *back = nullptr;
        hn_xml_to_event(xml, &back, nullptr);
        benchmark::DoNotOptimize(back);
        hn_free(xml);
        destroy_evt(static_cast<hn_evt_base *>(back));
    }
    destroy_evt(static_cast<hn_evt_base *>(e));
}
BENCHMARK(BM_EventRoundTrip_MediaStreamWithStats)->Unit(benchmark::kMicrosecond);

void BM_TinyXml_MediaStreamWithStats(benchmark::State &state) {
    TinyXml(state, Golden("evt_media_stream_updated.xml"));
}
BENCHMARK(BM_TinyXml_MediaStreamWithStats)->Unit(benchmark::kMicrosecond);

hn_req_session_create *SessionCreate() {
    hn_req_session_create *r = nullptr;
    hn_req_session_create_create(&r);
    hn_cookie_create("s-16", &r->base.cookie);
    r->account_handle = Dup("acct-16");
    r->name = Dup("Lobby");
    r->uri = Dup("sip:chan16@conf.example.test");
    r->password = Dup("pw-16");
    r->sessiongroup_handle = Dup("sgh-16");
    r->session_handle = Dup("sh-16");
    return r;
}

void BM_RequestToXml_SessionCreate(benchmark::State &state) {
    hn_register_all_requests();
    hn_req_session_create *r = SessionCreate();
    for (auto _ : state) {
        char *xml = nullptr;
        hn_request_to_xml(r, &xml);
        benchmark::DoNotOptimize(xml);
        hn_free(xml);
    }
    destroy_req(&r->base);
}
BENCHMARK(BM_RequestToXml_SessionCreate)->Unit(benchmark::kMicrosecond);

void BM_XmlToRequest_SessionCreate(benchmark::State &state) {
    hn_register_all_requests();
    const std::string text = Golden("session_create_request.xml");
    for (auto _ : state) {
        void *r = nullptr;
        hn_xml_to_request(text.c_str(), &r, nullptr);
        benchmark::DoNotOptimize(r);
        destroy_req(static_cast<hn_req_base *>(r));
    }
}
BENCHMARK(BM_XmlToRequest_SessionCreate)->Unit(benchmark::kMicrosecond);

// Create, write, read back, release: the connector create of every start.
void BM_RoundTrip_ConnectorCreate(benchmark::State &state) {
    hn_register_all_requests();
    const std::string golden = Golden("connector_create_request.xml");
    for (auto _ : state) {
        hn_req_connector_create *r = nullptr;
        hn_req_connector_create_create(&r);
        hn_cookie_create("req-1", &r->base.cookie);
        r->client_name = Dup("client-a");
        r->acct_mgmt_server = Dup("https://acct.example.test/api?a=1&b=2");
        r->log_folder = Dup("/tmp/halyn logs");
        r->log_filename_prefix = Dup("hal-");
        r->log_filename_suffix = Dup(".txt");
        r->application = Dup("app-b");
        r->user_agent_id = Dup("ab1");
        r->media_probe_server = Dup("probe.example.test");
        r->http_proxy_server = Dup("proxy.example.test");
        r->connector_handle = Dup("conn-9");
        char *xml = nullptr;
        hn_request_to_xml(r, &xml);
        destroy_req(&r->base);
        void *back = nullptr;
        hn_xml_to_request(xml, &back, nullptr);
        benchmark::DoNotOptimize(back);
        hn_free(xml);
        destroy_req(static_cast<hn_req_base *>(back));
    }
    state.SetLabel(std::to_string(golden.size()) + " bytes");
}
BENCHMARK(BM_RoundTrip_ConnectorCreate)->Unit(benchmark::kMicrosecond);

void BM_TinyXml_ConnectorCreate(benchmark::State &state) { TinyXml(state, Golden("connector_create_request.xml")); }
BENCHMARK(BM_TinyXml_ConnectorCreate)->Unit(benchmark::kMicrosecond);

// A buddy list of n items: read back and written again.
std::string BuddyList(int n) {
    std::string text = "<Event type=\"BuddyAndGroupListChangedEvent\"><AccountHandle>ah</AccountHandle><Buddies>";
    for (int i = 0; i < n; ++i)
        text += "<Buddy><BuddyURI>sip:buddy" + std::to_string(i) +
                "@example.test</BuddyURI><DisplayName>Buddy number " + std::to_string(i) +
                "</DisplayName><BuddyData>data of buddy " + std::to_string(i) +
                " kept by the application</BuddyData><ParentGroupID>" + std::to_string(i % 7) +
                "</ParentGroupID><AccountID>" + std::to_string(1000 + i) + "</AccountID></Buddy>";
    text +=
        "</Buddies><Groups><Group><GroupID>1</GroupID><GroupName>g</GroupName><GroupData>d</GroupData></Group>"
        "</Groups></Event>";
    return text;
}

void BM_RoundTrip_BuddyList(benchmark::State &state) {
    const std::string text = BuddyList(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        void *e = nullptr;
        hn_xml_to_event(text.c_str(), &e, nullptr);
        char *xml = nullptr;
        hn_event_to_xml(e, &xml);
        benchmark::DoNotOptimize(xml);
        hn_free(xml);
        destroy_evt(static_cast<hn_evt_base *>(e));
    }
    state.SetLabel(std::to_string(text.size()) + " bytes");
}
// 180 items, and about 100 KB.
BENCHMARK(BM_RoundTrip_BuddyList)->Arg(180)->Arg(520)->Unit(benchmark::kMicrosecond);

void BM_TinyXml_BuddyList(benchmark::State &state) { TinyXml(state, BuddyList(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_TinyXml_BuddyList)->Arg(180)->Arg(520)->Unit(benchmark::kMicrosecond);

}  // namespace
