// One client of the example application (examples/demo) in the local
// service's static channel, beside baresip in an Opus call through the same
// kamailio in the same run: the client's resident memory while in the
// channel and its CPU time over 30 s of talking, against one baresip's over
// the same 30 s (goals: memory <= 1.0x, CPU <= 1.5x). Three runs; the
// min/max rows give the range.
//
// BM_MouthToEar (no goal): ann's capture is a 2 s loop of a quiet 440 Hz bed
// with a 20 ms 3 kHz burst, bob records what he plays; both log (level 4)
// the monotonic time their virtual streams started, so each burst found in
// bob's recording, less its place in ann's loop, is one mouth-to-ear
// latency. Beside it, in the same run, the stand-in's relay delay of one
// stamped packet between two of its python clients
// (tests/fixtures/mediaserver/relay_bench.py with two members).
//
// Each run: the local service with four accounts whose passwords are made
// for the run (ann and bob for the demo clients, carol and dave for baresip,
// who get theirs at kamailio directly), ann and bob talking in the channel
// while carol calls dave. The demo client is sampled from /proc.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "halyn.media/WavFile.h"
#include "support/KamailioRpc.h"
#include "support/LocalService.h"
#include "support/PeerProcess.h"
#include "support/Net.h"
#include "support/Wait.h"

namespace {

using HalynTest::PeerProcess;
using Clock = std::chrono::steady_clock;

const int kTalkSeconds = 30;

std::string Secret() {
    std::random_device rd;
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 24; ++i) s += hex[rd() % 16];
    return s;
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The build folder: this program is <build>/bench/main_road_bench.
std::string BuildDir() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = '\0';
    std::string path(self);
    path = path.substr(0, path.rfind('/'));
    return path.substr(0, path.rfind('/'));
}

// Resident kB of a process; -1 when gone.
double RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atof(line.c_str() + 6);
    return -1;
}

// True once kamailio holds a binding for user.
bool Registered(const std::string &ctl, const std::string &user) {
    const std::string out = "/tmp/halyn-main-road-bench-ul." + std::to_string(getpid());
    bool found = false;
    if (std::system(("kamcmd -s '" + ctl + "' ul.dump > '" + out + "' 2>/dev/null").c_str()) == 0)
        found = ReadAll(out).find("AoR: " + user + "\n") != std::string::npos;
    unlink(out.c_str());
    return found;
}

// baresip with Opus only, registered as user at kamailio; it answers calls at
// once, and with dial calls that URI. Its player is the in-process bridge
// (paced by its own clock; ALSA's null device never blocks and would spin). Its audio: a long tone from sox, in
// stereo as its Opus (48000/2) takes it.
bool StartBaresip(PeerProcess &p, const std::string &dir, const std::string &user, const std::string &password,
                  const std::string &kamailio, const std::string &dial) {
    mkdir(dir.c_str(), 0700);
    const std::string wav = dir + "/tone.wav";
    if (HalynTest::RunCommand({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth",
                               std::to_string(kTalkSeconds + 40), "sine", "550"}) != 0)
        return false;
    const int rtp = HalynTest::FreePort();
    std::ofstream(dir + "/config") << "poll_method\t\tpoll\n"
                                   << "sip_listen\t\t127.0.0.1:" << HalynTest::FreePort() << "\n"
                                   << "sip_trans_def\t\tudp\n"
                                   << "audio_source\t\taufile," << wav << "\n"
                                   << "audio_player\t\taubridge,bench\n"
                                   << "audio_alert\t\taubridge,bench\n"
                                   << "rtp_ports\t\t" << rtp << "-" << rtp + 9 << "\n"
                                   << "net_interface\t\t127.0.0.1\n"
                                   << "module_path\t\t/usr/lib/baresip/modules\n"
                                   << "module\t\t\topus.so\n"
                                   << "module\t\t\taufile.so\n"
                                   << "module\t\t\taubridge.so\n"
                                   << "module_app\t\taccount.so\n"
                                   << "module_app\t\tmenu.so\n";
    std::ofstream(dir + "/accounts") << "<sip:" << user << "@halyn.test>;auth_pass=" << password
                                     << ";outbound=\"sip:" << kamailio << "\";regint=3600;answermode=auto\n";
    chmod((dir + "/accounts").c_str(), 0600);
    std::vector<std::string> args = {"baresip", "-f", dir, "-t", std::to_string(kTalkSeconds + 30)};
    if (!dial.empty()) args.insert(args.end(), {"-e", "/dial " + dial});
    return p.Start(args, dir + "/log");
}

