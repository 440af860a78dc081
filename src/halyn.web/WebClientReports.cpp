// Usage reports: client events, call statistics, crash dumps, and the
// configuration report at start-up.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "WebClientOps.h"
#include "halyn.system/Log.h"
#include "halyn.system/ProcessManager.h"
#include "halyn.system/StringStream.h"
#include "halyn.system/Version.h"
#include "halyn.web/NetworkInfo.h"

using namespace HalynSystem;
using HalynCore::CallStatistics;
using HalynCore::EventAggregator;
using HalynCore::SipUri;

namespace HalynWeb {

namespace {

// The service's off values ("uri:none", "uri://none") begin with "uri:".
bool IsOff(const HttpUrl &url) {
    String text = url.ToStringWithoutParameters();
    return text.length() >= 4 && memcmp(text.data(), "uri:", 4) == 0;
}

String Indexed(const char *name, uint32_t p) {
    StringStream s;
    s << name << p;
    return s.str();
}

String Indexed(const char *name, uint32_t p, uint32_t e) {
    StringStream s;
    s << name << p << "_" << e;
    return s.str();
}

TimeSpan &ReportTimeout() {
    static TimeSpan bound = TimeSpan::FromSeconds(10);
    return bound;
}

}  // namespace

AsyncResultPtr WebClient::BeginPostEvents(const EventAggregator &aggregator, double sampleRate,
                                          const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    if (IsOff(m_server)) return AsyncResultPtr();
    HttpUrl url = GetScriptUrl("hln_client_events.php");
    url.SetParameterValue("session_id", aggregator.m_sessionId, false);
    String machine = ProcessManager::GetEnvVar("HALYN_MACHINE_ID");
    url.SetParameterValue("machine_id", machine.empty() ? get_network_address() : machine, false);
    url.SetParameterValue("ua", HttpConnection::GetUserAgent(aggregator.m_userAgentSuffix), false);
    url.SetParameterValue("hn_app", aggregator.m_applicationId, false);
    url.SetParameterValue("realm", aggregator.m_realm, false);
    url.SetParameterValue("tamsel_sample_rate", sampleRate);
    for (uint32_t p = 0; p < aggregator.GetPeriodCount(); ++p) {
        const HalynCore::TimePeriodAggregation *period = aggregator.GetPeriod(p);
        url.SetParameterValue(Indexed("period_id", p), period->GetStart().ToUtcString(), false);
        uint32_t e = 0;
        for (const auto &bucket : period->GetMeasures()) {
            const HalynCore::EventAggregatorKey &key = bucket.first;
            const HalynCore::EventMeasures &m = *bucket.second;
            const auto &d = m.GetDurations();
            url.SetParameterValue(Indexed("ev", p, e), key.m_eventName, false);
            url.SetParameterValue(Indexed("llu", p, e), key.m_uri, false);
            url.SetParameterValue(Indexed("status_code", p, e), key.m_statusCode);
            url.SetParameterValue(Indexed("status_string", p, e), key.m_statusString, false);
            url.SetParameterValue(Indexed("min_time", p, e), m.GetEarliest().ToUtcString(), false);
            url.SetParameterValue(Indexed("max_time", p, e), m.GetLatest().ToUtcString(), false);
            url.SetParameterValue(Indexed("delta_count", p, e), static_cast<unsigned int>(d.GetCount()));
            url.SetParameterValue(Indexed("delta_sum", p, e), static_cast<long long>(d.GetSum()));
            url.SetParameterValue(Indexed("delta_min", p, e), d.GetMin());
            url.SetParameterValue(Indexed("delta_max", p, e), d.GetMax());
            url.SetParameterValue(Indexed("delta_last", p, e), d.GetLast());
            url.SetParameterValue(Indexed("delta_first", p, e), d.GetFirst());
            url.SetParameterValue(Indexed("delta_sos", p, e), static_cast<long long>(d.GetSumOfSquares()));
            ++e;
        }
    }
    return Enqueue(HttpRequest(url, HttpRequestTypePost), callback, state, ClientRequestStateFinalRequest, false);
}

VoidMethodResult WebClient::EndPostEvents(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginPostCallStatistics(const HttpUrl &target, const MachineInfo &machine,
                                                  const CallStatistics &statistics, uint32_t sampleRate,
                                                  const AsyncCallbackPtr &callback, const SharedStaObjectPtr &state) {
    if (IsOff(target) || statistics.Media.IsNull()) return AsyncResultPtr();
    HalynCore::MediaStats &media = *statistics.Media;
    AutoLock hold(media.ThisLock());
    const HalynCore::RtpStats &rtp = media.CurrentRtpStats;
    HttpUrl url(target);
    url.AddPathComponent("hln_call_stats.php");
    url.SetParameterValue("mode", "postbasic");
    url.SetParameterValue("from_uri", statistics.Sip.From.GetUri().GetFullUri(), false);
    url.SetParameterValue("to_uri", statistics.Sip.To.GetUri().GetFullUri(), false);
    url.SetParameterValue("outbound", statistics.Outbound ? "true" : "false");
    url.SetParameterValue("duration_ms", static_cast<unsigned int>(statistics.Duration.GetTotalMilliseconds()));
    url.SetParameterValue("call_start_utc", statistics.StartTime.ToUtcString(), false);
    url.SetParameterValue("sip_call_id", statistics.Sip.CallId, false);
    url.SetParameterValue("pkts_received", rtp.IncomingReceived);
    url.SetParameterValue("pkts_dropped", rtp.IncomingPacketLoss);
    url.SetParameterValue("pkts_out_of_time", rtp.IncomingOutOfTime);
    url.SetParameterValue("pkts_sent", rtp.OutgoingSent);
    url.SetParameterValue("loss_score", rtp.TotalIntervals == 0 ? 0.0
                                                                : static_cast<double>(rtp.IntervalsWithLoss) /
                                                                      static_cast<double>(rtp.TotalIntervals));
    if (rtp.RTT > 0.0) url.SetParameterValue("rtt", rtp.RTT);
    url.SetParameterValue("rfactor", rtp.RFactor);
    url.SetParameterValue("jitt_comp", static_cast<unsigned int>(rtp.JitterCompensation));
    url.SetParameterValue("sdk_version", HALYN_VERSION_TEXT);
    url.SetParameterValue("brevik_sample_rate", static_cast<unsigned int>(sampleRate));
    const struct {
        const char *name;
        const String &value;
    } machineFields[] = {{"machineName", machine.GetMachineName()},
                         {"model", machine.GetModel()},
                         {"os", machine.GetOS()},
                         {"osrev", machine.GetOSRevision()},
                         {"procinfo", machine.GetProcessorInfo()},
                         {"procspeed", machine.GetProcessorSpeed()},
                         {"ram", machine.GetRAM()}};
    for (const auto &field : machineFields)
        if (!field.value.empty()) url.SetParameterValue(field.name, field.value, false);
    url.SetParameterValue("process_name", ProcessManager::GetProcessName(), false);
    url.SetParameterValue("network_type", GetNetworkType(), false);
    url.SetParameterValue("carrier", GetCarrier(), false);
    url.SetParameterValue("country", GetCountry(), false);
    url.SetParameterValue("sample_interval_begin", rtp.SampleIntervalBegin);
    url.SetParameterValue("sample_interval_end", rtp.SampleIntervalEnd);
    url.SetParameterValue("sum_round_trip_time", rtp.SumRoundTripTime);
    url.SetParameterValue("count_round_trip_time", rtp.CountRoundTripTime);
    url.SetParameterValue("min_round_trip_time", rtp.MinRoundTripTime);
    url.SetParameterValue("max_round_trip_time", rtp.MaxRoundTripTime);
    url.SetParameterValue("last_round_trip_time", rtp.LastRoundTripTime);
    url.SetParameterValue("count_ping_packets_sent", rtp.CountPingPacketsSent);
    url.SetParameterValue("count_ping_packets_dropped", rtp.CountPingPacketsDropped);
    url.SetParameterValue("count_ping_packets_malformed", rtp.CountPingPacketsMalformed);
    url.SetParameterValue("count_negative_round_trip_times", rtp.CountNegativeRoundtripTimes);
    url.SetParameterValue("current_capture_device", statistics.CurrentCaptureDevice, false);
    url.SetParameterValue("effective_capture_device", statistics.EffectiveCaptureDevice, false);
    for (uint32_t i = 0; i < statistics.CaptureDevices.size(); ++i)
        url.SetParameterValue(Indexed("capture_device", i), statistics.CaptureDevices[i], false);
    url.SetParameterValue("current_render_device", statistics.CurrentRenderDevice, false);
    url.SetParameterValue("effective_render_device", statistics.EffectiveRenderDevice, false);
    for (uint32_t i = 0; i < statistics.RenderDevices.size(); ++i)
        url.SetParameterValue(Indexed("render_device", i), statistics.RenderDevices[i], false);
    url.SetParameterValue("vad_sensivity", media.VadSensitivity);
    url.SetParameterValue("vad_noise_floor", media.VadNoiseFloor);
    url.SetParameterValue("vad_hangover", media.VadHangover);
    url.SetParameterValue("mic_volume", media.MicVolume);
    url.SetParameterValue("speaker_volume", media.SpeakerVolume);
    return Enqueue(HttpRequest(url, HttpRequestTypePost), callback, state, ClientRequestStateFinalRequest, false);
}

VoidMethodResult WebClient::EndPostCallStatistics(const AsyncResultPtr &ar) { return StatusOf(ar); }

AsyncResultPtr WebClient::BeginPostCrashDump(const PreLoginConfigurationPtr &prelogin, const SipUri &user,
                                             const String &logData, const AsyncCallbackPtr &callback,
                                             const SharedStaObjectPtr &state) {
    HN_TRACE_ENTRY(LogTrcMajor, HN_NAMED_ARG("user", user.GetFullUri()),
                   HN_NAMED_ARG("length", static_cast<unsigned int>(logData.length())));
    HttpUrl url(prelogin->m_oskarnUrl);
    url.AddPathComponent("hln_log_client_diags.php");
    url.SetParameterValue("user_uri", user.GetFullUri(), false);
    url.SetParameterValue("realm", prelogin->GetDefaultRealm(), false);
    url.SetParameterValue("sample_rate", static_cast<unsigned int>(prelogin->m_oskarnSampleRate));
    url.SetParameterValue("log_data", logData, false);
    return Execute(url, callback, state);
}

VoidMethodResult WebClient::EndPostCrashDump(const AsyncResultPtr &ar) { return StatusOf(ar); }

void WebClient::SetReportTimeout(const TimeSpan &bound) { ReportTimeout() = bound; }
TimeSpan WebClient::GetReportTimeout() { return ReportTimeout(); }

void WebClient::ReportConfiguration(const String &domain, const String &natInfo, const String &externalAddress,
                                    int port, const Set<String> &versions, const MachineInfo &machine,
                                    uint32_t statusCode) {
    MethodResult<HttpUrl> parsed = HttpUrl::Parse(PreLoginConfiguration::GetDefaultServiceEndpoint());
    if (parsed.Failed() || IsOff(parsed.GetValue())) return;
    HttpUrl url = parsed.GetValue();
    url.AddPathComponent("hln_report_config.php");
    url.SetParameterValue("domain", domain, false);
    url.SetParameterValue("natinfo", natInfo, false);
    url.SetParameterValue("externalAddr", externalAddress, false);
    url.SetParameterValue("port", static_cast<unsigned int>(port));
    String version;
    for (const String &v : versions) version += "<Version>" + v + "</Version>";
    url.SetParameterValue("version", version, false);
    const struct {
        const char *name;
        const String &value;
    } machineFields[] = {{"machineName", machine.GetMachineName()},
                         {"os", machine.GetOS()},
                         {"osrev", machine.GetOSRevision()},
                         {"procinfo", machine.GetProcessorInfo()},
                         {"procspeed", machine.GetProcessorSpeed()},
                         {"procname", machine.GetProcessorName()},
                         {"ram", machine.GetRAM()}};
    for (const auto &field : machineFields)
        if (!field.value.empty()) url.SetParameterValue(field.name, field.value, false);
    url.SetParameterValue("statuscode", static_cast<unsigned int>(statusCode));

    SmartPtr<HttpConnection> connection = HttpConnection::Create(MessageHandlerId());
    if (connection.IsNull()) return;
    // The whole exchange is bounded: a watchdog cancels the transfer, so a
    // silent endpoint cannot hold the command apartment.
    std::mutex lock;
    std::condition_variable wake;
    bool finished = false;
    int64_t boundUs = ReportTimeout().GetTotalMicroseconds();
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(lock);
        if (!wake.wait_for(guard, std::chrono::microseconds(boundUs), [&] { return finished; })) {
            guard.unlock();
            connection->Cancel();
        }
    });
    MethodResult<HttpResponsePtr> ignored =
        connection->DownloadData(HttpRequest(url, HttpRequestTypeGet), HttpCookieManager::Create());
    (void)ignored;
    {
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
    }
    wake.notify_all();
    watchdog.join();
}

}  // namespace HalynWeb
