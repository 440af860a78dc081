// The client layer's header work on every request: the case-blind lookup
// against a plain std::string scan of the same list (target: at most 1.5x),
// the access-token rewrite against its four codec steps run alone (at most
// 1.3x), and the broker's routing of one MESSAGE against a single raise of
// one event to one listener (at most 3x). One run, three repetitions:
//   client_headers_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "halyn.client/Header.h"
#include "halyn.client/SipIncomingEventBroker.h"
#include "halyn.system/Crypt.h"
#include "halyn.system/HttpUrl.h"
#include "support/FakeSip.h"

using namespace HalynClient;
using HalynCore::SipUri;
using HalynSip::SipHeaders;
using HalynSystem::SmartPtr;
using HalynSystem::String;

namespace {

const int kEntries = 16;

std::string Name(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "X-Header-Name-%02d", i);
    return text;
}

// A token whose payload carries a few members before and after "f".
const char kToken[] =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
    "eyJpc3MiOiJodHRwczovL3ZvaWNlLmV4YW1wbGUubmV0Iiwic3ViIjoiY29uZmN0bC0xMjM0NSIsImV4cCI6MTcwMDAwMDAwMCwi"
    "ZiI6InNlY3JldC1jbGFpbSIsImciOjJ9.c2lnbmF0dXJlLXNlZ21lbnQtaGVyZQ";

}  // namespace

static void BM_HeaderLookup(benchmark::State &state) {
    SipHeaders headers;
    for (int i = 0; i < kEntries; ++i) {
        std::string name = Name(i);
        Header::AppendHeader(headers, String(name.c_str()), String("value"));
    }
    const std::string wanted = "x-header-name-15";  // the last entry, in another case
    for (auto _ : state) {
        String value = Header::GetHeaderValue(headers, wanted.data(), wanted.size());
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_HeaderLookup)->Arg(kEntries);

// The same list and lookup over std::string, as a reader without our types
// would write it.
static void BM_HeaderLookupStdStringScan(benchmark::State &state) {
    std::vector<std::pair<std::string, std::string>> headers;
    for (int i = 0; i < kEntries; ++i) headers.emplace_back(Name(i), "value");
    const std::string wanted = "x-header-name-15";
    auto same = [](const std::string &a, const std::string &b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z') x = char(x + 32);
            if (y >= 'A' && y <= 'Z') y = char(y + 32);
            if (x != y) return false;
        }
        return true;
    };
    for (auto _ : state) {
        std::string value;
        for (const auto &entry : headers)
            if (same(entry.first, wanted)) {
                value = entry.second;
                break;
            }
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_HeaderLookupStdStringScan)->Arg(kEntries);

static void BM_AddAccessToken(benchmark::State &state) {
    String token(kToken);
    for (auto _ : state) {
        SipHeaders headers;
        Header::AddAccessToken(headers, token);
        benchmark::DoNotOptimize(headers);
    }
}
BENCHMARK(BM_AddAccessToken);

// The four codec steps of the rewrite on the same payload, nothing else.
static void BM_AddAccessTokenPrimitives(benchmark::State &state) {
    String token(kToken);
    size_t first = token.find('.');
    String payload = token.substr(first + 1, token.find(".", first + 1) - first - 1);
    String json = HalynSystem::Crypt::Base64Decode(HalynSystem::HttpUrl::UrlDecode(payload).GetValue());
    String kept = json.substr(0, json.find(",\"f\":\"")) + "}";
    for (auto _ : state) {
        String decoded = HalynSystem::HttpUrl::UrlDecode(payload).GetValue();
        String text = HalynSystem::Crypt::Base64Decode(decoded);
        String encoded = HalynSystem::Crypt::Base64Encode(kept);
        String escaped = HalynSystem::HttpUrl::UrlEncode(encoded).GetValue();
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(escaped);
    }
}
BENCHMARK(BM_AddAccessTokenPrimitives);

namespace {

class Sink : public HalynSystem::SharedStaObject {
public:
    void OnMessage(const SipIncomingEventBroker::EventIncomingMessage::args_t &args) {
        benchmark::DoNotOptimize(args.GetArgs().Get());
        ++count;
    }
    uint64_t count = 0;
};

}  // namespace

// range 0: the id is claimed; 1: the sender is claimed; 2: nobody claims it.
// One routing step, as the registration's raise calls it.
static void BM_BrokerRouteMessage(benchmark::State &state) {
    SmartPtr<HalynTest::FakeProvider> provider = HalynTest::FakeProvider::Create();
    SmartPtr<HalynTest::FakeRegistration> registration = HalynTest::FakeRegistration::Create(
        HalynSip::ProviderPtr(provider), SipUri(String("alice"), String("example.test")));
    SipIncomingEventBrokerPtr broker =
        SipIncomingEventBroker::Create(HalynSip::RegistrationPtr(registration), String("App"), String());
    SmartPtr<Sink> sink = SmartPtr<Sink>::FromNew(new Sink());
    SipUri channel(String("confctl-1"), String("example.test"));
    // A login with a few sessions: other claims around the one hit.
    for (int i = 0; i < 8; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "%x", 0x1000 + i);
        broker->_EventIncomingMessage(HnSessionId(String(id))).AddEventListener(&Sink::OnMessage, sink.Get());
    }
    broker->_EventIncomingMessage(channel).AddEventListener(&Sink::OnMessage, sink.Get());
    broker->_EventUnhandledIncomingMessage().AddEventListener(&Sink::OnMessage, sink.Get());
    HalynTest::HeaderList headers = {{"HnApplication", "App"}};
    if (state.range(0) == 0) headers.push_back({"HnSessionId", "1004"});
    if (state.range(0) == 2) headers.push_back({"HnSessionId", "beef"});
    SipUri from = state.range(0) == 1 ? channel : SipUri(String("bob"), String("example.test"));
    SmartPtr<HalynTest::FakeIncomingMessage> message = HalynTest::FakeIncomingMessage::Create(
        HalynSip::SipFrom(from, String(), String()), SipUri(String("alice"), String("example.test")), "text/plain",
        "hello", headers);
    // The broker's own work: the registration's raise belongs to the SIP layer.
    HalynSip::RegistrationPtr sender(registration);
    SipIncomingEventBroker::EventIncomingMessage::args_t args(sender, HalynSip::IncomingMessageEventPtr(message));
    for (auto _ : state) broker->OnRegistrationIncomingMessage(args);
    if (sink->count != uint64_t(state.iterations())) state.SkipWithError("a message was not routed");
}
BENCHMARK(BM_BrokerRouteMessage)->DenseRange(0, 2);

// The yardstick: one raise of one event to one listener.
static void BM_RaiseEventOneListener(benchmark::State &state) {
    SipIncomingEventBroker::EventIncomingMessage event;
    SmartPtr<Sink> sink = SmartPtr<Sink>::FromNew(new Sink());
    event.AddEventListener(&Sink::OnMessage, sink.Get());
    SmartPtr<HalynTest::FakeIncomingMessage> message = HalynTest::FakeIncomingMessage::Create(
        HalynSip::SipFrom(SipUri(String("bob"), String("example.test")), String(), String()),
        SipUri(String("alice"), String("example.test")), "text/plain", "hello");
    HalynSip::RegistrationPtr sender;
    HalynSip::IncomingMessageEventPtr args(message);
    for (auto _ : state) event.RaiseEvent(sender, args);
    event.RemoveEventListener(&Sink::OnMessage, sink.Get());
}
BENCHMARK(BM_RaiseEventOneListener);