// A demo client; its password only in its environment. extra: more options.
bool StartDemoWith(PeerProcess &p, const std::string &demo, const std::string &stateDir, const std::string &server,
                   const std::string &account, const std::string &password, const std::vector<std::string> &extra,
                   const std::string &log) {
    setenv("HALYN_DEMO_PASSWORD", password.c_str(), 1);
    setenv("XDG_STATE_HOME", stateDir.c_str(), 1);
    std::vector<std::string> args = {demo,      "--server", server, "--account",
                                     account,   "--channel", "sip:confctl-static@halyn.test"};
    args.insert(args.end(), extra.begin(), extra.end());
    bool ok = p.Start(args, log);
    unsetenv("HALYN_DEMO_PASSWORD");
    unsetenv("XDG_STATE_HOME");
    return ok;
}

bool StartDemo(PeerProcess &p, const std::string &demo, const std::string &dir, const std::string &server,
               const std::string &account, const std::string &password, int hz) {
    return StartDemoWith(p, demo, dir, server, account, password,
                         {"--say", "tone:" + std::to_string(hz), "--hear", dir + "/" + account + "-heard.wav",
                          "--seconds", std::to_string(kTalkSeconds + 5)},
                         dir + "/" + account + ".log");
}

void BM_DemoClientBesideBaresip(benchmark::State &state) {
    const std::string build = BuildDir(), demo = build + "/examples/halyn_demo";
    if (!HalynTest::LocalService::Available() || !HalynTest::HaveProgram("baresip") ||
        !HalynTest::HaveProgram("sox") || access(demo.c_str(), X_OK) != 0) {
        state.SkipWithError("needs the local service, baresip, sox and examples/demo built");
        return;
    }
    for (auto _ : state) {
        char pattern[] = "/tmp/halyn-main-road-bench.XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            state.SkipWithError("no temporary folder");
            return;
        }
        const std::string dir = pattern;
        const std::string ann = Secret(), bob = Secret(), carol = Secret(), dave = Secret();
        std::ofstream(dir + "/world") << "account ann " << ann << " Ann\naccount bob " << bob
                                      << " Bob\nchannel confctl-static static - Lobby\n";
        HalynTest::LocalService service;
        if (!service.Start(kTalkSeconds + 120, dir + "/world")) {
            state.SkipWithError("the local service did not start");
            return;
        }
        const std::string ctl = "unix:" + service.RunFolder() + "/kamailio.ctl", kamailio = service.Get("sip_proxy");
        for (auto &a : {std::make_pair("carol", carol), std::make_pair("dave", dave)})
            HalynTest::KamailioCall(ctl, "htable.sets", {"accounts", a.first, a.second});

        PeerProcess daveUa, carolUa, annDemo, bobDemo;
        bool started = StartBaresip(daveUa, dir + "/dave", "dave", dave, kamailio, "") &&
                       HalynTest::WaitUntil([&] { return Registered(ctl, "dave"); }, 10000) &&
                       StartBaresip(carolUa, dir + "/carol", "carol", carol, kamailio, "sip:dave@halyn.test") &&
                       StartDemo(annDemo, demo, dir, service.Get("account_service"), "ann", ann, 440) &&
                       StartDemo(bobDemo, demo, dir, service.Get("account_service"), "bob", bob, 660);
        const bool calling =
            started && HalynTest::WaitUntil(
                           [&] { return ReadAll(dir + "/carol/log").find("Call established") != std::string::npos; },
                           20000);
        const bool talking =
            started && HalynTest::WaitUntil(
                           [&] {
                               return ReadAll(dir + "/ann.log").find("\ntalking for ") != std::string::npos ||
                                      !annDemo.Running();
                           },
                           60000) &&
            annDemo.Running();
        if (!calling) {
            state.SkipWithError("baresip's call was not established");
        } else {
            // The anchor is measured even when the client is not in the
            // channel (then only its reason is reported).
            const double demoCpu0 = talking ? HalynTest::CpuSecondsOf(annDemo.Pid()) : 0;
            const double uaCpu0 = HalynTest::CpuSecondsOf(carolUa.Pid());
            double demoRss = 0, uaRss = 0;
            for (int s = 0; s < kTalkSeconds; ++s) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                if (talking) demoRss = std::max(demoRss, RssKb(annDemo.Pid()));
                uaRss = std::max(uaRss, RssKb(carolUa.Pid()));
            }
            const double uaCpu = HalynTest::CpuSecondsOf(carolUa.Pid()) - uaCpu0;
            state.counters["baresip_rss_MB"] = uaRss / 1024;
            state.counters["baresip_cpu_s"] = uaCpu;
            if (talking) {
                const double demoCpu = HalynTest::CpuSecondsOf(annDemo.Pid()) - demoCpu0;
                state.counters["client_rss_MB"] = demoRss / 1024;
                state.counters["rss_x"] = uaRss > 0 ? demoRss / uaRss : 0;
                state.counters["client_cpu_s"] = demoCpu;
                state.counters["cpu_x"] = uaCpu > 0 ? demoCpu / uaCpu : 0;
            } else {
                std::string log = ReadAll(dir + "/ann.log");
                const size_t refused = log.find(" rc=1 ");
                const size_t from = refused == std::string::npos ? 0 : log.rfind('\n', refused) + 1;
                state.SetLabel("client not in the channel: " + log.substr(from, log.find('\n', from) - from));
            }
        }
        for (PeerProcess *p : {&annDemo, &bobDemo, &carolUa, &daveUa}) p->Stop(15000);
        service.Stop();
        HalynTest::RunCommand({"rm", "-rf", dir, service.RunFolder(), service.RunFolder() + ".out"});
    }
}

BENCHMARK(BM_DemoClientBesideBaresip)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// --- mouth to ear ---------------------------------------------------------

const int kEarSeconds = 20;
const uint32_t kLoopRate = 48000;
const double kLoopSeconds = 2.0, kBurstAt = 0.5, kBurstSeconds = 0.02, kBurstHz = 3000;

// ann's capture: the quiet bed keeps her speaking between bursts.
bool WriteBurstLoop(const std::string &path) {
    HalynMedia::WavFileWriter w;
    if (!w.Open(path.c_str(), HalynCore::MediaFormat(0, kLoopRate, 16, 1))) return false;
    std::vector<short> pcm(size_t(kLoopSeconds * kLoopRate));
    const size_t from = size_t(kBurstAt * kLoopRate), to = from + size_t(kBurstSeconds * kLoopRate);
    for (size_t i = 0; i < pcm.size(); ++i) {
        double v = 0.1 * std::sin(2 * M_PI * 440 * double(i) / kLoopRate);
        if (i >= from && i < to) v += 0.5 * std::sin(2 * M_PI * kBurstHz * double(i - from) / kLoopRate);
        pcm[i] = short(std::lrint(v * 32767));
    }
    w.write(pcm.data(), pcm.size());
    return w.Close();
}

// Sample positions where a burst starts: each peak of the burst's band
// (5 ms windows every 1 ms) that is the strongest within a second either
// side and 30 dB over that stretch's median, traced back to where its power
// first reaches a quarter of the peak. A burst's level may differ from the
// next (the capture chain levels them); each is measured against itself,
// and one far under the typical burst's peak is left out.
// The same detector runs on the loop, so its own offset cancels.
std::vector<double> BurstOnsets(const std::string &path, uint32_t *rate) {
    std::vector<double> onsets;
    HalynMedia::WavFileReader r;
    if (!r.Open(path.c_str())) return onsets;
    *rate = r.GetMediaFormat().GetSamplesPerSecond();
    const uint32_t channels = r.GetMediaFormat().GetChannelsPerSample();
    const uint64_t frames = r.GetFrameCount();
    if (*rate < 1000 || channels == 0 || frames == 0) return onsets;
    std::vector<short> pcm(size_t(frames) * channels);
    r.read(pcm.data(), frames);
    const size_t window = *rate / 200, hop = *rate / 1000, side = 1000;
    const double k = 2 * std::cos(2 * M_PI * kBurstHz / *rate);
    std::vector<double> power;
    for (size_t at = 0; at + window <= frames; at += hop) {
        double a = 0, b = 0;
        for (size_t i = 0; i < window; ++i) {
            const double v = pcm[(at + i) * channels] + k * a - b;
            b = a;
            a = v;
        }
        power.push_back(a * a + b * b - k * a * b);
    }
    if (power.empty()) return onsets;
    const double floor = 1e-9 * *std::max_element(power.begin(), power.end());
    std::vector<double> peaks;
    for (size_t h = 0; h < power.size(); ++h) {
        const size_t from = h > side ? h - side : 0, to = std::min(power.size(), h + side + 1);
        if (power[h] <= floor || *std::max_element(power.begin() + from, power.begin() + to) > power[h]) continue;
        std::vector<double> stretch(power.begin() + from, power.begin() + to);
        std::nth_element(stretch.begin(), stretch.begin() + stretch.size() / 2, stretch.end());
        if (power[h] < 1000 * stretch[stretch.size() / 2]) continue;
        size_t start = h;
        while (start > from && power[start - 1] >= power[h] / 4) --start;
        onsets.push_back(double(start * hop + window / 2));
        peaks.push_back(power[h]);
        h += side;
    }
    // A peak 10 dB under the typical burst is something else (the bed's
    // harmonics while the gain control settles at the start).
    std::vector<double> sorted = peaks;
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> kept;
    for (size_t i = 0; i < onsets.size(); ++i)
        if (peaks[i] >= sorted[sorted.size() / 2] / 10) kept.push_back(onsets[i]);
    return kept;
}

