// API records: the connector-create round trip, raw-text dispatch, the class
// factory and the error table.
#include <benchmark/benchmark.h>

#include <string>

#include "halyn/halyn.h"
#include "sdk/ApiMessages/Common/ApiMessagesClassFactory.h"
#include "sdk/ApiMessages/Common/ApiMessagesXmlSerializer.h"

namespace {

void Set(char *&field, const char *text) {
    hn_free(field);
    field = hn_strdup_internal(text);
}

// Create, write, read back and release a filled connector-create request.
void BM_ConnectorCreate_RoundTrip(benchmark::State &state) {
    hn_register_all_requests();
    for (auto _ : state) {
        hn_req_connector_create *r = nullptr;
        hn_req_connector_create_create(&r);
        Set(r->base.cookie, "bench-1");
        Set(r->client_name, "client");
        Set(r->acct_mgmt_server, "https://acct.example.test/api");
        Set(r->log_folder, "/tmp/logs");
        Set(r->log_filename_prefix, "hal-");
        Set(r->log_filename_suffix, ".txt");
        Set(r->application, "bench");
        r->minimum_port = 30000;
        r->maximum_port = 30100;
        char *xml = nullptr;
        hn_request_to_xml(r, &xml);
        destroy_req(&r->base);
        void *back = nullptr;
        hn_xml_to_request(xml, &back, nullptr);
        benchmark::DoNotOptimize(back);
        hn_free(xml);
        destroy_req(static_cast<hn_req_base *>(back));
    }
}
BENCHMARK(BM_ConnectorCreate_RoundTrip);

// The scan, the lookup among every registered action and the type's own
// reader of a small response.
void BM_FromXml_Dispatch(benchmark::State &state) {
    hn_register_all_requests();
    const std::string text =
        "<Response requestId=\"r\" action=\"Account.ChannelGetParticipants.1\"><ReturnCode>0"
        "</ReturnCode><Results><StatusCode>0</StatusCode><StatusString /></Results><InputXml>"
        "<Request requestId=\"r\" action=\"Account.ChannelGetParticipants.1\" /></InputXml>"
        "</Response>";
    ApiMessageSerializer *s = ApiMessageSerializer::GetInstance();
    for (auto _ : state) benchmark::DoNotOptimize(s->FromXml(text.c_str()).GetError());
}
BENCHMARK(BM_FromXml_Dispatch);

void BM_Factory_CreateDestroy(benchmark::State &state) {
    hn_register_all_requests();
    ApiMessageClassFactory *f = ApiMessageClassFactory::GetInstance();
    for (auto _ : state) {
        hn_message_base *m = f->Create(ApiMessageTypeId(resp_connector_initiate_shutdown));
        f->Destroy(m, false);
    }
}
BENCHMARK(BM_Factory_CreateDestroy)->Threads(1)->Threads(8);

void BM_GetErrorString(benchmark::State &state) {
    int code = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hn_get_error_string(20000 + (code++ % 2000)));
    }
}
BENCHMARK(BM_GetErrorString);

}  // namespace
