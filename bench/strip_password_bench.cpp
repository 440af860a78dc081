// Masking secrets in record XML before it is logged.
#include <benchmark/benchmark.h>

#include <string>

#include "halyn.api/Logging.h"

namespace {

void BM_StripPassword(benchmark::State &state) {
    std::string xml = "<Request requestId=\"1\" action=\"Account.Login.1\">";
    while (xml.size() < static_cast<size_t>(state.range(0)) - 64) {
        xml += "<AccountName>someone</AccountName><ns:Password a=\"b\">secret</ns:Password><Other>x</Other>";
    }
    xml += "</Request>";
    HalynSystem::String text(xml.c_str());
    for (auto _ : state) benchmark::DoNotOptimize(HalynApi::StripPassword(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(xml.size()));
}
BENCHMARK(BM_StripPassword)->Arg(1024)->Arg(8192);

}  // namespace