// The monotonic seconds of the last log line holding marker, or -1.
double LoggedStart(const std::string &logDir, const std::string &marker) {
    const std::string list = logDir + "/list";
    std::system(("ls '" + logDir + "'/Halyn/logs/*.txt > '" + list + "' 2>/dev/null").c_str());
    double at = -1;
    std::istringstream files(ReadAll(list));
    for (std::string file; std::getline(files, file);) {
        std::istringstream lines(ReadAll(file));
        for (std::string line; std::getline(lines, line);) {
            const size_t m = line.find(marker);
            if (m == std::string::npos) continue;
            const size_t t = line.find("at monotonic ", m);
            if (t != std::string::npos) at = std::atof(line.c_str() + t + 13);
        }
    }
    unlink(list.c_str());
    return at;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(std::lround(p / 100 * double(v.size() - 1))))];
}

double JsonField(const std::string &json, const std::string &name) {
    size_t at = json.find("\"" + name + "\": ");
    return at == std::string::npos ? -1.0 : std::atof(json.c_str() + at + name.size() + 4);
}

void BM_MouthToEar(benchmark::State &state) {
    const std::string build = BuildDir(), demo = build + "/examples/halyn_demo";
    if (!HalynTest::LocalService::Available() || access(demo.c_str(), X_OK) != 0) {
        state.SkipWithError("needs the local service and examples/demo built");
        return;
    }
    for (auto _ : state) {
        char pattern[] = "/tmp/halyn-mouth-to-ear-bench.XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            state.SkipWithError("no temporary folder");
            return;
        }
        const std::string dir = pattern, loop = dir + "/burst.wav", heard = dir + "/bob-heard.wav";
        const std::string ann = Secret(), bob = Secret();
        std::ofstream(dir + "/world") << "account ann " << ann << " Ann\naccount bob " << bob
                                      << " Bob\nchannel confctl-static static - Lobby\n";
        HalynTest::LocalService service;
        if (!WriteBurstLoop(loop) || !service.Start(kEarSeconds + 120, dir + "/world")) {
            state.SkipWithError("the local service did not start");
            return;
        }
        for (const char *who : {"ann-state", "bob-state"}) mkdir((dir + "/" + who).c_str(), 0700);
        PeerProcess annDemo, bobDemo;
        const std::string server = service.Get("account_service"), seconds = std::to_string(kEarSeconds);
        const bool started =
            StartDemoWith(annDemo, demo, dir + "/ann-state", server, "ann", ann,
                          {"--say", loop, "--hear", dir + "/ann-heard.wav", "--seconds", seconds, "--log-level", "4"},
                          dir + "/ann.log") &&
            StartDemoWith(bobDemo, demo, dir + "/bob-state", server, "bob", bob,
                          {"--hear", heard, "--seconds", seconds, "--log-level", "4"}, dir + "/bob.log");
        const int annExit = started ? annDemo.Wait((kEarSeconds + 90) * 1000) : -1;
        const int bobExit = started ? bobDemo.Wait(30000) : -1;
        const double captureStart = LoggedStart(dir + "/ann-state", "HALYN_VIRTUAL_CAPTURE: stream of ");
        const double renderStart = LoggedStart(dir + "/bob-state", "HALYN_VIRTUAL_RENDER: first block of ");
        uint32_t loopRate = 0, heardRate = 0;
        const std::vector<double> reference = BurstOnsets(loop, &loopRate), onsets = BurstOnsets(heard, &heardRate);
        std::vector<double> latencies;
        if (reference.size() == 1 && captureStart > 0 && renderStart > 0) {
            for (double at : onsets) {
                // Heard at this monotonic time; the burst left ann's mouth a
                // whole number of loops after her stream started.
                const double ear = renderStart + at / heardRate, mouth = captureStart + reference[0] / loopRate;
                double latency = std::fmod(ear - mouth, kLoopSeconds);
                if (latency < 0) latency += kLoopSeconds;
                if (ear > mouth) latencies.push_back(latency * 1000);
            }
        }
        if (annExit != 0 || bobExit != 0 || latencies.empty()) {
            state.SkipWithError(("no latency: exits " + std::to_string(annExit) + "/" + std::to_string(bobExit) +
                                 ", " + std::to_string(onsets.size()) + " bursts heard")
                                    .c_str());
        } else {
            state.counters["bursts"] = double(latencies.size());
            state.counters["mouth_to_ear_p50_ms"] = Percentile(latencies, 50);
            state.counters["mouth_to_ear_min_ms"] = Percentile(latencies, 0);
            state.counters["mouth_to_ear_max_ms"] = Percentile(latencies, 100);
        }
        for (PeerProcess *p : {&annDemo, &bobDemo}) p->Stop(15000);
        service.Stop();

        // The stand-in alone: the same kind of stamped packet from one of its
        // python clients to the other.
        PeerProcess relay;
        if (relay.Start({"python3", std::string(HALYN_SOURCE_DIR) + "/tests/fixtures/mediaserver/relay_bench.py", "5",
                         "2"},
                        dir + "/relay.log") &&
            relay.Wait(60000) == 0) {
            const std::string out = relay.Log();
            state.counters["relay_p50_ms"] = JsonField(out, "relay_p50_ms");
            state.counters["relay_p99_ms"] = JsonField(out, "relay_p99_ms");
            state.counters["forwarder_p50_ms"] = JsonField(out, "forwarder_p50_ms");
        }
        HalynTest::RunCommand({"rm", "-rf", dir, service.RunFolder(), service.RunFolder() + ".out"});
    }
}

BENCHMARK(BM_MouthToEar)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
