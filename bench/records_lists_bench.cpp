// Reading the big list responses: one page of channel search results and a
// diagnostic state dump whose connector subtree repeats, per call and per
// item (items_per_second).
#include <benchmark/benchmark.h>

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

// The golden with item (or, when empty, everything between open and close)
// repeated n times between them.
std::string Repeat(const std::string &text, const std::string &open, const std::string &close, const std::string &item,
                   int n) {
    size_t a = text.find(open) + open.size();
    size_t b = text.find(close, a);
    const std::string one = item.empty() ? text.substr(a, b - a) : item;
    std::string body;
    for (int i = 0; i < n; ++i) body += one;
    return text.substr(0, a) + body + text.substr(b);
}

void Read(benchmark::State &state, const std::string &text, int items) {
    hn_register_all_requests();
    for (auto _ : state) {
        void *record = nullptr;
        char *error = nullptr;
        hn_xml_to_response(text.c_str(), &record, &error);
        if (!record) {
            state.SkipWithError(error ? error : "unreadable");
            hn_free(error);
            break;
        }
        destroy_resp(static_cast<hn_resp_base *>(record));
    }
    state.SetItemsProcessed(state.iterations() * items);
}

void BM_XmlToResponse_ChannelSearch(benchmark::State &state) {
    const std::string golden = Golden("account_channel_search_response.xml");
    const std::string open = "<ChannelListResults>";
    size_t a = golden.find(open) + open.size();
    size_t b = golden.find("</ChannelListResult>", a) + std::string("</ChannelListResult>").size();
    const int n = static_cast<int>(state.range(0));
    Read(state, Repeat(golden, open, "</ChannelListResults>", golden.substr(a, b - a), n), n);
}
BENCHMARK(BM_XmlToResponse_ChannelSearch)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_XmlToResponse_StateDump(benchmark::State &state) {
    const std::string golden = Golden("aux_diagnostic_state_dump_response.xml");
    const int n = static_cast<int>(state.range(0));
    Read(state, Repeat(golden, "<Connectors>", "</Connectors>", std::string(), n), n);
}
BENCHMARK(BM_XmlToResponse_StateDump)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace
